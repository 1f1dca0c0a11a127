// premultiplyWorld's rows with AVX2, eight pixels at a time; this file alone is compiled
// for AVX2 and runs only where the processor has it. Unpacking and packing work within
// each 128-bit half and undo each other.
#include "premultiply_rows.h"

#include <immintrin.h>

namespace standin {
namespace {

// The operations that PremultiplyPixels and UnpremultiplyPixels use, on 256-bit registers of eight
// pixels; Mask is a whole vector whose 32-bit lanes are all ones or all zeros, and Floats holds
// one float per pixel.
struct Avx2Vectors {
  using Reg = __m256i;
  using Mask = __m256i;
  using Floats = __m256;
  static constexpr int32_t kPixels = 8;
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Reg Set16(int16_t v) { return _mm256_set1_epi16(v); }
  static Reg Set32(int32_t v) { return _mm256_set1_epi32(v); }
  static Reg Set64(int64_t v) { return _mm256_set1_epi64x(v); }
  static Floats SetPs(float v) { return _mm256_set1_ps(v); }
  // Zero-extends the low eight bytes of each 128-bit half to words (UnpackHi8 takes the high
  // eight), giving two pixels of four words each; PackUs16 of the two results puts every byte back
  // where it was, saturating above 255.
  static Reg UnpackLo8(Reg v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
  static Reg UnpackHi8(Reg v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
  // Copies word 0 of each four-word group, which is that pixel's alpha, to all four words, so each
  // channel is multiplied by its own pixel's alpha.
  static Reg BroadcastAlpha16(Reg h) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(h, 0), 0); }
  static Reg MulLo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
  // Keeps the high 16 bits of each unsigned product, and the loop's further shift by 7 completes
  // the >> 23. For x = 25727 (c 200, a 128) this gives 12914, then 100.
  static Reg MulHiU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  static Reg Srli16(Reg a, int n) { return _mm256_srli_epi16(a, n); }
  static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg PackUs16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
  static Reg Srli32(Reg a, int n) { return _mm256_srli_epi32(a, n); }
  static Reg Slli32(Reg a, int n) { return _mm256_slli_epi32(a, n); }
  static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
  static Reg Sub32(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
  static Reg Min32(Reg a, Reg b) { return _mm256_min_epi32(a, b); }
  static Mask IsZero32(Reg a) { return _mm256_cmpeq_epi32(a, _mm256_setzero_si256()); }
  // blendv chooses each byte by its top bit; IsZero32 sets all four bytes of a lane alike, so
  // whole pixels are chosen.
  static Reg Select(Mask m, Reg ifSet, Reg otherwise) { return _mm256_blendv_epi8(otherwise, ifSet, m); }
  static Floats CvtPs(Reg a) { return _mm256_cvtepi32_ps(a); }
  static Reg Cvtt(Floats a) { return _mm256_cvttps_epi32(a); }
  static Floats DivPs(Floats a, Floats b) { return _mm256_div_ps(a, b); }
  static Floats MulPs(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
  static Floats AddPs(Floats a, Floats b) { return _mm256_add_ps(a, b); }
};

}  // namespace
}  // namespace standin

#include "premultiply_vector_loop.h"

namespace standin {

int32_t PremultiplyPixelsAvx2(uint8_t* row, int32_t width) { return PremultiplyPixels<Avx2Vectors>(row, width); }
int32_t UnpremultiplyPixelsAvx2(uint8_t* row, int32_t width) { return UnpremultiplyPixels<Avx2Vectors>(row, width); }

}  // namespace standin
