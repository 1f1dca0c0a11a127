// samplePixel and the scaled copy (getHostFunction selector 9).
#include "effect_fixture.h"
#include "service_tables.h"

#include <cmath>

namespace {

using fixtures::ImageBuilder;

class SamplingTest : public ServiceTest {
 protected:
  ArgbPixel Sample(const World& world, Fixed x, Fixed y) {
    SampleBlock block = {{0, 0, 0}, const_cast<World*>(&world)};
    ArgbPixel out = {9, 9, 9, 9};
    EXPECT_EQ(utils().samplePixel(ref(), x, y, &block, &out), 0);
    return out;
  }
};

constexpr Fixed kOne = 65536;

TEST_F(SamplingTest, IntegralPositionsGiveThePixelItself) {
  auto image = ImageBuilder(7, 5).Pad(3).Seeded(9).Build();
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) {
      for (Fixed fraction : {0, 1, 255}) {  // below the 8 bits the sampler weighs with
        ASSERT_EQ(Sample(image->world, x * kOne + fraction, y * kOne + fraction), image->At(x, y))
            << x << "," << y << " + " << fraction;
      }
    }
  }
}

// An independent reference: the same 8-bit fractions, alpha-weighted, in doubles.
ArgbPixel BilinearReference(const standin::Image& image, double x, double y) {
  double fx = std::floor((x - std::floor(x)) * 256.0) / 256.0, fy = std::floor((y - std::floor(y)) * 256.0) / 256.0;
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  double a = 0, c[3] = {0, 0, 0};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      int px = ix + i, py = iy + j;
      if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
      double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      ArgbPixel p = image.At(px, py);
      a += w * p.alpha;
      c[0] += w * p.alpha * p.red;
      c[1] += w * p.alpha * p.green;
      c[2] += w * p.alpha * p.blue;
    }
  }
  auto byte = [](double v) { return static_cast<uint8_t>(std::floor(v + 0.5)); };
  if (a == 0) return ArgbPixel{0, 0, 0, 0};
  return ArgbPixel{byte(a), byte(c[0] / a), byte(c[1] / a), byte(c[2] / a)};
}

TEST_F(SamplingTest, BetweenPixelsIsAlphaWeightedBilinear) {
  auto image = ImageBuilder(6, 6).Seeded(4, 1).Build();  // every alpha at least 1
  uint32_t state = 77;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    Fixed x = static_cast<Fixed>(state % (5 * kOne));
    state = state * 1103515245u + 12345u;
    Fixed y = static_cast<Fixed>(state % (5 * kOne));
    ArgbPixel got = Sample(image->world, x, y);
    ArgbPixel want = BilinearReference(*image, x / 65536.0, y / 65536.0);
    ASSERT_NEAR(got.alpha, want.alpha, 1) << x << "," << y;
    ASSERT_NEAR(got.red, want.red, 1) << x << "," << y;
    ASSERT_NEAR(got.green, want.green, 1) << x << "," << y;
    ASSERT_NEAR(got.blue, want.blue, 1) << x << "," << y;
  }
  // Half-way between two opaque pixels: their mean, rounded half up.
  auto pair = ImageBuilder(2, 1).Fill({255, 10, 20, 31}).Build();
  pair->At(1, 0) = ArgbPixel{255, 20, 21, 40};
  EXPECT_EQ(Sample(pair->world, kOne / 2, 0), (ArgbPixel{255, 15, 21, 36}));
  // A transparent neighbour lends no colour.
  pair->At(1, 0) = ArgbPixel{0, 255, 255, 255};
  EXPECT_EQ(Sample(pair->world, kOne / 2, 0), (ArgbPixel{128, 10, 20, 31}));
}

