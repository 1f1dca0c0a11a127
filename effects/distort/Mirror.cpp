// Mirror: reflects one side of the layer onto the other across the line through the
// reflection centre at the reflection angle. Pixels on the kept side stay; every other
// pixel is the host-sampled pixel at its mirror position. The output covers the
// requested area, rendered through iterateWithOrigin.
#include "effect_frame.h"

#include "channel/requested_area.h"

#include <cstdint>
#include <limits>

namespace {

enum Texts { kTextAbout = 0, kTextCenter = 1, kTextAngle = 2 };
enum Params { kParamReflectionCenter = 1, kParamReflectionAngle = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Mirror", "Reflect an image across a line through a chosen point."),
    "Reflection Center",
    "Reflection Angle",
    KMX_END_OF_TEXTS,
};

const int64_t kDegree = 65536;  // 1° in 16.16
const double kRadiansPerDegree = 0.017453292519943295;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamPoint, kTextCenter);
  PointValue& point = definer.record.u.point;
  point.x = 100 << 16;         // the middle of the right edge, in percent of the layer
  point.y = 50 << 16;
  point.defaultX = 100 << 16;
  point.defaultY = 50 << 16;
  point.flag = 1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamAngle, kTextAngle);
  definer.record.u.angle.value = 0;
  definer.record.u.angle.defaultValue = 0;
  if (int32_t result = AddParam(&definer)) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

// The refcon of MirrorPixel; read only, so the host may call it from several threads.
struct MirrorContext {
  Fixed cx, cy;          // the reflection centre in layer pixels, 16.16
  int32_t c, s;          // cos φ, sin φ, 16.16
  int32_t cNeg, sNeg;    // cos(−φ), sin(−φ), 16.16
  EffectRef ref;
  SampleBlock block;     // word 3: the input layer
  decltype(HostUtilities::samplePixel) sampler;
  Point16 origin;
};

// The normal's angle φ = 90° − a brought into (−180°, 180°], in 16.16 degrees. 64 bits:
// whole turns of large angles do not fit in 32.
int64_t NormalAngle(Fixed a) {
  int64_t phi = 90 * kDegree - a;
  const uint64_t turn = 360 * kDegree;
  if (phi > 180 * kDegree) {
    phi -= static_cast<int64_t>(turn * (static_cast<uint64_t>(phi + 180 * kDegree - 1) / turn));
  }
  if (phi <= -180 * kDegree) {
    phi += static_cast<int64_t>(turn * (static_cast<uint64_t>(180 * kDegree - phi) / turn));
  }
  return phi;
}

// round(65536 × v), halves away from zero.
int32_t ToFixedRounded(double v) {
  const double scaled = 65536.0 * v;
  return static_cast<int32_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

// trunc(p × q / 65536). Every product here is below 2^51 in magnitude (a sine or cosine
// of at most 2^16 times an offset below 2^35), so the double-precision product and the
// 64-bit integer one are the same exact integer, and the division truncates toward zero.
int64_t MulFixed(int64_t p, int64_t q) { return p * q / 65536; }

Fixed ClampToFixed(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<Fixed>(v);
}

// Intermediates in 64 bits: a buffer pixel's offset from the centre, times 65536, leaves
// 32 bits on layers near the 32767-pixel limit. A mirror position that far outside any
// layer is clamped; it samples transparent black either way.
int32_t KMX_CALL MirrorPixel(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  const MirrorContext& m = *static_cast<const MirrorContext*>(refcon);
  const int64_t dx = (static_cast<int64_t>(x) - m.origin.h) * 65536 - m.cx;
  const int64_t dy = (static_cast<int64_t>(y) - m.origin.v) * 65536 - m.cy;
  const int64_t distance = MulFixed(m.s, dx) + MulFixed(m.c, dy);
  if (distance < 0) {
    *dst = *src;  // the kept side
    return 0;
  }
  const int64_t along = MulFixed(-static_cast<int64_t>(m.s), dy) + MulFixed(m.c, dx);
  const int64_t mx = m.cx + MulFixed(m.sNeg, distance) + MulFixed(m.cNeg, along);
  const int64_t my = m.cy + MulFixed(-static_cast<int64_t>(m.cNeg), distance) + MulFixed(m.sNeg, along);
  SampleBlock block = m.block;
  m.sampler(m.ref, ClampToFixed(mx), ClampToFixed(my), &block, dst);  // its result is not examined
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  MirrorContext context = {};
  context.cx = params[kParamReflectionCenter]->u.point.x;
  context.cy = params[kParamReflectionCenter]->u.point.y;
  const double r = static_cast<double>(NormalAngle(params[kParamReflectionAngle]->u.angle.value)) / 65536.0 * kRadiansPerDegree;
  context.s = ToFixedRounded(utils->sinFn(r));
  context.c = ToFixedRounded(utils->cosFn(r));
  context.sNeg = ToFixedRounded(utils->sinFn(-r));
  context.cNeg = ToFixedRounded(utils->cosFn(-r));
  context.ref = in->effectRef;
  context.block.world = &params[0]->u.layer;
  context.sampler = utils->samplePixel;
  context.origin = RenderOrigin(in);
  return utils->iterateWithOrigin(in, 0, output->height, &params[0]->u.layer, nullptr, &context.origin, &context,
                                  MirrorPixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Mirror",                           // display name
    4013,                               // string-table number
    2,                                  // major version
    3,                                  // minor version
    0x1040,                             // global flags
    false,                              // flags are OR-ed in
    kTexts,
    "Mirror could not be initialized.",
    DefineParams,
    RenderFrame,
    PrepareFrame,
};
