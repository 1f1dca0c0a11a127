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
  int64_t r = value % period;
  return r < 0 ? r + period : r;
}
