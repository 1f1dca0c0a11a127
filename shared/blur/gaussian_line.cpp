// The filter of one line, in exact integers. Pixels whose taps all lie inside the line
// are filtered four at a time with SSE2 (every build targets it), the others by plain
// loops; both give the integers of the product-table definition (tests prove it).
#include "blur/gaussian_filter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

// Pixels filtered at a time by the plain loops: their sums stay in a small array on the
// stack.
constexpr int32_t kChunkPixels = 128;

// Pixels x in [begin, end) of the line, taps outside the line left out. Bytes are summed
// across the four channels at once: byte j of the line is channel j % 4 of pixel j / 4,
// and tap k of it is byte j ± 4k. Row k of the products holds weight k × v, so its entry
// 1 is the weight itself and weight × v equals entry v: multiplying lets the loops
// vectorise. The two taps at distance k share one multiplication where both lie inside:
// weight × (a + b), with a + b at most 510.
// With `renormalise` each pixel is divided by the sum of the weights of its taps that lie
// inside the line (every tap at most 255 times its weight, so the quotient stays a byte).
void FilterRange(const uint8_t* src, int32_t length, int32_t reach, const GaussianKernelSlot* rows,
                 const KernelSumDivider& divider, bool renormalise, int32_t begin, int32_t end, uint8_t* out,
                 ptrdiff_t dstStep) {
  uint32_t acc[kChunkPixels * 4];
  const uint32_t centre = rows[0].products[1];
  for (int32_t x0 = begin; x0 < end; x0 += kChunkPixels) {
    const int32_t x1 = std::min(end, x0 + kChunkPixels);
    const int32_t first = x0 * 4;  // acc[j − first] belongs to byte j of the line
    for (int32_t j = first; j < x1 * 4; ++j) acc[j - first] = centre * src[j];
    for (int32_t k = 1; k <= reach; ++k) {
      const uint16_t weight = rows[k].products[1];
      // Pixels with only x + k inside, with both, and with only x − k inside.
      const int32_t rightOnlyEnd = std::min(std::min(x1, k), length - k);
      const int32_t bothBegin = std::max(x0, k), bothEnd = std::min(x1, length - k);
      const int32_t leftOnlyBegin = std::max(std::max(x0, k), length - k);
      for (int32_t j = x0 * 4; j < rightOnlyEnd * 4; ++j) acc[j - first] += static_cast<uint32_t>(weight * src[j + 4 * k]);
      for (int32_t j = bothBegin * 4; j < bothEnd * 4; ++j) {
        const uint16_t pair = static_cast<uint16_t>(src[j - 4 * k] + src[j + 4 * k]);
        acc[j - first] += static_cast<uint32_t>(weight) * pair;
      }
      for (int32_t j = leftOnlyBegin * 4; j < x1 * 4; ++j) acc[j - first] += static_cast<uint32_t>(weight * src[j - 4 * k]);
    }
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* pixel = out + static_cast<ptrdiff_t>(x) * dstStep;
      if (renormalise) {
        uint32_t inside = rows[0].products[1];
        for (int32_t k = 1; k <= reach; ++k) {
          if (x + k < length) inside += rows[k].products[1];
          if (x - k >= 0) inside += rows[k].products[1];
        }
        for (int32_t c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>(acc[x * 4 + c - first] / inside);
        continue;
      }
      for (int32_t c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>(DivideKernelSum(divider, acc[x * 4 + c - first]));
    }
  }
}

// The sixteen bytes at src widened to 16 bits: low eight and high eight.
inline void Widen(__m128i bytes, __m128i* low, __m128i* high) {
  const __m128i zero = _mm_setzero_si128();
  *low = _mm_unpacklo_epi8(bytes, zero);
  *high = _mm_unpackhi_epi8(bytes, zero);
}

// floor(a / d) in each 32-bit lane, as DivideKernelSum: (a × m) >> shift, the even and
// odd lanes multiplied separately into 64 bits. Every quotient is at most 255.
inline __m128i DivideLanes(__m128i a, __m128i multiplier, __m128i shift) {
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(a, multiplier), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), multiplier), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Pixels x in [begin, end), end − begin a multiple of 4, all of whose taps lie inside
// the line, four pixels (sixteen bytes) at a time. Per tap the bytes a and b at ±4k are
// added in 16 bits (t_k = a + b ≤ 510; t_0 the centre bytes), and two taps at a time
// are multiplied and added into 32-bit sums by pmaddwd: t_k × w_k + t_k+1 × w_k+1, each
// product at most 510 × 255. The divider's multiplier is not 0 here, so every sum is
// below 255 × 2^23.
void FilterInterior(const uint8_t* src, int32_t reach, const GaussianKernelSlot* rows,
                    const KernelSumDivider& divider, int32_t begin, int32_t end, uint8_t* out, ptrdiff_t dstStep) {
  const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(divider.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(divider.shift);
  for (int32_t x = begin; x < end; x += 4) {
    const uint8_t* here = src + x * 4;
    __m128i sum0 = _mm_setzero_si128(), sum1 = sum0, sum2 = sum0, sum3 = sum0;
    for (int32_t k = 0; k <= reach; k += 2) {
      __m128i low, high, nextLow, nextHigh;
      if (k == 0) {
        Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here)), &low, &high);
      } else {
        __m128i leftLow, leftHigh;
        Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here - 4 * k)), &leftLow, &leftHigh);
        Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here + 4 * k)), &low, &high);
        low = _mm_add_epi16(low, leftLow);
        high = _mm_add_epi16(high, leftHigh);
      }
      uint32_t weights = rows[k].products[1];
      if (k + 1 <= reach) {
        __m128i leftLow, leftHigh;
        Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here - 4 * (k + 1))), &leftLow, &leftHigh);
        Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here + 4 * (k + 1))), &nextLow, &nextHigh);
        nextLow = _mm_add_epi16(nextLow, leftLow);
        nextHigh = _mm_add_epi16(nextHigh, leftHigh);
        weights |= static_cast<uint32_t>(rows[k + 1].products[1]) << 16;
      } else {
        nextLow = nextHigh = _mm_setzero_si128();
      }
      const __m128i pairWeights = _mm_set1_epi32(static_cast<int32_t>(weights));
      sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_unpacklo_epi16(low, nextLow), pairWeights));
      sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_unpackhi_epi16(low, nextLow), pairWeights));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpacklo_epi16(high, nextHigh), pairWeights));
      sum3 = _mm_add_epi32(sum3, _mm_madd_epi16(_mm_unpackhi_epi16(high, nextHigh), pairWeights));
    }
    const __m128i first = _mm_packs_epi32(DivideLanes(sum0, multiplier, shift), DivideLanes(sum1, multiplier, shift));
    const __m128i second = _mm_packs_epi32(DivideLanes(sum2, multiplier, shift), DivideLanes(sum3, multiplier, shift));
    __m128i result = _mm_packus_epi16(first, second);
    uint8_t* pixel = out + static_cast<ptrdiff_t>(x) * dstStep;
    if (dstStep == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), result);
    } else {
      for (int32_t i = 0; i < 4; ++i, pixel += dstStep) {
        const int32_t value = _mm_cvtsi128_si32(result);
        std::memcpy(pixel, &value, sizeof value);
        result = _mm_srli_si128(result, 4);
      }
    }
  }
}

}  // namespace

