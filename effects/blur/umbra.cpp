// Drop Shadow: draws a shadow of the layer's alpha channel, in a colour and opacity,
// offset by a distance in a direction and softened, behind the unchanged layer. Its
// PrepareFrame grows the output buffer so that the shadow fits beside the layer.
#include "effect_frame.h"

#include "blur/gaussian_mode.h"
#include "blur/line_shift.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextShadowColor = 1,
  kTextOpacity = 2,
  kTextDirection = 3,
  kTextDistance = 4,
  kTextSoftness = 5,
  kTextKernel = 6,
  kTextLookup = 7,
  kTextScratch = 8,
};
enum Params { kParamShadowColor = 1, kParamOpacity = 2, kParamDirection = 3, kParamDistance = 4, kParamSoftness = 5 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Drop Shadow", "Cast a shadow of a layer's matte behind it."),
    "Shadow Color",
    "Opacity",
    "Direction",
    "Distance",
    "Softness",
    KMX_GAUSSIAN_FILTER_TEXTS,
    KMX_END_OF_TEXTS,
};

const GaussianFilterTexts kFilterTexts = {kTextKernel, kTextLookup, kTextScratch};

// Both passes, renormalised at the edges, all four bytes.
constexpr uint32_t kSoftenMode =
    kModeRows | kModeColumns | kModeRenormalise | kModeAlpha | kModeRed | kModeGreen | kModeBlue;  // 0xfe

// No side of the buffer exceeds this many full-resolution pixels.
constexpr uint32_t kLargestSide = 4000;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& record = definer.record;
  StartParam(&definer, kParamColor, kTextShadowColor);
  record.u.color.value = ArgbPixel{255, 0, 0, 0};  // opaque black
  record.u.color.defaultValue = ArgbPixel{255, 0, 0, 0};
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextOpacity);
  SetSliderRange(&definer, 0, 255 << 16, 0, 255 << 16, 127 << 16);
  record.u.slider.precision = 0;
  record.u.slider.displayFlags = 1;  // a proportion
  if ((result = AddParam(&definer)) != 0) return result;

  StartParam(&definer, kParamAngle, kTextDirection);
  record.u.angle.value = 135 << 16;
  record.u.angle.defaultValue = 135 << 16;
  if ((result = AddParam(&definer)) != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextDistance);
  SetSliderRange(&definer, 0, 4000 << 16, 0, 120 << 16, 5 << 16);
  record.u.slider.precision = 1;
  record.u.slider.displayFlags = 0;
  if ((result = AddParam(&definer)) != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextSoftness);
  SetSliderRange(&definer, 0, 50 << 16, 0, 50 << 16, 0);
  record.u.slider.precision = 1;
  record.u.slider.displayFlags = 0;
  if ((result = AddParam(&definer)) != 0) return result;
  out->paramCount = 6;
  return 0;
}

// What PrepareFrame and RenderFrame both compute from the parameters.
struct ShadowGeometry {
  int32_t opacity;  // 0..255
  double mean;      // the mean of the two downsample factors
  Fixed dx;         // the offset in buffer pixels, 16.16, y pointing up
  Fixed dy;
};

Fixed ToFixedRounded(double value) {
  const double scaled = value * 65536.0;
  return static_cast<Fixed>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

ShadowGeometry Geometry(EffectInput* in, ParamRecord** params) {
  ShadowGeometry g;
  g.opacity = static_cast<int16_t>((params[kParamOpacity]->u.slider.value + 32768) >> 16);
  g.mean = MeanDownsample(in);
  const double angle = (90.0 - params[kParamDirection]->u.angle.value / 65536.0) * 0.017453292519943295;
  const double distance = params[kParamDistance]->u.slider.value / 65536.0;
  g.dx = ToFixedRounded(in->utils->cosFn(angle) / in->downsampleXDen * in->downsampleXNum * distance);
  g.dy = ToFixedRounded(in->utils->sinFn(angle) / in->downsampleYDen * in->downsampleYNum * distance);
  return g;
}

int32_t PrepareFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World*) {
  const World& layer = params[0]->u.layer;
  const ShadowGeometry g = Geometry(in, params);
  if (g.opacity == 0) {
    out->width = layer.width;
    out->height = layer.height;
    out->origin = Point16{0, 0};
    return 0;
  }
  const float softness = static_cast<float>(g.mean * params[kParamSoftness]->u.slider.value / 65536.0);
  // The offsets rounded to whole pixels, y pointing down.
  const int32_t dx = (g.dx + 32768) >> 16;
  const int32_t dy = (32768 - g.dy) >> 16;
  int32_t width = static_cast<int32_t>(layer.width + std::abs(dx) + 1 + softness);
  int32_t height = static_cast<int32_t>(layer.height + std::abs(dy) + 1 + softness);
  if (static_cast<uint32_t>(width) * in->downsampleXDen > kLargestSide) {
    width = static_cast<int32_t>(kLargestSide / in->downsampleXDen);
  }
  if (static_cast<uint32_t>(height) * in->downsampleYDen > kLargestSide) {
    height = static_cast<int32_t>(kLargestSide / in->downsampleYDen);
  }
  out->width = width;
  out->height = height;
  // The shadow extends toward the side its offset points to, with half the softness as
  // margin.
  out->origin.h = static_cast<int16_t>(dx > 0 ? static_cast<int32_t>(softness / 2) : static_cast<int32_t>(-dx + softness / 2));
  out->origin.v = static_cast<int16_t>(dy > 0 ? static_cast<int32_t>(softness / 2) : static_cast<int32_t>(-dy + softness / 2));
  return 0;
}

