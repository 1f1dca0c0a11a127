// Compound Blur: blurs each pixel of a layer by an amount taken from the luminance of
// another layer, the blur map. A pyramid of halved and slightly blurred copies of the
// layer is built with the host's scaler and blur; each map luminance becomes a
// fractional level, and the two levels around it are sampled at the pixel's position
// and blended by alpha-weighted linear interpolation.
#include "effect_frame.h"

#include "blur/map_luminance.h"

namespace {

enum Texts { kTextAbout = 0, kTextStretch = 1, kTextInvert = 2, kTextBlurLayer = 3, kTextMaximum = 4, kTextSizes = 5 };
enum Params { kParamBlurLayer = 1, kParamMaximum = 2, kParamStretch = 3, kParamInvert = 4 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Compound Blur", "Blur an image by the brightness of another layer."),
    "Stretch Map to Fit",
    "Invert Blur",
    "Blur Layer",
    "Maximum Blur",
    "If Layer Sizes Differ",
    KMX_END_OF_TEXTS,
};

// At most this many halvings; the level table holds the layer itself and each of them.
constexpr int32_t kMaxLevels = 12;
constexpr int32_t kLevelTableSize = kMaxLevels + 1;

// All four channels, edge pixels not repeated.
constexpr int32_t kBlurMode = kBlurHostBit40 | kBlurHostBit20 | kBlurAlpha | kBlurRed | kBlurGreen | kBlurBlue;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& record = definer.record;
  StartParam(&definer, kParamLayer, kTextBlurLayer);
  record.u.layerDefinition.defaultLayer = -1;  // none
  int32_t result = AddParam(&definer);
  if (result != 0) return result;
  StartParam(&definer, kParamFixedSlider, kTextMaximum);
  SetSliderRange(&definer, 0, 4000 << 16, 0, 100 << 16, 20 << 16);
  record.u.slider.precision = 1;
  record.u.slider.displayFlags = 0;
  if ((result = AddParam(&definer)) != 0) return result;
  StartParam(&definer, kParamCheckbox, kTextSizes);
  record.u.checkbox.value = 1;
  record.u.checkbox.defaultValue = 1;
  record.u.checkbox.label = EffectText(in, kTextStretch);
  if ((result = AddParam(&definer)) != 0) return result;
  StartUnnamedParam(&definer, kParamCheckbox);
  record.u.checkbox.value = 0;
  record.u.checkbox.defaultValue = 0;
  record.u.checkbox.label = EffectText(in, kTextInvert);
  if ((result = AddParam(&definer)) != 0) return result;
  out->paramCount = 5;
  return 0;
}

bool IsOn(const ParamRecord* checkbox) { return (checkbox->u.checkbox.value & 0xFF) != 0; }

// Level k (1..count) is trunc(W / 2^k) × trunc(H / 2^k); halving stops before a side
// reaches 2 or less. On a failure *count holds the levels already made.
int32_t AllocatePyramid(EffectInput* in, const World* output, World* levels, int32_t* count) {
  double w = output->width, h = output->height;
  *count = 0;
  for (int32_t k = 0; k < kMaxLevels; ++k) {
    w /= 2.0;
    h /= 2.0;
    if (w <= 2.0 || h <= 2.0) break;
    int32_t result = in->utils->newWorld(in->effectRef, static_cast<int32_t>(w), static_cast<int32_t>(h), 0,
                                         &levels[*count]);
    if (result != 0) return result;
    ++*count;
  }
  return 0;
}

int32_t DisposePyramid(EffectInput* in, World* levels, int32_t count) {
  int32_t first = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t result = in->utils->disposeWorld(in->effectRef, &levels[k]);
    if (first == 0) first = result;
  }
  return first;
}

// Each level is the one above it scaled to half size and blurred by one pixel, at best
// quality; `quality` is put back on every path.
int32_t FillPyramid(EffectInput* in, EffectOutput* out, World** table, int32_t count) {
  const int32_t savedQuality = in->quality;
  void* scaled = nullptr;
  void* blurred = nullptr;
  int32_t result = in->utils->getHostFunction(in->effectRef, 1, 1, kHostFunctionScaledCopy, &scaled);
  if (result == 0) result = in->utils->getHostFunction(in->effectRef, 1, 1, kHostFunctionBlur, &blurred);
  if (result == 0) {
    in->quality = 1;
    for (int32_t i = 0; i < count && result == 0; ++i) {
      result = reinterpret_cast<ScaledCopyFn>(scaled)(in->effectRef, table[i], table[i + 1], nullptr, nullptr);
      if (result != 0) break;
      ProgressSpan span = {0, 0, 0};
      result = reinterpret_cast<HostBlurFn>(blurred)(in, out, 1.0, &span, kBlurMode, table[i + 1]);
    }
  }
  in->quality = savedQuality;
  return result;
}

