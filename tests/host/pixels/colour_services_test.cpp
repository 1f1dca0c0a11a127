// The colour converters and pixel measures.
#include "effect_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace {

class ColourServicesTest : public ServiceTest {
 protected:
  // Hue, lightness and saturation come back in 16.16 fixed point.
  std::array<int32_t, 3> Hls(ArgbPixel p) {
    std::array<int32_t, 3> hls;
    utils().rgbToHls(0, &p, hls.data());
    return hls;
  }
  ArgbPixel Rgb(int32_t h, int32_t l, int32_t s) {
    int32_t hls[3] = {h, l, s};
    // Alpha starts at 77 to show that hlsToRgb writes only the colour channels.
    ArgbPixel out = {77, 0, 0, 0};
    utils().hlsToRgb(0, hls, &out);
    return out;
  }
  // The value starts at −1 so that a measure which writes nothing shows.
  int32_t Measure(int32_t (KMX_CALL* HostUtilities::*service)(EffectRef, const ArgbPixel*, int32_t*), ArgbPixel p) {
    int32_t value = -1;
    EXPECT_EQ((utils().*service)(ref(), &p, &value), 0);
    return value;
  }
};

// One degree of hue in 16.16 fixed point; a full turn is 360 of these.
constexpr int32_t kDegree = 65536;

TEST_F(ColourServicesTest, RgbToHlsOnKnownColours) {
  struct Case {
    ArgbPixel p;
    int32_t hue, lightness, saturation;
  };
  // Grey 128 has lightness 128 · 65536 / 255 = 32896.5, truncated to 32896. Greys, white and black
  // have hue and saturation 0.
  const Case cases[] = {
      {{0, 255, 0, 0}, 0, 32768, 65536},
      {{0, 0, 255, 0}, 120 * kDegree, 32768, 65536},
      {{0, 0, 0, 255}, 240 * kDegree, 32768, 65536},
      {{0, 255, 255, 0}, 60 * kDegree, 32768, 65536},
      {{0, 255, 0, 255}, 300 * kDegree, 32768, 65536},
      {{0, 128, 128, 128}, 0, 32896, 0},
      {{255, 255, 255, 255}, 0, 65536, 0},
      {{0, 0, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::array<int32_t, 3> hls = Hls(c.p);
    EXPECT_EQ(hls[0], c.hue) << fixtures::PixelString(c.p);
    EXPECT_EQ(hls[1], c.lightness) << fixtures::PixelString(c.p);
    EXPECT_EQ(hls[2], c.saturation) << fixtures::PixelString(c.p);
  }
  // Lightness is (max + min) / 2 of the channels as 16.16 fractions (c · 65536 / 255).
  std::array<int32_t, 3> hls = Hls(ArgbPixel{0, 10, 200, 90});
  // For 10, 200, 90 this is 51400 + 2570 = 53970, halved to 26985.
  EXPECT_EQ(hls[1], (200 * 65536 / 255 + 10 * 65536 / 255) >> 1);
}

TEST_F(ColourServicesTest, HlsRoundTripGivesEveryColourBack) {
  // Red steps by 15 and blue by 17, so both reach 255. The hue must stay within [0, 360°).
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 17) {
        ArgbPixel p = {9, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        std::array<int32_t, 3> hls = Hls(p);
        ASSERT_GE(hls[0], 0);
        ASSERT_LT(hls[0], 360 * kDegree);
        ArgbPixel back = Rgb(hls[0], hls[1], hls[2]);
        ASSERT_EQ(back, (ArgbPixel{77, p.red, p.green, p.blue})) << r << "," << g << "," << b
                                                                 << " (alpha is not written)";
      }
    }
  }
  host().log.Clear();
}

TEST_F(ColourServicesTest, HlsToRgbAcceptsAnyHueAndClampsTheRest) {
  ArgbPixel orange = Rgb(30 * kDegree, 32768, 65536);
  // Whole turns in either direction give the same colour, so the hue is taken modulo 360°.
  for (int32_t turns : {-3, -1, 1, 2}) {
    EXPECT_EQ(Rgb(30 * kDegree + turns * 360 * kDegree, 32768, 65536), orange) << turns;
  }
  EXPECT_EQ(Rgb(-90 * kDegree, 32768, 65536), Rgb(270 * kDegree, 32768, 65536));
  // Lightness above 65536 gives white and below 0 gives black. Saturation above 65536 acts as
  // 65536.
  EXPECT_EQ(Rgb(0, 70000, 0), (ArgbPixel{77, 255, 255, 255}));
  EXPECT_EQ(Rgb(0, -5, 65536), (ArgbPixel{77, 0, 0, 0}));
  EXPECT_EQ(Rgb(0, 32768, 90000), Rgb(0, 32768, 65536));
}