// Moves the world by dx and dy (16.16, magnitudes below 1): every row by dx, then every
// column by dy. Progress (base + line, total) after every line; the first nonzero answer
// stops it. The scratch row is disposed of on every path.
int32_t ShiftWorldSubpixel(EffectInput* in, Fixed dx, Fixed dy, int32_t base, int32_t total, World* world) {
  if (dx == 0 && dy == 0) return 0;
  HostUtilities* utils = in->utils;
  ShiftTable table;
  BuildShiftTable(&table);
  World scratch = {};
  int32_t result = utils->newWorld(in->effectRef, std::max(world->width, world->height) + 1, 1, 0, &scratch);
  if (result != 0) return result;
  result = utils->fillWorld(in->effectRef, nullptr, nullptr, &scratch);
  for (int32_t y = 0; result == 0 && y < world->height; ++y) {
    if (dx != 0) result = ShiftRow(in, world, dx, static_cast<int16_t>(y), &table, &scratch);
    if (result == 0) result = in->actions.progress(in->effectRef, base + y, total);
  }
  if (result == 0) result = utils->fillWorld(in->effectRef, nullptr, nullptr, &scratch);
  for (int32_t x = 0; result == 0 && x < world->width; ++x) {
    if (dy != 0) result = ShiftColumn(in, world, dy, static_cast<int16_t>(x), &table, &scratch);
    if (result == 0) result = in->actions.progress(in->effectRef, base + world->height + x, total);
  }
  const int32_t disposed = utils->disposeWorld(in->effectRef, &scratch);
  return result != 0 ? result : disposed;
}

ArgbPixel* PixelAt(World* world, int32_t x, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes) +
         x;
}

// One pass of fractional boxes over the alpha of every row or column (colours are left
// as they are). Per pass a box of 2n − 1 whole pixels plus one tap at each end weighted
// by the fraction of the radius; whole taps outside the line are dropped with a fixed
// divisor, fractional ones count only when used. Progress after every line.
int32_t BoxPassAlpha(EffectInput* in, const BlurPassRecord* record, bool columns, ArgbPixel* scratch, World* world) {
  const int32_t lines = columns ? world->width : world->height;
  const int32_t length = columns ? world->height : world->width;
  const int32_t passes = in->quality == 0 ? 1 : record->passes;
  for (int32_t i = 0; i < lines; ++i) {
    ArgbPixel* first = columns ? PixelAt(world, i, 0) : PixelAt(world, 0, i);
    const ptrdiff_t step = columns ? world->rowBytes / 4 : 1;
    for (int32_t p = 0; p < passes; ++p) {
      const double r = record->radii[p];
      const int32_t k = static_cast<int32_t>(r);
      const int32_t n = std::max(k + 1, 1);
      const int32_t f = static_cast<int32_t>((r - k) * 255.0);
      const int32_t full = 255 * (2 * n - 1);
      for (int32_t j = 0; j < length; ++j) scratch[j] = first[j * step];
      int32_t sum = 0;
      for (int32_t j = 0; j <= n - 2 && j < length; ++j) sum += scratch[j].alpha;
      for (int32_t j = 0; j < length; ++j) {
        if (j - n >= 0) sum -= scratch[j - n].alpha;
        if (j + n - 1 <= length - 1) sum += scratch[j + n - 1].alpha;
        int32_t numerator = 255 * sum + 128;
        int32_t divisor = full;
        if (j - n >= 1) {
          numerator += f * scratch[j - n].alpha;
          divisor += f;
        }
        if (j + n <= length - 2) {
          numerator += f * scratch[j + n].alpha;
          divisor += f;
        }
        first[j * step].alpha = static_cast<uint8_t>(numerator / divisor);
      }
    }
    const int32_t answer = in->actions.progress(in->effectRef, record->progressBase + i + 1, record->progressTotal);
    if (answer != 0) return answer;
  }
  return 0;
}

