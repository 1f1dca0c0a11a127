// The filter's vector loop with AVX2, 32 bytes at a time; this file alone is compiled
// for AVX2 and runs only where the processor has it. The unpacking and packing work
// within each 128-bit half and undo each other, so the bytes come out in their order.
#include "blur/gaussian_padded_isa.h"

#include <immintrin.h>

namespace {

struct Avx2Vectors {
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;
  static Reg Zero() { return _mm256_setzero_si256(); }
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static Reg Broadcast(int32_t v) { return _mm256_set1_epi32(v); }
  static void Widen(Reg v, Reg* lo, Reg* hi) {
    *lo = _mm256_unpacklo_epi8(v, Zero());
    *hi = _mm256_unpackhi_epi8(v, Zero());
  }
  // a + b as 16-bit words: the bytes of a and b interleaved, each pair multiplied by 1
  // and summed.
  static void AddBytes(Reg a, Reg b, Reg* lo, Reg* hi) {
    const Reg ones = _mm256_set1_epi8(1);
    *lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), ones);
    *hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), ones);
  }
  static Reg MultiplyAdd(Reg acc, Reg x, Reg y, Reg w, bool high) {
    return _mm256_add_epi32(acc,
                            _mm256_madd_epi16(high ? _mm256_unpackhi_epi16(x, y) : _mm256_unpacklo_epi16(x, y), w));
  }
  static Reg Divide(Reg a, Reg multiplier, __m128i shift) {
    const Reg even = _mm256_srl_epi64(_mm256_mul_epu32(a, multiplier), shift);
    const Reg odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), multiplier), shift);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
  }
  static void PackStore(uint8_t* out, Reg d0, Reg d1, Reg d2, Reg d3) {
    const Reg bytes = _mm256_packus_epi16(_mm256_packs_epi32(d0, d1), _mm256_packs_epi32(d2, d3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
};

}  // namespace

#include "blur/gaussian_vector_loop.h"

int32_t FilterPaddedAvx2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                         const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out) {
  return FilterVectors<Avx2Vectors>(src, stride, count, reach, weights, divider, out);
}

void FilterStripAvx2(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                 const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep) {
  FilterStripRows<Avx2Vectors>(src, kGaussianStripBytes, rows, reach, weights, divider, out, outStep);
}
