// Strobe Light through the stand-in host: when the strobe is on, the random inversion,
// the thirteen operators with their clamps and luma ties, transparency and the blend.
#include "param_checks.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

// Each value is one more than the position of its record in the definitions checked in Constants,
// so kColor 1 is d[0] and kOperator 7 is d[6].
enum { kColor = 1, kBlend = 2, kDuration = 3, kPeriod = 4, kProbability = 5, kStrobe = 6, kOperator = 7 };

class StrobeTest : public ConstantsTest {
 protected:
  // The layer is kept in layer_ so StrobeOn can compare each output pixel with it. A time scale of
  // 100 makes currentTime count hundredths of a second, which the timing test relies on when it
  // multiplies seconds by 100.
  EffectSession& StartOn(int32_t width, int32_t height) {
    EffectSession& s = Start("flashpulse");
    layer_ = fixtures::ImageBuilder(width, height).Pad(1).Seeded(31).Build();
    s.SetInput(layer_.get());
    s.in.timeScale = 100;
    return s;
  }
  // Whether the whole output shows the strobe colour (Copy), else it must be the input.
  bool StrobeOn(EffectSession& s) {
    const Image& out = *s.output();
    bool allCopied = true, allInput = true;
    const ArgbPixel k = s.Value(kColor).u.color.value;
    for (int32_t y = 0; y < out.height(); ++y) {
      for (int32_t x = 0; x < out.width(); ++x) {
        const ArgbPixel in = layer_->At(x, y), o = out.At(x, y);
        // The default operator is Copy, which takes red, green and blue from the strobe colour but
        // keeps the input's alpha.
        allCopied = allCopied && o == ArgbPixel{in.alpha, k.red, k.green, k.blue};
        allInput = allInput && o == in;
      }
    }
    // Exactly one of the two must hold, so an output that mixes copied and untouched pixels fails
    // here.
    EXPECT_TRUE(allCopied != allInput);
    return allCopied;
  }
  std::unique_ptr<Image> layer_;
};

TEST_F(StrobeTest, Constants) {
  // The 8 is one more than the seven records checked below, as with the parameter counts in the
  // stylize effects test.
  ExpectConstants(
      "flashpulse", "Perform arithmetic on a layer at regular and irregular intervals.", "1.9",
      {"Operates On Color Only|Makes Layer Transparent",
       "Copy|Add|Subtract|Multiply|Difference|And|Or|Xor|Lighter|Darker|Minimum|Maximum|Screen", "Strobe Color",
       "Blend With Original", "Strobe Duration (secs)", "Strobe Period (secs)", "Random Strobe Probablity", "Strobe",
       "Strobe Operator"},
      8, [](const std::vector<ParamRecord>& d) {
        EXPECT_EQ(d[0].kind, kParamColor);
        EXPECT_STREQ(d[0].name, "Strobe Color");
        EXPECT_EQ(d[0].u.color.value, (ArgbPixel{255, 255, 255, 255}));
        EXPECT_EQ(d[0].u.color.defaultValue, (ArgbPixel{255, 255, 255, 255}));
        ExpectFixedSlider(d[1], "Blend With Original", {0, 100, 0, 100, 0}, 0, 1);
        // The duration is given as raw 16.16 values: 32000 << 16 is 32000 and 1 << 15 is 0.5.
        ExpectSlider(d[2], SliderDefinition{kParamFixedSlider, "Strobe Duration (secs)", 0, 32000 << 16, 0, 5 << 16,
                                            1 << 15, 2, 0, 0});
        ExpectFixedSlider(d[3], "Strobe Period (secs)", {0, 32000, 0, 5, 1}, 2, 0);
        ExpectFixedSlider(d[4], "Random Strobe Probablity", {0, 100, 0, 100, 0}, 0, 1);
        EXPECT_EQ(d[5].kind, kParamPopup);
        EXPECT_STREQ(d[5].u.popup.choices, "Operates On Color Only|Makes Layer Transparent");
        EXPECT_EQ(d[5].u.popup.choiceCount, 2);
        EXPECT_EQ(d[5].u.popup.defaultChoice, 1);
        EXPECT_EQ(d[5].u.popup.value, 0);  // left 0 at definition
        ExpectPopup(d[6], "Strobe Operator",
                    "Copy|Add|Subtract|Multiply|Difference|And|Or|Xor|Lighter|Darker|Minimum|Maximum|Screen", 13, 1);
      });
}