// Softens the shadow plane by `radius` pixels: the mode-word Gaussian for small radii,
// otherwise fractional box passes on alpha (three in best quality). A failure of the
// Gaussian's handles shows the module's text.
int32_t SoftnessBlur(EffectInput* in, EffectOutput* out, World* world, double radius, int32_t base, int32_t total,
                     uint32_t mode) {
  HostUtilities* utils = in->utils;
  double boxRadius = radius * 0.36900369003690037;  // 100 / 271
  if (in->quality == 0) boxRadius *= 1.4;
  const double radii[3] = {boxRadius, boxRadius, boxRadius};
  BlurPassRecord record = {3, 3, radii, radii, base, total};
  if (boxRadius <= 1.0) {
    int32_t failureText = 0;
    const int32_t result =
        GaussianFilterMode(in, world, &record, radius, mode | kModeRenormalise, kFilterTexts, &failureText);
    return failureText != 0 ? FailWithText(in, out, failureText, result) : result;
  }
  int32_t result = utils->premultiplyWorld(in->effectRef, 1, world);
  if (result != 0) return result;
  World scratch = {};
  result = utils->newWorld(in->effectRef, world->width + world->height, 1, 1, &scratch);
  if (result != 0) return result;
  if (scratch.data == nullptr) {
    // The host gave no pixels: nothing is blurred, and that is a failure, not success.
    utils->disposeWorld(in->effectRef, &scratch);
    utils->premultiplyWorld(in->effectRef, 0, world);
    return kResultOutOfMemory;
  }
  if ((mode & kModeColumns) != 0) {
    result = BoxPassAlpha(in, &record, true, scratch.data, world);
    record.progressBase += world->width;
  }
  if ((mode & kModeRows) != 0 && result == 0) result = BoxPassAlpha(in, &record, false, scratch.data, world);
  const int32_t disposed = utils->disposeWorld(in->effectRef, &scratch);
  if (result == 0) result = disposed;
  return result != 0 ? result : utils->premultiplyWorld(in->effectRef, 0, world);
}

int32_t SoftenShadow(EffectInput* in, EffectOutput* out, double radius, int32_t base, int32_t total, World* world) {
  return SoftnessBlur(in, out, world, radius, base, total, kSoftenMode);
}

// The refcon of the composite: the shadow colour with the opacity in its alpha byte,
// where the layer lies in the output, and the layer itself.
struct ShadowContext {
  ArgbPixel colour;  // alpha: the opacity 0..255
  int16_t originV;
  int16_t originH;
  int32_t layerWidth;
  int32_t layerHeight;
  World layer;
  int32_t layerRowBytes;
};

