// Leave Color and Color Balance loaded and driven as the host would.
#include "effect_checks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum LeaveColorParams { kAmount = 1, kColorToLeave = 2, kTolerance = 3, kSoftness = 4, kMatch = 5 };

ArgbPixel Opaque(uint8_t red, uint8_t green, uint8_t blue) { return ArgbPixel{255, red, green, blue}; }

class LeaveColorTest : public EffectChecksTest {
 protected:
  static void Set(EffectSession& s, int index, int32_t value) { s.Value(index).u.slider.value = value; }
};

TEST_F(LeaveColorTest, DefinesFiveParameters) {
  EffectSession& s = Start("hueisolate");
  EXPECT_EQ(s.out.paramCount, 6);
  const std::vector<ParamRecord>& defs = s.definitions();
  ASSERT_EQ(defs.size(), 5u);
  // The sliders after the colour, whose bytes lie under their texts, still have empty texts.
  ExpectSlider(defs[0], {kParamFixedSlider, "Amount to Decolor", 0, 100 << 16, 0, 100 << 16, 0, 1, 1, 0});
  EXPECT_EQ(defs[1].kind, kParamColor);
  EXPECT_STREQ(defs[1].name, "Color To Leave");
  EXPECT_EQ(defs[1].u.color.value, (ArgbPixel{0, 255, 0, 0}));
  EXPECT_EQ(defs[1].u.color.defaultValue, (ArgbPixel{0, 255, 0, 0}));
  ExpectSlider(defs[2], {kParamFixedSlider, "Tolerance", 0, 100 << 16, 0, 100 << 16, 15 << 16, 1, 1, 0});
  ExpectSlider(defs[3], {kParamFixedSlider, "Edge Softness", 0, 100 << 16, 0, 100 << 16, 0, 1, 1, 0});
  ExpectPopup(defs[4], "Match colors", "Using RGB|Using Hue", 2, 1);
  EXPECT_EQ(s.ShutDown(), 0);
  for (int refused = 1; refused <= 5; ++refused) ExpectRefusalEndsTheRegistration("hueisolate", refused);
}