// The documented integers, plainly: weights (256 − fx or fx)·(256 − fy or fy) from the 8-bit
// fractions, transparent black outside, alpha the weighted mean, colour the alpha-weighted
// mean (the plain one where no weighted alpha remains), all rounded half up.
ArgbPixel ExactSample(const standin::Image& image, Fixed x, Fixed y) {
  const int64_t ix = x >> 16, iy = y >> 16, fx = (x & 0xFFFF) >> 8, fy = (y & 0xFFFF) >> 8;
  int64_t total = 0, alpha = 0, colour[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
  for (int64_t j = 0; j < 2; ++j) {
    for (int64_t i = 0; i < 2; ++i) {
      const int64_t w = (i ? fx : 256 - fx) * (j ? fy : 256 - fy);
      const int64_t px = ix + i, py = iy + j;
      const bool inside = px >= 0 && py >= 0 && px < image.width() && py < image.height();
      const ArgbPixel p = inside ? image.At(static_cast<int32_t>(px), static_cast<int32_t>(py)) : ArgbPixel{0, 0, 0, 0};
      const int64_t c[3] = {p.red, p.green, p.blue};
      total += w;
      alpha += w * p.alpha;
      for (int k = 0; k < 3; ++k) {
        colour[k] += w * p.alpha * c[k];
        plain[k] += w * c[k];
      }
    }
  }
  uint8_t c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = static_cast<uint8_t>(alpha > 0 ? (colour[k] + alpha / 2) / alpha : (plain[k] + total / 2) / total);
  }
  return ArgbPixel{static_cast<uint8_t>((alpha + total / 2) / total), c[0], c[1], c[2]};
}

// Exact bytes against those integers over positions inside, at and beyond the edges, on a
// layer with opaque, translucent and wholly transparent pixels.
TEST_F(SamplingTest, SamplesAreTheDocumentedIntegersExactly) {
  auto image = ImageBuilder(6, 5).Pad(2).Seeded(41).Build();
  for (int32_t x = 0; x < 6; ++x) image->At(x, 0).alpha = 255;
  for (int32_t x = 0; x < 3; ++x) image->At(x, 4) = ArgbPixel{0, 200, static_cast<uint8_t>(60 * x), 17};
  uint32_t state = 99;
  for (int i = 0; i < 2000; ++i) {
    state = state * 1103515245u + 12345u;
    const Fixed x = static_cast<Fixed>(state % (8 * kOne)) - kOne;
    state = state * 1103515245u + 12345u;
    const Fixed y = static_cast<Fixed>(state % (7 * kOne)) - kOne;
    ASSERT_EQ(Sample(image->world, x, y), ExactSample(*image, x, y)) << x << "," << y;
  }
}

TEST_F(SamplingTest, OutsideTheWorldIsTransparentBlack) {
  // A view into a larger, brightly filled buffer: the pixels around the view exist in
  // memory but are not the view's.
  auto parent = ImageBuilder(8, 8).Fill({255, 255, 255, 255}).Build();
  for (int y = 2; y < 5; ++y) {
    for (int x = 2; x < 6; ++x) parent->At(x, y) = ArgbPixel{200, 40, 50, 60};
  }
  World view = fixtures::WorldView(parent->world, Rect{2, 2, 5, 6});
  EXPECT_EQ(Sample(view, -kOne, 0), (ArgbPixel{0, 0, 0, 0}));
  EXPECT_EQ(Sample(view, 4 * kOne, 2 * kOne), (ArgbPixel{0, 0, 0, 0}));
  EXPECT_EQ(Sample(view, 0, 3 * kOne), (ArgbPixel{0, 0, 0, 0}));
  // Half a pixel beyond an edge: half the alpha, the colour of the pixel inside.
  EXPECT_EQ(Sample(view, -kOne / 2, kOne), (ArgbPixel{100, 40, 50, 60}));
  EXPECT_EQ(Sample(view, 3 * kOne + kOne / 2, kOne), (ArgbPixel{100, 40, 50, 60}));
  EXPECT_EQ(Sample(view, -kOne / 2, -kOne / 2), (ArgbPixel{50, 40, 50, 60}));
}

TEST_F(SamplingTest, SamplePixelFaultsAndMisuse) {
  auto image = ImageBuilder(2, 2).Build();
  SampleBlock block = {{0, 0, 0}, &image->world};
  ArgbPixel out = {1, 2, 3, 4};
  host().faults.FailAt("samplePixel", 1, 517);
  EXPECT_EQ(utils().samplePixel(ref(), 0, 0, &block, &out), 517);
  EXPECT_EQ(out, (ArgbPixel{1, 2, 3, 4}));
  EXPECT_EQ(host().log.Entries().back(), "samplePixel 0,0");
  SampleBlock empty = {{0, 0, 0}, nullptr};
  EXPECT_EQ(utils().samplePixel(ref(), 0, 0, &empty, &out), standin::kHostBadParameter);
  EXPECT_EQ(host().Misuses().size(), 1u);
  host().ForgetMisuses();
}

