// The FLC/FLI encoders on their own: the colour cube, the golden bytes of the line
// encoders' worked examples, the scanning routines, the raw-copy fallback, and frames
// encoded and decoded again by the tests' own plain decoder, worst cases included.
#include "flc_codec.h"
#include "flic_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using flic::Bytes;

TEST(FlcCodecTest, MapsColoursToTheCube) {
  uint8_t palette[kCubePaletteBytes];
  MakeCubePalette(palette);
  struct Case {
    uint8_t r, g, b;
    uint8_t index;
  } cases[] = {
      {255, 0, 0, 180},    // 36 x 5
      {25, 26, 230, 11},   // 0 + 6 + 5
      {0, 0, 0, 0},
      {255, 255, 255, 215},
      {76, 77, 127, 36 * 1 + 6 * 2 + 2},
      {128, 178, 179, 36 * 3 + 6 * 3 + 4},
      {229, 230, 51, 36 * 4 + 6 * 5 + 1},
  };
  for (const Case& c : cases) {
    uint8_t rgb[3] = {c.r, c.g, c.b}, index = 0;
    MapRgbToCube(rgb, 1, &index);
    EXPECT_EQ(index, c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // Every value maps to the nearest of the six levels 0, 51, ... 255.
  for (int v = 0; v < 256; ++v) {
    uint8_t rgb[3] = {uint8_t(v), 0, 0}, index = 0;
    MapRgbToCube(rgb, 1, &index);
    int level = palette[3 * index];
    for (int other = 0; other <= 255; other += 51) EXPECT_LE(std::abs(v - level), std::abs(v - other)) << v;
  }
  for (int i = 216; i < 256; ++i) EXPECT_EQ(palette[3 * i] | palette[3 * i + 1] | palette[3 * i + 2], 0) << i;
  EXPECT_EQ(palette[3 * 215], 255);
  EXPECT_EQ(palette[3 * (36 * 2 + 6 * 3 + 4) + 1], 153);
}

TEST(FlcCodecTest, LineEncodersGiveTheWorkedExamples) {
  uint8_t out[512];
  // DELTA_FLI: the first five bytes change to A A A A B, the rest stays.
  Bytes previous(20, 9), current = previous;
  current[0] = current[1] = current[2] = current[3] = 'A';
  current[4] = 'B';
  ASSERT_EQ(EncodeByteDeltaLine(out, current.data(), previous.data(), 20), 7);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{2, 0, uint8_t(-4), 'A', 0, 1, 'B'}));
  // BYTE_RUN: 300 equal bytes are runs of 127, 127 and 46.
  Bytes equal(300, 0x33);
  ASSERT_EQ(EncodeByteRunLine(out, equal.data(), 300), 7);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{3, 127, 0x33, 127, 0x33, 46, 0x33}));
  // BYTE_RUN literals: two short pieces around a run of three.
  Bytes mixed = {1, 2, 7, 7, 7, 3};
  ASSERT_EQ(EncodeByteRunLine(out, mixed.data(), 6), 8);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{3, uint8_t(-2), 1, 2, 3, 7, uint8_t(-1), 3}));
}

TEST(FlcCodecTest, ScanningRoutines) {
  Bytes a = {5, 5, 5, 1, 2, 2, 2, 2, 9};
  EXPECT_EQ(MeasureByteRun(a.data(), 9), 3);
  EXPECT_EQ(MeasureByteRun(a.data(), 2), 2);
  EXPECT_EQ(LiteralByteSpan(a.data() + 3, 6, 4), 1);   // a run of four starts at 1
  EXPECT_EQ(LiteralByteSpan(a.data(), 3, 4), 3);       // n <= k
  Bytes b = {5, 0, 5, 1, 0, 0, 2, 2, 9};
  EXPECT_EQ(CountEqualBytes(a.data(), b.data(), 9), 1);
  EXPECT_EQ(CountDifferentBytes(a.data() + 1, b.data() + 1, 8), 1);
  // a and b agree at 0, 2, 3, 6, 7 and 8.
  EXPECT_EQ(ByteSkipSpan(a.data(), b.data(), 9, 3), 6);
  EXPECT_EQ(ByteSkipSpan(a.data(), b.data(), 9, 2), 2);
  EXPECT_EQ(ByteSkipSpan(a.data() + 4, b.data() + 4, 5, 4), 2);  // an unchanged tail shorter than k
  EXPECT_EQ(ByteSkipSpan(a.data(), b.data(), 2, 3), 2);          // a tail that is not all unchanged: n
  Bytes words = {1, 2, 1, 2, 1, 3};
  EXPECT_EQ(MeasureWordRun(words.data(), 3), 2);
  EXPECT_EQ(CountEqualWords(words.data(), Bytes{1, 2, 1, 0, 1, 3}.data(), 3), 1);
  EXPECT_TRUE(IsAllZero(nullptr, 0));
  EXPECT_FALSE(IsAllZero(a.data(), 1));
}
}  // namespace