TEST_F(StrobeTest, TheStrobeIsOnDuringTheLastDurationOfEveryPeriod) {
  struct Case {
    double seconds, duration, period;
    bool on;
  };
  // With period 1 and duration 0.5, the strobe is on once the time past the last whole period
  // reaches 1 − 0.5. At 1.6 s the remainder is 0.6, so it is on; at 1.0 s it is 0, so it is off.
  const Case cases[] = {
      {0.25, 0.5, 1, false}, {0.5, 0.5, 1, true},  {0.75, 0.5, 1, true},   {1.0, 0.5, 1, false},
      {1.6, 0.5, 1, true},   {-0.25, 0.5, 1, false}, {-0.75, 0.5, 1, false},  // before 0: fmod is negative
      {0.99, 0, 1, false},                                                     // duration 0: never
      {0.0, 1, 1, true},     {0.3, 2, 1, true},    {-0.5, 2, 1, true},      // duration ≥ period: always from 0
      {0.5, 0.5, 0, false},                                                    // period 0: off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s, duration " << c.duration << ", period " << c.period);
    // Each case gets a fresh host and session, so the probability of 100 set in the previous case
    // does not carry over.
    host().Reset();
    EffectSession& s = StartOn(3, 2);
    // The value is rounded rather than truncated, so a product just under a whole number still
    // gives the intended hundredth.
    s.in.currentTime = static_cast<int32_t>(std::lround(c.seconds * 100));
    // Seconds become 16.16 fixed point by multiplying by 65536, so 0.5 becomes 32768.
    s.Value(kDuration).u.slider.value = static_cast<Fixed>(c.duration * 65536);
    s.Value(kPeriod).u.slider.value = static_cast<Fixed>(c.period * 65536);
    // This colour only has to differ from the seeded input, so that StrobeOn can tell a copied
    // frame from an untouched one.
    s.Value(kColor).u.color.value = ArgbPixel{255, 1, 2, 3};
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(StrobeOn(s), c.on);
    // A probability of 100 % inverts every decision.
    s.Value(kProbability).u.slider.value = 100 << 16;
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(StrobeOn(s), !c.on);
  }
}

