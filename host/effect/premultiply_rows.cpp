/*
 * Premultiplies or unpremultiplies a row of 4-byte pixels whose first byte is alpha. RunRow gives
 * the row to the widest vector loop asked for and available, then narrower loops for the pixels
 * left over, and the per-pixel lookup tables finish whatever remains. The tables are built once,
 * on first use. Sse2Vectors supplies the SSE2 operations the PremultiplyPixels and
 * UnpremultiplyPixels templates work with. The processor's features are probed once and cached, as
 * is the widest choice.
 */
#include "premultiply_rows.h"

#include <emmintrin.h>

namespace standin {
namespace {

// Both directions as tables by alpha and value, built once; they finish every row.
struct PremultiplyTables {
  // Indexed alpha·256 + value, 64 KiB per direction.
  uint8_t forward[256 * 256];
  uint8_t back[256 * 256];
};

const PremultiplyTables& Premultiplication() {
  // A function-local static, so the tables are built on the first call only, even with several
  // threads.
  static const PremultiplyTables tables = [] {
    PremultiplyTables t;
    for (int32_t a = 0; a < 256; ++a) {
      for (int32_t c = 0; c < 256; ++c) {
        // Example: a = 128, c = 200 gives (25600 + 127) / 255 = 100.
        t.forward[a * 256 + c] = static_cast<uint8_t>((c * a + 127) / 255);
        // Example: a = 128, c = 100 gives (25500 + 64) / 128 = 199. When c is larger than a the
        // result passes 255: a = 10, c = 20 gives 510, clamped to 255.
        const int32_t back = a == 0 ? c : (c * 255 + a / 2) / a;
        t.back[a * 256 + c] = static_cast<uint8_t>(back > 255 ? 255 : back);
      }
    }
    return t;
  }();
  return tables;
}

// Byte 0 (alpha) picks the table row, bytes 1 to 3 are mapped through it, and alpha is left alone.
// When from ≥ width nothing changes.
void FinishWithTable(uint8_t* row, int32_t from, int32_t width, const uint8_t* table) {
  for (int32_t x = from; x < width; ++x) {
    uint8_t* p = row + 4 * x;
    const uint8_t* byAlpha = table + p[0] * 256;
    p[1] = byAlpha[p[1]];
    p[2] = byAlpha[p[2]];
    p[3] = byAlpha[p[3]];
  }
}

struct Sse2Vectors {
  using Reg = __m128i;
  using Mask = __m128i;
  using Floats = __m128;
  // One 16-byte register holds 4 pixels.
  static constexpr int32_t kPixels = 4;
  static Reg Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Reg Set16(int16_t v) { return _mm_set1_epi16(v); }
  static Reg Set32(int32_t v) { return _mm_set1_epi32(v); }
  static Reg Set64(int64_t v) { return _mm_set1_epi64x(v); }
  static Floats SetPs(float v) { return _mm_set1_ps(v); }
  static Reg UnpackLo8(Reg v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
  static Reg UnpackHi8(Reg v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
  // After unpacking, each 64-bit half holds one pixel; shuffling with 0 copies word 0, alpha, into
  // all four words of that half.
  static Reg BroadcastAlpha16(Reg h) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, 0), 0); }
  static Reg MulLo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
  static Reg MulHiU16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
  static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  static Reg Srli16(Reg a, int n) { return _mm_srli_epi16(a, n); }
  static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg AndNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
  static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg PackUs16(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
  static Reg Srli32(Reg a, int n) { return _mm_srli_epi32(a, n); }
  static Reg Slli32(Reg a, int n) { return _mm_slli_epi32(a, n); }
  static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
  static Reg Sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
  // SSE2 has no packed 32-bit signed minimum, so it is built from a compare and a bitwise blend.
  static Reg Min32(Reg a, Reg b) {
    const __m128i over = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(over, b), _mm_andnot_si128(over, a));
  }
  static Mask IsZero32(Reg a) { return _mm_cmpeq_epi32(a, _mm_setzero_si128()); }
  static Reg Select(Mask m, Reg ifSet, Reg otherwise) {
    return _mm_or_si128(_mm_and_si128(m, ifSet), _mm_andnot_si128(m, otherwise));
  }
  static Floats CvtPs(Reg a) { return _mm_cvtepi32_ps(a); }
  // Converts float to integer by truncating toward zero, not by rounding.
  static Reg Cvtt(Floats a) { return _mm_cvttps_epi32(a); }
  static Floats DivPs(Floats a, Floats b) { return _mm_div_ps(a, b); }
  static Floats MulPs(Floats a, Floats b) { return _mm_mul_ps(a, b); }
  static Floats AddPs(Floats a, Floats b) { return _mm_add_ps(a, b); }
};

}  // namespace
}  // namespace standin

