// Linear Wipe: wipes the layer away behind a straight edge that travels across it in the
// direction "Wipe Angle", from one corner of the layer at 0 % to the opposite one at
// 100 %. Edges are supersampled at best quality and can be feathered.
#include "effect_frame.h"

#include "transition/wipe_mask.h"
#include "transition/wipe_params.h"

namespace {

enum Texts { kTextAbout = 0, kTextCompletion = 1, kTextAngle = 2, kTextFeather = 3 };
enum Params { kParamCompletion = 1, kParamWipeAngle = 2, kParamFeather = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Linear Wipe", "Wipe a layer away with a straight edge."),
    "Transition Completion",
    "Wipe Angle",
    "Feather",
    KMX_END_OF_TEXTS,
};

// Completions above 100 % less 51/65536 count as full.
constexpr Fixed kLastPartialCompletion = 6553549;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  if (int32_t result = AddCompletionSlider(&definer, kTextCompletion)) return result;

  StartParam(&definer, kParamAngle, kTextAngle);
  r.u.angle.defaultValue = 90 << 16;
  if (int32_t result = AddParam(&definer)) return result;

  if (int32_t result = AddFeatherSlider(&definer, kTextFeather)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// One edge: visible where r·cos A'·(x + 0.5 − P.x) + sin A'·(y + 0.5 − P.y) > 0, P the
// corner point that the completion moves across the layer.
struct LinearEdges {
  static constexpr int kCount = 1;
  int64_t origin[1];
  int32_t gx[1], gy[1];
  int64_t limit;

  bool Visible(const int64_t* v) const { return v[0] > limit; }
  bool SameRegion(int, int64_t centre, int64_t corner) const { return (centre > limit) == (corner > limit); }
};

// Half-away-from-zero rounding to a 16.16 coordinate.
int64_t RoundCoordinate(double value) { return static_cast<int64_t>(value < 0.0 ? value - 0.5 : value + 0.5); }

LinearEdges MakeLinearEdges(EffectInput* in, ParamRecord** params, const World* output) {
  HostUtilities* utils = in->utils;
  const double width = static_cast<int16_t>(output->width);
  const double height = static_cast<int16_t>(output->height);
  const double f = 1.0 - params[kParamCompletion]->u.slider.value / 6553600.0;  // the remaining share
  double a = params[kParamWipeAngle]->u.angle.value / 65536.0 + 180.0;
  while (a > 360.0) a -= 360.0;
  while (a < 0.0) a += 360.0;
  double px, py;  // in pixels
  if (a < 90.0) {
    px = width * f, py = height * (1.0 - f);
  } else if (a < 180.0) {
    px = width * f, py = height * f;
  } else if (a < 270.0) {
    px = width * (1.0 - f), py = height * f;
  } else {
    px = width * (1.0 - f), py = height * (1.0 - f);
  }
  const int64_t pointX = RoundCoordinate(px * 65536.0);
  const int64_t pointY = RoundCoordinate(py * 65536.0);
  const double normal = (a + 90.0) * kRadiansPerDegree;
  const double c = utils->cosFn(normal);
  const double s = utils->sinFn(normal);
  const double r = WipeAspectFactor(in);
  LinearEdges edges = {};
  edges.origin[0] = 0;
  edges.limit = static_cast<int64_t>(static_cast<double>(pointX - 0x8000) * (r * c) +
                                     static_cast<double>(pointY - 0x8000) * s);
  edges.gx[0] = RoundStep(r * c * 65536.0);
  edges.gy[0] = RoundStep(s * 65536.0);
  return edges;
}

// The working pixel: the mask in red, alpha 255, green and blue left as they are.
int32_t BuildLinearMask(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const LinearEdges edges = MakeLinearEdges(in, params, output);
  return RunMaskPass(in, output, edges, 1, [](int32_t, int32_t, uint8_t mask, ArgbPixel current) {
    return ArgbPixel{255, mask, current.green, current.blue};
  });
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  const Fixed completion = params[kParamCompletion]->u.slider.value;
  const WipeSettings settings = {completion, completion > kLastPartialCompletion,
                                 params[kParamFeather]->u.slider.value, BuildLinearMask};
  return RenderWipe(in, out, params, output, settings);
}

}  // namespace

const EffectDefinition kEffect = {
    "Linear Wipe",
    4038,
    2,
    2,
    0x440,
    false,
    kTexts,
    "Linear Wipe could not be initialized.",
    DefineParams,
    RenderFrame,
};
