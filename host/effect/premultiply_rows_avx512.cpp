// premultiplyWorld's rows with AVX-512 (with its byte and word operations), sixteen
// pixels at a time; this file alone is compiled for it and runs only where the
// processor has it. Unpacking and packing work within each 128-bit lane and undo each
// other.
#include "premultiply_rows.h"

#include <immintrin.h>

namespace standin {
namespace {

// The same operations on 512-bit registers of sixteen pixels; here Mask is a bit mask with one bit
// per 32-bit lane, one per pixel, rather than a vector.
struct Avx512Vectors {
  using Reg = __m512i;
  using Mask = __mmask16;
  using Floats = __m512;
  static constexpr int32_t kPixels = 16;
  static Reg Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, Reg v) { _mm512_storeu_si512(p, v); }
  static Reg Set16(int16_t v) { return _mm512_set1_epi16(v); }
  static Reg Set32(int32_t v) { return _mm512_set1_epi32(v); }
  static Reg Set64(int64_t v) { return _mm512_set1_epi64(v); }
  static Floats SetPs(float v) { return _mm512_set1_ps(v); }
  // Zero-extension and PackUs16 both work within each of the four 128-bit lanes, so packing the
  // two unpacked halves returns all 64 bytes to their places.
  static Reg UnpackLo8(Reg v) { return _mm512_unpacklo_epi8(v, _mm512_setzero_si512()); }
  static Reg UnpackHi8(Reg v) { return _mm512_unpackhi_epi8(v, _mm512_setzero_si512()); }
  // Word 0 of each four-word pixel, its alpha, is spread over that pixel's four words.
  static Reg BroadcastAlpha16(Reg h) { return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(h, 0), 0); }
  static Reg MulLo16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
  static Reg MulHiU16(Reg a, Reg b) { return _mm512_mulhi_epu16(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
  static Reg Srli16(Reg a, int n) { return _mm512_srli_epi16(a, n); }
  static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm512_andnot_si512(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
  static Reg PackUs16(Reg a, Reg b) { return _mm512_packus_epi16(a, b); }
  static Reg Srli32(Reg a, int n) { return _mm512_srli_epi32(a, n); }
  static Reg Slli32(Reg a, int n) { return _mm512_slli_epi32(a, n); }
  static Reg Add32(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
  static Reg Sub32(Reg a, Reg b) { return _mm512_sub_epi32(a, b); }
  static Reg Min32(Reg a, Reg b) { return _mm512_min_epi32(a, b); }
  // A bit is set for each lane equal to 0; given the alpha bytes, the set bits mark transparent
  // pixels.
  static Mask IsZero32(Reg a) { return _mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512()); }
  // mask_blend takes its third argument where the bit is set, which is why ifSet is passed last.
  static Reg Select(Mask m, Reg ifSet, Reg otherwise) { return _mm512_mask_blend_epi32(m, otherwise, ifSet); }
  static Floats CvtPs(Reg a) { return _mm512_cvtepi32_ps(a); }
  // Truncates toward zero, the trunc that UnpremultiplyPixels' rounding is built on.
  static Reg Cvtt(Floats a) { return _mm512_cvttps_epi32(a); }
  static Floats DivPs(Floats a, Floats b) { return _mm512_div_ps(a, b); }
  static Floats MulPs(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
  static Floats AddPs(Floats a, Floats b) { return _mm512_add_ps(a, b); }
};

}  // namespace
}  // namespace standin

#include "premultiply_vector_loop.h"

namespace standin {

// Both return the number of pixels handled, a multiple of 16. A width of 40 returns 32, and a
// width of 15 returns 0 with the row untouched.
int32_t PremultiplyPixelsAvx512(uint8_t* row, int32_t width) { return PremultiplyPixels<Avx512Vectors>(row, width); }
int32_t UnpremultiplyPixelsAvx512(uint8_t* row, int32_t width) {
  return UnpremultiplyPixels<Avx512Vectors>(row, width);
}

}  // namespace standin