KernelSumDivider MakeKernelSumDivider(int32_t sum) {
  KernelSumDivider divider = {static_cast<uint32_t>(sum), 0, 0};
  if (sum <= 0 || sum >= (1 << 23)) return divider;  // multiplier 0: divide plainly
  // The smallest shift with 2^shift ≥ 255 × sum².
  const uint64_t bound = 255ull * static_cast<uint64_t>(sum) * static_cast<uint64_t>(sum);
  int32_t shift = 0;
  while ((1ull << shift) < bound) ++shift;
  divider.multiplier = static_cast<uint32_t>(((1ull << shift) + sum - 1) / static_cast<uint64_t>(sum));
  divider.shift = shift;
  return divider;
}

void FilterGaussianLine(const ArgbPixel* line, int32_t length, int16_t taps, const GaussianKernelSlot* rows,
                        int32_t sum, ArgbPixel* dst, ptrdiff_t dstStep) {
  FilterGaussianLineWith(line, length, GaussianLineKernel{taps, rows, sum, 0xF, false}, dst, dstStep);
}

void FilterGaussianLineWith(const ArgbPixel* line, int32_t length, const GaussianLineKernel& kernel, ArgbPixel* dst,
                            ptrdiff_t dstStep) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(line);
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  const GaussianKernelSlot* rows = kernel.rows;
  const bool renormalise = kernel.renormalise;
  const int32_t reach = std::min<int32_t>(kernel.taps, length - 1);  // farther taps are all outside
  const KernelSumDivider divider = MakeKernelSumDivider(kernel.sum);
  // Pixels reach ≤ x < length − reach have every tap inside the line, so their divisor is
  // the whole sum also when renormalising.
  const int32_t interiorBegin = reach;
  const int32_t interiorEnd = interiorBegin + std::max(0, length - 2 * reach) / 4 * 4;
  if (divider.multiplier == 0 || interiorEnd == interiorBegin) {
    FilterRange(src, length, reach, rows, divider, renormalise, 0, length, out, dstStep);
  } else {
    FilterRange(src, length, reach, rows, divider, renormalise, 0, interiorBegin, out, dstStep);
    FilterInterior(src, reach, rows, divider, interiorBegin, interiorEnd, out, dstStep);
    FilterRange(src, length, reach, rows, divider, renormalise, interiorEnd, length, out, dstStep);
  }
  if ((kernel.byteMask & 0xF) == 0xF) return;
  // Bytes outside the mask keep the line's value.
  for (int32_t x = 0; x < length; ++x) {
    uint8_t* pixel = out + static_cast<ptrdiff_t>(x) * dstStep;
    for (int32_t c = 0; c < 4; ++c) {
      if ((kernel.byteMask & (1u << c)) == 0) pixel[c] = src[x * 4 + c];
    }
  }
}
