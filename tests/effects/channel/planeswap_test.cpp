// Shift Channels through the stand-in host: every output channel from its chosen source,
// the output covering the requested area, and failing measures.
#include "effect_fixture.h"

#include <string>

namespace {

using standin::EffectSession;
using standin::Image;

// Unlike Set Channels, alpha comes first here. Values 1 to 10 follow the popup, with kFullOff =
// 10.
enum Source { kAlpha = 1, kRed, kGreen, kBlue, kLuminance, kHue, kLightness, kSaturation, kFullOn, kFullOff };

class ShiftChannelsTest : public EffectTest {
 protected:
  EffectSession& StartWith(Image* layer) {
    EffectSession& s = Start("planeswap");
    s.SetInput(layer);
    s.outputRowPad = 1;
    return s;
  }
  // Parameters 1 to 4 are the alpha, red, green and blue source popups, in that order.
  void SetSources(EffectSession& s, const int (&sources)[4]) {
    for (int k = 0; k < 4; ++k) s.Value(k + 1).u.popup.value = sources[k];
  }

  // The byte a source gives for `pixel`, from the host's measures where one is named.
  int SourceByte(int source, const ArgbPixel& pixel) {
    // The host's measures write their answer through &v, and only its low byte is used.
    int32_t v = 0;
    switch (source) {
      case kAlpha: return pixel.alpha;
      case kRed: return pixel.red;
      case kGreen: return pixel.green;
      case kBlue: return pixel.blue;
      // Luminance is computed here by the formula, not by the host. The hand-worked pixel checked
      // at the end of the first test holds this formula to a known value.
      case kLuminance: return (299 * pixel.red + 587 * pixel.green + 114 * pixel.blue) / 10 / 100;
      case kHue: services_.utils.pixelHue(nullptr, &pixel, &v); return v & 255;
      case kLightness: services_.utils.pixelLightness(nullptr, &pixel, &v); return v & 255;
      case kSaturation: services_.utils.pixelSaturation(nullptr, &pixel, &v); return v & 255;
      case kFullOn: return 255;
      default: return 0;
    }
  }

