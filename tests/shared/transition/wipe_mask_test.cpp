// The final pass of the wipes and the mask of one pixel: draft decides by the centre,
// best quality keeps 255 or 0 where the corners agree and counts a 16 × 16 grid where an
// edge crosses the pixel.
#include "transition/wipe_mask.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplyWipeMask, ScalesTheInputsAlphaByTheMaskInRed) {
  struct Case {
    ArgbPixel src;
    uint8_t mask;
    ArgbPixel expected;
  };
  const Case cases[] = {
      {{200, 10, 20, 30}, 255, {200, 10, 20, 30}},  // unchanged
      {{200, 10, 20, 30}, 0, {0, 10, 20, 30}},      // transparent, the input's colour
      {{200, 10, 20, 30}, 128, {100, 10, 20, 30}},  // 200 · 128 / 255 = 100.4, truncated
      {{255, 1, 2, 3}, 1, {1, 1, 2, 3}},
      {{254, 1, 2, 3}, 1, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    ArgbPixel src = c.src;
    ArgbPixel dst = {77, c.mask, 88, 99};  // only the red byte of the working pixel counts
    EXPECT_EQ(ApplyWipeMask(nullptr, 3, 4, &src, &dst), 0);
    EXPECT_EQ(fixtures::PixelString(dst), fixtures::PixelString(c.expected)) << int(c.mask);
    EXPECT_EQ(src, c.src);
  }
}

// One phase value that grows by gx per pixel and gy per row; visible below `limit`.
struct StraightEdge {
  static constexpr int kCount = 1;
  int64_t origin[1];
  int32_t gx[1], gy[1];
  int64_t limit;
  bool Visible(const int64_t* v) const { return v[0] < limit; }
  bool SameRegion(int, int64_t centre, int64_t corner) const { return (centre < limit) == (corner < limit); }
};

uint8_t MaskAt(const StraightEdge& edge, int64_t centre, bool best) { return WipePixelMask(edge, &centre, best); }

TEST(WipePixelMask, DraftDecidesByTheCentreAndBestCountsTheGrid) {
  // A vertical edge: the phase is 65536 per pixel to the right, 0 per row.
  const int64_t pixel = 65536;
  struct Case {
    const char* what;
    int32_t gx, gy;
    int64_t limit, centre;
    uint8_t draft, best;
  };
  const Case cases[] = {
      {"wholly visible", 65536, 0, 4 * pixel, 2 * pixel, 255, 255},
      {"wholly wiped", 65536, 0, 4 * pixel, 5 * pixel, 0, 0},
      {"corner exactly on the edge", 65536, 0, 2 * pixel + 32768, 2 * pixel, 255, 255},
      // The edge through the centre: 8 of every 16 samples, (128 · 255 + 128) >> 8.
      {"cut through the centre", 65536, 0, 2 * pixel, 2 * pixel, 0, 128},
      // Samples at 0/16 .. 15/16 from the left corner: the edge 1/16 right of the centre
      // leaves 9 columns, 1/16 left of it 7.
      {"nine sixteenths", 65536, 0, 2 * pixel + 4096, 2 * pixel, 255, 143},
      {"seven sixteenths", 65536, 0, 2 * pixel - 4096, 2 * pixel, 0, 112},
      // The same with the edge lying across the rows: the grid steps gy / 16 per row.
      {"nine sixteenths of the rows", 0, 65536, 2 * pixel + 4096, 2 * pixel, 255, 143},
      {"seven sixteenths of the rows", 0, 65536, 2 * pixel - 4096, 2 * pixel, 0, 112},
      // A falling phase: the grid starts at the left corner, the larger value, and steps
      // down; samples 7 .. 15 lie below the limit.
      {"falling phase", -65536, 0, -2 * pixel + 8192, -2 * pixel, 255, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StraightEdge edge = {{0}, {c.gx}, {c.gy}, c.limit};
    EXPECT_EQ(MaskAt(edge, c.centre, false), c.draft);
    EXPECT_EQ(MaskAt(edge, c.centre, true), c.best);
  }
}

TEST(WipePixelMask, CountsEveryOneOfTheTwoHundredFiftySixSamples) {
  // Visible only below the limit, with a diagonal phase (gx = gy): sample (i, j) has the
  // value corner + (i + j) · 4096, so the count of i + j < k over the 16 × 16 grid is
  // k (k + 1) / 2 for k ≤ 16.
  for (int k = 1; k <= 16; ++k) {
    SCOPED_TRACE(k);
    const int32_t step = 65536;
    const int64_t centre = 10 * 65536;
    const int64_t corner = centre - step / 2 - step / 2;
    StraightEdge edge = {{0}, {step}, {step}, corner + static_cast<int64_t>(k) * 4096 - 1};
    const int count = k * (k + 1) / 2;
    EXPECT_EQ(MaskAt(edge, centre, true), (count * 255 + 128) >> 8);
  }
}

}  // namespace
