#include "blur/gaussian_padded.h"

#include "blur/gaussian_padded_isa.h"

#include <emmintrin.h>

namespace {

// SSE2 operations for the shared vector loop, 16 bytes a vector.
struct Sse2Vectors {
  using Reg = __m128i;
  static constexpr int32_t kBytes = 16;
  static Reg Zero() { return _mm_setzero_si128(); }
  static Reg Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Reg Broadcast(int32_t v) { return _mm_set1_epi32(v); }
  static void Widen(Reg v, Reg* lo, Reg* hi) {
    *lo = _mm_unpacklo_epi8(v, Zero());
    *hi = _mm_unpackhi_epi8(v, Zero());
  }
  static void AddBytes(Reg a, Reg b, Reg* lo, Reg* hi) {
    *lo = _mm_add_epi16(_mm_unpacklo_epi8(a, Zero()), _mm_unpacklo_epi8(b, Zero()));
    *hi = _mm_add_epi16(_mm_unpackhi_epi8(a, Zero()), _mm_unpackhi_epi8(b, Zero()));
  }
  static Reg MultiplyAdd(Reg acc, Reg x, Reg y, Reg w, bool high) {
    return _mm_add_epi32(acc, _mm_madd_epi16(high ? _mm_unpackhi_epi16(x, y) : _mm_unpacklo_epi16(x, y), w));
  }
  // _mm_mul_epu32 multiplies only the even 32-bit lanes, so the odd lanes are shifted down,
  // multiplied and shifted back. Each quotient is (a × multiplier) >> shift, computed in 64 bits.
  static Reg Divide(Reg a, Reg multiplier, __m128i shift) {
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(a, multiplier), shift);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), multiplier), shift);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  }
  // Signed saturation to 16 bits and then unsigned saturation to bytes; d0 to d3 hold bytes 0–3,
  // 4–7, 8–11 and 12–15.
  static void PackStore(uint8_t* out, Reg d0, Reg d1, Reg d2, Reg d3) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(d0, d1), _mm_packs_epi32(d2, d3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
};

}  // namespace

#include "blur/gaussian_vector_loop.h"

int32_t FilterPaddedSse2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                         const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out) {
  // Returns a multiple of 16; for count 40 it filters 32.
  return FilterVectors<Sse2Vectors>(src, stride, count, reach, weights, divider, out);
}

void FilterStripSse2(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                 const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep) {
  FilterStripRows<Sse2Vectors>(src, kGaussianStripBytes, rows, reach, weights, divider, out, outStep);
}

bool GaussianVectorsAvailable(GaussianVectors vectors) {
#if defined(__GNUC__)
  // Static locals are evaluated once, on the first call. The AVX-512 loop needs both the byte/word
  // set and the 16-bit pair multiply-add.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
#else
  // Without these builtins only SSE2 is reported.
  static const bool avx2 = false, avx512 = false;
#endif
  switch (vectors) {
    case GaussianVectors::kSse2:
      return true;
    case GaussianVectors::kAvx2:
      return avx2;
    case GaussianVectors::kAvx512:
      return avx512;
  }
  // Reached only for a value outside the enum.
  return false;
}

// With AVX-512 present and count 150, AVX-512 does 128 bytes. AVX2 does none of the 22 left, SSE2
// does 16, and the scalar loop does the last 6.
void FilterPaddedBytesWith(GaussianVectors vectors, const uint8_t* src, ptrdiff_t stride, int32_t count,
                           int32_t reach, const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out) {
  // The widest vectors first, then narrower ones for what is left, then byte by byte.
  int32_t done = 0;
  if (vectors == GaussianVectors::kAvx512 && GaussianVectorsAvailable(GaussianVectors::kAvx512)) {
    done = FilterPaddedAvx512(src, stride, count, reach, weights, divider, out);
  }
  // AVX2 runs for both wider requests, picking up the AVX-512 remainder or standing in when
  // AVX-512 is absent.
  if (vectors != GaussianVectors::kSse2 && GaussianVectorsAvailable(GaussianVectors::kAvx2)) {
    done += FilterPaddedAvx2(src + done, stride, count - done, reach, weights, divider, out + done);
  }
  done += FilterPaddedSse2(src + done, stride, count - done, reach, weights, divider, out + done);
  for (int32_t j = done; j < count; ++j) {
    // The same sum as the vector loop. Each term is at most 255 × 510, so the total fits in 32
    // bits for any reach the kernel allows.
    uint32_t acc = weights[0] * src[j];
    for (int32_t k = 1; k <= reach; ++k) {
      acc += weights[k] * static_cast<uint32_t>(src[j - k * stride] + src[j + k * stride]);
    }
    out[j] = static_cast<uint8_t>(DivideKernelSum(divider, acc));
  }
}

// A strip row of 64 bytes is a whole number of vectors at every width, so one width does it all
// with no tail.
void FilterPaddedStripWith(GaussianVectors vectors, const uint8_t* src, int32_t rows, int32_t reach,
                           const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep) {
  if (vectors == GaussianVectors::kAvx512 && GaussianVectorsAvailable(GaussianVectors::kAvx512)) {
    FilterStripAvx512(src, rows, reach, weights, divider, out, outStep);
  } else if (vectors != GaussianVectors::kSse2 && GaussianVectorsAvailable(GaussianVectors::kAvx2)) {
    FilterStripAvx2(src, rows, reach, weights, divider, out, outStep);
  } else {
    FilterStripSse2(src, rows, reach, weights, divider, out, outStep);
  }
}

namespace {

// Chosen once, on the first call.
GaussianVectors Widest() {
  static const GaussianVectors widest = GaussianVectorsAvailable(GaussianVectors::kAvx512) ? GaussianVectors::kAvx512
                                        : GaussianVectorsAvailable(GaussianVectors::kAvx2)  ? GaussianVectors::kAvx2
                                                                                            : GaussianVectors::kSse2;
  return widest;
}

}  // namespace

void FilterPaddedStrip(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                       const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep) {
  FilterPaddedStripWith(Widest(), src, rows, reach, weights, divider, out, outStep);
}

void FilterPaddedBytes(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach, const uint16_t* weights,
                       const KernelSumDivider& divider, uint8_t* out) {
  FilterPaddedBytesWith(Widest(), src, stride, count, reach, weights, divider, out);
}
