// Pixel buffers that the stand-in host owns and describes to modules as Worlds.
#pragma once

#include "effect_host.h"

#include <cstdint>
#include <vector>

// Pixels compare byte for byte (found by argument lookup, hence global).
inline bool operator==(const ArgbPixel& a, const ArgbPixel& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(const ArgbPixel& a, const ArgbPixel& b) { return !(a == b); }

namespace standin {

class Image {
 public:
  // The byte that the unused end of every padded row holds, so that a write past the
  // end of a row shows (PaddingIntact).
  static constexpr uint8_t kPadGuard = 0xA5;

  // rowPadPixels adds unused pixels at the end of each row (padded rowBytes); every
  // pixel byte is `fill`.
  Image(int32_t width, int32_t height, int32_t rowPadPixels = 0, uint8_t fill = 0);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  ArgbPixel& At(int32_t x, int32_t y);
  const ArgbPixel& At(int32_t x, int32_t y) const;
  int32_t width() const { return world.width; }
  int32_t height() const { return world.height; }
  void Fill(ArgbPixel pixel);
  // Whether the unused end of every row still holds kPadGuard.
  bool PaddingIntact() const;

  World world;

 private:
  std::vector<uint8_t> storage_;
};

// A World describing no pixels of the given size.
World EmptyWorld(int32_t width, int32_t height);

}  // namespace standin
