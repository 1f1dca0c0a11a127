// The extremes' loops, written once for every vector width. A source file compiled for
// one instruction set defines the operations of its vectors (struct V below) and includes
// this file; the loops then compile for that instruction set only. Everything here has
// internal linkage, so no copy built for wide vectors can stand in for the SSE2 one.
//
// V provides: Reg (the vector type), kBytes (bytes per vector), Load(p) and Store(p, v)
// (unaligned), Broadcast(u32) (a pixel's four bytes in every pixel), Max(a, b) and
// Min(a, b) of unsigned bytes, Select(mask, a, b) (a's bytes where mask's are 0xFF,
// else b's) and Previous(before, here) (each pixel of `here` moved one pixel up, the
// last pixel of `before` in the first place).
#pragma once

#include "channel/extremes_isa.h"

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <class V, bool kMaximum>
inline typename V::Reg Extreme(typename V::Reg a, typename V::Reg b) {
  return kMaximum ? V::Max(a, b) : V::Min(a, b);
}

// The result where the write mask lets it, else the unfiltered bytes at `unfiltered`.
template <class V, bool kEveryByte>
inline typename V::Reg Masked(typename V::Reg mask, typename V::Reg result, const uint8_t* unfiltered) {
  return kEveryByte ? result : V::Select(mask, result, V::Load(unfiltered));
}

// How many elements ahead of the copy the elements of a strip are fetched: they lie a
// frame's row apart, too far for the processor to fetch ahead by itself.
constexpr int32_t kFetchAhead = 8;

// Copies element p of the line (still unfiltered) into the copy and returns it.
template <class V>
inline typename V::Reg CopyElement(const uint8_t* line, ptrdiff_t lineStep, uint8_t* copy, ptrdiff_t copyStep,
                                   int32_t p) {
  const typename V::Reg v = V::Load(line + p * lineStep);
  V::Store(copy + p * copyStep, v);
  return v;
}

// The block extremes of the run's vector of bytes at offset b. Blocks of k = 2R + 1
// elements start where (p + R) is a multiple of k (the first at −R). The window of
// element y, y − R .. y + R, is the suffix of the block holding y − R and the prefix of
// the next one up to y + R; beyond the line both count as empty. The suffix extremes
// h[s], for the window starts s = 0 .. n − 1 − R, are written to out element s + R first
// (a start below 0 reads h[0]: those windows begin in block 0, which ends at R); the
// forward sweep then reads h[y − R] at element y, just before it writes y's result there.
// With kFill the backward sweep copies each element before anything is written over it.
template <class V, bool kMaximum, bool kFill>
void BlockVector(const ExtremeRun& run, int32_t b, typename V::Reg mask) {
  using Reg = typename V::Reg;
  const int32_t n = run.count, radius = run.radius, k = 2 * radius + 1;
  const int32_t lastStart = n - 1 - radius;
  const Reg none = V::Broadcast(kMaximum ? 0u : 0xFFFFFFFFu);
  const ptrdiff_t srcStep = run.srcStep, outStep = run.outStep;
  uint8_t* src = run.copy + b;
  uint8_t* out = run.out + b;
  auto at = [src, srcStep](int32_t p) { return V::Load(src + p * srcStep); };

  // Suffix extremes, block by block from the one holding the last window start.
  const int32_t topBlock = (lastStart + radius) / k;
  if (kFill) {
    // The elements beyond that block, which the forward sweep reads.
    for (int32_t p = n - 1; p > topBlock * k - radius + k - 1; --p) CopyElement<V>(out, outStep, src, srcStep, p);
  }
  for (int32_t block = topBlock; block >= 0; --block) {
    const int32_t first = block * k - radius;
    int32_t p = first + k - 1 < n - 1 ? first + k - 1 : n - 1;
    const int32_t low = first > 0 ? first : 0;
    auto element = [&](int32_t q) {
      if (!kFill) return at(q);
      if (q >= kFetchAhead) _mm_prefetch(reinterpret_cast<const char*>(out + (q - kFetchAhead) * outStep), _MM_HINT_T0);
      return CopyElement<V>(out, outStep, src, srcStep, q);
    };
    Reg h = none;
    for (; p > lastStart; --p) h = Extreme<V, kMaximum>(h, element(p));
    for (; p >= low; --p) {
      h = Extreme<V, kMaximum>(h, element(p));
      V::Store(out + (p + radius) * outStep, h);
    }
  }

  // Forward: the prefix extreme g of the block holding e = y + R, and the results.
  Reg g = none;
  int32_t place = 2 * radius;  // e's place in its block: e = R ends block 0
  int32_t y = 0;
  for (; y < n - radius; ++y) {
    const Reg next = at(y + radius);
    g = place == 0 ? next : Extreme<V, kMaximum>(g, next);
    const Reg h = V::Load(out + (y > radius ? y : radius) * outStep);
    V::Store(out + y * outStep, V::Select(mask, Extreme<V, kMaximum>(h, g), at(y)));
    if (++place == k) place = 0;
  }
  for (; y < n; ++y) {  // e beyond the line
    if (place == 0) g = none;
    const Reg h = V::Load(out + (y > radius ? y : radius) * outStep);
    V::Store(out + y * outStep, V::Select(mask, Extreme<V, kMaximum>(h, g), at(y)));
    if (++place == k) place = 0;
  }
}

