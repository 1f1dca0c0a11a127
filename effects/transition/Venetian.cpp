// Venetian Blinds: cuts the layer into parallel bands "Width" pixels wide at the angle
// "Direction" and wipes every band away at once from one of its edges, like closing
// slats. Edges are supersampled at best quality and can be feathered.
#include "effect_frame.h"

#include "transition/wipe_mask.h"
#include "transition/wipe_params.h"

namespace {

enum Texts { kTextAbout = 0, kTextCompletion = 1, kTextDirection = 2, kTextWidth = 3, kTextFeather = 4 };
enum Params { kParamCompletion = 1, kParamDirection = 2, kParamWidth = 3, kParamFeather = 4 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Venetian Blinds", "Wipe a layer away in parallel bands."),
    "Transition Completion",
    "Direction",
    "Width",
    "Feather",
    KMX_END_OF_TEXTS,
};

constexpr Fixed kFullCompletion = 0x640000;  // exactly 100 %

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  if (int32_t result = AddCompletionSlider(&definer, kTextCompletion)) return result;

  StartParam(&definer, kParamAngle, kTextDirection);
  r.u.angle.defaultValue = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextWidth);
  SetSliderRange(&definer, 1 << 16, 32000 << 16, 1 << 16, 127 << 16, 20 << 16);
  r.u.slider.precision = 0;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  if (int32_t result = AddFeatherSlider(&definer, kTextFeather)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// The stripe phase: bits 16 and up count bands, the low 16 bits give the position inside
// a band; the first `visibleShare` of every band stays visible.
struct BlindsEdges {
  static constexpr int kCount = 1;
  int64_t origin[1];
  int32_t gx[1], gy[1];
  int32_t visibleShare;

  bool Visible(const int64_t* v) const { return (v[0] & 0xFFFF) < visibleShare; }
  bool SameRegion(int, int64_t centre, int64_t corner) const {
    return Visible(&centre) == Visible(&corner) && (centre >> 16) == (corner >> 16);
  }
};

BlindsEdges MakeBlindsEdges(EffectInput* in, ParamRecord** params, const World* output) {
  HostUtilities* utils = in->utils;
  double width = params[kParamWidth]->u.slider.value / 65536.0;
  if (width < 1.0) width = 1.0;
  const double d = (params[kParamDirection]->u.angle.value / 65536.0 + 180.0) * kRadiansPerDegree;
  const double c = utils->cosFn(d);
  const double s = utils->sinFn(d);
  BlindsEdges edges = {};
  edges.visibleShare = 65536 - params[kParamCompletion]->u.slider.value / 100;
  edges.gy[0] = RoundStep(s * in->downsampleYDen / in->downsampleYNum / width * 65536.0);
  // The rounded step times the pixel aspect ratio keeps the bands' on-screen width.
  const int32_t roundedX = RoundStep(c * in->downsampleXDen / in->downsampleXNum / width * 65536.0);
  edges.gx[0] = static_cast<int32_t>(roundedX * (static_cast<double>(in->pixelAspectNum) / in->pixelAspectDen));
  // 0 at the middle pixel of the layer.
  edges.origin[0] = -static_cast<int64_t>(output->width / 2) * edges.gx[0] -
                    static_cast<int64_t>(output->height / 2) * edges.gy[0];
  return edges;
}

// The working pixel: the input pixel with the mask in red.
int32_t BuildBlindsMask(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const BlindsEdges edges = MakeBlindsEdges(in, params, output);
  const World& input = params[0]->u.layer;
  return RunMaskPass(in, output, edges, 1, [&input](int32_t x, int32_t y, uint8_t mask, ArgbPixel) {
    const ArgbPixel& source = LayerPixelOrNone(input, x, y);
    return ArgbPixel{source.alpha, mask, source.green, source.blue};
  });
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  const Fixed completion = params[kParamCompletion]->u.slider.value;
  const WipeSettings settings = {completion, completion == kFullCompletion, params[kParamFeather]->u.slider.value,
                                 BuildBlindsMask};
  return RenderWipe(in, out, params, output, settings);
}

}  // namespace

const EffectDefinition kEffect = {
    "Venetian Blinds",
    4047,
    2,
    3,
    0x440,
    false,
    kTexts,
    "Venetian Blinds could not be initialized.",
    DefineParams,
    RenderFrame,
};
