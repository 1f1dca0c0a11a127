// The tiled bilinear sampler on its own: wrap-around at every edge, exact positions,
// alpha-weighted colour, uniform neighbourhoods, empty Worlds; and the same against a
// plainly written reference over many positions.
#include "transition/tiled_sampler.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace {

using standin::Image;

ArgbPixel Sample(const Image& image, Fixed x, Fixed y, bool always = false) {
  SampleBlock block = {};
  World world = image.world;
  block.world = &world;
  ArgbPixel out = {1, 2, 3, 4};
  const int32_t result = always ? SampleTiledBilinearAlways(nullptr, x, y, &block, &out)
                                : SampleTiledBilinear(nullptr, x, y, &block, &out);
  EXPECT_EQ(result, 0);
  return out;
}

// A 4 × 3 World whose pixels tell where they are (opaque, red = 10·x + 100, green =
// 10·y + 100), except where a case puts its own.
std::unique_ptr<Image> Grid() {
  std::unique_ptr<Image> image = fixtures::ImageBuilder(4, 3).Pad(2).Build();
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      image->At(x, y) = ArgbPixel{255, static_cast<uint8_t>(10 * x + 100), static_cast<uint8_t>(10 * y + 100), 7};
    }
  }
  return image;
}

TEST(TiledSampler, WrapsAndInterpolatesAtTheEdges) {
  std::unique_ptr<Image> grid = Grid();
  struct Case {
    const char* what;
    Fixed x, y;
    ArgbPixel expected;
  };
  const Case cases[] = {
      // Column 3 (red 130) and column 0 (red 100) with equal weights.
      {"half a pixel left of column 0", -32768, 1 << 16, {255, 115, 110, 7}},
      {"4.0 is column 0 again", 4 << 16, 0, {255, 100, 100, 7}},
      {"a whole turn below 0", -4 * 65536, 2 << 16, {255, 100, 120, 7}},
      {"far to the left", -4 * 1000 * 65536 - (1 << 16), 0, {255, 130, 100, 7}},
      // Row 2 (green 120) and row 0 (green 100) with equal weights.
      {"half a pixel above row 0", 2 << 16, -32768, {255, 120, 110, 7}},
      {"right of the last column, between rows", (3 << 16) + 16384, (1 << 16) + 49152, {255, 123, 118, 7}},
      {"the largest position", INT32_MAX, INT32_MAX, {255, 100, 120, 7}},
      {"the smallest position", INT32_MIN, INT32_MIN, {255, 100, 110, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fixtures::PixelString(Sample(*grid, c.x, c.y)), fixtures::PixelString(c.expected));
  }
}

TEST(TiledSampler, WeightsColourByAlpha) {
  std::unique_ptr<Image> pair = fixtures::ImageBuilder(2, 1).Build();
  // Two opaque neighbours, red 255 and red 0, halfway: (255 · 32768 · 255 + A/2) / A.
  pair->At(0, 0) = ArgbPixel{255, 255, 0, 0};
  pair->At(1, 0) = ArgbPixel{255, 0, 0, 0};
  EXPECT_EQ(Sample(*pair, 32768, 0), (ArgbPixel{255, 128, 0, 0}));
  // An opaque red pixel beside a transparent one lends no black: alpha 128, red 255.
  pair->At(1, 0) = ArgbPixel{0, 0, 0, 0};
  EXPECT_EQ(Sample(*pair, 32768, 0), (ArgbPixel{128, 255, 0, 0}));
  // Weighted alpha that rounds to 0 gives four 0 bytes.
  pair->At(0, 0) = ArgbPixel{1, 255, 255, 255};
  EXPECT_EQ(Sample(*pair, 49152, 0), (ArgbPixel{0, 0, 0, 0}));
}

TEST(TiledSampler, EqualNeighboursAreReturnedAsTheyAreUnlessAlwaysInterpolating) {
  std::unique_ptr<Image> flat = fixtures::ImageBuilder(3, 3).Fill(ArgbPixel{0, 40, 50, 60}).Build();
  // Transparent with colour: returned unchanged, whatever the fraction...
  EXPECT_EQ(Sample(*flat, 12345, 54321), (ArgbPixel{0, 40, 50, 60}));
  // ...while Offset's sampler interpolates, and alpha 0 gives four 0 bytes.
  EXPECT_EQ(Sample(*flat, 12345, 54321, true), (ArgbPixel{0, 0, 0, 0}));
  // Both return an exact position's pixel itself.
  EXPECT_EQ(Sample(*flat, 1 << 16, 2 << 16, true), (ArgbPixel{0, 40, 50, 60}));
}

// The wrap against whole periods added or taken away one at a time, on both sides of
// every boundary and far out.
TEST(TiledSampler, WrapIntoMatchesRepeatedAdditionAndSubtraction) {
  auto reference = [](int64_t v, int64_t period) {
    while (v < 0) v += period;
    while (v >= period) v -= period;
    return v;
  };
  for (int64_t period : {int64_t{1}, int64_t{7}, int64_t{65536}, int64_t{1920} * 65536}) {
    const int64_t values[] = {0,  1,           period - 1,      period,    period + 1, -1, -period, -period - 1,
                              3 * period + 5, -5 * period + 2, INT32_MAX, INT32_MIN};
    for (int64_t v : values) {
      if (std::llabs(v / period) > 100000) continue;  // beyond what the reference walks quickly
      EXPECT_EQ(WrapInto(v, period), reference(v, period)) << v << " in " << period;
    }
  }
}

TEST(TiledSampler, EmptyWorldsGiveTransparentBlack) {
  for (bool always : {false, true}) {
    for (const World& world : {standin::EmptyWorld(4, 4), standin::EmptyWorld(0, 0)}) {
      SampleBlock block = {};
      World w = world;
      block.world = &w;
      ArgbPixel out = {9, 9, 9, 9};
      EXPECT_EQ(always ? SampleTiledBilinearAlways(nullptr, 5, 7, &block, &out)
                       : SampleTiledBilinear(nullptr, 5, 7, &block, &out),
                0);
      EXPECT_EQ(out, (ArgbPixel{0, 0, 0, 0}));
    }
  }
  // A buffer of 0 columns with a data pointer is just as empty.
  std::unique_ptr<Image> image = fixtures::ImageBuilder(2, 2).Fill(ArgbPixel{255, 1, 2, 3}).Build();
  World zeroWide = image->world;
  zeroWide.width = 0;
  SampleBlock block = {};
  block.world = &zeroWide;
  ArgbPixel out = {9, 9, 9, 9};
  EXPECT_EQ(SampleTiledBilinear(nullptr, 1 << 16, 0, &block, &out), 0);
  EXPECT_EQ(out, (ArgbPixel{0, 0, 0, 0}));
}

// The interpolation as plainly stated: four pixels around the position, wrapped; weights
// from floating-point products truncated; alpha from the weighted alphas; each colour
// the alpha-weighted mean, rounded.
ArgbPixel Reference(const Image& image, Fixed x, Fixed y) {
  const int32_t w = image.width(), h = image.height();
  int32_t ix = static_cast<int16_t>(x >> 16), iy = static_cast<int16_t>(y >> 16);
  while (ix < 0) ix += w;
  while (ix >= w) ix -= w;
  while (iy < 0) iy += h;
  while (iy >= h) iy -= h;
  const uint32_t fx = x & 0xFFFF, fy = y & 0xFFFF;
  const ArgbPixel p[4] = {image.At(ix, iy), image.At((ix + 1) % w, iy), image.At(ix, (iy + 1) % h),
                          image.At((ix + 1) % w, (iy + 1) % h)};
  if (fx == 0 && fy == 0) return p[0];
  if (p[0] == p[1] && p[0] == p[2] && p[0] == p[3]) return p[0];
  const double w11 = std::trunc(static_cast<double>(fx) * fy / 65536.0);
  const double w10 = std::trunc(static_cast<double>(fx) * (65536.0 - fy) / 65536.0);
  const double w01 = std::trunc(static_cast<double>(fy) * (65536.0 - fx) / 65536.0);
  const double weights[4] = {65536.0 - w10 - w01 - w11, w10, w01, w11};
  double a = 0, r = 0, g = 0, b = 0;
  for (int k = 0; k < 4; ++k) {
    const double aw = p[k].alpha * weights[k];
    a += aw;
    r += p[k].red * aw;
    g += p[k].green * aw;
    b += p[k].blue * aw;
  }
  const int alpha = static_cast<int>(std::floor((a + 32768) / 65536));
  if (alpha == 0) return ArgbPixel{0, 0, 0, 0};
  const double half = std::floor(a / 2);
  return ArgbPixel{static_cast<uint8_t>(alpha), static_cast<uint8_t>(std::floor((r + half) / a)),
                   static_cast<uint8_t>(std::floor((g + half) / a)), static_cast<uint8_t>(std::floor((b + half) / a))};
}

TEST(TiledSampler, AgreesWithAPlainReferenceEverywhere) {
  std::unique_ptr<Image> image = fixtures::ImageBuilder(5, 3).Pad(1).Seeded(17).Build();
  image->At(2, 1) = image->At(3, 1);  // a few equal neighbours
  image->At(2, 2) = image->At(3, 1);
  image->At(3, 2) = image->At(3, 1);
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> position(-12 * 65536, 12 * 65536);
  for (int i = 0; i < 2000; ++i) {
    const Fixed x = position(random), y = position(random);
    const ArgbPixel got = Sample(*image, x, y), want = Reference(*image, x, y);
    ASSERT_EQ(got, want) << x << "," << y << ": " << fixtures::PixelString(got) << ", expected "
                         << fixtures::PixelString(want);
  }
}

}  // namespace
