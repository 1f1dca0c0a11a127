// The extremes' loops, written once for every vector width. A source file compiled for
// one instruction set defines the operations of its vectors (struct V below) and includes
// this file; the loops then compile for that instruction set only. Everything here has
// internal linkage, so no copy built for wide vectors can stand in for the SSE2 one.
//
// V provides: Reg (the vector type), kBytes (bytes per vector), Load(p) and Store(p, v)
// (unaligned), Broadcast(u32) (a pixel's four bytes in every pixel), Max(a, b) and
// Min(a, b) of unsigned bytes, and Select(mask, a, b) (a's bytes where mask's are 0xFF,
// else b's).
#pragma once

#include "channel/extremes_isa.h"

#include <cstddef>
#include <cstdint>

namespace {

template <class V, bool kMaximum>
inline typename V::Reg Extreme(typename V::Reg a, typename V::Reg b) {
  return kMaximum ? V::Max(a, b) : V::Min(a, b);
}

// The direct extremes of the run's vector of bytes at offset b (see ExtremeRun).
template <class V, bool kMaximum>
void DirectVector(const ExtremeRun& run, int32_t b, typename V::Reg mask) {
  using Reg = typename V::Reg;
  const int32_t radius = run.radius;
  const ptrdiff_t tap = run.tapStep;
  for (int32_t i = 0; i < run.count; ++i) {
    const uint8_t* centre = run.src + i * run.srcStep + b;
    const Reg keep = V::Load(centre);
    Reg extreme = keep;
    for (int32_t t = 1; t <= radius; ++t) {
      extreme = Extreme<V, kMaximum>(extreme, Extreme<V, kMaximum>(V::Load(centre - t * tap), V::Load(centre + t * tap)));
    }
    V::Store(run.out + i * run.outStep + b, V::Select(mask, extreme, keep));
  }
}

// The block extremes of the run's vector of bytes at offset b. Blocks of k = 2R + 1
// elements start where (p + R) is a multiple of k (the first at −R). The window of
// element y, y − R .. y + R, is the suffix of the block holding y − R and the prefix of
// the next one up to y + R; beyond the line both count as empty. The suffix extremes
// h[s], for the window starts s = 0 .. n − 1 − R, are written to out element s + R first
// (a start below 0 reads h[0]: those windows begin in block 0, which ends at R); the
// forward sweep then reads h[y − R] at element y, just before it writes y's result there.
template <class V, bool kMaximum>
void BlockVector(const ExtremeRun& run, int32_t b, typename V::Reg mask) {
  using Reg = typename V::Reg;
  const int32_t n = run.count, radius = run.radius, k = 2 * radius + 1;
  const int32_t lastStart = n - 1 - radius;
  const Reg none = V::Broadcast(kMaximum ? 0u : 0xFFFFFFFFu);
  const uint8_t* src = run.src + b;
  uint8_t* out = run.out + b;
  auto at = [&](int32_t p) { return V::Load(src + p * run.srcStep); };

  // Suffix extremes, block by block from the one holding the last window start.
  for (int32_t block = (lastStart + radius) / k; block >= 0; --block) {
    const int32_t first = block * k - radius;
    int32_t p = first + k - 1 < n - 1 ? first + k - 1 : n - 1;
    const int32_t low = first > 0 ? first : 0;
    Reg h = none;
    for (; p > lastStart; --p) h = Extreme<V, kMaximum>(h, at(p));
    for (; p >= low; --p) {
      h = Extreme<V, kMaximum>(h, at(p));
      V::Store(out + (p + radius) * run.outStep, h);
    }
  }

  // Forward: the prefix extreme g of the block holding e = y + R, and the results.
  Reg g = none;
  int32_t place = 2 * radius;  // e's place in its block: e = R ends block 0
  int32_t y = 0;
  for (; y < n - radius; ++y) {
    const Reg next = at(y + radius);
    g = place == 0 ? next : Extreme<V, kMaximum>(g, next);
    const Reg h = V::Load(out + (y > radius ? y : radius) * run.outStep);
    V::Store(out + y * run.outStep, V::Select(mask, Extreme<V, kMaximum>(h, g), at(y)));
    if (++place == k) place = 0;
  }
  for (; y < n; ++y) {  // e beyond the line
    if (place == 0) g = none;
    const Reg h = V::Load(out + (y > radius ? y : radius) * run.outStep);
    V::Store(out + y * run.outStep, V::Select(mask, Extreme<V, kMaximum>(h, g), at(y)));
    if (++place == k) place = 0;
  }
}

// Whole vectors of the run's bytes from `from` on; returns where they end.
template <class V>
int32_t DirectVectors(const ExtremeRun& run, int32_t from) {
  const typename V::Reg mask = V::Broadcast(run.writeMask);
  int32_t b = from;
  for (; b + V::kBytes <= run.bytes; b += V::kBytes) {
    if (run.maximum) {
      DirectVector<V, true>(run, b, mask);
    } else {
      DirectVector<V, false>(run, b, mask);
    }
  }
  return b;
}

template <class V>
int32_t BlockVectors(const ExtremeRun& run, int32_t from) {
  const typename V::Reg mask = V::Broadcast(run.writeMask);
  int32_t b = from;
  for (; b + V::kBytes <= run.bytes; b += V::kBytes) {
    if (run.maximum) {
      BlockVector<V, true>(run, b, mask);
    } else {
      BlockVector<V, false>(run, b, mask);
    }
  }
  return b;
}

}  // namespace
