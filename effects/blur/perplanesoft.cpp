// Channel Blur: blurs red, green, blue and alpha by separate amounts with the host's
// blur, with or without repeating the edge pixels.
#include "effect_frame.h"

namespace {

// Indices into kTexts, so their order must match the array's entries; index 0 is the about text.
enum Texts {
  kTextAbout = 0,
  kTextRepeatEdges = 1,
  kTextRed = 2,
  kTextGreen = 3,
  kTextBlue = 4,
  kTextAlpha = 5,
  kTextEdgeBehavior = 6,
};
// Numbering starts at 1 because params[0] is the input layer, which RenderFrame reads as
// params[0]->u.layer.
enum Params { kParamRed = 1, kParamGreen = 2, kParamBlue = 3, kParamAlpha = 4, kParamEdgeBehavior = 5 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Channel Blur", "Blur each channel of an image by its own amount."),
    "Repeat Edge Pixels",
    "Red Blurriness",
    "Green Blurriness",
    "Blue Blurriness",
    "Alpha Blurriness",
    "Edge Behavior",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  int32_t result = 0;
  const int32_t sliderTexts[] = {kTextRed, kTextGreen, kTextBlue, kTextAlpha};
  // The sliders are added in the order red, green, blue, alpha, and that order gives them params 1
  // to 4.
  for (int32_t text : sliderTexts) {
    StartParam(&definer, kParamFixedSlider, text);
    // Values are 16.16 fixed point: 0 to 32767 allowed, 0 to 127 on the slider, default 0.
    SetSliderRange(&definer, 0, 32767 << 16, 0, 127 << 16, 0);
    definer.record.u.slider.precision = 1;
    definer.record.u.slider.displayFlags = 0;
    if ((result = AddParam(&definer)) != 0) return result;
  }
  StartParam(&definer, kParamCheckbox, kTextEdgeBehavior);
  definer.record.u.checkbox.value = 1;
  definer.record.u.checkbox.defaultValue = 1;
  definer.record.u.checkbox.label = EffectText(in, kTextRepeatEdges);
  if ((result = AddParam(&definer)) != 0) return result;
  // Six counts the layer plus the four sliders and the checkbox.
  out->paramCount = 6;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  int32_t mode = kBlurHostBit40 | kBlurHostBit20;
  // Only the checkbox value's low byte is tested.
  if ((params[kParamEdgeBehavior]->u.checkbox.value & 0xFF) != 0) mode |= kBlurRepeatEdges;
  const int32_t lines = output->width + output->height;
  // Each channel gets width + height progress steps, so the total is four times that.
  ProgressSpan span = {0, 0, 4 * lines};
  int32_t result = utils->copyWorld(in->effectRef, &params[0]->u.layer, output, nullptr, nullptr);
  void* fetched = nullptr;
  // The blur is fetched only if the copy succeeded; after any failure, every blur below is
  // skipped.
  if (result == 0) result = utils->getHostFunction(in->effectRef, in->quality, 1, kHostFunctionBlur, &fetched);

  struct Channel {
    int32_t bit;
    int32_t param;
  };
  const Channel channels[] = {{kBlurRed, kParamRed}, {kBlurGreen, kParamGreen}, {kBlurBlue, kParamBlue},
                              {kBlurAlpha, kParamAlpha}};
  const double mean = MeanDownsample(in);
  for (const Channel& channel : channels) {
    // The slider's 16.16 value is scaled by MeanDownsample: 655360 (10.0) with a factor of 0.5
    // gives a radius of 5.0.
    const double radius = mean * params[channel.param]->u.slider.value / 65536.0;
    // A zero radius skips the host call, and that channel stays as copied; each call blurs only
    // its own channel, in place.
    if (result == 0 && radius != 0) {
      result = reinterpret_cast<HostBlurFn>(fetched)(in, out, radius, &span, mode | channel.bit, output);
    }
    span.done += lines;  // a quarter of the total per channel, blurred or not
  }
  // The first failure is returned.
  return result;
}

}  // namespace

const EffectDefinition kEffect = {
    "Channel Blur",
    4063,  // string table
    1,     // major version
    3,     // minor version
    0,     // global flags
    false,
    kTexts,
    "Channel Blur could not be initialized.",
    DefineParams,
    RenderFrame,
};