// The layer over the shadow: where the layer is opaque it shows unchanged, where it is
// transparent the shadow colour at opacity × shadow alpha / 255, and between them the
// layer over the shadow colour.
int32_t KMX_CALL ShadowCompositePixel(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const ShadowContext& c = *static_cast<const ShadowContext*>(refcon);
  const int32_t lx = x - c.originH, ly = y - c.originV;
  ArgbPixel layer = {0, 0, 0, 0};
  if (lx >= 0 && lx < c.layerWidth && ly >= 0 && ly < c.layerHeight) {
    layer = reinterpret_cast<const ArgbPixel*>(reinterpret_cast<const char*>(c.layer.data) +
                                               static_cast<ptrdiff_t>(ly) * c.layerRowBytes)[lx];
  }
  const uint32_t shadow = dst->alpha;
  if (shadow != 0) {
    dst->red = c.colour.red;
    dst->green = c.colour.green;
    dst->blue = c.colour.blue;
  }
  const uint32_t opacity = c.colour.alpha;
  if (layer.alpha == 0) {
    dst->alpha = static_cast<uint8_t>(opacity * shadow / 255);
  } else if (layer.alpha == 255) {
    *dst = layer;
  } else {
    const uint32_t f = opacity * shadow * (255u - layer.alpha);
    const uint32_t g = layer.alpha * 65025u;
    const uint32_t h = f + g;
    dst->red = static_cast<uint8_t>((dst->red * f + layer.red * g) / h);
    dst->green = static_cast<uint8_t>((dst->green * f + layer.green * g) / h);
    dst->blue = static_cast<uint8_t>((dst->blue * f + layer.blue * g) / h);
    dst->alpha = static_cast<uint8_t>(h / 65025u);
  }
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  const ShadowGeometry g = Geometry(in, params);
  if (g.opacity == 0) return utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  int32_t result = utils->fillWorld(in->effectRef, nullptr, nullptr, output);
  if (result != 0) return result;

  const int32_t width = output->width, height = output->height;
  const Fixed softness = params[kParamSoftness]->u.slider.value;
  int32_t total = height;
  if (softness != 0) total += width + height;
  // The whole-pixel part of the offset, truncated toward zero, y pointing down.
  const int32_t dxWhole = g.dx / 65536;
  const int32_t dyWhole = -g.dy / 65536;

  // The layer's content at the whole-pixel shadow position, clipped to the output (in
  // 32 bits, so that a large offset cannot wrap a coordinate).
  const Rect& extent = layer->extent;
  int32_t from[4] = {extent.top, extent.left, extent.bottom, extent.right};
  int32_t to[4] = {extent.top + static_cast<int16_t>(in->originV) + dyWhole,
                   extent.left + static_cast<int16_t>(in->originH) + dxWhole,
                   extent.bottom + static_cast<int16_t>(in->originV) + dyWhole,
                   extent.right + static_cast<int16_t>(in->originH) + dxWhole};
  enum { kTop, kLeft, kBottom, kRight };
  if (to[kRight] > width) {
    from[kRight] -= to[kRight] - width;
    to[kRight] = width;
  }
  if (to[kBottom] > height) {
    from[kBottom] -= to[kBottom] - height;
    to[kBottom] = height;
  }
  if (to[kTop] < 0) {
    from[kTop] -= to[kTop];
    to[kTop] = 0;
  }
  if (to[kLeft] < 0) {
    from[kLeft] -= to[kLeft];
    to[kLeft] = 0;
  }
  // A shadow that falls wholly outside the buffer leaves the plane empty.
  if (to[kRight] > to[kLeft] && to[kBottom] > to[kTop]) {
    Rect source = {static_cast<int16_t>(from[kTop]), static_cast<int16_t>(from[kLeft]),
                   static_cast<int16_t>(from[kBottom]), static_cast<int16_t>(from[kRight])};
    Rect destination = {static_cast<int16_t>(to[kTop]), static_cast<int16_t>(to[kLeft]),
                        static_cast<int16_t>(to[kBottom]), static_cast<int16_t>(to[kRight])};
    result = utils->copyWorld(in->effectRef, layer, output, &source, &destination);
  }

  int32_t base = 0;
  if (result == 0 && in->quality == 1) {
    base = width + height;
    total += width + height;
    result = ShiftWorldSubpixel(in, g.dx - dxWhole * 65536, -g.dy - dyWhole * 65536, 0, total, output);
  }
  if (result == 0 && softness != 0) {
    result = SoftenShadow(in, out, g.mean * (softness >> 1) / 65536.0, base, total, output);
    base += width + height;
  }
  if (result == 0) {
    ShadowContext context;
    context.colour = params[kParamShadowColor]->u.color.value;
    context.colour.alpha = static_cast<uint8_t>(g.opacity);
    context.originV = static_cast<int16_t>(in->originV);
    context.originH = static_cast<int16_t>(in->originH);
    context.layerWidth = layer->width;
    context.layerHeight = layer->height;
    context.layer = *layer;
    context.layerRowBytes = layer->rowBytes;
    result = utils->iterate(in, base, total, nullptr, nullptr, &context, ShadowCompositePixel, output);
  }
  return result;
}

}  // namespace

const EffectDefinition kEffect = {
    "Drop Shadow",
    4027,   // string table
    2,      // major version
    6,      // minor version
    0x200,  // global flags
    false,
    kTexts,
    "Drop Shadow could not be initialized.",
    DefineParams,
    RenderFrame,
    PrepareFrame,
};
