#include "blur/gaussian_padded.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace {

// Two taps' weights side by side, as the multiply-add of 16-bit pairs takes them:
// w[k] | w[k + 1] << 16 (0 beyond the kernel).
inline int32_t PairAt(const uint16_t* weights, int32_t k, int32_t reach) {
  return static_cast<int32_t>(weights[k] | (k + 1 <= reach ? static_cast<uint32_t>(weights[k + 1]) << 16 : 0u));
}

inline __m128i Divide(__m128i a, __m128i multiplier, __m128i shift) {
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(a, multiplier), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), multiplier), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Per 16 bytes: the bytes at ±k·stride are widened to 16 bits and added (at most 510),
// two distances at a time are multiplied by their weights and summed into 32 bits by
// pmaddwd, and the sums divided by multiplication and shift.
int32_t FilterSse2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach, const uint16_t* weights,
                   const KernelSumDivider& divider, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(divider.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(divider.shift);
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const uint8_t* here = src + j;
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int32_t k = 0; k <= reach; k += 2) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + k * stride));
      __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      if (k != 0) {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here - k * stride));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
      __m128i nextLo = zero, nextHi = zero;
      if (k + 1 <= reach) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + (k + 1) * stride));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here - (k + 1) * stride));
        nextLo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        nextHi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      }
      const __m128i w = _mm_set1_epi32(PairAt(weights, k, reach));
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(lo, nextLo), w));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(lo, nextLo), w));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(hi, nextHi), w));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(hi, nextHi), w));
    }
    const __m128i first = _mm_packs_epi32(Divide(s0, multiplier, shift), Divide(s1, multiplier, shift));
    const __m128i second = _mm_packs_epi32(Divide(s2, multiplier, shift), Divide(s3, multiplier, shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(first, second));
  }
  return j;
}

#if defined(__GNUC__)
#define KMX_AVX2 __attribute__((target("avx2")))

KMX_AVX2 inline __m256i Divide256(__m256i a, __m256i multiplier, __m128i shift) {
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(a, multiplier), shift);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), multiplier), shift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// As FilterSse2, 32 bytes at a time. The unpacking and packing work within each
// 128-bit half, and undo each other, so the bytes come out in their order.
KMX_AVX2 int32_t FilterAvx2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach, const uint16_t* weights,
                            const KernelSumDivider& divider, uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int32_t>(divider.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(divider.shift);
  int32_t j = 0;
  for (; j + 32 <= count; j += 32) {
    const uint8_t* here = src + j;
    __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int32_t k = 0; k <= reach; k += 2) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + k * stride));
      __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
      if (k != 0) {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here - k * stride));
        lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
        hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
      }
      __m256i nextLo = zero, nextHi = zero;
      if (k + 1 <= reach) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + (k + 1) * stride));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here - (k + 1) * stride));
        nextLo = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
        nextHi = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
      }
      const __m256i w = _mm256_set1_epi32(PairAt(weights, k, reach));
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi16(lo, nextLo), w));
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi16(lo, nextLo), w));
      s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi16(hi, nextHi), w));
      s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi16(hi, nextHi), w));
    }
    const __m256i first = _mm256_packs_epi32(Divide256(s0, multiplier, shift), Divide256(s1, multiplier, shift));
    const __m256i second = _mm256_packs_epi32(Divide256(s2, multiplier, shift), Divide256(s3, multiplier, shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_packus_epi16(first, second));
  }
  return j;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#else
int32_t FilterAvx2(const uint8_t*, ptrdiff_t, int32_t, int32_t, const uint16_t*, const KernelSumDivider&, uint8_t*) {
  return 0;
}
bool HaveAvx2() { return false; }
#endif

}  // namespace

bool GaussianAvx2Available() { return HaveAvx2(); }

void FilterPaddedBytesWith(GaussianVectors vectors, const uint8_t* src, ptrdiff_t stride, int32_t count,
                           int32_t reach, const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out) {
  int32_t done = 0;
  if (vectors == GaussianVectors::kAvx2 && HaveAvx2()) done = FilterAvx2(src, stride, count, reach, weights, divider, out);
  done += FilterSse2(src + done, stride, count - done, reach, weights, divider, out + done);
  for (int32_t j = done; j < count; ++j) {
    uint32_t acc = weights[0] * src[j];
    for (int32_t k = 1; k <= reach; ++k) {
      acc += weights[k] * static_cast<uint32_t>(src[j - k * stride] + src[j + k * stride]);
    }
    out[j] = static_cast<uint8_t>(DivideKernelSum(divider, acc));
  }
}

void FilterPaddedBytes(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach, const uint16_t* weights,
                       const KernelSumDivider& divider, uint8_t* out) {
  FilterPaddedBytesWith(HaveAvx2() ? GaussianVectors::kAvx2 : GaussianVectors::kSse2, src, stride, count, reach,
                        weights, divider, out);
}
