// Motion Blur: blurs a layer along one direction. The layer is sheared so that the
// direction becomes a column (or row) direction, blurred along that axis only (a
// Gaussian in best quality, a box in draft) and sheared back.
#include "effect_frame.h"

#include "blur/gaussian_mode.h"
#include "blur/line_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextKernel = 1,
  kTextLookup = 2,
  kTextScratch = 3,
  kTextDirection = 4,
  kTextBlurLength = 5,
};
enum Params { kParamDirection = 1, kParamBlurLength = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Motion Blur", "Blur an image along a direction, as if it moved."),
    KMX_GAUSSIAN_FILTER_TEXTS,
    "Direction",
    "Blur Length",
    KMX_END_OF_TEXTS,
};

const GaussianFilterTexts kFilterTexts = {kTextKernel, kTextLookup, kTextScratch};

// Gaussian mode words: a vertical blur after a row shear, a horizontal one after a
// column shear; all four bytes, edges not renormalised.
constexpr uint32_t kAllBytes = kModeAlpha | kModeRed | kModeGreen | kModeBlue;
constexpr uint32_t kColumnBlur = kModeColumns | kAllBytes;  // 0x5e
constexpr uint32_t kRowBlur = kModeRows | kAllBytes;        // 0x9e

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamAngle, kTextDirection);
  definer.record.u.angle.value = 0;
  definer.record.u.angle.defaultValue = 0;
  int32_t result = AddParam(&definer);
  if (result != 0) return result;
  StartParam(&definer, kParamFixedSlider, kTextBlurLength);
  SetSliderRange(&definer, 0, 1000 << 16, 0, 20 << 16, 0);
  definer.record.u.slider.precision = 1;
  definer.record.u.slider.displayFlags = 0;
  result = AddParam(&definer);
  out->paramCount = 3;  // written whatever the second addParam answered
  return result;
}

ArgbPixel* PixelAt(World* world, int32_t x, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes) +
         x;
}

