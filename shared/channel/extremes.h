// The minimum or maximum of each byte over a window along a line of pixels (k − radius ..
// k + radius, clipped to the line), for Minimax's two passes: a strip of columns at once
// (several adjacent pixels of each row side by side in a vector), or one line (a row,
// or a single column where a frame is too tall for a strip). The suffix and prefix
// extremes over blocks of 2 × radius + 1 elements (a window covers the end of one block
// and the start of the next) make a pixel cost the same whatever the radius; along a row,
// small radii take each window straight from spans of 2, 4, 8, ... neighbours instead,
// and radius 1 takes each pixel's two neighbours in place, with no copy.
// Vectors are SSE2 (every build targets it) or, where the processor has them, AVX2 or
// AVX-512, chosen at run time. The results are the exact extremes of the window.
#pragma once

#include <cstddef>
#include <cstdint>

// The vector width the loops use.
enum class ExtremeVectors { kSse2, kAvx2, kAvx512 };

// Whether this processor (and its operating system) runs the loops at that width.
bool ExtremeVectorsAvailable(ExtremeVectors vectors);

// One filter: the radius, the operator and which bytes of a pixel take the result
// (writeMask holds 0xFF at each such byte, in the pixel's memory order; the other bytes
// keep the line's unfiltered values).
struct ExtremeFilter {
  int32_t radius;
  bool maximum;  // else the minimum
  uint32_t writeMask;
};

// Up to this radius a line's extremes are taken from its window's elements (along a
// row, from spans of 4, 16, ... pixels): few comparisons cost less than the block scans,
// which go one pixel after the other along a line.
constexpr int32_t kDirectLineRadius = 16;

// The widest strip of columns, in bytes (16 pixels: one AVX-512 vector).
constexpr int32_t kStripBytes = 64;

// The suffix extremes of one block of a strip (the block method in one sweep down the
// strip, up to radius 127; larger radii sweep the strip twice).
constexpr int32_t kStripSuffixBytes = 16 * 1024;

// The bytes of copy that a strip of `rows` rows of `stripBytes` bytes needs at `radius`:
// the unfiltered rows and room for the suffix extremes of a block.
int32_t StripCopyBytes(int32_t rows, int32_t stripBytes, int32_t radius);

// Filters a strip of columns in place, down its columns: `stripBytes` bytes (whole
// pixels, at most kStripBytes) of each of `rows` rows, the first at `top`, rows rowBytes
// apart. The strip is copied into `copy` (StripCopyBytes bytes) as it is filtered; the
// return value is where the unfiltered copy of the strip's first row lies in it (rows
// stripBytes apart), to put columns back after a stop.
const uint8_t* FilterStrip(uint8_t* top, ptrdiff_t rowBytes, int32_t rows, int32_t stripBytes,
                           const ExtremeFilter& filter, uint8_t* copy);
// The same with the widest vectors chosen by the caller (used only where available).
const uint8_t* FilterStripWith(ExtremeVectors vectors, uint8_t* top, ptrdiff_t rowBytes, int32_t rows,
                               int32_t stripBytes, const ExtremeFilter& filter, uint8_t* copy);

// Filters one line of n pixels in place, pixel i at line + i × step (4: a row; a row's
// bytes: a column), through `scratch`, room for `room` pixels (at least n), into which
// the line is first copied (except a row at radius 1, which needs no copy).
void FilterLine(uint8_t* line, ptrdiff_t step, int32_t n, const ExtremeFilter& filter, uint8_t* scratch,
                int32_t room);
// The same with the widest vectors chosen by the caller (used only where available).
void FilterLineWith(ExtremeVectors vectors, uint8_t* line, ptrdiff_t step, int32_t n, const ExtremeFilter& filter,
                    uint8_t* scratch, int32_t room);
