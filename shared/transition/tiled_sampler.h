// Bilinear sampling of a World as an endless tiling of itself: the four pixels around a
// 16.16 position, wrapped around the edges, with colour weighted by alpha so that
// transparent neighbours lend no colour. Same arguments and result as the host's
// samplePixel, so an effect can hand either to the same code.
#pragma once

#include "effect_host.h"

// The World is word 3 of `block`; `ref` is not used. Any position is accepted. Exact
// pixel positions and four equal neighbours return that pixel without arithmetic. An
// empty World (no pixels, or a zero width or height) gives transparent black. Always 0.
int32_t KMX_CALL SampleTiledBilinear(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);

// The same, except that a fractional position is always interpolated, also between four
// equal neighbours (Offset's sampler).
int32_t KMX_CALL SampleTiledBilinearAlways(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);

// `value` brought into 0 .. period − 1 by whole periods (period > 0): the wrap that
// repeated addition and subtraction would give, in one step.
inline int64_t WrapInto(int64_t value, int64_t period) {
  if (value >= 0 && value < period) return value;  // most positions: no division
  int64_t r = value % period;
  return r < 0 ? r + period : r;
}

// A layer coordinate in tile pixels (16.16) for a tiled source placed at an offset and
// scaled: the first difference in 64 bits, the product in floating point, truncated, and
// kept within 32 bits.
inline Fixed TileCoordinate(int32_t position, Fixed offset, Fixed scale) {
  const int64_t difference = static_cast<int64_t>(position) * 65536 - offset;
  const double v = static_cast<double>(difference) * scale / 65536.0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<Fixed>(v);
}

// Wraps into 0 .. tile by whole tiles, the tile size itself included (the sampler wraps it
// to 0).
inline Fixed WrapIntoTile(Fixed v, Fixed tile) {
  if (v > tile) return static_cast<Fixed>(WrapInto(static_cast<int64_t>(v) - 1, tile) + 1);
  if (v < 0) return static_cast<Fixed>(WrapInto(v, tile));
  return v;
}