// With the log off (benchmarks), a sample is the same pixel, and no call is logged,
// counted or failed; Reset turns the log back on.
TEST_F(SamplingTest, UnrecordedCallsSampleTheSameAndLeaveNoTrace) {
  auto image = ImageBuilder(5, 4).Pad(2).Seeded(17).Build();
  const Fixed positions[][2] = {{kOne + kOne / 3, 2 * kOne + 5000}, {-kOne / 2, kOne}, {4 * kOne + 700, 3 * kOne + 40000}};
  for (const auto& p : positions) {
    const ArgbPixel logged = Sample(image->world, p[0], p[1]);
    host().log.Clear();
    host().faults.Clear();
    host().faults.FailAt("samplePixel", 1, 517);
    host().RecordCalls(false);
    EXPECT_EQ(Sample(image->world, p[0], p[1]), logged) << p[0] << "," << p[1];
    host().RecordCalls(true);
    EXPECT_TRUE(host().log.Entries().empty());
    EXPECT_EQ(host().faults.Calls("samplePixel"), 0);
    host().faults.Clear();
  }
  host().RecordCalls(false);
  host().Reset();
  EXPECT_TRUE(host().RecordsCalls());
}

TEST_F(SamplingTest, ScaledCopyHalvesWithABoxAverage) {
  void* fn = nullptr;
  ASSERT_EQ(utils().getHostFunction(ref(), 1, 1, kHostFunctionScaledCopy, &fn), 0);
  auto scaledCopy = reinterpret_cast<ScaledCopyFn>(fn);
  auto src = ImageBuilder(6, 4).Pad(1).Seeded(31, 255).Build();  // opaque
  auto half = ImageBuilder(3, 2).Pad(2).Build();
  ASSERT_EQ(scaledCopy(ref(), &src->world, &half->world, nullptr, nullptr), 0);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      ArgbPixel p[4] = {src->At(2 * x, 2 * y), src->At(2 * x + 1, 2 * y), src->At(2 * x, 2 * y + 1),
                        src->At(2 * x + 1, 2 * y + 1)};
      auto mean = [&](uint8_t ArgbPixel::*c) { return (p[0].*c + p[1].*c + p[2].*c + p[3].*c + 2) / 4; };
      ArgbPixel got = half->At(x, y);
      EXPECT_EQ(got.alpha, 255);
      EXPECT_EQ(got.red, mean(&ArgbPixel::red)) << x << "," << y;
      EXPECT_EQ(got.green, mean(&ArgbPixel::green)) << x << "," << y;
      EXPECT_EQ(got.blue, mean(&ArgbPixel::blue)) << x << "," << y;
    }
  }
  EXPECT_TRUE(fixtures::PaddingIntact(*half));

  // Transparent pixels lend no colour; the alpha is the plain mean.
  auto edge = ImageBuilder(2, 2).Fill({0, 255, 255, 255}).Build();
  edge->At(0, 0) = ArgbPixel{200, 10, 20, 30};
  auto one = ImageBuilder(1, 1).Build();
  ASSERT_EQ(scaledCopy(ref(), &edge->world, &one->world, nullptr, nullptr), 0);
  EXPECT_EQ(one->At(0, 0), (ArgbPixel{50, 10, 20, 30}));

  // Enlarging repeats pixels.
  auto big = ImageBuilder(6, 4).Build();
  ASSERT_EQ(scaledCopy(ref(), &half->world, &big->world, nullptr, nullptr), 0);
  EXPECT_EQ(big->At(5, 3), half->At(2, 1));
  EXPECT_EQ(big->At(0, 1), half->At(0, 0));

  host().faults.FailAt("scaledCopy", host().faults.Calls("scaledCopy") + 1, 33);
  EXPECT_EQ(scaledCopy(ref(), &src->world, &half->world, nullptr, nullptr), 33);
}

}  // namespace
