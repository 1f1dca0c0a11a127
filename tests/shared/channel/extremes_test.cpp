// Minimax's extremes at each vector width the processor has, against the extreme of
// every byte over its clipped window taken one by one: strips of columns inside a wider
// frame and single lines (rows, and columns), radii on both sides of each change of
// method, both operators, partial write masks.
#include "channel/extremes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<ExtremeVectors> Widths() {
  std::vector<ExtremeVectors> widths;
  for (ExtremeVectors width : {ExtremeVectors::kSse2, ExtremeVectors::kAvx2, ExtremeVectors::kAvx512}) {
    if (ExtremeVectorsAvailable(width)) widths.push_back(width);
  }
  return widths;
}

// Noise with runs of 0 and 255, the values that meet the operators' identities.
std::vector<uint8_t> Bytes(size_t count, uint32_t* seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    *seed = *seed * 1103515245u + 12345u;
    const uint32_t r = *seed >> 16;
    b = r % 7 == 0 ? 255 : r % 7 == 1 ? 0 : static_cast<uint8_t>(r >> 3);
  }
  return bytes;
}

uint32_t MaskOf(const uint8_t (&bytes)[4]) {
  uint32_t mask;
  std::memcpy(&mask, bytes, 4);
  return mask;
}

// Element i's bytes (at element(i)) after the filter: written bytes take the extreme
// over elements i − radius .. i + radius within 0 .. n − 1.
template <class At>
std::vector<uint8_t> Expected(int n, int elementBytes, const ExtremeFilter& f, const uint8_t (&written)[4], At at) {
  std::vector<uint8_t> want(static_cast<size_t>(n) * elementBytes);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < elementBytes; ++c) {
      int value = at(i)[c];
      if (written[c % 4]) {
        for (int j = std::max(0, i - f.radius); j <= std::min(n - 1, i + f.radius); ++j) {
          value = f.maximum ? std::max(value, static_cast<int>(at(j)[c])) : std::min(value, static_cast<int>(at(j)[c]));
        }
      }
      want[static_cast<size_t>(i) * elementBytes + c] = static_cast<uint8_t>(value);
    }
  }
  return want;
}

const uint8_t kWriteMasks[][4] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0xFF, 0xFF, 0xFF}, {0, 0, 0xFF, 0}};
// Along rows direct up to kDirectLineRadius, blocks beyond; down strips the suffix
// extremes of one block at a time up to 127, of the whole strip beyond; radii past the
// line's length.
const int kRadii[] = {0, 1, 2, 3, 4, 5, 9, 16, 17, 40, 127, 128, 300};

TEST(ExtremesTest, StripsAtEveryVectorWidthEqualTheExtremeOverTheClippedWindow) {
  // A strip of `pixels` columns starting 3 pixels into a frame 24 pixels wide: nothing
  // outside it may change, and the copy returned holds the strip as it was.
  constexpr int kFramePixels = 24, kLeft = 3;
  constexpr ptrdiff_t kRowBytes = 4 * kFramePixels;
  uint32_t seed = 5;
  for (int rows : {0, 1, 2, 3, 8, 41, 130}) {
    for (int pixels : {1, 2, 3, 5, 8, 13, 16}) {
      const std::vector<uint8_t> frame = Bytes(static_cast<size_t>(rows) * kRowBytes, &seed);
      const int stripBytes = 4 * pixels;
      auto at = [&](int y) { return &frame[y * kRowBytes + 4 * kLeft]; };
      for (int radius : kRadii) {
        for (bool maximum : {true, false}) {
          for (const auto& written : kWriteMasks) {
            const ExtremeFilter filter = {radius, maximum, MaskOf(written)};
            const std::vector<uint8_t> want = Expected(rows, stripBytes, filter, written, at);
            for (ExtremeVectors width : Widths()) {
              SCOPED_TRACE(testing::Message() << rows << " rows, " << pixels << " pixels, radius " << radius
                                              << (maximum ? " maximum" : " minimum") << " write " << std::hex << MaskOf(written) << std::dec
                                              << " vectors " << static_cast<int>(width));
              std::vector<uint8_t> out = frame;
              std::vector<uint8_t> copy(static_cast<size_t>(StripCopyBytes(rows, stripBytes, radius)) + 1, 0xA5);
              const uint8_t* unfiltered =
                  FilterStripWith(width, out.data() + 4 * kLeft, kRowBytes, rows, stripBytes, filter, copy.data());
              ASSERT_EQ(copy.back(), 0xA5) << "nothing past the copy";
              for (int y = 0; y < rows; ++y) {
                const uint8_t* row = &out[y * kRowBytes];
                ASSERT_TRUE(std::equal(row + 4 * kLeft, row + 4 * kLeft + stripBytes, &want[y * stripBytes]))
                    << "row " << y;
                ASSERT_TRUE(std::equal(row, row + 4 * kLeft, &frame[y * kRowBytes])) << "left of the strip, row " << y;
                ASSERT_TRUE(std::equal(row + 4 * kLeft + stripBytes, row + kRowBytes,
                                       &frame[y * kRowBytes + 4 * kLeft + stripBytes]))
                    << "right of the strip, row " << y;
                ASSERT_TRUE(std::equal(at(y), at(y) + stripBytes, unfiltered + y * stripBytes))
                    << "the copy, row " << y;
              }
            }
          }
        }
      }
    }
  }
}

TEST(ExtremesTest, LinesAtEveryVectorWidthEqualTheExtremeOverTheClippedWindow) {
  // A row (pixels side by side) and a column (pixels 5 pixels apart, the bytes between
  // them left alone), with room in the scratch line for padding by the radius or without.
  uint32_t seed = 9;
  for (int n : {0, 1, 2, 5, 16, 17, 33, 100, 257}) {
    for (ptrdiff_t step : {ptrdiff_t{4}, ptrdiff_t{20}}) {
      const std::vector<uint8_t> frame = Bytes(static_cast<size_t>(n) * step, &seed);
      auto at = [&](int i) { return &frame[i * step]; };
      for (int radius : kRadii) {
        for (bool roomy : {true, false}) {
          for (bool maximum : {true, false}) {
            for (const auto& written : kWriteMasks) {
              const ExtremeFilter filter = {radius, maximum, MaskOf(written)};
              const std::vector<uint8_t> want = Expected(n, 4, filter, written, at);
              for (ExtremeVectors width : Widths()) {
                SCOPED_TRACE(testing::Message() << n << " pixels " << step << " bytes apart, radius " << radius
                                                << (roomy ? " with room to pad" : " without room")
                                                << (maximum ? " maximum" : " minimum") << " write " << std::hex
                                                << MaskOf(written) << std::dec << " vectors " << static_cast<int>(width));
                std::vector<uint8_t> out = frame;
                const int room = roomy ? n + 2 * radius : n;
                std::vector<uint8_t> scratch(4 * static_cast<size_t>(room) + 1, 0xA5);
                FilterLineWith(width, out.data(), step, n, filter, scratch.data(), room);
                ASSERT_EQ(scratch.back(), 0xA5) << "nothing past the scratch line";
                for (int i = 0; i < n; ++i) {
                  ASSERT_TRUE(std::equal(&out[i * step], &out[i * step] + 4, &want[4 * i])) << "pixel " << i;
                  ASSERT_TRUE(std::equal(&out[i * step] + 4, &out[i * step] + step, &frame[i * step] + 4))
                      << "between pixels " << i << " and " << i + 1;
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
