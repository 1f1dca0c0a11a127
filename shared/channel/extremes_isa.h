// The extremes' vector loops for each instruction set, each in its own source file
// compiled for that set (see extremes_vector_loop.h). Each one filters the bytes of a
// run from `from` on in whole vectors of its width and returns where it stopped; the
// next narrower one goes on from there (the SSE2 file ends with 8- and 4-byte vectors,
// so it finishes every run: the bytes are whole pixels).
#pragma once

#include <cstddef>
#include <cstdint>

// One filter over the elements of a line. Element i of the unfiltered copy lies at
// copy + i × srcStep, its result goes to out + i × outStep; each element is `bytes` bytes
// side by side (a strip's row, or a pixel), every byte filtered on its own, and only the
// bytes of writeMask (repeated every 4 bytes) take the result.
//  - Blocks: the suffix and prefix extremes over blocks of 2 × radius + 1 elements
//    (radius from 1 to count − 1). The suffix extremes are kept in `out` itself, radius
//    elements further on, until each is used; or, with `suffixes` (room for 2 × radius + 1
//    vectors), those of one block at a time, in one sweep. With `fill`, the loops make
//    the copy themselves from `out` (a strip filtered in place), each element just
//    before anything is written over it; else the copy is ready.
//  - Spans: byte b of out takes the extreme of the copy's bytes b + t × tapStep,
//    t = 0 .. count − 1, count 2 or 4 (see SpanLoop).
//  - Neighbours: radius 1 along a row of `bytes` bytes at `out`, in place; `copy` holds
//    the unfiltered pixel before `from` (or the operator's identity) and gets the one
//    before the return value (see NeighbourLoop).
struct ExtremeRun {
  uint8_t* copy;
  ptrdiff_t srcStep;
  ptrdiff_t tapStep;
  uint8_t* out;
  ptrdiff_t outStep;
  int32_t count;
  int32_t bytes;
  int32_t radius;
  bool maximum;
  uint32_t writeMask;
  bool fill;
  uint8_t* suffixes;
};

int32_t BlockExtremesSse2(const ExtremeRun& run, int32_t from);
int32_t BlockExtremesAvx2(const ExtremeRun& run, int32_t from);
int32_t BlockExtremesAvx512(const ExtremeRun& run, int32_t from);
int32_t SpanExtremesSse2(const ExtremeRun& run, int32_t from);
int32_t SpanExtremesAvx2(const ExtremeRun& run, int32_t from);
int32_t SpanExtremesAvx512(const ExtremeRun& run, int32_t from);
int32_t NeighbourExtremesSse2(const ExtremeRun& run, int32_t from);
int32_t NeighbourExtremesAvx2(const ExtremeRun& run, int32_t from);
int32_t NeighbourExtremesAvx512(const ExtremeRun& run, int32_t from);
