/*
 * Image owns a byte vector of height rows of width plus padding pixels, with 4 spare bytes, and
 * its world describes that storage to modules. Row padding holds kPadGuard, which PaddingIntact
 * checks to catch writes past a row's end.
 */
#include "image.h"

#include <cstring>

namespace standin {

World EmptyWorld(int32_t width, int32_t height) {
  World world;
  // Zeroing leaves data NULL and rowBytes 0.
  std::memset(&world, 0, sizeof world);
  world.width = width;
  world.height = height;
  world.extent = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  return world;
}

Image::Image(int32_t width, int32_t height, int32_t rowPadPixels, uint8_t fill)
    : world(EmptyWorld(width, height)),
      storage_(static_cast<size_t>(width + rowPadPixels) * 4 * (height > 0 ? height : 1) + 4, fill) {
  world.rowBytes = (width + rowPadPixels) * 4;
  world.data = reinterpret_cast<ArgbPixel*>(storage_.data());
  for (int32_t y = 0; y < height; ++y) {
    std::memset(storage_.data() + static_cast<size_t>(y) * world.rowBytes + width * 4, kPadGuard, rowPadPixels * 4);
  }
}

bool Image::PaddingIntact() const {
  for (int32_t y = 0; y < height(); ++y) {
    const uint8_t* pad = storage_.data() + static_cast<size_t>(y) * world.rowBytes + width() * 4;
    for (int32_t i = 0; i < world.rowBytes - width() * 4; ++i) {
      if (pad[i] != kPadGuard) return false;
    }
  }
  return true;
}

ArgbPixel& Image::At(int32_t x, int32_t y) {
  // No range check: callers keep x and y inside width and height.
  return *reinterpret_cast<ArgbPixel*>(storage_.data() + static_cast<size_t>(y) * world.rowBytes + x * 4);
}

const ArgbPixel& Image::At(int32_t x, int32_t y) const {
  return *reinterpret_cast<const ArgbPixel*>(storage_.data() + static_cast<size_t>(y) * world.rowBytes + x * 4);
}

void Image::Fill(ArgbPixel pixel) {
  for (int32_t y = 0; y < height(); ++y) {
    for (int32_t x = 0; x < width(); ++x) At(x, y) = pixel;
  }
}

}  // namespace standin
