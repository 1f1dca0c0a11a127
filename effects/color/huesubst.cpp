// Change Color: shifts the hue, lightness and saturation of the pixels whose colour lies
// near a key colour, fading the correction out over a soft edge. Two passes over the
// shrunk output: the first writes the match mask into the output's alpha bytes, the
// second applies the correction blended by the mask, or shows the mask as grey.
#include "effect_frame.h"

#include "color/color_match.h"
#include "color/output_shrink.h"

namespace {

enum Texts {
  kTextAbout = 0,
  kTextView = 1,
  kTextViewChoices = 2,
  kTextHueTransform = 3,
  kTextLightnessTransform = 4,
  kTextSaturationTransform = 5,
  kTextColorToChange = 6,
  kTextTolerance = 7,
  kTextSoftness = 8,
  kTextMatchColors = 9,
  kTextMatchChoices = 10,
  kTextInvertMask = 11,
};

enum Params {
  kParamView = 1,
  kParamHueTransform = 2,
  kParamLightnessTransform = 3,
  kParamSaturationTransform = 4,
  kParamColorToChange = 5,
  kParamTolerance = 6,
  kParamSoftness = 7,
  kParamMatchColors = 8,
  kParamInvertMask = 9,
};

enum View { kViewCorrectedLayer = 1, kViewMask = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Change Color", "Adjust hue, saturation, and lightness of a range of colors."),
    "View",
    "Corrected Layer|Color Correction Mask",
    "Hue Transform",
    "Lightness Transform",
    "Saturation Transform",
    "Color To Change",
    "Matching Tolerance",
    "Matching Softness",
    "Match colors",
    "Using RGB|Using Hue|Using Chroma",
    "Invert Color Correction Mask",
    KMX_END_OF_TEXTS,
};

constexpr Fixed kDegrees180 = 180 << 16;
constexpr Fixed kDegrees360 = 360 << 16;
constexpr Fixed kPercent100 = 100 << 16;

int32_t AddPopup(ParamDefiner* definer, int32_t nameText, int16_t choiceCount, int32_t choicesText) {
  StartParam(definer, kParamPopup, nameText);
  SetPopup(definer, choicesText, choiceCount, 1);
  return AddParam(definer);
}

// A FixedSlider with precision 1.
int32_t AddFixedSlider(ParamDefiner* definer, int32_t nameText, Fixed validMin, Fixed validMax, Fixed sliderMin,
                       Fixed sliderMax, Fixed defaultValue, int16_t displayFlags) {
  StartParam(definer, kParamFixedSlider, nameText);
  SetSliderRange(definer, validMin, validMax, sliderMin, sliderMax, defaultValue);
  definer->record.u.slider.precision = 1;
  definer->record.u.slider.displayFlags = displayFlags;
  return AddParam(definer);
}

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  int32_t result = AddPopup(&definer, kTextView, 2, kTextViewChoices);
  if (result != 0) return result;
  result = AddFixedSlider(&definer, kTextHueTransform, -10 * kDegrees180, 10 * kDegrees180, -kDegrees180,
                          kDegrees180, 0, 0);
  if (result != 0) return result;
  result = AddFixedSlider(&definer, kTextLightnessTransform, -kPercent100, kPercent100, -kPercent100, kPercent100, 0,
                          0);
  if (result != 0) return result;
  result = AddFixedSlider(&definer, kTextSaturationTransform, -kPercent100, kPercent100, -kPercent100, kPercent100,
                          0, 0);
  if (result != 0) return result;

  StartParam(&definer, kParamColor, kTextColorToChange);
  const ArgbPixel blue = {/*alpha*/ 0, /*red*/ 0, /*green*/ 0, /*blue*/ 255};
  definer.record.u.color.value = blue;
  definer.record.u.color.defaultValue = blue;
  result = AddParam(&definer);
  if (result != 0) return result;

  result = AddFixedSlider(&definer, kTextTolerance, 0, kPercent100, 0, kPercent100, 15 << 16, 1);
  if (result != 0) return result;
  result = AddFixedSlider(&definer, kTextSoftness, 0, kPercent100, 0, kPercent100, 0, 1);
  if (result != 0) return result;
  result = AddPopup(&definer, kTextMatchColors, 3, kTextMatchChoices);
  if (result != 0) return result;

