// Unsharp Mask: sharpens a layer by pushing each channel away from a blurred copy of
// itself, leaving differences below a threshold alone. The blurred copy is made in the
// output with the host's blur after the colours of more opaque pixels were spread into
// less opaque neighbours.
#include "effect_frame.h"

namespace {

enum Texts { kTextAbout = 0, kTextAmount = 1, kTextRadius = 2, kTextThreshold = 3 };
enum Params { kParamAmount = 1, kParamRadius = 2, kParamThreshold = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Unsharp Mask", "Sharpen an image by boosting its edges."),
    "Amount",
    "Radius",
    "Threshold",
    KMX_END_OF_TEXTS,
};

// All four channels, edge pixels repeated.
constexpr int32_t kBlurMode =
    kBlurHostBit40 | kBlurHostBit20 | kBlurRepeatEdges | kBlurAlpha | kBlurRed | kBlurGreen | kBlurBlue;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  SliderValue& slider = definer.record.u.slider;
  StartParam(&definer, kParamFixedSlider, kTextAmount);  // a percentage
  SetSliderRange(&definer, 0, 500 << 16, 0, 100 << 16, 50 << 16);
  slider.precision = 1;
  slider.displayFlags = 0;
  int32_t result = AddParam(&definer);
  if (result != 0) return result;
  StartParam(&definer, kParamFixedSlider, kTextRadius);
  SetSliderRange(&definer, 6554, 500 << 16, 6554, 100 << 16, 1 << 16);  // from 0.1
  slider.precision = 1;
  slider.displayFlags = 0;
  if ((result = AddParam(&definer)) != 0) return result;
  StartParam(&definer, kParamIntSlider, kTextThreshold);
  SetSliderRange(&definer, 0, 255, 0, 255, 0);
  if ((result = AddParam(&definer)) != 0) return result;
  out->paramCount = 4;
  return 0;
}

ArgbPixel* PixelAt(World* world, int32_t x, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes) +
         x;
}

// Spreads colour along `lines` lines of `length` pixels: the carried alpha falls by 1 per
// pixel (never below 1); a pixel at most as opaque as it takes the carried colour (and,
// with `writeAlpha`, the carried alpha), any other pixel becomes the one carried.
// Steps are in bytes; a negative pixel step sweeps backwards.
void BleedLine(uint8_t* alphaSource, uint8_t* colorSource, int32_t lines, int32_t length, ptrdiff_t lineStep,
               ptrdiff_t pixelStep, bool writeAlpha) {
  for (int32_t line = 0; line < lines; ++line) {
    ArgbPixel* first = reinterpret_cast<ArgbPixel*>(alphaSource + line * lineStep);
    const ArgbPixel* colorFirst = reinterpret_cast<const ArgbPixel*>(colorSource + line * lineStep);
    int32_t carried = first->alpha;
    uint8_t red = colorFirst->red, green = colorFirst->green, blue = colorFirst->blue;
    for (int32_t i = 1; i < length; ++i) {
      ArgbPixel* pixel = reinterpret_cast<ArgbPixel*>(reinterpret_cast<uint8_t*>(first) + i * pixelStep);
      if (carried > 1) --carried;
      if (carried != 0 && pixel->alpha <= carried) {
        pixel->red = red;
        pixel->green = green;
        pixel->blue = blue;
        if (writeAlpha) pixel->alpha = static_cast<uint8_t>(carried);
      } else {
        carried = pixel->alpha;
        red = pixel->red;
        green = pixel->green;
        blue = pixel->blue;
      }
    }
  }
}

