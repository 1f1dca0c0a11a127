// The extremes' loops with AVX-512 (byte operations), 64 bytes at a time; this file
// alone is compiled for it and runs only where the processor has it.
#include "channel/extremes_isa.h"

#include <immintrin.h>

namespace {

struct Avx512Vectors {
  using Reg = __m512i;
  static constexpr int32_t kBytes = 64;
  static Reg Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, Reg v) { _mm512_storeu_si512(p, v); }
  static Reg Broadcast(uint32_t v) { return _mm512_set1_epi32(static_cast<int32_t>(v)); }
  static Reg Max(Reg a, Reg b) { return _mm512_max_epu8(a, b); }
  static Reg Min(Reg a, Reg b) { return _mm512_min_epu8(a, b); }
  // mask ? a : b, bit by bit (0xCA is that choice's truth table).
  static Reg Select(Reg mask, Reg a, Reg b) { return _mm512_ternarylogic_epi32(mask, a, b, 0xCA); }
  // The zero-masking form with every lane kept: the plain one makes GCC warn of an
  // uninitialized (but unused) source.
  static Reg Previous(Reg before, Reg here) { return _mm512_maskz_alignr_epi32(0xFFFF, here, before, 15); }
};

}  // namespace

#include "channel/extremes_vector_loop.h"

int32_t BlockExtremesAvx512(const ExtremeRun& run, int32_t from) { return BlockVectors<Avx512Vectors>(run, from); }

int32_t SpanExtremesAvx512(const ExtremeRun& run, int32_t from) { return SpanVectors<Avx512Vectors>(run, from); }

int32_t NeighbourExtremesAvx512(const ExtremeRun& run, int32_t from) {
  return NeighbourVectors<Avx512Vectors>(run, from);
}
