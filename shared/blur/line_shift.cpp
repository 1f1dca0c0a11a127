#include "blur/line_shift.h"

#include <cstring>

namespace {

ArgbPixel* PixelAt(World* world, int32_t x, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes) +
         x;
}

// Writes `length` pixels, `step` bytes apart from `first`, from the copy in `line`:
// pixel x = (a × line[x − i − 1] + (32 − a) × line[x − i]) / 32 per byte, taken as the
// high byte of two table entries; pixels beyond the line count as transparent black.
void ShiftLine(const ArgbPixel* line, int32_t length, Fixed distance, const ShiftTable* table, uint8_t* first,
               ptrdiff_t step) {
  const int32_t whole = distance >> 16;  // arithmetic: rounds toward minus infinity
  const int32_t a = ((distance & 0xFFFF) + 1024) >> 11;
  const uint16_t* near = table->rows[32 - a];
  const uint16_t* far = table->rows[a];
  static const ArgbPixel kNone = {0, 0, 0, 0};
  for (int32_t x = 0; x < length; ++x) {
    const int64_t from = static_cast<int64_t>(x) - whole;  // q; p is the pixel before it
    const ArgbPixel& q = from >= 0 && from < length ? line[from] : kNone;
    const ArgbPixel& p = from - 1 >= 0 && from - 1 < length ? line[from - 1] : kNone;
    const uint8_t* pb = &p.alpha;
    const uint8_t* qb = &q.alpha;
    uint8_t* out = first + static_cast<ptrdiff_t>(x) * step;
    for (int32_t c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((far[pb[c]] + near[qb[c]]) >> 8);
  }
}

}  // namespace

int32_t BuildShiftTable(ShiftTable* table) {
  for (int32_t r = 0; r <= 32; ++r) {
    for (int32_t v = 0; v < 256; ++v) table->rows[r][v] = static_cast<uint16_t>(v * r * 8);
  }
  return 0;
}

int32_t ShiftRow(EffectInput* in, World* world, Fixed distance, int16_t y, const ShiftTable* table, World* scratch) {
  if (scratch->width < world->width) return 1;
  const int16_t width = static_cast<int16_t>(world->width);
  Rect from = {y, 0, static_cast<int16_t>(y + 1), width};
  Rect to = {0, 0, 1, width};
  int32_t result = in->utils->copyWorld(in->effectRef, world, scratch, &from, &to);
  if (result != 0) return result;
  ShiftLine(scratch->data, world->width, distance, table, reinterpret_cast<uint8_t*>(PixelAt(world, 0, y)),
            sizeof(ArgbPixel));
  return 0;
}

int32_t ShiftColumn(EffectInput*, World* world, Fixed distance, int16_t x, const ShiftTable* table,
                    World* scratch) {
  if (scratch->width < world->height) return 1;
  for (int32_t y = 0; y < world->height; ++y) scratch->data[y] = *PixelAt(world, x, y);
  ShiftLine(scratch->data, world->height, distance, table, reinterpret_cast<uint8_t*>(PixelAt(world, x, 0)),
            world->rowBytes);
  return 0;
}
