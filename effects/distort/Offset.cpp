// Offset: shifts the layer with wrap-around so that its centre moves to "Shift Center
// To", what leaves one edge coming back at the opposite one, then blends the shifted
// layer with the unshifted one. Best quality samples with the plug-ins' own tiled
// sampler; draft wraps the position itself and asks the host's sampler.
#include "effect_frame.h"

#include "transition/tiled_sampler.h"

namespace {

enum Texts { kTextAbout = 0, kTextShiftCenter = 1, kTextBlend = 2 };
enum Params { kParamShiftCenter = 1, kParamBlend = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Offset", "Shift a layer with wrap-around."),
    "Shift Center To",
    "Blend With Original",
    KMX_END_OF_TEXTS,
};

typedef int32_t(KMX_CALL* Sampler)(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);

struct OffsetContext {
  int64_t shiftX, shiftY;  // half the layer's size less "Shift Center To", 16.16 pixels
  EffectRef ref;
  SampleBlock block;       // word 3: the input layer
  int64_t wrapW, wrapH;    // the layer's width and height, 16.16
  int32_t quality;
  Sampler hostSampler;
  Sampler ownSampler;
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamPoint, kTextShiftCenter);
  r.u.point.x = 50 << 16;
  r.u.point.y = 50 << 16;
  r.u.point.defaultX = 50 << 16;
  r.u.point.defaultY = 50 << 16;
  r.u.point.flag = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextBlend);
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 0);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// Wraps into 0 .. period, the period itself included, as repeated addition and
// subtraction of whole periods would.
int64_t WrapIntoClosed(int64_t v, int64_t period) {
  if (v > period) return WrapInto(v - 1, period) + 1;
  if (v < 0) return WrapInto(v, period);
  return v;
}

int32_t KMX_CALL OffsetPixel(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const OffsetContext& c = *static_cast<const OffsetContext*>(refcon);
  SampleBlock block = c.block;
  if (c.wrapW <= 0 || c.wrapH <= 0) return c.ownSampler(c.ref, 0, 0, &block, dst);  // an empty layer
  int64_t sx = static_cast<int64_t>(x) * 65536 + c.shiftX;
  int64_t sy = static_cast<int64_t>(y) * 65536 + c.shiftY;
  if (c.quality != 0) {
    // Whole layer widths change nothing for the tiled sampler; bringing the position into
    // the layer first keeps it within 16.16.
    return c.ownSampler(c.ref, static_cast<Fixed>(WrapInto(sx, c.wrapW)), static_cast<Fixed>(WrapInto(sy, c.wrapH)),
                        &block, dst);
  }
  sx = WrapIntoClosed(sx, c.wrapW);
  sy = WrapIntoClosed(sy, c.wrapH);
  // Within half a pixel of an edge, sample the first column or row, so that the host
  // sampler never blends across the seam.
  if (sx < 32768 || c.wrapW - sx < 32768) sx = 0;
  if (sy < 32768 || c.wrapH - sy < 32768) sy = 0;
  return c.hostSampler(c.ref, static_cast<Fixed>(sx), static_cast<Fixed>(sy), &block, dst);
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* input = &params[0]->u.layer;
  const Fixed cx = params[kParamShiftCenter]->u.point.x;
  const Fixed cy = params[kParamShiftCenter]->u.point.y;
  const Fixed blend = params[kParamBlend]->u.slider.value;

  OffsetContext context = {};
  context.shiftX = static_cast<int64_t>(input->width) * 32768 - cx;
  context.shiftY = static_cast<int64_t>(input->height) * 32768 - cy;
  context.ref = in->effectRef;
  context.block.world = input;
  context.wrapW = input->data != nullptr ? static_cast<int64_t>(input->width) * 65536 : 0;
  context.wrapH = input->data != nullptr ? static_cast<int64_t>(input->height) * 65536 : 0;
  context.quality = in->quality;
  context.hostSampler = utils->samplePixel;
  context.ownSampler = SampleTiledBilinearAlways;

  if (blend == 65536) return utils->copyWorld(in->effectRef, input, output, nullptr, nullptr);
  const int32_t rows = static_cast<int16_t>(output->extent.bottom - output->extent.top);
  int32_t result = utils->iterate(in, 0, rows, input, &output->extent, &context, OffsetPixel, output);
  if (result != 0) return result;
  return utils->blendWorlds(in->effectRef, output, input, blend, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Offset",
    4041,
    2,
    1,
    0x40,
    false,
    kTexts,
    "Offset could not be initialized.",
    DefineParams,
    RenderFrame,
};