// The blur map, premultiplied, in the output: stretched over it, or centred on
// transparent black, or transparent black when no map is chosen.
int32_t LoadBlurMap(EffectInput* in, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  ParamRecord map;
  int32_t result = in->actions.checkoutParam(in->effectRef, kParamBlurLayer, in->currentTime, in->timeStep,
                                             in->timeScale, &map);
  if (result != 0) return result;
  ArgbPixel clear = {0, 0, 0, 0};
  World& mapWorld = map.u.layer;
  if (mapWorld.data == nullptr) {
    result = utils->fillWorld(in->effectRef, &clear, &output->extent, output);
  } else if (IsOn(params[kParamStretch])) {
    result = utils->copyWorld(in->effectRef, &mapWorld, output, nullptr, nullptr);
  } else {
    result = utils->fillWorld(in->effectRef, &clear, &output->extent, output);
    // Centred; a map larger by an odd number of pixels loses one more on the far side,
    // and the host scales its source to the destination.
    auto centre = [](int32_t outSize, int32_t mapSize, int16_t* from0, int16_t* from1, int16_t* to0, int16_t* to1) {
      const int32_t d = (outSize - mapSize) >> 1;
      if (d < 0) {
        *from0 = static_cast<int16_t>(-d);
        *from1 = static_cast<int16_t>(mapSize + d);
        *to0 = 0;
        *to1 = static_cast<int16_t>(outSize);
      } else {
        *from0 = 0;
        *from1 = static_cast<int16_t>(mapSize);
        *to0 = static_cast<int16_t>(d);
        *to1 = static_cast<int16_t>(d + mapSize);
      }
    };
    Rect from, to;
    centre(output->width, mapWorld.width, &from.left, &from.right, &to.left, &to.right);
    centre(output->height, mapWorld.height, &from.top, &from.bottom, &to.top, &to.bottom);
    if (result == 0) result = utils->copyWorld(in->effectRef, &mapWorld, output, &from, &to);
  }
  const int32_t checkedIn = in->actions.checkinParam(in->effectRef, &map);
  if (result == 0) result = checkedIn;
  if (result == 0) result = utils->premultiplyWorld(in->effectRef, 1, output);
  return result;
}

// Per map luminance: the pyramid level and the weights of it and the next (256 in all).
struct LevelTables {
  uint8_t level[256];
  int16_t weight[256];
  int16_t nextWeight[256];
};

void BuildLevelTables(EffectInput* in, ParamRecord** params, int32_t count, LevelTables* tables) {
  const double largest = params[kParamMaximum]->u.slider.value / 65536.0 * MeanDownsample(in);
  const double ln2 = in->utils->logFn(2.0);
  for (int32_t i = 0; i < 256; ++i) {
    double l = 0.0;
    if (i != 0) {
      const double m = i * largest * (1.0 / 255.0);
      // Level k stands for a blur of 2^k − 1 pixels.
      l = m <= 1.0 ? m : in->utils->logFn(m + 1.0) / ln2;
    }
    int32_t level = static_cast<int32_t>(l);
    if (level >= count) level = count;
    const int32_t next = static_cast<int32_t>((l - level) * 256.0);
    tables->level[i] = static_cast<uint8_t>(level);
    tables->nextWeight[i] = static_cast<int16_t>(next);
    tables->weight[i] = static_cast<int16_t>(256 - next);
  }
}

struct PyramidContext {
  int32_t rowPixels;  // pixels per row of the output's extent
  const LevelTables* tables;
  int32_t width;  // the output's
  int32_t height;
  double inverseWidth;
  double inverseHeight;
  int32_t count;
  World* const* levels;  // the level table: the layer, then the pyramid
  int32_t(KMX_CALL* samplePixel)(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);
  EffectRef effectRef;
  bool invert;
};

