// Leave Color: keeps the colour of the pixels near a chosen colour and pulls every other
// pixel toward its grey by an amount, with a soft edge between the two. One pass over the
// shrunk output.
#include "effect_frame.h"

#include "color/color_match.h"
#include "color/fixed_hls.h"
#include "color/output_shrink.h"

namespace {

enum Texts {
  kTextAbout = 0,
  kTextAmount = 1,
  kTextColorToLeave = 2,
  kTextTolerance = 3,
  kTextSoftness = 4,
  kTextMatchColors = 5,
  kTextMatchChoices = 6,
};
enum Params { kParamAmount = 1, kParamColorToLeave = 2, kParamTolerance = 3, kParamSoftness = 4, kParamMatchColors = 5 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Leave Color", "Retain color information pixels similar to a given color."),
    "Amount to Decolor",
    "Color To Leave",
    "Tolerance",
    "Edge Softness",
    "Match colors",
    "Using RGB|Using Hue",
    KMX_END_OF_TEXTS,
};

constexpr Fixed kPercent100 = 100 << 16;

// A percentage FixedSlider: valid and shown 0..100, precision 1, a proportion.
int32_t AddPercentSlider(ParamDefiner* definer, int32_t nameText, Fixed defaultValue) {
  StartParam(definer, kParamFixedSlider, nameText);
  SetSliderRange(definer, 0, kPercent100, 0, kPercent100, defaultValue);
  definer->record.u.slider.precision = 1;
  definer->record.u.slider.displayFlags = 1;
  return AddParam(definer);
}

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  int32_t result = AddPercentSlider(&definer, kTextAmount, 0);
  if (result != 0) return result;
  StartParam(&definer, kParamColor, kTextColorToLeave);
  const ArgbPixel red = {/*alpha*/ 0, /*red*/ 255, /*green*/ 0, /*blue*/ 0};
  definer.record.u.color.value = red;
  definer.record.u.color.defaultValue = red;
  result = AddParam(&definer);
  if (result != 0) return result;
  result = AddPercentSlider(&definer, kTextTolerance, 15 << 16);
  if (result != 0) return result;
  result = AddPercentSlider(&definer, kTextSoftness, 0);
  if (result != 0) return result;
  StartParam(&definer, kParamPopup, kTextMatchColors);
  SetPopup(&definer, kTextMatchChoices, 2, 1);
  result = AddParam(&definer);
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

// The pixel moved toward its grey (30 R + 59 G + 11 B + 50) / 100 by k / 256, k being 0
// within the tolerance, the amount beyond the soft edge and a share of it on the edge.
int32_t KMX_CALL DecolorPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const MatchContext& context = *static_cast<const MatchContext*>(refcon);
  const int32_t grey = (30 * src->red + 59 * src->green + 11 * src->blue + 50) / 100;
  const int32_t d = context.distance(context.in, context.key, src);
  const int32_t k = MatchRamp(d, context.toleranceSq, context.softness, context.amount);
  ArgbPixel result = *src;
  result.red = static_cast<uint8_t>(src->red + (grey - src->red) * k / 256);
  result.green = static_cast<uint8_t>(src->green + (grey - src->green) * k / 256);
  result.blue = static_cast<uint8_t>(src->blue + (grey - src->blue) * k / 256);
  *dst = result;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  MatchContext context = {};
  context.amount = static_cast<int16_t>((params[kParamAmount]->u.slider.value / 100) >> 8);
  if (context.amount == 0) return PassThroughCopy(in, params, output);

  const ArgbPixel key = params[kParamColorToLeave]->u.color.value;
  const MatchMode mode = params[kParamMatchColors]->u.popup.value == kMatchRgb ? kMatchRgb : kMatchHue;
  const MatchThresholds thresholds =
      ThresholdsFor(mode, params[kParamTolerance]->u.slider.value, params[kParamSoftness]->u.slider.value);
  context.in = in;
  context.key = mode == kMatchRgb ? RgbKey(key) : HueKey(KeyHueByte(&key));
  context.distance = DistanceFor(mode);
  context.toleranceSq = thresholds.tolerance * thresholds.tolerance;
  context.softness = thresholds.softness;
  Point16 origin = OutputOriginPoint(in);
  return in->utils->iterateWithOrigin(in, 0, output->height, &params[0]->u.layer, nullptr, &origin, &context,
                                      DecolorPixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Leave Color",                             // display name
    4037,                                      // string-table number
    2, 3,                                      // version 2.3
    0x1440,                                    // global flags
    false,                                     // flags are OR-ed in
    kTexts,
    "Leave Color could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
    ShrinkOutputToInput,                       // PrepareFrame: dispatch variant B
};
