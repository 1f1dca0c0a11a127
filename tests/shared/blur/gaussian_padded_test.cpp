// The filter's vector loop over zero-padded buffers, at each vector width the processor
// has, against a plain sum; and the passes on frames several strips wide with extreme
// values, against the reference.
#include "blur/gaussian_filter.h"
#include "blur/gaussian_padded.h"
#include "blur_routine_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using gaussian_reference::FilterColumns;
using gaussian_reference::FilterRows;
using gaussian_reference::MakeFixture;
using gaussian_reference::MakeKernel;
using gaussian_reference::Plain;
using gaussian_reference::ToImage;
using namespace blur_routine_host;

// Byte j: (w0 × src[j] + Σ wk × (src[j − k·stride] + src[j + k·stride])) / sum, with the
// bytes outside [0, count) zero.
std::vector<uint8_t> PlainSums(const std::vector<uint8_t>& bytes, ptrdiff_t stride, int reach,
                               const std::vector<uint16_t>& weights, int sum) {
  const int count = static_cast<int>(bytes.size());
  auto at = [&](long j) { return j < 0 || j >= count ? 0u : static_cast<unsigned>(bytes[j]); };
  std::vector<uint8_t> out(bytes.size());
  for (int j = 0; j < count; ++j) {
    unsigned long total = weights[0] * at(j);
    for (int k = 1; k <= reach; ++k) total += weights[k] * (at(j - k * stride) + at(j + k * stride));
    out[j] = static_cast<uint8_t>(total / sum);
  }
  return out;
}

TEST(GaussianPaddedTest, EveryVectorWidthEqualsThePlainSum) {
  std::vector<GaussianVectors> widths;
  for (GaussianVectors width : {GaussianVectors::kSse2, GaussianVectors::kAvx2, GaussianVectors::kAvx512}) {
    if (GaussianVectorsAvailable(width)) widths.push_back(width);
  }
  enum Content { kNoise, kAll255, kChecker };
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int reach : {0, 1, 2, 5, 6, 21, 51}) {
    // Weights at the extremes (all 255) and mixed ones.
    for (bool heaviest : {true, false}) {
      std::vector<uint16_t> weights(reach + 1);
      int sum = 0;
      for (int k = 0; k <= reach; ++k) {
        weights[k] = static_cast<uint16_t>(heaviest ? 255 : k == 0 ? 1 + next() % 255 : next() % 256);
        sum += (k == 0 ? 1 : 2) * weights[k];
      }
      const KernelSumDivider divider = MakeKernelSumDivider(sum);
      ASSERT_NE(divider.multiplier, 0u);
      for (ptrdiff_t stride : {ptrdiff_t{4}, ptrdiff_t{64}}) {
        for (int count : {1, 15, 16, 17, 33, 64, 100, 259}) {
          for (Content content : {kNoise, kAll255, kChecker}) {
            std::vector<uint8_t> bytes(count);
            for (int j = 0; j < count; ++j) {
              bytes[j] = content == kAll255 ? 255 : content == kChecker ? ((j / stride + j) % 2 ? 255 : 0)
                                                                         : static_cast<uint8_t>(next());
            }
            const std::vector<uint8_t> want = PlainSums(bytes, stride, reach, weights, sum);
            // The bytes with reach × stride zeros on both sides.
            std::vector<uint8_t> padded(count + 2 * reach * stride + 64, 0);
            std::copy(bytes.begin(), bytes.end(), padded.begin() + reach * stride);
            for (GaussianVectors width : widths) {
              SCOPED_TRACE(testing::Message() << "reach " << reach << (heaviest ? " weights 255" : "") << " stride "
                                              << stride << " count " << count << " content " << content << " vectors "
                                              << static_cast<int>(width));
              std::vector<uint8_t> out(count + 1, 0xA5);
              FilterPaddedBytesWith(width, padded.data() + reach * stride, stride, count, reach, weights.data(),
                                    divider, out.data());
              ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + count), want);
              ASSERT_EQ(out[count], 0xA5) << "nothing past the count";
            }
          }
        }
      }
    }
  }
}

