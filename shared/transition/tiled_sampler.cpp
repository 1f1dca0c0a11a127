#include "transition/tiled_sampler.h"

#include <cstring>

namespace {

inline const ArgbPixel& PixelOf(const World& world, int32_t x, int32_t y) {
  return reinterpret_cast<const ArgbPixel*>(reinterpret_cast<const uint8_t*>(world.data) +
                                            static_cast<intptr_t>(y) * world.rowBytes)[x];
}

inline bool SamePixel(const ArgbPixel& a, const ArgbPixel& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int32_t SampleTiled(Fixed x, Fixed y, const SampleBlock* block, ArgbPixel* out, bool skipUniform) {
  const World& world = *block->world;
  if (world.data == nullptr || world.width <= 0 || world.height <= 0) {
    *out = ArgbPixel{0, 0, 0, 0};
    return 0;
  }
  // The whole-pixel part as a signed 16-bit number, then wrapped into the World.
  const int32_t ix = static_cast<int32_t>(WrapInto(static_cast<int16_t>(x >> 16), world.width));
  const int32_t iy = static_cast<int32_t>(WrapInto(static_cast<int16_t>(y >> 16), world.height));
  const ArgbPixel& p00 = PixelOf(world, ix, iy);
  const uint32_t fx = static_cast<uint32_t>(x) & 0xFFFF;
  const uint32_t fy = static_cast<uint32_t>(y) & 0xFFFF;
  if (fx == 0 && fy == 0) {
    *out = p00;
    return 0;
  }
  const int32_t right = ix + 1 == world.width ? 0 : ix + 1;
  const int32_t below = iy + 1 == world.height ? 0 : iy + 1;
  const ArgbPixel* p[4] = {&p00, &PixelOf(world, right, iy), &PixelOf(world, ix, below),
                           &PixelOf(world, right, below)};
  if (skipUniform && SamePixel(*p[0], *p[1]) && SamePixel(*p[0], *p[2]) && SamePixel(*p[0], *p[3])) {
    *out = p00;
    return 0;
  }
  // Weights in 1/65536 that add up to exactly 65536 (the products are exact, so the
  // integer divisions truncate as the floating-point ones would).
  uint32_t w[4];
  w[3] = static_cast<uint32_t>(static_cast<uint64_t>(fx) * fy / 65536);
  w[1] = static_cast<uint32_t>(static_cast<uint64_t>(fx) * (65536 - fy) / 65536);
  w[2] = static_cast<uint32_t>(static_cast<uint64_t>(fy) * (65536 - fx) / 65536);
  w[0] = 65536 - w[1] - w[2] - w[3];
  uint32_t aw[4];
  uint32_t a = 0;
  for (int k = 0; k < 4; ++k) {
    aw[k] = w[k] > 0 ? p[k]->alpha * w[k] : 0;
    a += aw[k];
  }
  const uint32_t alpha = (a + 32768) >> 16;
  if (alpha == 0) {
    *out = ArgbPixel{0, 0, 0, 0};
    return 0;
  }
  // The largest sum, 255 · 255 · 65536 plus half the divisor, fits in 32 unsigned bits.
  uint32_t red = a / 2, green = a / 2, blue = a / 2;
  for (int k = 0; k < 4; ++k) {
    red += p[k]->red * aw[k];
    green += p[k]->green * aw[k];
    blue += p[k]->blue * aw[k];
  }
  *out = ArgbPixel{static_cast<uint8_t>(alpha), static_cast<uint8_t>(red / a), static_cast<uint8_t>(green / a),
                   static_cast<uint8_t>(blue / a)};
  return 0;
}

}  // namespace

int32_t KMX_CALL SampleTiledBilinear(EffectRef, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out) {
  return SampleTiled(x, y, block, out, true);
}

int32_t KMX_CALL SampleTiledBilinearAlways(EffectRef, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out) {
  return SampleTiled(x, y, block, out, false);
}
