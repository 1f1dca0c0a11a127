// The filter's vector loop with AVX-512 (byte and word operations, and the fused
// multiply-add of 16-bit pairs into 32-bit sums), 64 bytes at a time; this file alone is
// compiled for them and runs only where the processor has both. The unpacking and
// packing work within each 128-bit lane and undo each other.
#include "blur/gaussian_padded_isa.h"

#include <immintrin.h>

namespace {

struct Avx512Vectors {
  using Reg = __m512i;
  static constexpr int32_t kBytes = 64;
  static Reg Zero() { return _mm512_setzero_si512(); }
  static Reg Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static Reg Broadcast(int32_t v) { return _mm512_set1_epi32(v); }
  static void Widen(Reg v, Reg* lo, Reg* hi) {
    *lo = _mm512_unpacklo_epi8(v, Zero());
    *hi = _mm512_unpackhi_epi8(v, Zero());
  }
  // a + b as 16-bit words: the bytes of a and b interleaved, each pair multiplied by 1
  // and summed.
  static void AddBytes(Reg a, Reg b, Reg* lo, Reg* hi) {
    const Reg ones = _mm512_set1_epi8(1);
    *lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), ones);
    *hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), ones);
  }
  static Reg MultiplyAdd(Reg acc, Reg x, Reg y, Reg w, bool high) {
    return _mm512_dpwssd_epi32(acc, high ? _mm512_unpackhi_epi16(x, y) : _mm512_unpacklo_epi16(x, y), w);
  }
  static Reg Divide(Reg a, Reg multiplier, __m128i shift) {
    const Reg even = _mm512_srl_epi64(_mm512_mul_epu32(a, multiplier), shift);
    const Reg odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(a, 32), multiplier), shift);
    return _mm512_or_si512(even, _mm512_slli_epi64(odd, 32));
  }
  static void PackStore(uint8_t* out, Reg d0, Reg d1, Reg d2, Reg d3) {
    const Reg bytes = _mm512_packus_epi16(_mm512_packs_epi32(d0, d1), _mm512_packs_epi32(d2, d3));
    _mm512_storeu_si512(out, bytes);
  }
};

}  // namespace

#include "blur/gaussian_vector_loop.h"

int32_t FilterPaddedAvx512(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                           const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out) {
  return FilterVectors<Avx512Vectors>(src, stride, count, reach, weights, divider, out);
}

void FilterStripAvx512(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                 const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep) {
  FilterStripRows<Avx512Vectors>(src, kGaussianStripBytes, rows, reach, weights, divider, out, outStep);
}