TEST(GaussianPaddedTest, StripRowsAtEveryVectorWidthEqualThePlainSum) {
  // A strip of 64-byte rows filtered down its columns, each row's result to its own place
  // in a wider output (a frame's rows), nothing between the rows touched.
  constexpr int kStrip = kGaussianStripBytes;
  uint32_t seed = 11;
  for (int reach : {0, 1, 5, 6, 21}) {
    for (int rows : {1, 2, 9, 40}) {
      std::vector<uint16_t> weights(reach + 1);
      int sum = 0;
      for (int k = 0; k <= reach; ++k) {
        seed = seed * 1103515245u + 12345u;
        weights[k] = static_cast<uint16_t>(k == 0 ? 255 : (seed >> 16) % 256);
        sum += (k == 0 ? 1 : 2) * weights[k];
      }
      const KernelSumDivider divider = MakeKernelSumDivider(sum);
      std::vector<uint8_t> bytes(rows * kStrip);
      for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = (seed >> 20) % 3 == 0 ? 255 : static_cast<uint8_t>(seed >> 16);
      }
      const std::vector<uint8_t> want = PlainSums(bytes, kStrip, reach, weights, sum);
      std::vector<uint8_t> padded(bytes.size() + 2 * reach * kStrip, 0);
      std::copy(bytes.begin(), bytes.end(), padded.begin() + reach * kStrip);
      constexpr ptrdiff_t kOutStep = 3 * kStrip;
      for (GaussianVectors width : {GaussianVectors::kSse2, GaussianVectors::kAvx2, GaussianVectors::kAvx512}) {
        if (!GaussianVectorsAvailable(width)) continue;
        SCOPED_TRACE(testing::Message() << "reach " << reach << " rows " << rows << " vectors "
                                        << static_cast<int>(width));
        std::vector<uint8_t> out(rows * kOutStep, 0xA5);
        FilterPaddedStripWith(width, padded.data() + reach * kStrip, rows, reach, weights.data(), divider, out.data(),
                              kOutStep);
        for (int y = 0; y < rows; ++y) {
          ASSERT_TRUE(std::equal(want.begin() + y * kStrip, want.begin() + (y + 1) * kStrip,
                                 out.begin() + y * kOutStep))
              << "row " << y;
          ASSERT_TRUE(std::all_of(out.begin() + y * kOutStep + kStrip, out.begin() + (y + 1) * kOutStep,
                                  [](uint8_t b) { return b == 0xA5; }))
              << "between rows " << y;
        }
      }
    }
  }
}

TEST_F(BlurRoutinesTest, FramesSeveralStripsWideWithExtremeValuesEqualTheReference) {
  // 70 × 37: columns go by strips of 16 from the band's left edge, the last one partial;
  // rows are longer than the widest vector. Opaque white, a 0/255 checkerboard of all
  // four bytes and noise, at small and large amounts, over the whole frame and over a
  // band starting and ending inside it.
  const int width = 70, height = 37;
  const Rect bands[] = {{0, 0, 37, 70}, {3, 5, 30, 40}};
  for (const char* kind : {"white", "checker", "noise"}) {
    for (double amount : {1.0, 5.0, 20.0}) {
      for (const Rect& band : bands) {
        SCOPED_TRACE(testing::Message() << kind << " amount " << amount << " band left " << band.left);
        Plain want = MakeFixture("noise", width, height);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            if (std::string(kind) == "white") want.At(x, y) = {255, 255, 255, 255};
            if (std::string(kind) == "checker") want.At(x, y) = {v, v, v, v};
          }
        }
        std::unique_ptr<standin::Image> image = ToImage(want);
        const gaussian_reference::Kernel kernel = MakeKernel(amount, GaussianShape);
        FilterRows(&want, kernel, band.top, band.bottom);
        FilterColumns(&want, kernel, band.left, band.right);
        PassRunner runner(&in_, amount);
        const GaussianTables& t = runner.tables();
        std::vector<ArgbPixel> scratch(width);
        ASSERT_EQ(GaussianRowPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
        ASSERT_EQ(GaussianColumnPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
        ExpectSame(want, *image);
      }
    }
  }
}

}  // namespace