#include "premultiply_vector_loop.h"

namespace standin {

int32_t PremultiplyPixelsSse2(uint8_t* row, int32_t width) { return PremultiplyPixels<Sse2Vectors>(row, width); }
int32_t UnpremultiplyPixelsSse2(uint8_t* row, int32_t width) { return UnpremultiplyPixels<Sse2Vectors>(row, width); }

bool PremultiplyVectorsAvailable(PremultiplyVectors vectors) {
  // Each feature is probed once, on the first call.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512bw");
  switch (vectors) {
    case PremultiplyVectors::kSse2:
      // SSE2 is taken as always present.
      return true;
    case PremultiplyVectors::kAvx2:
      return avx2;
    case PremultiplyVectors::kAvx512:
      return avx512;
  }
  return false;
}

namespace {

PremultiplyVectors Widest() {
  static const PremultiplyVectors widest = PremultiplyVectorsAvailable(PremultiplyVectors::kAvx512)
                                               ? PremultiplyVectors::kAvx512
                                           : PremultiplyVectorsAvailable(PremultiplyVectors::kAvx2)
                                               ? PremultiplyVectors::kAvx2
                                               : PremultiplyVectors::kSse2;
  return widest;
}

using PixelLoop = int32_t (*)(uint8_t*, int32_t);

// The widest loop first, then narrower ones for what is left, then the table.
void RunRow(uint8_t* row, int32_t width, PremultiplyVectors vectors, PixelLoop avx512, PixelLoop avx2,
            PixelLoop sse2, const uint8_t* table) {
  int32_t done = 0;
  // The AVX-512 loop runs only when it is requested and available.
  if (vectors == PremultiplyVectors::kAvx512 && PremultiplyVectorsAvailable(PremultiplyVectors::kAvx512)) {
    done = avx512(row, width);
  }
  // The AVX2 loop runs for both kAvx2 and kAvx512 requests when available, on the pixels the wider
  // loop left.
  if (vectors != PremultiplyVectors::kSse2 && PremultiplyVectorsAvailable(PremultiplyVectors::kAvx2)) {
    done += avx2(row + 4 * done, width - done);
  }
  // SSE2 always takes what is left: width 7 with kSse2 does 4 pixels here and leaves 3 for the
  // table.
  done += sse2(row + 4 * done, width - done);
  FinishWithTable(row, done, width, table);
}

}  // namespace

void PremultiplyRow(uint8_t* row, int32_t width, PremultiplyVectors vectors) {
  RunRow(row, width, vectors, PremultiplyPixelsAvx512, PremultiplyPixelsAvx2, PremultiplyPixelsSse2,
         Premultiplication().forward);
}

void UnpremultiplyRow(uint8_t* row, int32_t width, PremultiplyVectors vectors) {
  RunRow(row, width, vectors, UnpremultiplyPixelsAvx512, UnpremultiplyPixelsAvx2, UnpremultiplyPixelsSse2,
         Premultiplication().back);
}

void PremultiplyRow(uint8_t* row, int32_t width) { PremultiplyRow(row, width, Widest()); }
void UnpremultiplyRow(uint8_t* row, int32_t width) { UnpremultiplyRow(row, width, Widest()); }

}  // namespace standin