TEST_F(StrobeTest, OperatorsCombineEachChannelWithClamps) {
  // Source (alpha 77) red 200, green 100, blue 30 (luma 12230); strobe colour 100, 180,
  // 20 (luma 13840).
  const ArgbPixel src = {77, 200, 100, 30};
  struct Case {
    int32_t op;
    ArgbPixel colour;
    ArgbPixel expected;
  };
  // Each strobe colour carries alpha 9, while every expected pixel keeps the source's 77, so the
  // operators change only red, green and blue. Subtract takes the strobe from the source: green
  // 100 − 180 clamps to 0. Multiply truncates: 200 · 100 / 255 = 78.4 gives 78. Minimum and
  // Maximum work per channel, but Lighter and Darker choose a whole pixel by luma.
  const Case cases[] = {
      {1, {9, 100, 180, 20}, {77, 100, 180, 20}},
      {2, {9, 100, 180, 20}, {77, 255, 255, 50}},  // clamped above
      {3, {9, 100, 180, 20}, {77, 100, 0, 10}},    // clamped below
      {4, {9, 100, 180, 20}, {77, 200 * 100 / 255, 100 * 180 / 255, 30 * 20 / 255}},
      {5, {9, 100, 180, 20}, {77, 100, 80, 10}},
      {6, {9, 100, 180, 20}, {77, 200 & 100, 100 & 180, 30 & 20}},
      {7, {9, 100, 180, 20}, {77, 200 | 100, 100 | 180, 30 | 20}},
      {8, {9, 100, 180, 20}, {77, 200 ^ 100, 100 ^ 180, 30 ^ 20}},
      {9, {9, 100, 180, 20}, {77, 100, 180, 20}},   // the lighter strobe wins
      {10, {9, 100, 180, 20}, {77, 200, 100, 30}},  // darker: the source stays
      {10, {9, 10, 10, 10}, {77, 10, 10, 10}},
      // Equal lumas keep the source: 30·189 + 59·100 + 11·60 = 12230, both ways.
      {9, {9, 189, 100, 60}, {77, 200, 100, 30}},
      {10, {9, 189, 100, 60}, {77, 200, 100, 30}},
      {11, {9, 100, 180, 20}, {77, 100, 100, 20}},
      {12, {9, 100, 180, 20}, {77, 200, 180, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    host().Reset();
    // A fresh 1×1 layer holds the single source pixel. Unlike StartOn, no time scale is set here,
    // because a duration of one second keeps the strobe on.
    Image layer(1, 1);
    layer.At(0, 0) = src;
    EffectSession& s = Start("flashpulse");
    s.SetInput(&layer);
    s.Value(kDuration).u.slider.value = 1 << 16;  // always on
    s.Value(kOperator).u.popup.value = c.op;
    s.Value(kColor).u.color.value = c.colour;
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(fixtures::PixelString(s.output()->At(0, 0)), fixtures::PixelString(c.expected));
  }
}

TEST_F(StrobeTest, ScreenRoundsTheExactValueForEveryPair) {
  // One layer holds every source level; each strobe level is one render.
  Image layer(256, 1);
  // Pixel x holds red level x, with green and blue at 0, so only red is compared.
  for (int32_t c = 0; c < 256; ++c) layer.At(c, 0) = ArgbPixel{255, static_cast<uint8_t>(c), 0, 0};
  EffectSession& s = Start("flashpulse");
  s.SetInput(&layer);
  s.Value(kDuration).u.slider.value = 1 << 16;
  s.Value(kOperator).u.popup.value = 13;
  // All 256 renders reuse one session and change only the strobe colour.
  for (int32_t k = 0; k < 256; ++k) {
    s.Value(kColor).u.color.value = ArgbPixel{255, static_cast<uint8_t>(k), 0, 0};
    ASSERT_EQ(s.Render(), 0);
    for (int32_t c = 0; c < 256; ++c) {
      // 255 − (255 − c)(255 − k)/255 rounded to the nearest integer (no halves occur,
      // 255 being odd).
      const double exact = 255.0 - (255.0 - c) * (255.0 - k) / 255.0;
      ASSERT_EQ(s.output()->At(c, 0).red, static_cast<int>(std::lround(exact))) << c << "," << k;
    }
  }
}

TEST_F(StrobeTest, TransparencyAndTheBlend) {
  EffectSession& s = StartOn(4, 3);
  s.Value(kDuration).u.slider.value = 1 << 16;  // always on
  s.Value(kStrobe).u.popup.value = 2;           // makes the layer transparent
  s.Value(kOperator).u.popup.value = 2;         // whatever the operator
  ASSERT_EQ(s.Render(), 0);
  for (int32_t y = 0; y < 3; ++y) {
    // Every alpha is 0 whatever the seeded input holds.
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(s.output()->At(x, y).alpha, 0);
  }
  // Blend 100 % returns the input, also with the strobe on.
  s.Value(kBlend).u.slider.value = 100 << 16;
  // The log is cleared so that only this render's blend calls are counted.
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "strobe-blend"));
  // Even at 100 % the output goes through one blendWorlds call, logged once for this render.
  EXPECT_EQ(host().log.EntriesOf("blendWorlds"), std::vector<std::string>{"blendWorlds t=0"});
}

}  // namespace
