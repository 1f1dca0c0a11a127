// Gaussian Blur: blurs a layer with the plug-ins' own separable Gaussian filter, rows
// then columns in place on the premultiplied output, over the band of rows and columns
// that the requested area needs.
#include "effect_frame.h"

#include "blur/gaussian_filter.h"
#include "blur/intersect_rect.h"

#include <algorithm>

namespace {

enum Texts { kTextAbout = 0, kTextBlurriness = 1 };  // 2 to 4: the filter's messages
enum Params { kParamBlurriness = 1 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Gaussian Blur", "Blur an image with a bell-shaped filter."),
    "Blurriness",
    KMX_GAUSSIAN_FILTER_TEXTS,
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamFixedSlider, kTextBlurriness);
  SetSliderRange(&definer, 0, 1000 << 16, 0, 50 << 16, 0);
  definer.record.u.slider.precision = 1;
  definer.record.u.slider.displayFlags = 0;
  int32_t result = AddParam(&definer);
  out->paramCount = 2;  // written whatever the host answered
  return result;
}

// The band to filter: the requested area grown by the blur's reach on every side and
// clipped to the buffer. Computed in 32 bits and clamped before it is put into a Rect, so
// that a wide buffer or a large blur cannot wrap a coordinate.
Rect BlurBand(EffectInput* in, double blurX, double blurY, const World* output) {
  const int32_t reachX = static_cast<int32_t>(in->utils->ceilFn(blurX));
  const int32_t reachY = static_cast<int32_t>(in->utils->ceilFn(blurY));
  const Rect& update = in->updateRect;
  auto clamp = [](int32_t v, int32_t limit) { return static_cast<int16_t>(std::min(std::max(v, 0), limit)); };
  const Rect grown = {clamp(update.top - reachY, output->height), clamp(update.left - reachX, output->width),
                      clamp(update.bottom + reachY, output->height), clamp(update.right + reachX, output->width)};
  const Rect bounds = {0, 0, static_cast<int16_t>(output->height), static_cast<int16_t>(output->width)};
  Rect band;
  IntersectRect(&grown, &bounds, &band);
  return band;
}

// Rows with the horizontal kernel, then columns with the vertical one (the same tables
// when both amounts are equal). Every handle is disposed of on every path.
int32_t GaussianFilterWorld(EffectInput* in, EffectOutput* out, World* world, double blurX, double blurY,
                            const Rect* area) {
  GaussianTables horizontal = {};
  GaussianTables vertical = {};
  Handle scratch = nullptr;
  int32_t failureText = 0;
  int32_t result = MakeGaussianTables(in, blurX, &horizontal, &failureText);
  if (result == 0) result = MakeScratchLine(in, std::max(world->width, world->height), &scratch, &failureText);
  if (result == 0) {
    result = GaussianRowPass(in, horizontal.taps, ProductRows(horizontal), horizontal.sum, ScratchPixels(scratch),
                             area, world);
  }
  if (result == 0) {
    const GaussianTables* columns = &horizontal;
    if (blurY != blurX) {
      result = MakeGaussianTables(in, blurY, &vertical, &failureText);
      columns = &vertical;
    }
    if (result == 0) {
      result = GaussianColumnPass(in, columns->taps, ProductRows(*columns), columns->sum, ScratchPixels(scratch),
                                  area, world);
    }
  }
  DisposeGaussianTables(in, &vertical);
  if (scratch != nullptr) in->utils->disposeHandle(scratch);
  DisposeGaussianTables(in, &horizontal);
  return failureText != 0 ? FailWithText(in, out, failureText, result) : result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  const Fixed blurriness = params[kParamBlurriness]->u.slider.value;
  // Only the denominators scale the amount: a half-resolution render has 2 there.
  double blurX = blurriness / 65536.0;
  double blurY = blurX;
  if (in->downsampleXDen > 1) blurX /= in->downsampleXDen;
  if (in->downsampleYDen > 1) blurY /= in->downsampleYDen;

  int32_t result = utils->copyWorld(in->effectRef, &params[0]->u.layer, output, nullptr, nullptr);
  if (blurriness <= 0) return result;
  const Rect band = BlurBand(in, blurX, blurY, output);
  if (result != 0) return result;

  result = utils->premultiplyWorld(in->effectRef, 1, output);
  if (result != 0) return result;
  result = GaussianFilterWorld(in, out, output, blurX, blurY, &band);
  if (result != 0) return result;  // a failed filter leaves the output premultiplied
  return utils->premultiplyWorld(in->effectRef, 0, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Gaussian Blur",
    4009,
    2,
    3,
    0x40,
    true,  // start-up assigns the flags
    kTexts,
    "Gaussian Blur could not be initialized.",
    DefineParams,
    RenderFrame,
};
