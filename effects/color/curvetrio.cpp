// Gamma/Pedestal/Gain: reshapes each colour channel's response curve with a gamma, a
// pedestal (the output level of black) and a gain (the output level of white), then
// steepens all three near black by a shared black stretch. Three 256-entry tables per
// frame, one pass over the shrunk output; alpha is kept.
#include "effect_frame.h"

#include "color/output_shrink.h"

namespace {

enum Texts { kTextAbout = 0, kTextBlackStretch = 1, kTextRedGamma = 2 };  // then pedestal, gain; green; blue
enum Params { kParamBlackStretch = 1, kParamRedGamma = 2 };              // likewise, three per channel

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Gamma/Pedestal/Gain", "Adjusts response curves for each channel."),
    "Black Stretch",
    "Red Gamma",
    "Red Pedestal",
    "Red Gain",
    "Green Gamma",
    "Green Pedestal",
    "Green Gain",
    "Blue Gamma",
    "Blue Pedestal",
    "Blue Gain",
    KMX_END_OF_TEXTS,
};

constexpr Fixed kOne = 65536;
constexpr Fixed kLimit = 32000 * kOne;
constexpr double kLevelStep = 0.0039215686274509803;  // 1 / 255

int32_t AddCurveSlider(ParamDefiner* definer, int32_t nameText, Fixed validMin, Fixed validMax, Fixed sliderMin,
                       Fixed sliderMax, Fixed defaultValue) {
  StartParam(definer, kParamFixedSlider, nameText);
  SetSliderRange(definer, validMin, validMax, sliderMin, sliderMax, defaultValue);
  definer->record.u.slider.precision = 1;
  definer->record.u.slider.displayFlags = 0;
  return AddParam(definer);
}

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  int32_t result = AddCurveSlider(&definer, kTextBlackStretch, kOne, 4 * kOne, kOne, 4 * kOne, kOne);
  for (int32_t channel = 0; channel < 3 && result == 0; ++channel) {
    const int32_t text = kTextRedGamma + 3 * channel;
    // The smallest positive Fixed is the least gamma, so a gamma is never 0.
    result = AddCurveSlider(&definer, text, 1, kLimit, 1, 3 * kOne, kOne);
    if (result == 0) result = AddCurveSlider(&definer, text + 1, -kLimit, kLimit, -2 * kOne, 2 * kOne, 0);
    if (result == 0) result = AddCurveSlider(&definer, text + 2, -kLimit, kLimit, -2 * kOne, 2 * kOne, kOne);
  }
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

struct ChannelCurve {
  double inverseGamma;
  double pedestal;
  double gain;
};

struct CurveTables {
  ChannelCurve channel[3];  // red, green, blue
  double blackStretch;
  uint8_t table[3][256];
};

// Each level i becomes S(clamp(pedestal + (gain - pedestal) x (i / 255)^(1 / gamma))),
// S the black stretch: a cubic from 0 to one half with slope k at black and 1 at the
// middle, the identity above.
int32_t BuildChannelCurves(EffectInput* in, CurveTables* curves) {
  int32_t stretch[256];
  const double k = curves->blackStretch;
  for (int32_t i = 0; i < 256; ++i) {
    const double x = i * kLevelStep;
    double y = x;
    if (x < 0.5) {
      const double u = 2.0 * x;
      y = 0.5 * u * ((((k - 1.0) * u + (2.0 - 2.0 * k)) * u) + k);
    }
    stretch[i] = static_cast<int32_t>(y * 255.0 + 0.5);
  }
  for (int32_t c = 0; c < 3; ++c) {
    const ChannelCurve& curve = curves->channel[c];
    for (int32_t i = 0; i < 256; ++i) {
      const double w = in->utils->powFn(i * kLevelStep, curve.inverseGamma);
      const double v = ((curve.gain - curve.pedestal) * w + curve.pedestal) * 255.0 + 0.5;
      const int32_t level = v >= 255.0 ? 255 : v > 0.0 ? static_cast<int32_t>(v) : 0;
      curves->table[c][i] = static_cast<uint8_t>(stretch[level]);
    }
  }
  return 0;
}

int32_t KMX_CALL CurvePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const CurveTables& curves = *static_cast<const CurveTables*>(refcon);
  const ArgbPixel result = {src->alpha, curves.table[0][src->red], curves.table[1][src->green],
                            curves.table[2][src->blue]};
  *dst = result;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  CurveTables curves;
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t first = kParamRedGamma + 3 * c;
    curves.channel[c].inverseGamma = 1.0 / (params[first]->u.slider.value / 65536.0);
    curves.channel[c].pedestal = params[first + 1]->u.slider.value / 65536.0;
    curves.channel[c].gain = params[first + 2]->u.slider.value / 65536.0;
  }
  curves.blackStretch = params[kParamBlackStretch]->u.slider.value / 65536.0;
  BuildChannelCurves(in, &curves);
  Point16 origin = OutputOriginPoint(in);
  return in->utils->iterateWithOrigin(in, 0, output->height, &params[0]->u.layer, nullptr, &origin, &curves,
                                      CurvePixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Gamma/Pedestal/Gain",                             // display name
    4036,                                              // string-table number
    2, 0,                                              // version 2.0
    0x1440,                                            // global flags
    false,                                             // flags are OR-ed in
    kTexts,
    "Gamma/Pedestal/Gain could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
    ShrinkOutputToInput,                               // PrepareFrame: dispatch variant B
};