  standin::EffectSession services_{nullptr};
};

TEST_F(ShiftChannelsTest, EachChannelTakesItsSource) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(9, 7).Pad(2).Seeded(5).Build();
  layer->At(0, 0) = ArgbPixel{200, 0, 173, 232};  // luminance × 100 = 12799: 127
  struct Case {
    const char* name;
    int sources[4];  // alpha, red, green, blue
  };
  const Case cases[] = {
      {"defaults", {kAlpha, kRed, kGreen, kBlue}},
      {"red and blue swapped", {kAlpha, kBlue, kGreen, kRed}},
      {"full on alpha", {kFullOn, kRed, kGreen, kBlue}},
      {"full off alpha", {kFullOff, kRed, kGreen, kBlue}},
      {"grey from luminance", {kAlpha, kLuminance, kLuminance, kLuminance}},
      {"alpha from colour", {kRed, kAlpha, kAlpha, kGreen}},
      {"measures", {kHue, kLightness, kSaturation, kLuminance}},
  };
  // One session serves every case, so each render must follow the current sources and not values
  // left over from an earlier case.
  EffectSession& s = StartWith(layer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSources(s, c.sources);
    ASSERT_EQ(s.Render(), 0);
    const Image& out = *s.output();
    // No area has been requested, so the output has the layer's size.
    ASSERT_EQ(out.width(), 9);
    ASSERT_EQ(out.height(), 7);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        const ArgbPixel in = layer->At(x, y);
        const ArgbPixel want = {static_cast<uint8_t>(SourceByte(c.sources[0], in)),
                                static_cast<uint8_t>(SourceByte(c.sources[1], in)),
                                static_cast<uint8_t>(SourceByte(c.sources[2], in)),
                                static_cast<uint8_t>(SourceByte(c.sources[3], in))};
        ASSERT_EQ(out.At(x, y), want) << "at " << x << "," << y;
      }
    }
    EXPECT_TRUE(fixtures::PaddingIntact(out));
  }
  // In the end the pixel worked out by hand is checked: alpha 200 is kept and the three colour
  // channels all receive 127.
  SetSources(s, {kAlpha, kLuminance, kLuminance, kLuminance});
  ASSERT_EQ(s.Render(), 0);
  EXPECT_EQ(s.output()->At(0, 0), (ArgbPixel{200, 127, 127, 127}));
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ShiftChannelsTest, EveryCombinationOfChannelsAndConstants) {
  // Sources that name no measure are resolved per render; every combination of them
  // (11, outside the popup, gives 0 like Full Off), and each with one measure among them.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(5, 3).Pad(1).Seeded(9).Build();
  EffectSession& s = StartWith(layer.get());
  const int plain[] = {kAlpha, kRed, kGreen, kBlue, kFullOn, kFullOff, 11};
  // Values 0 to 3 put kLightness in that position. Each of those runs 7³ = 343 combinations, and
  // value 4 runs all 7⁴ = 2401.
  for (int measured = 0; measured <= 4; ++measured) {  // 4: no measure
    for (int a : plain) {
      for (int r : plain) {
        for (int g : plain) {
          for (int b : plain) {
            int sources[4] = {a, r, g, b};
            if (measured < 4) {
              // Only combinations with kAlpha in the measured position are kept, and that position
              // is then overwritten.
              if (sources[measured] != kAlpha) continue;  // a few of the combinations suffice
              sources[measured] = kLightness;
            }
            SCOPED_TRACE(testing::Message() << sources[0] << " " << sources[1] << " " << sources[2] << " "
                                            << sources[3]);
            SetSources(s, sources);
            ASSERT_EQ(s.Render(), 0);
            for (int y = 0; y < 3; ++y) {
              for (int x = 0; x < 5; ++x) {
                const ArgbPixel in = layer->At(x, y);
                const ArgbPixel want = {static_cast<uint8_t>(SourceByte(sources[0], in)),
                                        static_cast<uint8_t>(SourceByte(sources[1], in)),
                                        static_cast<uint8_t>(SourceByte(sources[2], in)),
                                        static_cast<uint8_t>(SourceByte(sources[3], in))};
                ASSERT_EQ(s.output()->At(x, y), want) << "at " << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
  // The padding is checked once, after the last of the renders.
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ShiftChannelsTest, TheOutputCoversARequestedAreaLargerThanTheLayer) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(6, 5).Coded().Build();
  EffectSession& s = StartWith(layer.get());
  // A constant channel together with red and blue swapped shows both the copied bytes and the
  // filled bytes outside the layer.
  SetSources(s, {kFullOn, kBlue, kGreen, kRed});
  s.SetRequestedArea(Rect{-3, -2, 9, 10});
  ASSERT_EQ(s.Render(), 0);
  const Image& out = *s.output();
  // The output spans the requested area: 9 − (−3) = 12 wide and 10 − (−2) = 12 high.
  ASSERT_EQ(out.width(), 12);
  ASSERT_EQ(out.height(), 12);
  EXPECT_EQ(s.in.originH, 2);
  EXPECT_EQ(s.in.originV, 3);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      // The layer sits at (in.originH, in.originV) = (2, 3) within the output, so output (x, y)
      // reads layer (x − 2, y − 3).
      const int lx = x - 2, ly = y - 3;
      ArgbPixel in = {0, 0, 0, 0};  // outside the layer the host hands transparent black
      if (lx >= 0 && lx < 6 && ly >= 0 && ly < 5) in = layer->At(lx, ly);
      ASSERT_EQ(out.At(x, y), (ArgbPixel{255, in.blue, in.green, in.red})) << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ShiftChannelsTest, AFailingMeasureStopsTheRenderWithItsResult) {
  // Red's luminance fails at the first pixel; the hue asked for green afterwards succeeds
  // and must not hide the failure. The failed byte is 0.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(4, 3).Fill(ArgbPixel{255, 200, 100, 50}).Build();
  EffectSession& s = StartWith(layer.get());
  SetSources(s, {kAlpha, kLuminance, kHue, kBlue});
  // The first pixelLuminance call fails with 1234. This shows the effect asks the host for
  // luminance and does not compute it itself.
  host().faults.FailAt("pixelLuminance", 1, 1234);
  EXPECT_EQ(s.Render(), 1234);
  EXPECT_EQ(host().log.Count("pixelLuminance"), 1) << "the walk stops at the first pixel";
  ArgbPixel hue = {255, 200, 100, 50};
  const ArgbPixel first = s.output()->At(0, 0);
  // The failed measure leaves 0 in red. Green still takes the hue and blue copies 50 from the
  // input.
  EXPECT_EQ(first.red, 0);
  EXPECT_EQ(first.green, SourceByte(kHue, hue));
  EXPECT_EQ(first.blue, 50);
  host().faults.Clear();
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
