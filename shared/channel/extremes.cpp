// The extremes' SSE2 loops (every build has them; the wider ones are in files of their
// own), the choice of width at run time, and the strip and line filters that Minimax
// calls.
#include "channel/extremes.h"

#include "channel/extremes_isa.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

inline __m128i SelectBytes(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

struct Sse2Vectors {
  using Reg = __m128i;
  static constexpr int32_t kBytes = 16;
  static Reg Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Reg Broadcast(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }
  static Reg Max(Reg a, Reg b) { return _mm_max_epu8(a, b); }
  static Reg Min(Reg a, Reg b) { return _mm_min_epu8(a, b); }
  static Reg Select(Reg mask, Reg a, Reg b) { return SelectBytes(mask, a, b); }
  static Reg Previous(Reg before, Reg here) { return _mm_or_si128(_mm_slli_si128(here, 4), _mm_srli_si128(before, 12)); }
};

// The low 8 bytes of an SSE2 register: the rest of a strip's row after whole vectors.
struct Sse2HalfVectors : Sse2Vectors {
  static constexpr int32_t kBytes = 8;
  static Reg Load(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, Reg v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
  // Not a byte shift: `before` may be a pixel broadcast to all 16 bytes.
  static Reg Previous(Reg before, Reg here) { return _mm_unpacklo_epi32(_mm_srli_si128(before, 4), here); }
};

// One pixel in the low 4 bytes: the last pixel of a row, or each pixel of a line
// filtered by blocks, whose scans go one pixel after the other.
struct Sse2PixelVectors : Sse2Vectors {
  static constexpr int32_t kBytes = 4;
  static Reg Load(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  }
  static void Store(uint8_t* p, Reg v) {
    const int32_t bytes = _mm_cvtsi128_si32(v);
    std::memcpy(p, &bytes, 4);
  }
  static Reg Previous(Reg before, Reg) { return before; }
};

}  // namespace

#include "channel/extremes_vector_loop.h"

int32_t BlockExtremesSse2(const ExtremeRun& run, int32_t from) {
  int32_t done = BlockVectors<Sse2Vectors>(run, from);
  done = BlockVectors<Sse2HalfVectors>(run, done);
  return BlockVectors<Sse2PixelVectors>(run, done);
}

int32_t SpanExtremesSse2(const ExtremeRun& run, int32_t from) {
  int32_t done = SpanVectors<Sse2Vectors>(run, from);
  done = SpanVectors<Sse2HalfVectors>(run, done);
  return SpanVectors<Sse2PixelVectors>(run, done);
}

int32_t NeighbourExtremesSse2(const ExtremeRun& run, int32_t from) {
  int32_t done = NeighbourVectors<Sse2Vectors>(run, from);
  done = NeighbourVectors<Sse2HalfVectors>(run, done);
  return NeighbourVectors<Sse2PixelVectors>(run, done);
}

bool ExtremeVectorsAvailable(ExtremeVectors vectors) {
#if defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
  static const bool avx2 = false, avx512 = false;
#endif
  switch (vectors) {
    case ExtremeVectors::kSse2:
      return true;
    case ExtremeVectors::kAvx2:
      return avx2;
    case ExtremeVectors::kAvx512:
      return avx512;
  }
  return false;
}

namespace {

ExtremeVectors Widest() {
  static const ExtremeVectors widest = ExtremeVectorsAvailable(ExtremeVectors::kAvx512) ? ExtremeVectors::kAvx512
                                       : ExtremeVectorsAvailable(ExtremeVectors::kAvx2)  ? ExtremeVectors::kAvx2
                                                                                         : ExtremeVectors::kSse2;
  return widest;
}

// One loop compiled for each instruction set (see extremes_isa.h).
struct LoopPerSet {
  int32_t (*sse2)(const ExtremeRun&, int32_t);
  int32_t (*avx2)(const ExtremeRun&, int32_t);
  int32_t (*avx512)(const ExtremeRun&, int32_t);
};
const LoopPerSet kBlocks = {BlockExtremesSse2, BlockExtremesAvx2, BlockExtremesAvx512};
const LoopPerSet kSpans = {SpanExtremesSse2, SpanExtremesAvx2, SpanExtremesAvx512};
const LoopPerSet kNeighbours = {NeighbourExtremesSse2, NeighbourExtremesAvx2, NeighbourExtremesAvx512};

// The widest vectors first, then narrower ones for the bytes left; returns where the
// SSE2 loop stopped.
int32_t RunLoop(const LoopPerSet& loop, ExtremeVectors vectors, const ExtremeRun& run) {
  int32_t done = 0;
  if (vectors == ExtremeVectors::kAvx512 && ExtremeVectorsAvailable(ExtremeVectors::kAvx512)) {
    done = loop.avx512(run, done);
  }
  if (vectors != ExtremeVectors::kSse2 && ExtremeVectorsAvailable(ExtremeVectors::kAvx2)) {
    done = loop.avx2(run, done);
  }
  return loop.sse2(run, done);
}

// The radius that gives the same windows on a line of n elements: one of n − 1 already
// covers the whole line from every element (0 on a line of one element or none).
int32_t Reach(int32_t radius, int32_t n) {
  if (radius <= 0 || n <= 1) return 0;
  return radius < n - 1 ? radius : n - 1;
}

// The byte that never wins: 0 for the maximum, 255 for the minimum.
int IdentityByte(bool maximum) { return maximum ? 0 : 255; }

// Radius 1 along a row of n pixels (n >= 2), in place, with no copy: the vectors leave
// the last pixel, whose window is itself and the unfiltered pixel before it.
void RunNeighbours(ExtremeVectors vectors, uint8_t* line, int32_t n, const ExtremeFilter& filter) {
  uint8_t before[4];
  std::memset(before, IdentityByte(filter.maximum), 4);
  const ExtremeRun run = {before, 0, 0, line, 0, n, 4 * n, 1, filter.maximum, filter.writeMask, false, nullptr};
  const int32_t done = RunLoop(kNeighbours, vectors, run);
  uint8_t written[4];
  std::memcpy(written, &filter.writeMask, 4);
  for (int32_t j = 0; j < 4; ++j) {
    if (written[j] == 0) continue;
    const uint8_t here = line[done + j];
    line[done + j] = filter.maximum ? std::max(here, before[j]) : std::min(here, before[j]);
  }
}

// How a strip is filtered at a radius (already within the strip's rows).
enum class StripMethod { kUnchanged, kRollingBlocks, kBlocks };

StripMethod StripMethodFor(int32_t radius) {
  if (radius == 0) return StripMethod::kUnchanged;
  // The suffix extremes of a block, 2R + 1 vectors of at most kStripBytes.
  return (2 * radius + 1) * kStripBytes <= kStripSuffixBytes ? StripMethod::kRollingBlocks : StripMethod::kBlocks;
}

}  // namespace

int32_t StripCopyBytes(int32_t rows, int32_t stripBytes, int32_t radius) {
  const bool rolling = StripMethodFor(Reach(radius, rows)) == StripMethod::kRollingBlocks;
  return rows * stripBytes + (rolling ? kStripSuffixBytes : 0);
}

const uint8_t* FilterStripWith(ExtremeVectors vectors, uint8_t* top, ptrdiff_t rowBytes, int32_t rows,
                               int32_t stripBytes, const ExtremeFilter& filter, uint8_t* copy) {
  const int32_t radius = Reach(filter.radius, rows);
  const StripMethod method = StripMethodFor(radius);
  if (method == StripMethod::kUnchanged) {  // the copy still serves to put columns back
    for (int32_t y = 0; y < rows; ++y) {
      std::memcpy(copy + static_cast<ptrdiff_t>(y) * stripBytes, top + y * rowBytes, static_cast<size_t>(stripBytes));
    }
    return copy;
  }
  // The loops copy the strip's rows as they go, while the rows are at hand.
  ExtremeRun run = {copy,           stripBytes,       stripBytes, top,    rowBytes, rows, stripBytes, radius,
                    filter.maximum, filter.writeMask, true,       nullptr};
  if (method == StripMethod::kRollingBlocks) run.suffixes = copy + static_cast<ptrdiff_t>(rows) * stripBytes;
  RunLoop(kBlocks, vectors, run);
  return copy;
}

const uint8_t* FilterStrip(uint8_t* top, ptrdiff_t rowBytes, int32_t rows, int32_t stripBytes,
                           const ExtremeFilter& filter, uint8_t* copy) {
  return FilterStripWith(Widest(), top, rowBytes, rows, stripBytes, filter, copy);
}

void FilterLineWith(ExtremeVectors vectors, uint8_t* line, ptrdiff_t step, int32_t n, const ExtremeFilter& filter,
                    uint8_t* scratch, int32_t room) {
  const int32_t radius = Reach(filter.radius, n);
  if (radius == 0) return;
  if (step == 4 && radius == 1) {
    RunNeighbours(vectors, line, n, filter);
    return;
  }
  if (step != 4 || radius > kDirectLineRadius || n + 2 * radius > room) {
    // Block extremes, pixel after pixel, from an unpadded copy.
    if (step == 4) {
      std::memcpy(scratch, line, 4 * static_cast<size_t>(n));
    } else {
      for (int32_t i = 0; i < n; ++i) std::memcpy(scratch + 4 * i, line + i * step, 4);
    }
    RunLoop(kBlocks, vectors,
            {scratch, 4, 4, line, step, n, 4, radius, filter.maximum, filter.writeMask, false, nullptr});
    return;
  }
  // Along the row, vectors of neighbouring pixels, in a copy padded by R pixels of the
  // operator's identity on both sides: the extremes over 4, 16, ... (and a last 2)
  // pixels in place, L pixels the largest power of two within the window of w = 2R + 1;
  // then pixel x's window (padded x .. x + w − 1) is the extremes over L pixels from x
  // and from x + w − L. The row keeps its unfiltered bytes until the last step writes it.
  const int32_t padded = n + 2 * radius, window = 2 * radius + 1;
  std::memset(scratch, IdentityByte(filter.maximum), 4 * static_cast<size_t>(radius));
  std::memcpy(scratch + 4 * radius, line, 4 * static_cast<size_t>(n));
  std::memset(scratch + 4 * (radius + n), IdentityByte(filter.maximum), 4 * static_cast<size_t>(radius));
  int32_t span = 1;
  while (2 * span <= window) {
    const int32_t taps = 4 * span <= window ? 4 : 2;
    RunLoop(kSpans, vectors,
            {scratch, 0, 4 * span, scratch, 0, taps, 4 * (padded - taps * span + 1), 0, filter.maximum, 0xFFFFFFFFu,
             false, nullptr});
    span *= taps;
  }
  RunLoop(kSpans, vectors,
          {scratch, 0, 4 * (window - span), line, 0, 2, 4 * n, 0, filter.maximum, filter.writeMask, false, nullptr});
}

void FilterLine(uint8_t* line, ptrdiff_t step, int32_t n, const ExtremeFilter& filter, uint8_t* scratch,
                int32_t room) {
  FilterLineWith(Widest(), line, step, n, filter, scratch, room);
}
