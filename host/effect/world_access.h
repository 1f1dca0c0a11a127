// Small helpers shared by the stand-in's pixel services: addressing a World's pixels,
// rectangles against its buffer, and the texts the call log records.
#pragma once

#include "effect_host.h"

#include <cstdint>
#include <string>

namespace standin {

// Pixel (x, y) of a World, which must lie in its buffer.
inline ArgbPixel* PixelAt(const World& world, int32_t x, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<uint8_t*>(world.data) +
                                      static_cast<intptr_t>(y) * world.rowBytes) + x;
}

// Whether (x, y) is a pixel of the World's buffer.
inline bool Contains(const World& world, int32_t x, int32_t y) {
  return world.data != nullptr && x >= 0 && y >= 0 && x < world.width && y < world.height;
}

// The whole buffer: rows 0..height, columns 0..width.
inline Rect WholeRect(const World& world) {
  return Rect{0, 0, static_cast<int16_t>(world.height), static_cast<int16_t>(world.width)};
}

inline bool IsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// `r` cut down to the World's buffer (possibly empty).
inline Rect ClipToWorld(const Rect& r, const World& world) {
  Rect c = r;
  if (c.top < 0) c.top = 0;
  if (c.left < 0) c.left = 0;
  if (c.bottom > world.height) c.bottom = static_cast<int16_t>(world.height);
  if (c.right > world.width) c.right = static_cast<int16_t>(world.width);
  return c;
}

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

std::string Number(int64_t value);
std::string DoubleText(double value);
// "t,l,b,r", or "NULL".
std::string RectText(const Rect* r);
// "alpha,red,green,blue", or "NULL".
std::string PixelText(const ArgbPixel* p);

}  // namespace standin
