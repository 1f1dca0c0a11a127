// Reduce Interlace Flicker: softens the high vertical frequencies that flicker on
// interlaced displays by blurring the layer vertically only, with the plug-ins' own
// Gaussian filter on premultiplied pixels.
#include "effect_frame.h"

#include "blur/gaussian_filter.h"

namespace {

enum Texts { kTextAbout = 0, kTextSoftness = 1 };  // 2 to 4: the filter's messages
enum Params { kParamSoftness = 1 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Reduce Interlace Flicker", "Soften vertical detail that flickers on interlaced displays."),
    "Softness",
    KMX_GAUSSIAN_FILTER_TEXTS,
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamFixedSlider, kTextSoftness);
  SetSliderRange(&definer, 0, 1000 << 16, 0, 3 << 16, 0);
  definer.record.u.slider.precision = 1;
  definer.record.u.slider.displayFlags = 0;
  int32_t result = AddParam(&definer);
  out->paramCount = 2;  // written whatever the host answered
  return result;
}

// The vertical pass over every column; every handle is disposed of on every path.
int32_t VerticalGaussianFilter(EffectInput* in, EffectOutput* out, double amount, World* world) {
  GaussianTables tables = {};
  Handle scratch = nullptr;
  int32_t failureText = 0;
  int32_t result = MakeGaussianTables(in, amount, &tables, &failureText);
  if (result == 0) result = MakeScratchLine(in, world->height, &scratch, &failureText);
  if (result == 0) {
    result = VerticalGaussianPass(in, tables.taps, ProductRows(tables), tables.sum, ScratchPixels(scratch), world);
  }
  if (scratch != nullptr) in->utils->disposeHandle(scratch);
  DisposeGaussianTables(in, &tables);
  return failureText != 0 ? FailWithText(in, out, failureText, result) : result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  const Fixed softness = params[kParamSoftness]->u.slider.value;
  if (softness <= 0) return utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  // Only the vertical denominator scales the amount.
  double amount = softness / 65536.0;
  if (in->downsampleYDen > 1) amount /= in->downsampleYDen;

  int32_t result = utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  if (result != 0) return result;
  result = utils->premultiplyWorld(in->effectRef, 1, output);
  if (result != 0) return result;
  result = VerticalGaussianFilter(in, out, amount, output);
  if (result != 0) return result;  // a failed filter leaves the output premultiplied
  return utils->premultiplyWorld(in->effectRef, 0, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Reduce Interlace Flicker",
    4016,
    2,
    2,
    0,
    false,
    kTexts,
    "Reduce Interlace Flicker could not be initialized.",
    DefineParams,
    RenderFrame,
};
