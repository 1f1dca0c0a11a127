// Radial Wipe: wipes the layer away like a clock hand sweeping round a centre point; a
// wedge that starts at "Start Angle" and grows clockwise, counterclockwise or both ways
// becomes transparent as the completion grows. Edges are supersampled at best quality
// and can be feathered.
#include "effect_frame.h"

#include "transition/wipe_mask.h"
#include "transition/wipe_params.h"

namespace {

enum Texts {
  kTextAbout = 0,
  kTextCompletion = 1,
  kTextStartAngle = 2,
  kTextCenter = 3,
  kTextWipe = 4,
  kTextFeather = 5,
  kTextWipeChoices = 6,
};
enum Params { kParamCompletion = 1, kParamStartAngle = 2, kParamCenter = 3, kParamWipe = 4, kParamFeather = 5 };
enum WipeDirection { kClockwise = 1, kCounterclockwise = 2, kBoth = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Radial Wipe", "Wipe a layer away with a sweeping radial edge."),
    "Transition Completion",
    "Start Angle",
    "Wipe Center",
    "Wipe",
    "Feather",
    "Clockwise|Counterclockwise|Both",
    KMX_END_OF_TEXTS,
};

// Completions above 100 % less 2/65536 count as full.
constexpr Fixed kLastPartialCompletion = 6553598;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  if (int32_t result = AddCompletionSlider(&definer, kTextCompletion)) return result;

  StartParam(&definer, kParamAngle, kTextStartAngle);
  r.u.angle.defaultValue = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPoint, kTextCenter);
  r.u.point.defaultX = 50 << 16;
  r.u.point.defaultY = 50 << 16;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextWipe);
  r.u.popup.choices = EffectText(in, kTextWipeChoices);
  r.u.popup.choiceCount = 3;
  r.u.popup.value = kClockwise;
  r.u.popup.defaultChoice = kClockwise;
  if (int32_t result = AddParam(&definer)) return result;

  if (int32_t result = AddFeatherSlider(&definer, kTextFeather)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// The two edges of the wedge. Edge k holds the positions where
// r·cos a_k·(x + 0.5 − centre x) + sin a_k·(y + 0.5 − centre y) < 0 ("side k").
struct RadialEdges {
  static constexpr int kCount = 2;
  int64_t origin[2];
  int32_t gx[2], gy[2];
  int64_t limit[2];
  bool over;  // beyond 50 %: the wiped area is the union of the two half-planes

  bool Side(int k, int64_t value) const { return value < limit[k]; }
  bool Visible(const int64_t* v) const {
    const bool side0 = v[0] < limit[0], side1 = v[1] < limit[1];
    return over ? (side0 && !side1) : (side0 || !side1);
  }
  bool SameRegion(int k, int64_t centre, int64_t corner) const { return Side(k, centre) == Side(k, corner); }
};

RadialEdges MakeRadialEdges(EffectInput* in, ParamRecord** params) {
  HostUtilities* utils = in->utils;
  const Fixed completion = params[kParamCompletion]->u.slider.value;
  const double percent = completion / 65536.0;
  const double start = params[kParamStartAngle]->u.angle.value / 65536.0;
  double a0, sweep;
  switch (params[kParamWipe]->u.popup.value) {
    case kClockwise: a0 = start; sweep = 3.6 * percent; break;
    case kCounterclockwise: a0 = start + 180.0; sweep = 360.0 - 3.6 * percent; break;
    default: a0 = start - 1.8 * percent; sweep = 3.6 * percent; break;
  }
  const double angles[2] = {a0 * kRadiansPerDegree, (a0 + sweep) * kRadiansPerDegree};
  // Keeps the wedge's angles true on non-square or unevenly downsampled pixels.
  const double r = WipeAspectFactor(in);
  // The centre point less half a pixel, in 16.16 units.
  const double cx = static_cast<double>(params[kParamCenter]->u.point.x) - 0x8000;
  const double cy = static_cast<double>(params[kParamCenter]->u.point.y) - 0x8000;
  RadialEdges edges = {};
  for (int k = 0; k < 2; ++k) {
    const double c = utils->cosFn(angles[k]);
    const double s = utils->sinFn(angles[k]);
    edges.origin[k] = 0;
    edges.limit[k] = static_cast<int64_t>(cy * s + cx * r * c);
    edges.gx[k] = RoundStep(r * c * 65536.0);
    edges.gy[k] = RoundStep(s * 65536.0);
  }
  edges.over = completion > 0x320000;
  return edges;
}

// The working pixel: the input pixel with the mask in red and alpha 255.
int32_t BuildRadialMask(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const RadialEdges edges = MakeRadialEdges(in, params);
  const World& input = params[0]->u.layer;
  return RunMaskPass(in, output, edges, 0, [&input](int32_t x, int32_t y, uint8_t mask, ArgbPixel) {
    const ArgbPixel& source = LayerPixelOrNone(input, x, y);
    return ArgbPixel{255, mask, source.green, source.blue};
  });
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  const Fixed completion = params[kParamCompletion]->u.slider.value;
  const WipeSettings settings = {completion, completion > kLastPartialCompletion,
                                 params[kParamFeather]->u.slider.value, BuildRadialMask};
  return RenderWipe(in, out, params, output, settings);
}

}  // namespace

const EffectDefinition kEffect = {
    "Radial Wipe",
    4042,
    2,
    3,
    0x440,
    false,
    kTexts,
    "Radial Wipe could not be initialized.",
    DefineParams,
    RenderFrame,
};
