// Fast Blur: blurs all four channels of a layer by one amount with the host's blur.
#include "effect_frame.h"

namespace {

enum Texts { kTextAbout = 0, kTextBlurriness = 1 };
// Param 0 is the layer, so the slider is param 1.
enum Params { kParamBlurriness = 1 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Fast Blur", "Blur an image quickly with the host's blur."),
    "Blurriness",
    KMX_END_OF_TEXTS,
};

// All four channels, edge pixels not repeated.
constexpr int32_t kBlurMode = kBlurHostBit40 | kBlurHostBit20 | kBlurAlpha | kBlurRed | kBlurGreen | kBlurBlue;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamFixedSlider, kTextBlurriness);
  // The same 16.16 range as Channel Blur: 0 to 32767, 0 to 127 on the slider.
  SetSliderRange(&definer, 0, 32767 << 16, 0, 127 << 16, 0);
  definer.record.u.slider.precision = 1;
  definer.record.u.slider.displayFlags = 0;
  int32_t result = AddParam(&definer);
  // Two counts the layer and the slider, and it is set only if the slider was added.
  if (result == 0) out->paramCount = 2;
  return result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  // For example, 655360 (10.0) with a factor of 0.5 gives 5.0.
  const double radius = MeanDownsample(in) * params[kParamBlurriness]->u.slider.value / 65536.0;
  int32_t result = utils->copyWorld(in->effectRef, &params[0]->u.layer, output, nullptr, nullptr);
  if (result != 0) return result;
  void* fetched = nullptr;
  // The blur is fetched before the zero test, so a failure to fetch it is reported even with no
  // blur.
  result = utils->getHostFunction(in->effectRef, in->quality, 1, kHostFunctionBlur, &fetched);
  if (result != 0) return result;
  // With no blur, the output keeps the copied layer.
  if (radius == 0) return 0;
  ProgressSpan span = {0, 0, output->width + output->height};
  return reinterpret_cast<HostBlurFn>(fetched)(in, out, radius, &span, kBlurMode, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Fast Blur",
    4008,  // string table
    1,     // major version
    9,     // minor version
    0,     // global flags
    false,
    kTexts,
    "Fast Blur could not be initialized.",
    DefineParams,
    RenderFrame,
};
