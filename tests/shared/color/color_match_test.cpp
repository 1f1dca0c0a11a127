// The colour-matching routines on their own: thresholds, the ramp, the three distances
// and the chroma tables, and the keys the host's converters give.
#include "color/color_match.h"

#include "effect_fixture.h"

#include <cstring>

namespace {

// An input record whose pixelHue answers the pixel's red byte as its hue, so that any
// pair of hues can be set up.
struct RedIsHue {
  EffectInput in;
  HostUtilities utils;
  static int32_t KMX_CALL PixelHue(EffectRef, const ArgbPixel* pixel, int32_t* out) {
    *out = pixel->red;
    return 0;
  }
  RedIsHue() {
    std::memset(&in, 0, sizeof in);
    std::memset(&utils, 0, sizeof utils);
    utils.pixelHue = PixelHue;
    in.utils = &utils;
  }
};

ArgbPixel Colour(uint8_t red, uint8_t green, uint8_t blue) { return ArgbPixel{255, red, green, blue}; }

TEST(ColorMatchTest, ThresholdsPerModeAtZeroFifteenAndHundredPercent) {
  struct Case {
    MatchMode mode;
    int percent;
    int32_t tolerance;
    int32_t softness;
  };
  // Tolerance and softness sliders both at the percentage.
  const Case cases[] = {
      {kMatchRgb, 0, 0, 0},       {kMatchRgb, 15, 66, 19660},   {kMatchRgb, 100, 443, 131072},
      {kMatchHue, 0, 0, 0},       {kMatchHue, 15, 19, 2841},    {kMatchHue, 100, 128, 18941},
      {kMatchChroma, 0, 0, 0},    {kMatchChroma, 15, 54, 7962}, {kMatchChroma, 100, 360, 53084},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.percent << " %");
    const MatchThresholds t = ThresholdsFor(c.mode, c.percent << 16, c.percent << 16);
    EXPECT_EQ(t.tolerance, c.tolerance);
    EXPECT_EQ(t.softness, c.softness);
  }
}

TEST(ColorMatchTest, RampAtItsBoundaries) {
  struct Case {
    int32_t d;
    int32_t softness;
    int32_t full;
    int32_t ramp;
  };
  const int32_t tolSq = 400;
  const Case cases[] = {
      {tolSq, 1000, 255, 0},              // at the tolerance: a full match
      {tolSq + 1, 1000, 255, 0},          // 255 / 1000 truncates to 0
      {tolSq + 4, 1000, 255, 1},          // 1020 / 1000
      {tolSq + 999, 1000, 255, 254},
      {tolSq + 1000, 1000, 255, 255},     // the soft edge's far end
      {tolSq + 1001, 1000, 255, 255},     // beyond it: no match
      {tolSq, 0, 255, 0},                 // softness 0: a hard step
      {tolSq + 1, 0, 255, 255},
      {tolSq + 500, 1000, 128, 64},       // a ramp toward an amount instead of 255
      {tolSq + 5000, 1000, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << " softness " << c.softness);
    EXPECT_EQ(MatchRamp(c.d, tolSq, c.softness, c.full), c.ramp);
  }
}

TEST(ColorMatchTest, HueDistanceGoesTheShortWayRoundA255StepCircle) {
  struct Case {
    uint8_t key;
    uint8_t hue;
    int32_t distance;
  };
  const Case cases[] = {
      {250, 5, 100},  {5, 250, 100},       {0, 255, 0},         {255, 0, 0},  {0, 1, 1},
      {10, 10, 0},    {0, 127, 127 * 127}, {0, 128, 127 * 127}, {200, 60, 115 * 115},
  };
  RedIsHue host;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " hue " << int(c.hue));
    const ArgbPixel pixel = Colour(c.hue, 0, 0);
    EXPECT_EQ(HueDistanceSq(&host.in, HueKey(c.key), &pixel), c.distance);
  }
  // At 100 % every hue matches every key: the largest distance is 127^2 < 128^2.
  const MatchThresholds full = ThresholdsFor(kMatchHue, 100 << 16, 0);
  for (int key = 0; key < 256; ++key) {
    for (int hue = 0; hue < 256; ++hue) {
      const ArgbPixel pixel = Colour(static_cast<uint8_t>(hue), 0, 0);
      ASSERT_LE(HueDistanceSq(&host.in, HueKey(static_cast<uint8_t>(key)), &pixel), full.tolerance * full.tolerance)
          << key << " " << hue;
    }
  }
}

TEST(ColorMatchTest, RgbDistanceIgnoresAlphaAndReadsTheKeyBytes) {
  const uint32_t key = RgbKey(ArgbPixel{7, 10, 20, 30});
  EXPECT_EQ(KeyByte(key, 0), 7);
  EXPECT_EQ(KeyByte(key, 1), 10);
  EXPECT_EQ(KeyByte(key, 3), 30);
  const ArgbPixel a = {0, 13, 16, 30};
  EXPECT_EQ(RgbDistanceSq(nullptr, key, &a), 9 + 16);
  const ArgbPixel black = {255, 0, 0, 0};
  EXPECT_EQ(RgbDistanceSq(nullptr, RgbKey(Colour(255, 255, 255)), &black), 3 * 255 * 255);
}