// Four sweeps in place: rows left to right and right to left, columns top to bottom and
// bottom to top.
int32_t BleedColors(World* world) {
  const int32_t w = world->width, h = world->height;
  if (world->data == nullptr || w == 0 || h == 0) return 0;
  const ptrdiff_t pixel = sizeof(ArgbPixel), row = world->rowBytes;
  uint8_t* origin = reinterpret_cast<uint8_t*>(world->data);
  uint8_t* lastColumn = reinterpret_cast<uint8_t*>(PixelAt(world, w - 1, 0));
  uint8_t* lastRow = reinterpret_cast<uint8_t*>(PixelAt(world, 0, h - 1));
  BleedLine(origin, origin, h, w, row, pixel, true);
  BleedLine(lastColumn, lastColumn, h, w, row, -pixel, true);
  BleedLine(origin, origin, w, h, pixel, row, true);
  BleedLine(lastRow, lastRow, w, h, pixel, -row, true);
  return 0;
}

int32_t BlurForSharpen(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  const double radiusValue = params[kParamRadius]->u.slider.value / 65536.0;
  // The sum of the two factors, not their mean.
  const double radius = radiusValue * (static_cast<double>(in->downsampleYNum) / in->downsampleYDen) +
                        radiusValue * (static_cast<double>(in->downsampleXNum) / in->downsampleXDen);
  void* fetched = nullptr;
  int32_t result = in->utils->getHostFunction(in->effectRef, in->quality, 0, kHostFunctionBlur, &fetched);
  if (result != 0) return result;
  if (radius == 0) return 0;
  ProgressSpan span = {0, 0, output->width + 2 * output->height};
  return reinterpret_cast<HostBlurFn>(fetched)(in, out, radius, &span, kBlurMode, output);
}

struct SharpenContext {
  int32_t gain;  // Amount as a 4.12 fixed-point factor
  int32_t threshold;
};

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One channel pushed away from its blurred value b by gain × (o − b), differences within
// the threshold left alone.
uint8_t Sharpen(int32_t o, int32_t b, const SharpenContext& c) {
  const int32_t d = ((b - o) * c.gain + 2048) >> 12;  // rounded, halves upward
  if (d > c.threshold) return ClampByte(o + c.threshold - d);
  if (d < -c.threshold) return ClampByte(o - c.threshold - d);
  return static_cast<uint8_t>(o);
}

// src is the layer pixel (straight colour), dst the blurred one (premultiplied, as the
// output is until the end of the render). The layer's colours are premultiplied as the
// host does, (c × alpha + 127) / 255, so that both are compared, and the result written,
// in the output's space: an opaque pixel is the same either way, and a flat area of any
// opacity is left as it is.
int32_t KMX_CALL SharpenPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const SharpenContext& c = *static_cast<const SharpenContext*>(refcon);
  if (src->alpha == 0) {
    *dst = *src;
    return 0;
  }
  auto premultiplied = [&](uint8_t v) { return (v * src->alpha + 127) / 255; };
  dst->red = Sharpen(premultiplied(src->red), dst->red, c);
  dst->green = Sharpen(premultiplied(src->green), dst->green, c);
  dst->blue = Sharpen(premultiplied(src->blue), dst->blue, c);
  dst->alpha = Sharpen(src->alpha, dst->alpha, c);
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  const double gain = params[kParamAmount]->u.slider.value / 65536.0 * 4096.0 * 0.01;
  SharpenContext context = {static_cast<int32_t>(gain), params[kParamThreshold]->u.slider.value};
  int32_t result = utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  if (gain == 0) return result;
  if (result != 0) return result;
  if ((result = utils->premultiplyWorld(in->effectRef, 1, output)) != 0) return result;
  BleedColors(output);
  if ((result = BlurForSharpen(in, out, params, output)) != 0) return result;  // left premultiplied
  const int32_t w = output->width, h = output->height;
  result = utils->iterate(in, w + h, w + 2 * h, layer, nullptr, &context, SharpenPixel, output);
  if (result != 0) return result;
  return utils->premultiplyWorld(in->effectRef, 0, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Unsharp Mask",
    4090,  // string table
    1,     // major version
    2,     // minor version
    0x40,  // global flags
    false,
    kTexts,
    "Unsharp Mask could not be initialized.",
    DefineParams,
    RenderFrame,
};
