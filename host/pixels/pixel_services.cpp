#include "pixel_services.h"

#include "world_access.h"

namespace standin {
namespace {

uint8_t Unmatte(int32_t stored, int32_t background, int32_t alpha) {
  int32_t scaled = (stored - background) * 255;
  int32_t delta = scaled >= 0 ? (scaled + alpha / 2) / alpha : -((-scaled + alpha / 2) / alpha);
  int32_t value = background + delta;
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

int32_t RemoveMattingPixels(const World& src, ArgbPixel background, World* dst) {
  if (dst == nullptr || dst->data == nullptr) return 0;
  for (int32_t y = 0; y < dst->height; ++y) {
    for (int32_t x = 0; x < dst->width; ++x) {
      ArgbPixel* out = PixelAt(*dst, x, y);
      if (src.data == nullptr || x >= src.width || y >= src.height) {
        *out = ArgbPixel{0, 0, 0, 0};
        continue;
      }
      ArgbPixel in = *PixelAt(src, x, y);
      if (in.alpha == 0) {
        *out = in;
        continue;
      }
      *out = ArgbPixel{in.alpha, Unmatte(in.red, background.red, in.alpha),
                       Unmatte(in.green, background.green, in.alpha), Unmatte(in.blue, background.blue, in.alpha)};
    }
  }
  return 0;
}

}  // namespace standin
