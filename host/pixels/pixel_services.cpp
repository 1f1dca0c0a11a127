#include "pixel_services.h"

#include "world_access.h"

namespace standin {
namespace {

// n / alpha for 0 <= n < 2^17 and alpha 1..255, exactly, as (n·m) >> 32 with
// m = floor(2^32 / alpha) + 1: m exceeds 2^32 / alpha by at most 1, so the product
// exceeds n / alpha by less than 2^17 / 2^32, under the 1 / alpha that separates n / alpha
// from the next whole number.
struct Reciprocals {
  uint64_t m[256];
  Reciprocals() {
    m[0] = 0;
    for (uint32_t alpha = 1; alpha < 256; ++alpha) m[alpha] = (uint64_t{1} << 32) / alpha + 1;
  }
};

uint8_t Unmatte(int32_t stored, int32_t background, int32_t alpha, uint64_t reciprocal) {
  int32_t scaled = (stored - background) * 255;
  const uint64_t n = static_cast<uint64_t>(scaled >= 0 ? scaled : -scaled) + alpha / 2;
  const int32_t quotient = static_cast<int32_t>((n * reciprocal) >> 32);
  int32_t value = background + (scaled >= 0 ? quotient : -quotient);
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

int32_t RemoveMattingPixels(const World& src, ArgbPixel background, World* dst) {
  if (dst == nullptr || dst->data == nullptr) return 0;
  static const Reciprocals reciprocals;
  for (int32_t y = 0; y < dst->height; ++y) {
    ArgbPixel* out = PixelAt(*dst, 0, y);
    int32_t x = 0;
    if (src.data != nullptr && y < src.height) {
      const ArgbPixel* in = PixelAt(src, 0, y);
      const int32_t width = dst->width < src.width ? dst->width : src.width;
      for (; x < width; ++x) {
        const ArgbPixel p = in[x];
        if (p.alpha == 0) {
          out[x] = p;
          continue;
        }
        const uint64_t m = reciprocals.m[p.alpha];
        out[x] = ArgbPixel{p.alpha, Unmatte(p.red, background.red, p.alpha, m),
                           Unmatte(p.green, background.green, p.alpha, m), Unmatte(p.blue, background.blue, p.alpha, m)};
      }
    }
    for (; x < dst->width; ++x) out[x] = ArgbPixel{0, 0, 0, 0};  // outside the source
  }
  return 0;
}

}  // namespace standin
