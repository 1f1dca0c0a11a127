// The extremes' loops with AVX2, 32 bytes at a time; this file alone is compiled for
// AVX2 and runs only where the processor has it.
#include "channel/extremes_isa.h"

#include <immintrin.h>

namespace {

struct Avx2Vectors {
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;
  static Reg Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Reg Broadcast(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
  static Reg Max(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
  static Reg Min(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) { return _mm256_blendv_epi8(b, a, mask); }
  // Byte shifts stay within 16-byte lanes, so each lane takes its first pixel from the
  // lane below it: [before's high lane, here's low lane].
  static Reg Previous(Reg before, Reg here) {
    return _mm256_alignr_epi8(here, _mm256_permute2x128_si256(before, here, 0x21), 12);
  }
};

}  // namespace

#include "channel/extremes_vector_loop.h"

int32_t BlockExtremesAvx2(const ExtremeRun& run, int32_t from) { return BlockVectors<Avx2Vectors>(run, from); }

int32_t SpanExtremesAvx2(const ExtremeRun& run, int32_t from) { return SpanVectors<Avx2Vectors>(run, from); }

int32_t NeighbourExtremesAvx2(const ExtremeRun& run, int32_t from) { return NeighbourVectors<Avx2Vectors>(run, from); }