  // The checkbox's text is its label; its default byte lies over the popup's choice
  // count, which it overwrites with 0.
  StartUnnamedParam(&definer, kParamCheckbox);
  SetCheckbox(&definer, kTextInvertMask, 0);
  result = AddParam(&definer);
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

// A hue shift brought into -180 .. 180 degrees by whole turns (180 and -180 stay).
// Formed in 64 bits so that no slider value can wrap; the divisions are of positive
// numbers.
Fixed NormalizedHueShift(Fixed raw) {
  int64_t h = raw;
  if (h > kDegrees180) h -= kDegrees360 * ((h + kDegrees180 - 1) / kDegrees360);
  if (h < -kDegrees180) h += kDegrees360 * ((kDegrees180 - 1 - h) / kDegrees360);
  return static_cast<Fixed>(h);
}

int32_t SetupColorMatch(EffectInput* in, ParamRecord** params, MatchContext* context) {
  const ArgbPixel key = params[kParamColorToChange]->u.color.value;
  const int32_t mode = params[kParamMatchColors]->u.popup.value;
  const MatchMode measure = mode == kMatchRgb ? kMatchRgb : mode == kMatchHue ? kMatchHue : kMatchChroma;
  context->in = in;
  context->invert = (params[kParamInvertMask]->u.checkbox.value & 0xFF) != 0 ? 1 : 0;
  context->key = HostMatchKey(in, measure, key);
  context->distance = DistanceFor(measure);
  const MatchThresholds thresholds =
      ThresholdsFor(measure, params[kParamTolerance]->u.slider.value, params[kParamSoftness]->u.slider.value);
  context->toleranceSq = thresholds.tolerance * thresholds.tolerance;
  context->softness = thresholds.softness;
  context->hueShift = NormalizedHueShift(params[kParamHueTransform]->u.slider.value);
  context->lightnessShift = params[kParamLightnessTransform]->u.slider.value / 100;
  context->saturationShift = params[kParamSaturationTransform]->u.slider.value / 100;
  context->rgbToHls = in->utils->rgbToHls;
  context->hlsToRgb = in->utils->hlsToRgb;
  context->amount = 0;
  return 0;
}

// Pass 1: the input pixel with the match mask (255 = fully selected) in its alpha byte;
// transparent pixels are never selected.
int32_t KMX_CALL MatchMaskPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const MatchContext& context = *static_cast<const MatchContext*>(refcon);
  if (src->alpha == 0) {
    *dst = ArgbPixel{0, 0, 0, 0};
    return 0;
  }
  const int32_t d = context.distance(context.in, context.key, src);
  const int32_t ramp = MatchRamp(d, context.toleranceSq, context.softness, 255);
  *dst = *src;
  dst->alpha = static_cast<uint8_t>(context.invert ? ramp : 255 - ramp);
  return 0;
}

// Pass 2, mask view: the mask scaled by the input's alpha, as opaque grey.
int32_t KMX_CALL MaskViewPixel(void*, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const int32_t mask = dst->alpha, alpha = src->alpha;
  int32_t v;
  if (mask == 0) {
    v = 0;
  } else if (mask == 255) {
    v = alpha;
  } else if (alpha == 0) {
    v = 0;
  } else if (alpha == 255) {
    v = mask;
  } else {
    v = alpha * mask / 255;
  }
  const uint8_t grey = static_cast<uint8_t>(v);
  *dst = ArgbPixel{255, grey, grey, grey};
  return 0;
}

int32_t ClampFraction(int32_t v) { return v < 0 ? 0 : v > 65536 ? 65536 : v; }

// Pass 2, corrected layer: the host converts the input colour to HLS and back with the
// shifts applied (the hue sum unwrapped); the result is blended in by the mask.
int32_t KMX_CALL CorrectPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const MatchContext& context = *static_cast<const MatchContext*>(refcon);
  const int32_t mask = dst->alpha;
  if (mask == 0) {
    *dst = *src;
    return 0;
  }
  int32_t hls[3] = {0, 0, 0};
  context.rgbToHls(0, dst, hls);
  hls[0] += context.hueShift;
  hls[1] = ClampFraction(hls[1] + context.lightnessShift);
  hls[2] = ClampFraction(hls[2] + context.saturationShift);
  ArgbPixel corrected = {0, 0, 0, 0};
  context.hlsToRgb(0, hls, &corrected);
  if (mask == 255) {
    dst->red = corrected.red;
    dst->green = corrected.green;
    dst->blue = corrected.blue;
  } else {
    const int32_t keep = 255 - mask;
    dst->red = static_cast<uint8_t>((corrected.red * mask + dst->red * keep) / 255);
    dst->green = static_cast<uint8_t>((corrected.green * mask + dst->green * keep) / 255);
    dst->blue = static_cast<uint8_t>((corrected.blue * mask + dst->blue * keep) / 255);
  }
  dst->alpha = src->alpha;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const int32_t view = params[kParamView]->u.popup.value;
  if (view == kViewCorrectedLayer && params[kParamHueTransform]->u.slider.value == 0 &&
      params[kParamLightnessTransform]->u.slider.value == 0 &&
      params[kParamSaturationTransform]->u.slider.value == 0) {
    return PassThroughCopy(in, params, output);
  }
  MatchContext context;
  SetupColorMatch(in, params, &context);
  Point16 origin = OutputOriginPoint(in);
  World* layer = &params[0]->u.layer;
  const int32_t height = output->height;
  int32_t result =
      in->utils->iterateWithOrigin(in, 0, 2 * height, layer, nullptr, &origin, &context, MatchMaskPixel, output);
  if (result != 0) return result;
  return in->utils->iterateWithOrigin(in, height, 2 * height, layer, nullptr, &origin, &context,
                                      view == kViewMask ? MaskViewPixel : CorrectPixel, output);
}

// The chroma tables are module-wide; every successful start-up builds the same ones.
void BuildTablesAfterStartUp(EffectInput*, EffectOutput*) { BuildChromaTables(); }

}  // namespace

const EffectDefinition kEffect = {
    "Change Color",                             // display name
    4062,                                       // string-table number
    1, 9,                                       // version 1.9
    0x1040,                                     // global flags
    false,                                      // flags are OR-ed in
    kTexts,
    "Change Color could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
    ShrinkOutputToInput,                        // PrepareFrame: dispatch variant B
    nullptr, nullptr, nullptr, nullptr,         // no per-instance data or options
    BuildTablesAfterStartUp,
};