// The block extremes of a strip's vector of bytes at offset b in one sweep down the
// strip, copying each element as it reaches it (blocks and windows as in BlockVector).
// At window end e the prefix extreme g of e's block is kept; the suffix extremes of the
// block before are taken from the copy when that block is complete, into run.suffixes
// (k vectors), and element y = e − R's result is the extreme of h[y − R] and g. When
// y − R starts e's own block (e ends it), g alone is the whole window.
template <class V, bool kMaximum, bool kEveryByte>
void RollingBlockVector(const ExtremeRun& run, int32_t b, typename V::Reg mask) {
  using Reg = typename V::Reg;
  const int32_t n = run.count, radius = run.radius, k = 2 * radius + 1;
  const Reg none = V::Broadcast(kMaximum ? 0u : 0xFFFFFFFFu);
  const ptrdiff_t srcStep = run.srcStep, outStep = run.outStep;
  uint8_t* src = run.copy + b;
  uint8_t* out = run.out + b;
  uint8_t* suffixes = run.suffixes;
  Reg g = none;
  int32_t place = radius;  // e's place in its block: block 0 starts at −R
  int32_t blockStart = -radius;
  for (int32_t e = 0; e < n + radius; ++e) {
    if (place == 0) {
      g = none;
      blockStart = e;
    }
    if (e < n) {
      if (e + kFetchAhead < n) _mm_prefetch(reinterpret_cast<const char*>(out + (e + kFetchAhead) * outStep), _MM_HINT_T0);
      g = Extreme<V, kMaximum>(g, CopyElement<V>(out, outStep, src, srcStep, e));
    }
    const int32_t y = e - radius;
    if (place == k - 1) {
      if (y >= 0) V::Store(out + y * outStep, Masked<V, kEveryByte>(mask, g, src + y * srcStep));
      // The block is complete: its suffix extremes, for the windows that start in it.
      Reg h = none;
      for (int32_t p = e; p >= blockStart; --p) {
        if (p >= 0 && p < n) h = Extreme<V, kMaximum>(h, V::Load(src + p * srcStep));
        V::Store(suffixes + (p - blockStart) * V::kBytes, h);
      }
      place = 0;
      continue;
    }
    if (y >= 0) {
      // y − R lies in the block before e's, which began k elements before e's.
      const Reg h = V::Load(suffixes + (y - radius - (blockStart - k)) * V::kBytes);
      V::Store(out + y * outStep, Masked<V, kEveryByte>(mask, Extreme<V, kMaximum>(h, g), src + y * srcStep));
    }
    ++place;
  }
}

