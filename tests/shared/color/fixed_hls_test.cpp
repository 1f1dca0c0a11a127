// The effects' own fixed-point HLS conversions and the hue byte.
#include "color/fixed_hls.h"

#include "effect_fixture.h"

#include <cmath>

namespace {

ArgbPixel Colour(uint8_t red, uint8_t green, uint8_t blue) { return ArgbPixel{255, red, green, blue}; }

// Every 24-bit colour comes back from HLS unchanged; light, saturated colours are the
// ones whose lightness x saturation products need more than 32 bits.
TEST(FixedHlsTest, EveryColourSurvivesTheRoundTrip) {
  for (uint32_t c = 0; c < (1u << 24); ++c) {
    const ArgbPixel colour = {0x5A, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    HlsTriple hls;
    HlsFromRgb(&colour, &hls);
    ArgbPixel back = {0x5A, 0, 0, 0};
    RgbFromHls(&hls, &back);
    ASSERT_EQ(back, colour) << fixtures::PixelString(colour);
  }
}

TEST(FixedHlsTest, KnownColoursAndGreys) {
  struct Case {
    ArgbPixel colour;
    HlsTriple hls;
  };
  const Case cases[] = {
      {Colour(255, 0, 0), {0, 32768, 65536}},
      {Colour(0, 255, 0), {120 << 16, 32768, 65536}},
      {Colour(0, 0, 255), {240 << 16, 32768, 65536}},
      {Colour(255, 255, 0), {60 << 16, 32768, 65536}},
      {Colour(255, 0, 255), {300 << 16, 32768, 65536}},
      {Colour(0, 0, 0), {kHlsNoHue, 0, 0}},
      {Colour(128, 128, 128), {kHlsNoHue, 32896, 0}},
      {Colour(255, 255, 255), {kHlsNoHue, 65536, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fixtures::PixelString(c.colour));
    HlsTriple hls;
    HlsFromRgb(&c.colour, &hls);
    EXPECT_EQ(hls.hue, c.hls.hue);
    EXPECT_EQ(hls.lightness, c.hls.lightness);
    EXPECT_EQ(hls.saturation, c.hls.saturation);
  }
  // A grey ignores its hue, whatever it holds.
  const HlsTriple grey = {123 << 16, 32896, 0};
  ArgbPixel out = {7, 0, 0, 0};
  RgbFromHls(&grey, &out);
  EXPECT_EQ(out, (ArgbPixel{7, 128, 128, 128}));
}

// HlsValue takes hues up to one turn outside 0..360 (the red and blue channels are read
// at hue + 120 and hue - 120 degrees).
TEST(FixedHlsTest, HlsValueAroundTheCircle) {
  const int32_t m1 = 1000, m2 = 61000;
  struct Case {
    int32_t hue;
    int32_t value;
  };
  const Case cases[] = {
      {0, m1},
      {30 << 16, m1 + 30000},
      {60 << 16, m2},
      {179 << 16, m2},
      {210 << 16, m1 + 30000},
      {240 << 16, m1},
      {390 << 16, m1 + 30000},   // 30 degrees, one turn up
      {360 << 16, m1},           // not above 360: read as it stands
      {-330 * 65536, m1 + 30000},  // 30 degrees, one turn down
      {-1, m1},                  // just below 0: 359.99 degrees
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(HlsValue(m1, m2, c.hue), c.value);
  }
}

// The hue byte against a plain floating-point hue: within one step of turns x 256,
// rounded, on the 256-step circle.
TEST(FixedHlsTest, KeyHueByteFollowsTheHueAroundTheCircle) {
  struct Case {
    ArgbPixel colour;
    uint8_t hue;
  };
  const Case cases[] = {
      {Colour(255, 0, 0), 0},    {Colour(255, 255, 0), 43}, {Colour(0, 255, 0), 85},  {Colour(0, 0, 255), 171},
      {Colour(0, 255, 255), 128}, {Colour(255, 0, 255), 213}, {Colour(0, 0, 0), 0},   {Colour(77, 77, 77), 0},
      {Colour(255, 255, 255), 0}, {Colour(255, 0, 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyHueByte(&c.colour), c.hue) << fixtures::PixelString(c.colour);
  }
  uint32_t seed = 1;
  for (int n = 0; n < 20000; ++n) {
    seed = seed * 1103515245u + 12345u;
    const ArgbPixel colour = Colour(static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                                    static_cast<uint8_t>(seed >> 8));
    const double r = colour.red / 255.0, g = colour.green / 255.0, b = colour.blue / 255.0;
    const double max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
    if (max == min) continue;
    double sector = max == r ? (g - b) / (max - min) : max == g ? 2 + (b - r) / (max - min) : 4 + (r - g) / (max - min);
    if (sector < 0) sector += 6;
    const int expected = static_cast<int>(std::lround(sector / 6 * 256)) & 255;
    const int step = (KeyHueByte(&colour) - expected + 256) & 255;
    ASSERT_TRUE(step <= 1 || step == 255) << fixtures::PixelString(colour) << " gives " << int(KeyHueByte(&colour))
                                          << ", expected about " << expected;
  }
}

}  // namespace
