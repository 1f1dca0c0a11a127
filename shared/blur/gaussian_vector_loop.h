// The filter's vector loop, written once for every vector width. A source file that
// is compiled for one instruction set defines the operations of its vectors (struct V
// below) and includes this file; the loop then compiles for that instruction set only.
// Everything here has internal linkage, so no copy built for wide vectors can stand in
// for the one built for SSE2.
//
// V provides: Reg (the vector type), kBytes (bytes per vector), Zero(), Load(p),
// Broadcast(int32), Widen(v, &lo, &hi) (bytes to 16-bit words, each 128-bit lane's low
// and high eight), AddBytes(a, b, &lo, &hi) (the same for a + b), MultiplyAdd(acc, x, y,
// w, high) (acc plus the 16-bit pairs x | y, low or high words of each lane interleaved,
// multiplied by w's pair and summed into 32 bits), Divide(sums, multiplier, shift) and
// PackStore(out, d0, d1, d2, d3) (the quotients back to bytes, in their order).
#pragma once

#include "blur/gaussian_filter.h"
#include "blur/gaussian_padded.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// Two taps' weights side by side, as the multiply-add of 16-bit pairs takes them:
// w[k] | w[k + 1] << 16 (0 beyond the kernel).
inline int32_t PairAt(const uint16_t* weights, int32_t k, int32_t reach) {
  return static_cast<int32_t>(weights[k] | (k + 1 <= reach ? static_cast<uint32_t>(weights[k + 1]) << 16 : 0u));
}

// V::kBytes bytes at `here` to `out`: the bytes at ±k·stride are widened to 16 bits and
// added (at most 510), two distances at a time are multiplied by their weights and
// summed into 32 bits, and the sums divided by multiplication and shift.
template <class V>
inline void FilterVector(const uint8_t* here, ptrdiff_t stride, int32_t reach, const uint16_t* weights,
                         typename V::Reg multiplier, __m128i shift, uint8_t* out) {
  using Reg = typename V::Reg;
  Reg s0 = V::Zero(), s1 = s0, s2 = s0, s3 = s0;
  for (int32_t k = 0; k <= reach; k += 2) {
    Reg lo, hi;
    if (k == 0) {
      V::Widen(V::Load(here), &lo, &hi);
    } else {
      V::AddBytes(V::Load(here + k * stride), V::Load(here - k * stride), &lo, &hi);
    }
    Reg nextLo = V::Zero(), nextHi = nextLo;
    if (k + 1 <= reach) {
      V::AddBytes(V::Load(here + (k + 1) * stride), V::Load(here - (k + 1) * stride), &nextLo, &nextHi);
    }
    const Reg w = V::Broadcast(PairAt(weights, k, reach));
    s0 = V::MultiplyAdd(s0, lo, nextLo, w, false);
    s1 = V::MultiplyAdd(s1, lo, nextLo, w, true);
    s2 = V::MultiplyAdd(s2, hi, nextHi, w, false);
    s3 = V::MultiplyAdd(s3, hi, nextHi, w, true);
  }
  V::PackStore(out, V::Divide(s0, multiplier, shift), V::Divide(s1, multiplier, shift),
               V::Divide(s2, multiplier, shift), V::Divide(s3, multiplier, shift));
}

// Whole vectors of `count` bytes from src to out; returns how many bytes it filtered.
template <class V>
int32_t FilterVectors(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach, const uint16_t* weights,
                      const KernelSumDivider& divider, uint8_t* out) {
  const typename V::Reg multiplier = V::Broadcast(static_cast<int32_t>(divider.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(divider.shift);
  int32_t j = 0;
  for (; j + V::kBytes <= count; j += V::kBytes) FilterVector<V>(src + j, stride, reach, weights, multiplier, shift, out + j);
  return j;
}

// `rows` rows of kGaussianStripBytes bytes, `stride` bytes apart in src (a strip of
// columns filtered down its columns), each row's result to out + row × outStep.
template <class V>
void FilterStripRows(const uint8_t* src, ptrdiff_t stride, int32_t rows, int32_t reach, const uint16_t* weights,
                     const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep) {
  static_assert(kGaussianStripBytes % V::kBytes == 0, "a strip row is a whole number of vectors");
  const typename V::Reg multiplier = V::Broadcast(static_cast<int32_t>(divider.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(divider.shift);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t j = 0; j < kGaussianStripBytes; j += V::kBytes) {
      FilterVector<V>(src + y * stride + j, stride, reach, weights, multiplier, shift, out + y * outStep + j);
    }
  }
}

}  // namespace