// A position u, v (fractions of the output) in a world's pixels, 16.16, rounded half away
// from zero, less 32767 (pixel centres at integers).
Fixed SamplePosition(double fraction, int32_t size) {
  const double scaled = size * fraction * 65536.0;
  return static_cast<Fixed>(scaled + (scaled < 0 ? -0.5 : 0.5)) - 32767;
}

int32_t SamplePyramid(const PyramidContext* c, double u, double v, int32_t luminance, ArgbPixel* pixel) {
  const int32_t level = c->tables->level[luminance];
  const int32_t weight = c->tables->weight[luminance];
  const int32_t nextWeight = c->tables->nextWeight[luminance];
  World* first = c->levels[level];
  World* second = level == c->count ? first : c->levels[level + 1];
  SampleBlock block = {};
  block.world = first;
  ArgbPixel one;
  int32_t result = c->samplePixel(c->effectRef, SamplePosition(u, first->width), SamplePosition(v, first->height),
                                  &block, &one);
  if (result != 0) return result;
  if (second == first) {
    *pixel = one;
    return 0;
  }
  block.world = second;
  ArgbPixel two;
  result = c->samplePixel(c->effectRef, SamplePosition(u, second->width), SamplePosition(v, second->height), &block,
                          &two);
  if (result != 0) return result;  // nothing sampled to blend
  const int32_t c1 = one.alpha * weight, c2 = two.alpha * nextWeight;
  const int32_t total = c1 + c2;
  if (total == 0) {
    pixel->alpha = 0;
    return 0;
  }
  pixel->red = static_cast<uint8_t>((two.red * c2 + one.red * c1) / total);
  pixel->green = static_cast<uint8_t>((two.green * c2 + one.green * c1) / total);
  pixel->blue = static_cast<uint8_t>((two.blue * c2 + one.blue * c1) / total);
  pixel->alpha = static_cast<uint8_t>((total >> 8) & 0xFF);
  return 0;
}

// Called once per row of the extent with the row's first output pixel, which holds the
// premultiplied map until it is replaced.
int32_t KMX_CALL BlurMapRow(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const PyramidContext* c = static_cast<const PyramidContext*>(refcon);
  double u = (x + 0.5) / c->width;
  const double v = (y + 0.5) / c->height;
  for (int32_t i = 0; i < c->rowPixels; ++i) {
    int32_t luminance = MapLuminance(dst[i]);
    if (c->invert) luminance = 255 - luminance;
    const int32_t result = SamplePyramid(c, u, v, luminance, &dst[i]);
    if (result != 0) return result;
    u += c->inverseWidth;
  }
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  if (params[kParamMaximum]->u.slider.value == 0) {
    return utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  }
  World levels[kMaxLevels];
  int32_t count = 0;
  int32_t result = AllocatePyramid(in, output, levels, &count);
  if (result == 0) result = LoadBlurMap(in, params, output);
  if (result != 0) {
    DisposePyramid(in, levels, count);
    return result;
  }
  World* table[kLevelTableSize];  // the layer and up to twelve levels
  table[0] = layer;
  for (int32_t k = 0; k < count; ++k) table[k + 1] = &levels[k];

  result = FillPyramid(in, out, table, count);
  if (result == 0) {
    LevelTables tables;
    BuildLevelTables(in, params, count, &tables);
    const Rect& extent = output->extent;
    PyramidContext context = {extent.right - extent.left,
                              &tables,
                              output->width,
                              output->height,
                              1.0 / output->width,
                              1.0 / output->height,
                              count,
                              table,
                              utils->samplePixel,
                              in->effectRef,
                              IsOn(params[kParamInvert])};
    Rect firstColumn = extent;
    firstColumn.right = static_cast<int16_t>(extent.left + 1);  // one call per row
    result = utils->iterate(in, 0, extent.bottom - extent.top, layer, &firstColumn, &context, BlurMapRow, output);
  }
  const int32_t disposed = DisposePyramid(in, levels, count);
  return result != 0 ? result : disposed;
}

}  // namespace

const EffectDefinition kEffect = {
    "Compound Blur",
    4064,  // string table
    1,     // major version
    4,     // minor version
    0x40,  // global flags
    false,
    kTexts,
    "Compound Blur could not be initialized.",
    DefineParams,
    RenderFrame,
};
