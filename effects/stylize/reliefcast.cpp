// Color Emboss: embosses a layer with itself. Each output pixel is the input pixel plus
// the contrast times the difference between two samples of the layer taken "Relief"
// pixels away on either side along the light direction; the result can be mixed back
// toward the input. The output is shrunk to the input's content.
#include "effect_frame.h"

#include "color/output_shrink.h"
#include "stylize/light_offsets.h"

namespace {

enum Texts { kTextAbout = 0, kTextDirection = 1, kTextRelief = 2, kTextContrast = 3, kTextBlend = 4 };
enum Params { kParamDirection = 1, kParamRelief = 2, kParamContrast = 3, kParamBlend = 4 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Color Emboss", "Accentuate image edges at a given angle to simulate texture."),
    "Direction",
    "Relief",
    "Contrast",
    "Blend With Original",
    KMX_END_OF_TEXTS,
};

// A blend of 256 (100 per cent) is the input itself.
constexpr int16_t kFullBlend = 256;

typedef int32_t(KMX_CALL* Sampler)(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);

struct EmbossContext {
  Fixed contrast;
  int32_t light[4];  // -Lx, -Ly, +Lx, +Ly in 16.16 pixels
  EffectRef ref;
  SampleBlock block;  // word 3: the input layer
  Sampler sampler;
  int16_t blend;  // 0 .. 255: how far the result moves back toward the input, in 256ths
  Point16 origin;
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamAngle, kTextDirection);
  r.u.angle.value = 45 << 16;
  r.u.angle.defaultValue = 45 << 16;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextRelief);
  SetSliderRange(&definer, 0, 1000 << 16, 0, 10 << 16, 1 << 16);
  r.u.slider.precision = 2;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamIntSlider, kTextContrast);
  SetSliderRange(&definer, 0, 32767, 0, 200, 100);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextBlend);
  SetSliderRange(&definer, 0, 100 << 16, 0, 100 << 16, 0);
  r.u.slider.precision = 0;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

inline uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One channel: the source raised by the contrast times the samples' difference (wide
// enough for the largest contrast), then moved back toward the source by the blend.
inline uint8_t Embossed(int32_t source, int32_t a, int32_t b, const EmbossContext& c) {
  int32_t v = Clamp(source + ((static_cast<int64_t>(a - b) * c.contrast) >> 16));
  if (c.blend != 0) v += ((source - v) * c.blend) >> 8;
  return static_cast<uint8_t>(v);
}

int32_t KMX_CALL EmbossPixel(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  const EmbossContext& c = *static_cast<const EmbossContext*>(refcon);
  const int64_t px = static_cast<int64_t>(x - c.origin.h) * 65536, py = static_cast<int64_t>(y - c.origin.v) * 65536;
  SampleBlock block = c.block;
  ArgbPixel a, b;
  const Fixed ax = LitPosition(px, c.light[0]), ay = LitPosition(py, c.light[1]);
  if (int32_t result = c.sampler(c.ref, ax, ay, &block, &a)) return result;
  const Fixed bx = LitPosition(px, c.light[2]), by = LitPosition(py, c.light[3]);
  if (int32_t result = c.sampler(c.ref, bx, by, &block, &b)) return result;
  dst->alpha = src->alpha;
  dst->red = Embossed(src->red, a.red, b.red, c);
  dst->green = Embossed(src->green, a.green, b.green, c);
  dst->blue = Embossed(src->blue, a.blue, b.blue, c);
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* input = &params[0]->u.layer;
  EmbossContext context = {};
  context.blend = static_cast<int16_t>(params[kParamBlend]->u.slider.value / 100 / 256);
  if (context.blend == kFullBlend) return PassThroughCopy(in, params, output);

  context.contrast = params[kParamContrast]->u.slider.value * 65536 / 100;
  LightOffsets(in, params[kParamDirection]->u.angle.value, params[kParamRelief]->u.slider.value / 65536.0,
               context.light);
  context.ref = in->effectRef;
  context.block.world = input;
  context.sampler = utils->samplePixel;
  context.origin = OutputOriginPoint(in);
  Point16 origin = context.origin;
  return utils->iterateWithOrigin(in, 0, output->height, input, nullptr, &origin, &context, EmbossPixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Color Emboss",
    4005,
    2,
    0,
    0x1040,
    false,
    kTexts,
    "Color Emboss could not be initialized.",
    DefineParams,
    RenderFrame,
    ShrinkOutputToInput,  // PrepareFrame
};