// Amounts whose 256ths truncate to 0 copy the input; the smallest that does not
// decolours with the one iteration.
TEST_F(LeaveColorTest, AnAmountBelowOne256thIsACopy) {
  auto input = ImageBuilder(5, 4).Extent({1, 1, 4, 5}).Coded().Build();
  struct Case {
    Fixed amount;
    bool copies;
  };
  for (const Case& c : {Case{0, true}, Case{25599, true}, Case{25600, false}, Case{-1, true}}) {
    SCOPED_TRACE(c.amount);
    host().Reset();
    EffectSession& s = Start("hueisolate");
    s.SetInput(input.get());
    Set(s, kAmount, c.amount);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.Count("copyWorld"), c.copies ? 1 : 0);
    EXPECT_EQ(host().log.Count("iterateWithOrigin"), c.copies ? 0 : 1);
    if (c.copies) {
      EXPECT_EQ(s.output()->width(), 4);
      EXPECT_EQ(s.output()->At(0, 0), fixtures::CodedPixel(1, 1));
      EXPECT_EQ(s.output()->At(3, 2), fixtures::CodedPixel(4, 3));
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(LeaveColorTest, DecoloursAllButTheKeyColour) {
  // Against a red key at tolerance 0: blue at 50 % (amount 128) moves halfway to its grey
  // 28, the negative step truncated toward zero: (0 + 28 x 128 / 256, ..., 255 - 113).
  struct Case {
    Fixed amount;
    ArgbPixel pixel;
    ArgbPixel expected;
  };
  const Case cases[] = {
      {50 << 16, Opaque(0, 0, 255), Opaque(14, 14, 142)},
      {100 << 16, Opaque(0, 0, 255), Opaque(28, 28, 28)},
      {100 << 16, Opaque(255, 0, 0), Opaque(255, 0, 0)},                    // the key keeps its colour
      {100 << 16, ArgbPixel{0, 255, 0, 0}, ArgbPixel{0, 255, 0, 0}},        // transparency plays no part
      {100 << 16, ArgbPixel{0, 10, 200, 30}, ArgbPixel{0, 124, 124, 124}},  // (300 + 11800 + 330 + 50) / 100
      {30 << 16, Opaque(200, 100, 7), Opaque(177, 105, 40)},  // amount 76, grey 120
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fixtures::PixelString(c.pixel));
    host().Reset();
    EffectSession& s = Start("hueisolate");
    auto input = ImageBuilder(1, 1).Fill(c.pixel).Build();
    s.SetInput(input.get());
    Set(s, kAmount, c.amount);
    Set(s, kTolerance, 0);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(s.output()->At(0, 0), c.expected);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// A plainly written reference of the soft edge in both modes on a seeded image: k is 0
// within the tolerance, the amount beyond the edge and its share in between.
TEST_F(LeaveColorTest, TheSoftEdgeAgainstAReference) {
  auto input = ImageBuilder(12, 8).Seeded(3).Build();
  input->At(0, 0) = Opaque(250, 20, 10);
  const ArgbPixel key = Opaque(240, 30, 20);
  struct Case {
    int32_t mode;
    int32_t tolerance;  // before squaring, from 20 %
    int32_t softness;   // from 30 %
  };
  // RGB: trunc(20 x 65536 x 6.7657474293711788e-05) = 88 and 2 x 19660;
  // hue: (13107 >> 9) = 25 and trunc(19660 x 50 / 173) = 5682.
  for (const Case& c : {Case{1, 88, 39320}, Case{2, 25, 5682}}) {
    SCOPED_TRACE(c.mode);
    host().Reset();
    EffectSession& s = Start("hueisolate");
    s.SetInput(input.get());
    Set(s, kAmount, 60 << 16);  // amount 153
    Set(s, kTolerance, 20 << 16);
    Set(s, kSoftness, 30 << 16);
    s.Value(kMatch).u.popup.value = c.mode;
    s.Value(kColorToLeave).u.color.value = key;
    ASSERT_EQ(s.Render(), 0);
    const int32_t amount = 153, tolSq = c.tolerance * c.tolerance;
    int32_t keyHue = 0;  // the host's hue byte, the same as the effect's own for a key
    s.utils.pixelHue(s.in.effectRef, &key, &keyHue);
    for (int32_t y = 0; y < input->height(); ++y) {
      for (int32_t x = 0; x < input->width(); ++x) {
        const ArgbPixel p = input->At(x, y);
        int32_t d;
        if (c.mode == 1) {
          d = (p.red - 240) * (p.red - 240) + (p.green - 30) * (p.green - 30) + (p.blue - 20) * (p.blue - 20);
        } else {
          int32_t hue = 0;
          s.utils.pixelHue(s.in.effectRef, &p, &hue);
          const int32_t diff = std::abs(keyHue - hue);
          d = std::min(diff, 255 - diff) * std::min(diff, 255 - diff);
        }
        const int32_t k = d <= tolSq ? 0 : d > tolSq + c.softness ? amount : amount * (d - tolSq) / c.softness;
        const int32_t grey = (30 * p.red + 59 * p.green + 11 * p.blue + 50) / 100;
        auto move = [&](int32_t v) { return static_cast<uint8_t>(v + (grey - v) * k / 256); };
        ASSERT_EQ(s.output()->At(x, y), (ArgbPixel{p.alpha, move(p.red), move(p.green), move(p.blue)}))
            << x << "," << y << " d " << d;
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(LeaveColorTest, HueModeKeysOnTheEffectsOwnHueByte) {
  // Pure blue's hue byte is 171; the host's pixelHue agrees, so blue pixels keep their
  // colour at tolerance 0 while a neighbouring hue does not.
  EffectSession& s = Start("hueisolate");
  auto input = ImageBuilder(3, 1).Build();
  input->At(0, 0) = Opaque(0, 0, 255);
  input->At(1, 0) = Opaque(0, 0, 100);   // the same hue, darker
  input->At(2, 0) = Opaque(60, 0, 255);  // another hue
  s.SetInput(input.get());
  Set(s, kAmount, 100 << 16);
  Set(s, kTolerance, 0);
  s.Value(kMatch).u.popup.value = 2;
  s.Value(kColorToLeave).u.color.value = Opaque(0, 0, 255);
  ASSERT_EQ(s.Render(), 0);
  EXPECT_EQ(s.output()->At(0, 0), Opaque(0, 0, 255));
  EXPECT_EQ(s.output()->At(1, 0), Opaque(0, 0, 100));
  EXPECT_EQ(s.output()->At(2, 0), Opaque(46, 46, 46));  // (1800 + 2805 + 50) / 100
  EXPECT_EQ(s.ShutDown(), 0);
}

enum BalanceParams { kRed = 1, kGreen = 2, kBlue = 3 };

class ColorBalanceTest : public EffectChecksTest {
 protected:
  // A started session on `input` with the three balances set (Fixed percentages).
  EffectSession& Balanced(Image* input, Fixed red, Fixed green, Fixed blue) {
    host().Reset();
    EffectSession& s = Start("gainmix");
    s.SetInput(input);
    s.Value(kRed).u.slider.value = red;
    s.Value(kGreen).u.slider.value = green;
    s.Value(kBlue).u.slider.value = blue;
    return s;
  }
};

TEST_F(ColorBalanceTest, DefinesThreeBalances) {
  EffectSession& s = Start("gainmix");
  EXPECT_EQ(s.out.paramCount, 4);
  ASSERT_EQ(s.definitions().size(), 3u);
  const char* names[] = {"Red Balance", "Green Balance", "Blue Balance"};
  for (int i = 0; i < 3; ++i) {
    ExpectSlider(s.definitions()[i],
                 {kParamFixedSlider, names[i], -100 * 65536, 100 << 16, -100 * 65536, 100 << 16, 0, 1, 0, 0});
  }
  EXPECT_EQ(s.ShutDown(), 0);
  for (int refused = 1; refused <= 3; ++refused) ExpectRefusalEndsTheRegistration("gainmix", refused);
}

// PrepareFrame reports an unchanged frame exactly when all three offsets truncate to 0,
// and writes nothing else: no size, no origin, no other flag.
TEST_F(ColorBalanceTest, ReportsAnUnchangedFrameAndNothingElse) {
  const Fixed point3 = 19661;  // 0.3 %: offset 0
  const Fixed minus01 = -6554;  // -0.1 %: offset -1
  struct Case {
    Fixed red, green, blue;
    bool unchanged;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {point3, point3, point3, true},
      {0, minus01, 0, false},
      {50 << 16, 0, 0, false},
      {0, 0, -50 * 65536, false},
      {100 << 16, 100 << 16, 100 << 16, false},
      {0, -100 * 65536, 0, false},
  };
  auto input = ImageBuilder(4, 3).Seeded(8).Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.red << " " << c.green << " " << c.blue);
    EffectSession& s = Balanced(input.get(), c.red, c.green, c.blue);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(s.unchangedFrame(), c.unchanged);

    s.out.width = -11;
    s.out.height = -12;
    s.out.origin = Point16{-13, -14};
    s.out.flags = 0x80000000u;
    ASSERT_EQ(s.Send(kCmdPrepareFrame), 0);
    EXPECT_EQ(s.out.width, -11);
    EXPECT_EQ(s.out.height, -12);
    EXPECT_EQ(s.out.origin.v, -13);
    EXPECT_EQ(s.out.origin.h, -14);
    EXPECT_EQ(s.out.flags, 0x80000000u | (c.unchanged ? static_cast<uint32_t>(kFlagUnchangedFrame) : 0u));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(ColorBalanceTest, OffsetsClampAtBlackAndWhite) {
  auto input = ImageBuilder(4, 1).Build();
  const uint8_t levels[] = {0, 1, 100, 200};
  for (int i = 0; i < 4; ++i) input->At(i, 0) = ArgbPixel{static_cast<uint8_t>(60 * i), levels[i], levels[i], levels[i]};
  struct Case {
    Fixed red, green, blue;
    uint8_t r[4], g[4], b[4];
  };
  const Case cases[] = {
      {100 << 16, -6554, 0, {255, 255, 255, 255}, {0, 0, 99, 199}, {0, 1, 100, 200}},
      {-100 * 65536, 0, 50 << 16, {0, 0, 0, 0}, {0, 1, 100, 200}, {128, 129, 228, 255}},
      {0, 0, 0, {0, 1, 100, 200}, {0, 1, 100, 200}, {0, 1, 100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.red << " " << c.green << " " << c.blue);
    EffectSession& s = Balanced(input.get(), c.red, c.green, c.blue);
    ASSERT_EQ(s.Render(), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.output()->At(i, 0), (ArgbPixel{static_cast<uint8_t>(60 * i), c.r[i], c.g[i], c.b[i]})) << i;
    }
    EXPECT_EQ(host().log.EntriesOf("iterate"), std::vector<std::string>{"iterate 0/1 0,0,1,4"});
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(ColorBalanceTest, EveryLevelOfEveryChannelTakesItsOwnOffset) {
  // Pixel i holds level i in red, 255 − i in green and (i + 85) mod 256 in blue; the
  // offsets differ per channel and are (slider / 100) >> 8.
  auto input = ImageBuilder(256, 1).Build();
  for (int i = 0; i < 256; ++i) {
    input->At(i, 0) = ArgbPixel{static_cast<uint8_t>(i ^ 0x5A), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>((i + 85) % 256)};
  }
  const Fixed sliders[][3] = {{37 << 16, -(37 << 16), -6554}, {-(100 << 16), 100 << 16, 12 << 16}};
  for (const auto& slider : sliders) {
    SCOPED_TRACE(testing::Message() << slider[0] << " " << slider[1] << " " << slider[2]);
    EffectSession& s = Balanced(input.get(), slider[0], slider[1], slider[2]);
    ASSERT_EQ(s.Render(), 0);
    auto shifted = [&](int level, int c) {
      return static_cast<uint8_t>(std::min(255, std::max(0, level + ((slider[c] / 100) >> 8))));
    };
    for (int i = 0; i < 256; ++i) {
      const ArgbPixel in = input->At(i, 0);
      const ArgbPixel want = {in.alpha, shifted(in.red, 0), shifted(in.green, 1), shifted(in.blue, 2)};
      EXPECT_EQ(s.output()->At(i, 0), want) << i;
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(ColorBalanceTest, AStopIsReturned) {
  EffectSession& s = Start("gainmix");
  auto input = ImageBuilder(3, 3).Seeded(2).Build();
  s.SetInput(input.get());
  s.Value(kRed).u.slider.value = 10 << 16;
  host().faults.FailAt("progress", 2, 517);
  EXPECT_EQ(s.Render(), 517);
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