// The colour-matching effects' own chroma tables, written out independently.
int32_t ChromaEntry(int level, int32_t coefficient) {
  // The level as a truncated 16.16 fraction: level 1 gives 65536 / 255 = 257.
  int64_t x = static_cast<int64_t>(level) * 65536 / 255;
  // The product is truncated toward zero: 257 · 39053 / 65536 = 153.1 gives 153, and 257 · −34256
  // / 65536 = −134.3 gives −134.
  return static_cast<int32_t>(std::trunc(static_cast<double>(x) * coefficient / 65536.0));
}

TEST_F(ColourServicesTest, RgbToYiqAgreesWithTheEffectsChromaTables) {
  EXPECT_EQ(ChromaEntry(1, 39053), 153);
  EXPECT_EQ(ChromaEntry(1, -34256), -134);
  const ArgbPixel colours[] = {{0, 0, 0, 255}, {0, 255, 0, 0}, {0, 12, 200, 77}, {0, 128, 128, 128}, {0, 1, 2, 3}};
  for (ArgbPixel p : colours) {
    int32_t out[3] = {0, 0, 0};
    utils().rgbToYiq(ref(), &p, out);
    int32_t i = ChromaEntry(p.red, 39053) + ChromaEntry(p.green, -17963) + ChromaEntry(p.blue, -21089);
    int32_t q = ChromaEntry(p.red, 13848) + ChromaEntry(p.green, -34256) + ChromaEntry(p.blue, 20401);
    // Y's three coefficients add up to 65536.
    int32_t y = ChromaEntry(p.red, 19595) + ChromaEntry(p.green, 38470) + ChromaEntry(p.blue, 7471);
    EXPECT_EQ(out[1], i) << fixtures::PixelString(p);
    EXPECT_EQ(out[2], q) << fixtures::PixelString(p);
    EXPECT_EQ(out[0], y) << fixtures::PixelString(p);
  }
  ArgbPixel grey = {0, 128, 128, 128};
  int32_t out[3];
  utils().rgbToYiq(ref(), &grey, out);
  EXPECT_EQ((out[1] + 39053) / 307, 127);
  EXPECT_EQ((out[2] + 34256) / 269, 127);
}

TEST_F(ColourServicesTest, PixelMeasures) {
  auto luminance = &HostUtilities::pixelLuminance;
  auto hue = &HostUtilities::pixelHue;
  auto lightness = &HostUtilities::pixelLightness;
  auto saturation = &HostUtilities::pixelSaturation;
  // Luminance is (299 r + 587 g + 114 b) / 10, truncated: white gives 25500, and pure red gives
  // 76245 / 10 = 7624.
  EXPECT_EQ(Measure(luminance, {0, 255, 255, 255}), 25500);
  EXPECT_EQ(Measure(luminance, {0, 255, 0, 0}), 7624);
  EXPECT_EQ(Measure(luminance, {0, 10, 20, 30}), (2990 + 11740 + 3420) / 10);

  // The 256-step hue circle of Leave Color's KeyHueByte.
  EXPECT_EQ(Measure(hue, {0, 255, 0, 0}), 0);
  // Hue in 256 steps, rounded: 60° is 42.67, so 43; 120° gives 85 and 240° gives 171.
  EXPECT_EQ(Measure(hue, {0, 255, 255, 0}), 43);
  EXPECT_EQ(Measure(hue, {0, 0, 255, 0}), 85);
  EXPECT_EQ(Measure(hue, {0, 0, 0, 255}), 171);
  EXPECT_EQ(Measure(hue, {0, 90, 90, 90}), 0);
  EXPECT_EQ(Measure(hue, {0, 255, 0, 1}), 0) << "just below a full turn wraps to 0";
  // Everywhere within one step of the HLS hue on the same circle.
  for (int r = 0; r < 256; r += 51) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 85) {
        ArgbPixel p = {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        // The HLS hue is rescaled to 256 steps, and the distance is taken the shorter way round
        // the circle.
        double expected = Hls(p)[0] / 65536.0 / 360.0 * 256.0;
        int32_t got = Measure(hue, p);
        double distance = std::fabs(got - expected);
        EXPECT_LE(std::min(distance, 256.0 - distance), 1.0) << r << "," << g << "," << b;
      }
    }
  }

  // Lightness is (max + min) / 2, truncated: 255 / 2 gives 127 and 210 / 2 gives 105.
  EXPECT_EQ(Measure(lightness, {0, 255, 0, 0}), 127);
  EXPECT_EQ(Measure(lightness, {0, 10, 200, 90}), 105);
  EXPECT_EQ(Measure(saturation, {0, 255, 0, 0}), 255);
  EXPECT_EQ(Measure(saturation, {0, 70, 70, 70}), 0);
  // Saturation is (max − min) · 255 divided by max + min, rounded by adding half the divisor. For
  // light colours the divisor is 510 − max − min, which is 60 for 250, 200, 200.
  EXPECT_EQ(Measure(saturation, {0, 100, 50, 50}), (50 * 255 + 75) / 150);
  EXPECT_EQ(Measure(saturation, {0, 250, 200, 200}), (50 * 255 + 30) / 60);

  ArgbPixel p = {0, 1, 2, 3};
  int32_t untouched = -7;
  // The next pixelHue call fails with user stop, and the value must stay unwritten.
  host().faults.FailAt("pixelHue", host().faults.Calls("pixelHue") + 1, kResultUserStop);
  EXPECT_EQ(utils().pixelHue(ref(), &p, &untouched), kResultUserStop);
  EXPECT_EQ(untouched, -7);
}