// Spans: byte b of `out` takes the extreme of the copy's bytes b + t × tapStep, t = 0 ..
// count − 1 (2 or 4), where the write mask lets it. With out = copy and every byte
// written, a step of the extremes over 1, 2, 4, ... neighbours in place: ascending,
// each vector is read before anything at or after it is written.
template <class V, bool kMaximum, bool kEveryByte, int kTaps>
int32_t SpanLoop(const ExtremeRun& run, int32_t from) {
  const typename V::Reg mask = V::Broadcast(run.writeMask);
  const ptrdiff_t tap = run.tapStep;
  const uint8_t* src = run.copy;
  uint8_t* out = run.out;
  int32_t b = from;
  for (; b + V::kBytes <= run.bytes; b += V::kBytes) {
    typename V::Reg extreme = Extreme<V, kMaximum>(V::Load(src + b), V::Load(src + b + tap));
    if (kTaps == 4) {
      extreme = Extreme<V, kMaximum>(extreme,
                                     Extreme<V, kMaximum>(V::Load(src + b + 2 * tap), V::Load(src + b + 3 * tap)));
    }
    V::Store(out + b, kEveryByte ? extreme : V::Select(mask, extreme, V::Load(out + b)));
  }
  return b;
}

template <class V, bool kMaximum>
int32_t SpanVectorsOf(const ExtremeRun& run, int32_t from) {
  if (run.writeMask == 0xFFFFFFFFu) {
    return run.count == 4 ? SpanLoop<V, kMaximum, true, 4>(run, from) : SpanLoop<V, kMaximum, true, 2>(run, from);
  }
  return run.count == 4 ? SpanLoop<V, kMaximum, false, 4>(run, from) : SpanLoop<V, kMaximum, false, 2>(run, from);
}

template <class V>
int32_t SpanVectors(const ExtremeRun& run, int32_t from) {
  return run.maximum ? SpanVectorsOf<V, true>(run, from) : SpanVectorsOf<V, false>(run, from);
}

// Radius 1 along a row, in place: each pixel takes the extreme of itself and its two
// neighbours. A vector is loaded before it is written over and kept for the next one,
// whose left neighbours come from it; the right neighbours are still unfiltered in the
// row. The last pixel of the row is left to the caller (it has no right neighbour).
template <class V, bool kMaximum, bool kEveryByte>
int32_t NeighbourLoop(const ExtremeRun& run, int32_t from) {
  using Reg = typename V::Reg;
  const Reg mask = V::Broadcast(run.writeMask);
  uint8_t* line = run.out;
  uint32_t before;
  std::memcpy(&before, run.copy, 4);
  Reg previous = V::Broadcast(before);
  int32_t b = from;
  for (; b + V::kBytes + 4 <= run.bytes; b += V::kBytes) {
    const Reg here = V::Load(line + b);
    const Reg extreme =
        Extreme<V, kMaximum>(Extreme<V, kMaximum>(V::Previous(previous, here), here), V::Load(line + b + 4));
    V::Store(line + b, kEveryByte ? extreme : V::Select(mask, extreme, here));
    previous = here;
  }
  if (b != from) {
    alignas(64) uint8_t last[V::kBytes];
    V::Store(last, previous);
    std::memcpy(run.copy, last + V::kBytes - 4, 4);
  }
  return b;
}

template <class V>
int32_t NeighbourVectors(const ExtremeRun& run, int32_t from) {
  if (run.writeMask == 0xFFFFFFFFu) {
    return run.maximum ? NeighbourLoop<V, true, true>(run, from) : NeighbourLoop<V, false, true>(run, from);
  }
  return run.maximum ? NeighbourLoop<V, true, false>(run, from) : NeighbourLoop<V, false, false>(run, from);
}

// Whole vectors of the run's bytes from `from` on; returns where they end.
template <class V>
int32_t BlockVectors(const ExtremeRun& run, int32_t from) {
  const typename V::Reg mask = V::Broadcast(run.writeMask);
  int32_t b = from;
  for (; b + V::kBytes <= run.bytes; b += V::kBytes) {
    if (run.suffixes != nullptr) {
      if (run.writeMask == 0xFFFFFFFFu) {
        run.maximum ? RollingBlockVector<V, true, true>(run, b, mask) : RollingBlockVector<V, false, true>(run, b, mask);
      } else {
        run.maximum ? RollingBlockVector<V, true, false>(run, b, mask)
                    : RollingBlockVector<V, false, false>(run, b, mask);
      }
    } else if (run.fill) {
      run.maximum ? BlockVector<V, true, true>(run, b, mask) : BlockVector<V, false, true>(run, b, mask);
    } else {
      run.maximum ? BlockVector<V, true, false>(run, b, mask) : BlockVector<V, false, false>(run, b, mask);
    }
  }
  return b;
}

}  // namespace