// A box of `window` = 2k − 1 pixels along a line copied into `line`: each byte of pixel
// j = (the sum of the line's pixels j − k + 1 .. j + k − 1 that lie inside) / window,
// with running sums.
void BoxLine(const ArgbPixel* line, int32_t length, int32_t k, uint8_t* first, ptrdiff_t step) {
  const int32_t window = 2 * k - 1;
  int32_t sums[4] = {0, 0, 0, 0};
  for (int32_t j = 0; j <= k - 2 && j < length; ++j) {
    const uint8_t* p = &line[j].alpha;
    for (int32_t c = 0; c < 4; ++c) sums[c] += p[c];
  }
  for (int32_t j = 0; j < length; ++j) {
    if (j + k - 1 < length) {
      const uint8_t* entering = &line[j + k - 1].alpha;
      for (int32_t c = 0; c < 4; ++c) sums[c] += entering[c];
    }
    if (j - k >= 0) {
      const uint8_t* leaving = &line[j - k].alpha;
      for (int32_t c = 0; c < 4; ++c) sums[c] -= leaving[c];
    }
    uint8_t* out = first + static_cast<ptrdiff_t>(j) * step;
    for (int32_t c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(sums[c] / window);
  }
}

// Box blur of radius r (a window of 2(r + 1) − 1 pixels) on the premultiplied world,
// down every column (`columns`) or along every row, through the scratch pixels. After
// every line progress(other side + line + 1, 3 × line count); a nonzero answer ends it
// with the world premultiplied.
int32_t BoxBlurLines(EffectInput* in, int16_t radius, ArgbPixel* scratch, World* world, bool columns) {
  int16_t k = static_cast<int16_t>(radius + 1);
  if (k < 1) k = 1;
  int32_t result = in->utils->premultiplyWorld(in->effectRef, 1, world);
  if (result != 0) return result;
  const int32_t lines = columns ? world->width : world->height;
  const int32_t length = columns ? world->height : world->width;
  for (int32_t i = 0; i < lines; ++i) {
    if (columns) {
      for (int32_t y = 0; y < length; ++y) scratch[y] = *PixelAt(world, i, y);
      BoxLine(scratch, length, k, reinterpret_cast<uint8_t*>(PixelAt(world, i, 0)), world->rowBytes);
    } else {
      for (int32_t x = 0; x < length; ++x) scratch[x] = *PixelAt(world, x, i);
      BoxLine(scratch, length, k, reinterpret_cast<uint8_t*>(PixelAt(world, 0, i)), sizeof(ArgbPixel));
    }
    result = in->actions.progress(in->effectRef, lines + i + 1, 3 * lines);
    if (result != 0) return result;
  }
  return in->utils->premultiplyWorld(in->effectRef, 0, world);
}

int32_t BoxBlurColumns(EffectInput* in, int16_t radius, ArgbPixel* scratch, World* world) {
  return BoxBlurLines(in, radius, scratch, world, true);
}

int32_t BoxBlurRows(EffectInput* in, int16_t radius, ArgbPixel* scratch, World* world) {
  return BoxBlurLines(in, radius, scratch, world, false);
}

// A double in 16.16, rounded half away from zero.
Fixed ToFixedRounded(double value) {
  const double scaled = value * 65536.0;
  return static_cast<Fixed>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

// Moves every line of the sheared world: line i by `first` + (i + 1) × `step` (16.16),
// then progress(done, total). A nonzero answer of a shift or of progress ends it.
int32_t ShiftLines(EffectInput* in, World* world, World* scratch, const ShiftTable* table, bool rows, int32_t lines,
                   Fixed first, Fixed step, int32_t done, int32_t total) {
  Fixed offset = first;
  for (int32_t i = 0; i < lines; ++i) {
    offset += step;
    const int16_t line = static_cast<int16_t>(i);
    int32_t result = rows ? ShiftRow(in, world, offset, line, table, scratch)
                          : ShiftColumn(in, world, offset, line, table, scratch);
    if (result == 0) result = in->actions.progress(in->effectRef, done, total);
    if (result != 0) return result;
  }
  return 0;
}

int32_t ShearBlur(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  const int32_t width = output->width, height = output->height;
  ShiftTable table;
  BuildShiftTable(&table);
  double angle = params[kParamDirection]->u.angle.value / 65536.0;
  double length = params[kParamBlurLength]->u.slider.value / 65536.0 * MeanDownsample(in);

  while (angle > 90.0) angle -= 180.0;
  while (angle < -90.0) angle += 180.0;
  // Row mode shears rows and blurs columns; column mode the other way round.
  const bool rowMode = angle >= -45.0 && angle <= 45.0;
  if (!rowMode) angle = 90.0 - angle;
  const int32_t lines = rowMode ? height : width;
  const double radians = angle * 0.017453292519943295;
  const double slope = utils->tanFn(radians);
  length = std::fabs(length * utils->cosFn(radians));
  const Fixed step = ToFixedRounded(slope * in->pixelAspectDen / in->pixelAspectNum);
  if (in->quality == 1) length *= 1.4;

  // The lines move by up to lines × |step|; the sheared world's long side holds that
  // many whole pixels beyond the layer, and one more for the interpolation. W + H + 1
  // does while |step| is at most 1, and is kept then (the scratch row serves the box
  // blur's lines too); with pixels narrower than tall it grows to hold every line.
  const int64_t span = (static_cast<int64_t>(lines) * std::llabs(static_cast<int64_t>(step)) + 0xFFFF) >> 16;
  const int64_t longSide64 = std::max<int64_t>(width + height + 1, (rowMode ? width : height) + span + 1);
  const int32_t longSide = longSide64 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(longSide64);
  const int32_t total = width + height;

  World sheared = {};
  World scratch = {};
  bool haveSheared = false, haveScratch = false;
  int32_t failureText = 0;
  int32_t result = utils->newWorld(in->effectRef, rowMode ? longSide : width, rowMode ? height : longSide, 1,
                                   &sheared);
  haveSheared = result == 0;
  // Every shift is 0 or more: a negative step starts from the far end.
  const Fixed start = step >= 0 ? 0 : static_cast<Fixed>(-static_cast<int64_t>(lines) * step);
  Rect layerArea = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  if (result == 0) result = utils->copyWorld(in->effectRef, &params[0]->u.layer, &sheared, &layerArea, &layerArea);
  if (result == 0) {
    result = utils->newWorld(in->effectRef, longSide, 1, 0, &scratch);
    haveScratch = result == 0;
  }
  if (result == 0) result = ShiftLines(in, &sheared, &scratch, &table, rowMode, lines, start, step, 0, total);
  if (result == 0) {
    if (in->quality == 0) {
      const int16_t radius = static_cast<int16_t>(static_cast<int32_t>(length));
      result = rowMode ? BoxBlurColumns(in, radius, scratch.data, &sheared)
                       : BoxBlurRows(in, radius, scratch.data, &sheared);
    } else {
      BlurPassRecord record = {};
      record.progressBase = 0;
      record.progressTotal = total;
      result = GaussianFilterMode(in, &sheared, &record, length, rowMode ? kColumnBlur : kRowBlur, kFilterTexts,
                                  &failureText);
    }
  }
  if (result == 0) {
    result = ShiftLines(in, &sheared, &scratch, &table, rowMode, lines, -start, -step, total - 1, total);
  }
  if (result == 0) result = utils->copyWorld(in->effectRef, &sheared, output, &layerArea, &layerArea);

  if (haveScratch) {
    const int32_t disposed = utils->disposeWorld(in->effectRef, &scratch);
    if (result == 0) result = disposed;
  }
  if (haveSheared) {
    const int32_t disposed = utils->disposeWorld(in->effectRef, &sheared);
    if (result == 0) result = disposed;
  }
  return failureText != 0 ? FailWithText(in, out, failureText, result) : result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  if (params[kParamBlurLength]->u.slider.value <= 0) {
    return in->utils->copyWorld(in->effectRef, &params[0]->u.layer, output, nullptr, nullptr);
  }
  return ShearBlur(in, out, params, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Motion Blur",
    4040,  // string table
    2,     // major version
    2,     // minor version
    0,     // global flags
    false,
    kTexts,
    "Motion Blur could not be initialized.",
    DefineParams,
    RenderFrame,
};