// With the log off (benchmarks) every converter and measure answers the same, and no
// call is logged or failed.
TEST_F(ColourServicesTest, UnrecordedCallsAnswerTheSame) {
  auto image = fixtures::ImageBuilder(9, 7).Seeded(12).Build();
  const auto measures = {&HostUtilities::pixelLuminance, &HostUtilities::pixelHue, &HostUtilities::pixelLightness,
                         &HostUtilities::pixelSaturation};
  std::vector<int32_t> logged, quiet;
  for (bool recording : {true, false}) {
    std::vector<int32_t>& values = recording ? logged : quiet;
    host().RecordCalls(recording);
    // This failure is set only for the pass that is not recorded, so no call in that pass may
    // fail.
    if (!recording) host().faults.FailFrom("pixelLuminance", 1, 99);  // would fail every logged call
    for (int32_t y = 0; y < 7; ++y) {
      for (int32_t x = 0; x < 9; ++x) {
        const ArgbPixel p = image->At(x, y);
        for (auto measure : measures) values.push_back(Measure(measure, p));
        const std::array<int32_t, 3> hls = Hls(p);
        values.insert(values.end(), hls.begin(), hls.end());
        const ArgbPixel back = Rgb(hls[0], hls[1], hls[2]);
        values.insert(values.end(), {back.red, back.green, back.blue});
        int32_t yiq[3];
        utils().rgbToYiq(ref(), &p, yiq);
        values.insert(values.end(), yiq, yiq + 3);
      }
    }
    // The log is cleared after the recorded pass, so an empty log at the end shows the quiet pass
    // logged nothing.
    if (recording) host().log.Clear();
  }
  host().RecordCalls(true);
  EXPECT_EQ(quiet, logged);
  EXPECT_TRUE(host().log.Entries().empty());
}

TEST_F(ColourServicesTest, MeasuresAreSafeOnSeveralThreads) {
  auto image = fixtures::ImageBuilder(64, 16).Seeded(8).Build();
  std::vector<int32_t> serial(64 * 16);
  for (int i = 0; i < 64 * 16; ++i) serial[i] = Measure(&HostUtilities::pixelHue, image->At(i % 64, i / 64));
  std::vector<int32_t> parallel(64 * 16, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each of four threads takes every fourth pixel and calls rgbToHls between measures, so the
    // two converters run side by side.
    threads.emplace_back([&, t] {
      for (int i = t; i < 64 * 16; i += 4) {
        int32_t value;
        utils().pixelHue(ref(), &image->At(i % 64, i / 64), &value);
        int32_t hls[3];
        utils().rgbToHls(0, &image->At(i % 64, i / 64), hls);
        parallel[i] = value;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(parallel, serial);
  // Both passes are logged, the threads' calls included: 2 · 1024 pixelHue calls.
  EXPECT_EQ(host().log.Count("pixelHue"), 2 * 64 * 16);
}

}  // namespace