TEST(ColorMatchTest, ChromaTablesHoldThePublishedLevels) {
  BuildChromaTables();
  struct Case {
    ArgbPixel pixel;
    int32_t i;
    int32_t q;
  };
  // One channel at a time, so each answer is one table entry (the others add 0).
  const Case cases[] = {
      {Colour(0, 0, 0), 0, 0},
      {Colour(1, 0, 0), 153, 54},           // I from red at level 1
      {Colour(255, 0, 0), 39053, 13848},    // I and Q from red at level 255
      {Colour(0, 1, 0), -70, -134},         // Q from green at level 1
      {Colour(0, 255, 0), -17963, -34256},
      {Colour(0, 0, 255), -21089, 20401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fixtures::PixelString(c.pixel));
    int32_t out[3] = {-1, -1, -1};
    EXPECT_EQ(RgbToChroma(nullptr, &c.pixel, out), 0);
    EXPECT_EQ(out[0], -1);  // not written
    EXPECT_EQ(out[1], c.i);
    EXPECT_EQ(out[2], c.q);
  }
}

TEST(ColorMatchTest, EveryGreyHasChromaBytes127And127) {
  BuildChromaTables();
  for (int level = 0; level < 256; ++level) {
    const ArgbPixel grey = Colour(static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level));
    int32_t iq[3];
    RgbToChroma(nullptr, &grey, iq);
    EXPECT_EQ(ChromaIByte(iq[1]), 127) << level;
    EXPECT_EQ(ChromaQByte(iq[2]), 127) << level;
    // So every grey matches a grey key at tolerance 0.
    EXPECT_EQ(ChromaDistanceSq(nullptr, 127u << 16 | 127u << 24, &grey), 0) << level;
  }
}

// At 100 % every 24-bit colour matches any key: RGB because 3 x 255^2 < 443^2, chroma
// because every colour's I and Q bytes stay within 0..254 and 2 x 254^2 < 360^2.
TEST(ColorMatchTest, EveryColourMatchesAtHundredPercent) {
  BuildChromaTables();
  const MatchThresholds rgb = ThresholdsFor(kMatchRgb, 100 << 16, 0);
  const MatchThresholds chroma = ThresholdsFor(kMatchChroma, 100 << 16, 0);
  const uint32_t farthestRgb[] = {RgbKey(Colour(0, 0, 0)), RgbKey(Colour(255, 255, 255)),
                                  RgbKey(Colour(255, 0, 0)), RgbKey(Colour(0, 255, 255))};
  int32_t lowI = 255, highI = 0, lowQ = 255, highQ = 0;
  for (uint32_t c = 0; c < (1u << 24); ++c) {
    const ArgbPixel pixel = Colour(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
    int32_t iq[3];
    RgbToChroma(nullptr, &pixel, iq);
    const int32_t i = (iq[1] + 39053) / 307, q = (iq[2] + 34256) / 269;
    lowI = std::min(lowI, i), highI = std::max(highI, i), lowQ = std::min(lowQ, q), highQ = std::max(highQ, q);
    if ((c & 0x0F0F0F) == 0) {  // the RGB corners against a lattice of colours
      for (uint32_t key : farthestRgb) {
        ASSERT_EQ(MatchRamp(RgbDistanceSq(nullptr, key, &pixel), rgb.tolerance * rgb.tolerance, 0, 255), 0) << c;
      }
    }
  }
  EXPECT_GE(lowI, 0);
  EXPECT_LE(highI, 254);
  EXPECT_GE(lowQ, 0);
  EXPECT_LE(highQ, 254);
  EXPECT_LT(2 * 254 * 254, chroma.tolerance * chroma.tolerance);
}

// The key is converted by the host and the pixels by the tables; in every mode a colour
// is at distance 0 from its own key, so it matches itself at tolerance 0.
class HostKeyTest : public ServiceTest {};

TEST_F(HostKeyTest, EveryModeMatchesAColourWithItsOwnKey) {
  BuildChromaTables();
  auto image = fixtures::ImageBuilder(64, 32).Seeded(16).Build();
  for (int level = 0; level < 256; level += 5) {
    image->At(level % 64, 31) = Colour(static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level));
  }
  image->At(0, 0) = Colour(255, 0, 0);
  image->At(1, 0) = Colour(0, 0, 255);
  for (MatchMode mode : {kMatchRgb, kMatchHue, kMatchChroma}) {
    for (int32_t y = 0; y < image->height(); ++y) {
      for (int32_t x = 0; x < image->width(); ++x) {
        const ArgbPixel& pixel = image->At(x, y);
        const uint32_t key = HostMatchKey(in(), mode, pixel);
        ASSERT_EQ(DistanceFor(mode)(in(), key, &pixel), 0) << "mode " << mode << " " << fixtures::PixelString(pixel);
      }
    }
  }
}

}  // namespace
