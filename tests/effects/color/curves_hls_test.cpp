// Gamma/Pedestal/Gain and Color Balance (HLS) loaded and driven as the host would, with
// curves that ImageMagick wrote and hue rotations that Python's colorsys computed
// (tests/fixtures/color).
#include "effect_checks.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef KMX_FIXTURE_DIR
#error "KMX_FIXTURE_DIR must name tests/fixtures"
#endif

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

ArgbPixel Opaque(uint8_t red, uint8_t green, uint8_t blue) { return ArgbPixel{255, red, green, blue}; }
std::string FixturePath(const std::string& name) { return std::string(KMX_FIXTURE_DIR) + "/color/" + name; }

// Parameter indices: channel c (red 0, green 1, blue 2) has its gamma at kRedGamma + 3c, its
// pedestal at kRedPedestal + 3c and its gain at kRedGain + 3c, so blue gain is 4 + 6 = 10.
enum CurveParams { kBlackStretch = 1, kRedGamma = 2, kRedPedestal = 3, kRedGain = 4 };  // green 5..7, blue 8..10

// Levels 0..255 in one row, each grey, with alpha counting down so that it shows.
std::unique_ptr<Image> Ramp() {
  // Pixel i is grey at level i, with alpha 255 − i. Level 0 is fully opaque and level 255 fully
  // transparent, so a curve that touched alpha would be caught.
  auto image = ImageBuilder(256, 1).Build();
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    image->At(i, 0) = ArgbPixel{static_cast<uint8_t>(255 - i), v, v, v};
  }
  return image;
}

// The fixture owns the ramp in input_ because the session is only handed a raw pointer to it. The
// image must outlive the render and every later check against it.
class CurvesTest : public EffectChecksTest {
 protected:
  // Renders the ramp with the given slider values (Fixed) and answers the output.
  Image& Render(const std::vector<std::pair<int, Fixed>>& values) {
    // Each call starts a fresh "curvetrio" session and replaces input_. Sliders not listed keep
    // their defaults.
    EffectSession& s = Start("curvetrio");
    input_ = Ramp();
    s.SetInput(input_.get());
    // Each pair is (parameter index, Fixed value). A later pair for the same index overwrites an
    // earlier one.
    for (const auto& v : values) s.Value(v.first).u.slider.value = v.second;
    EXPECT_EQ(s.Render(), 0);
    return *s.output();
  }
  std::unique_ptr<Image> input_;
};

// The reported paramCount is one more than the ten definitions recorded.
TEST_F(CurvesTest, DefinesTenSliders) {
  EffectSession& s = Start("curvetrio");
  EXPECT_EQ(s.out.paramCount, 11);
  const std::vector<ParamRecord>& defs = s.definitions();
  ASSERT_EQ(defs.size(), 10u);
  // Slider values are 16.16 Fixed, so 1 << 16 is 1.0 and 4 << 16 is 4.0.
  ExpectSlider(defs[0], {kParamFixedSlider, "Black Stretch", 1 << 16, 4 << 16, 1 << 16, 4 << 16, 1 << 16, 1, 0, 0});
  const char* channels[] = {"Red", "Green", "Blue"};
  for (int c = 0; c < 3; ++c) {
    // Names are built per channel, so defs[4] must be "Green Gamma" and defs[9] "Blue Gain".
    const std::string gamma = std::string(channels[c]) + " Gamma", pedestal = std::string(channels[c]) + " Pedestal",
                      gain = std::string(channels[c]) + " Gain";
    // The least gamma is the smallest positive Fixed, so a gamma is never 0.
    ExpectSlider(defs[1 + 3 * c], {kParamFixedSlider, gamma.c_str(), 1, 32000 << 16, 1, 3 << 16, 1 << 16, 1, 0, 0});
    // Negative bounds are written as products because left-shifting a negative value is not
    // defined before C++20.
    ExpectSlider(defs[2 + 3 * c],
                 {kParamFixedSlider, pedestal.c_str(), -32000 * 65536, 32000 << 16, -2 * 65536, 2 << 16, 0, 1, 0, 0});
    ExpectSlider(defs[3 + 3 * c], {kParamFixedSlider, gain.c_str(), -32000 * 65536, 32000 << 16, -2 * 65536, 2 << 16,
                                   1 << 16, 1, 0, 0});
  }
  EXPECT_EQ(s.ShutDown(), 0);
  // Each of the ten parameter registrations is refused in turn.
  for (int refused = 1; refused <= 10; ++refused) ExpectRefusalEndsTheRegistration("curvetrio", refused);
}

TEST_F(CurvesTest, DefaultsAreTheIdentity) {
  Image& out = Render({});
  // With every slider at its default, the output must match the ramp exactly, alpha included.
  EXPECT_TRUE(fixtures::SameImages(input_->world, out.world, "curvetrio_defaults"));
}

// Levels given as examples of each control (red channel; the others stay identical).
TEST_F(CurvesTest, KnownLevels) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, Fixed>> values;
    std::vector<std::pair<int, int>> levels;  // input level, red output
  };
  // Worked values: gamma 2 gives 255·(v/255)^(1/2), so 128 → √(128·255) ≈ 180.7 → 181 and 1 → √255
  // ≈ 16. Pedestal 0.5 lifts 0 to 127.5 → 128. Gain 2 doubles, so 127 → 254 and 128 → 256, clamped
  // to 255. A negative gain clamps every level to 0. Black stretch raises low levels but leaves
  // 128 and 200 as they were.
  const Case cases[] = {
      {"red gamma 2", {{kRedGamma, 2 << 16}}, {{0, 0}, {1, 16}, {2, 23}, {5, 36}, {128, 181}, {255, 255}}},
      {"black stretch 4", {{kBlackStretch, 4 << 16}}, {{1, 4}, {2, 8}, {4, 15}, {60, 110}, {128, 128}, {200, 200}}},
      {"black stretch 2", {{kBlackStretch, 2 << 16}}, {{6, 11}, {0, 0}, {255, 255}}},
      {"pedestal 0.5", {{kRedPedestal, 1 << 15}}, {{0, 128}, {2, 129}, {255, 255}}},
      {"gain 2", {{kRedGain, 2 << 16}}, {{1, 2}, {127, 254}, {128, 255}, {255, 255}}},
      {"negative gain", {{kRedGain, -65536}}, {{0, 0}, {1, 0}, {255, 0}}},
      // The extremes of the valid ranges: no level is undefined.
      {"least gamma", {{kRedGamma, 1}}, {{0, 0}, {254, 0}, {255, 255}}},
      {"greatest gamma", {{kRedGamma, 32000 << 16}}, {{0, 0}, {1, 255}, {255, 255}}},
      {"greatest pedestal", {{kRedPedestal, 32000 << 16}}, {{0, 255}, {255, 255}}},
      {"least gain", {{kRedGain, -32000 * 65536}}, {{0, 0}, {255, 0}}},
      {"pedestal equal to gain", {{kRedPedestal, -32000 * 65536}, {kRedGain, -32000 * 65536}}, {{0, 0}, {255, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is reset before each case because Render starts a new session every time.
    host().Reset();
    Image& out = Render(c.values);
    for (const auto& level : c.levels) {
      const ArgbPixel p = out.At(level.first, 0);
      EXPECT_EQ(p.red, level.second) << "level " << level.first;
      // The black stretch is shared by all three channels; the red controls are red's own.
      const int other = c.values[0].first == kBlackStretch ? level.second : level.first;
      EXPECT_EQ(p.green, other);
      EXPECT_EQ(p.blue, other);
      // Alpha passes through untouched, and the ramp put it at 255 − level.
      EXPECT_EQ(p.alpha, 255 - level.first);
    }
  }
}

// The same curves as ImageMagick's -gamma and +level (pedestal and gain as the black and
// white levels), within one level, in every channel.
TEST_F(CurvesTest, AgreesWithImageMagickWithinOneLevel) {
  struct Case {
    const char* file;
    Fixed gamma, pedestal, gain;
  };
  // Values are 16.16 Fixed. 29491/65536 ≈ 0.45. level_25_75 uses pedestal 1 << 14 = 0.25 and gain
  // 3 << 14 = 0.75. level_-50_150 uses −0.5 and 3 << 15 = 1.5.
  const Case cases[] = {
      {"gamma_2.pam", 2 << 16, 0, 1 << 16},
      {"gamma_0.45.pam", 29491, 0, 1 << 16},  // 0.45
      {"gamma_3.pam", 3 << 16, 0, 1 << 16},
      {"level_50_100.pam", 1 << 16, 1 << 15, 1 << 16},
      {"level_0_200.pam", 1 << 16, 0, 2 << 16},
      {"level_25_75.pam", 1 << 16, 1 << 14, 3 << 14},
      {"level_-50_150.pam", 1 << 16, -(1 << 15), 3 << 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    // ReadPam answers null on failure and explains why in error.
    std::unique_ptr<Image> expected = fixtures::ReadPam(FixturePath(c.file), &error);
    ASSERT_NE(expected, nullptr) << error;
    // The fixture must be one 256-wide row so its pixel i lines up with ramp level i.
    ASSERT_EQ(expected->width(), 256);
    host().Reset();
    std::vector<std::pair<int, Fixed>> values;
    // The same curve goes into all three channels, for example channel 2 gets indices 8, 9 and 10.
    for (int channel = 0; channel < 3; ++channel) {
      values.push_back({kRedGamma + 3 * channel, c.gamma});
      values.push_back({kRedPedestal + 3 * channel, c.pedestal});
      values.push_back({kRedGain + 3 * channel, c.gain});
    }
    Image& out = Render(values);
    for (int i = 0; i < 256; ++i) {
      // Only the fixture's red channel is read. Green and blue must then equal the output's red
      // exactly.
      const int want = expected->At(i, 0).red;
      const ArgbPixel p = out.At(i, 0);
      ASSERT_LE(std::abs(p.red - want), 1) << "level " << i;
      ASSERT_EQ(p.green, p.red);
      ASSERT_EQ(p.blue, p.red);
    }
  }
}

// Extent {1, 2, 3, 5} is top, left, bottom, right, so the content is 3 wide and 2 high. Output
// (0,0) must be the input's (2,1) and output (2,1) the input's (4,2).
TEST_F(CurvesTest, ShrinksAndStopsLikeTheOtherColourEffects) {
  EffectSession& s = Start("curvetrio");
  auto input = ImageBuilder(6, 4).Extent({1, 2, 3, 5}).Coded().Build();
  s.SetInput(input.get());
  ASSERT_EQ(s.Render(), 0);
  EXPECT_EQ(s.output()->width(), 3);
  EXPECT_EQ(s.output()->height(), 2);
  EXPECT_EQ(s.output()->At(0, 0), fixtures::CodedPixel(2, 1));
  EXPECT_EQ(s.output()->At(2, 1), fixtures::CodedPixel(4, 2));
  // One iterateWithOrigin call is expected, with origin −2,−1: the negated left and top of the
  // extent.
  EXPECT_EQ(host().log.EntriesOf("iterateWithOrigin"),
            std::vector<std::string>{"iterateWithOrigin 0/2 NULL origin=-2,-1"});
  // The user stops at the first row of the second render.
  host().faults.FailAt("progress", host().faults.Calls("progress") + 1, 517);
  EXPECT_EQ(s.Render(), 517);
  // Shutting down still succeeds after a stopped render.
  EXPECT_EQ(s.ShutDown(), 0);
}

enum HlsParams { kHue = 1, kLightness = 2, kSaturation = 3 };

class HlsBalanceTest : public EffectChecksTest {
 protected:
  // The effect is left prepared but not rendered. const is cast away only because SetInput takes a
  // mutable pointer. Hue goes into the angle field, and lightness and saturation into sliders.
  EffectSession& Prepared(const Image& input, Fixed hue, Fixed lightness, Fixed saturation) {
    EffectSession& s = Start("tonewheel");
    s.SetInput(const_cast<Image*>(&input));
    s.Value(kHue).u.angle.value = hue;
    s.Value(kLightness).u.slider.value = lightness;
    s.Value(kSaturation).u.slider.value = saturation;
    return s;
  }
};

TEST_F(HlsBalanceTest, DefinesAnAngleAndTwoSliders) {
  EffectSession& s = Start("tonewheel");
  // paramCount is one more than the three definitions.
  EXPECT_EQ(s.out.paramCount, 4);
  const std::vector<ParamRecord>& defs = s.definitions();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].kind, kParamAngle);
  EXPECT_STREQ(defs[0].name, "Hue");
  EXPECT_EQ(defs[0].u.angle.value, 0);
  EXPECT_EQ(defs[0].u.angle.defaultValue, 0);
  ExpectSlider(defs[1], {kParamFixedSlider, "Lightness", -100 * 65536, 100 << 16, -100 * 65536, 100 << 16, 0, 1, 0, 0});
  ExpectSlider(defs[2],
               {kParamFixedSlider, "Saturation", -100 * 65536, 100 << 16, -100 * 65536, 100 << 16, 0, 1, 0, 0});
  EXPECT_EQ(s.ShutDown(), 0);
  // Each of the three registrations is refused in turn.
  for (int refused = 1; refused <= 3; ++refused) ExpectRefusalEndsTheRegistration("tonewheel", refused);
}

// The hue angle is taken by whole turns into 0..360; pure red then turns by it.
TEST_F(HlsBalanceTest, HueAnglesOfAnySizeTurnPureRed) {
  struct Case {
    const char* name;
    Fixed hue;
    ArgbPixel expected;
    bool copies;
  };
  // Angles reduce by whole turns, so −240 and 480 both act as 120 and turn red to green. A residue
  // of 8° gives green 255·8/60 = 34, and 352° gives blue 34. Only rotations that reduce to 0
  // expect copies.
  const Case cases[] = {
      {"120", 120 << 16, Opaque(0, 255, 0), false},
      {"-240", -240 * 65536, Opaque(0, 255, 0), false},
      {"480", 480 << 16, Opaque(0, 255, 0), false},
      {"240", 240 << 16, Opaque(0, 0, 255), false},
      {"-1/65536", -1, Opaque(255, 0, 0), false},             // 359.99998: a turn, rounded
      {"INT_MIN", INT_MIN, Opaque(255, 0, 34), false},         // -32768 is 352 degrees
      {"INT_MAX", INT_MAX, Opaque(255, 34, 0), false},         // 32768 is 8 degrees
      {"360", 360 << 16, Opaque(255, 0, 0), true},             // a whole turn is no rotation
      {"-720", -720 * 65536, Opaque(255, 0, 0), true},
  };
  // One opaque pure-red pixel serves every case.
  auto input = ImageBuilder(1, 1).Fill(Opaque(255, 0, 0)).Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    EffectSession& s = Prepared(*input, c.hue, 0, 0);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(s.output()->At(0, 0), c.expected);
    // A rotation that reduces to zero must copy the input once. Any other rotation must make no
    // copyWorld call.
    EXPECT_EQ(host().log.Count("copyWorld"), c.copies ? 1 : 0);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(HlsBalanceTest, GreysKeepTheirLevelUnderAnyRotation) {
  auto input = Ramp();
  // Hue 1 is 1/65536 of a degree. Greys carry no hue, so every rotation must leave them and their
  // alpha exactly as they were.
  for (Fixed hue : {1, 90 << 16, 180 << 16, 359 << 16}) {
    SCOPED_TRACE(hue);
    host().Reset();
    EffectSession& s = Prepared(*input, hue, 0, 0);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(input->world, s.output()->world, "tonewheel_greys"));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Lightness and saturation at their extremes and halfway, against the rules written
// plainly: lightness scales toward black or white with rounding, saturation moves each
// channel from the pixel's grey (30 R + 59 G + 11 B) / 100 and clamps.
TEST_F(HlsBalanceTest, LightnessAndSaturationAgainstAReference) {
  auto input = ImageBuilder(9, 7).Seeded(12).Build();
  struct Case {
    Fixed lightness, saturation;
  };
  for (const Case& c : {Case{-100 * 65536, 0}, Case{100 << 16, 0}, Case{0, -100 * 65536}, Case{0, 100 << 16},
                        Case{-50 * 65536, 50 << 16}, Case{30 << 16, -20 * 65536}}) {
    SCOPED_TRACE(testing::Message() << "lightness " << c.lightness / 65536 << " saturation " << c.saturation / 65536);
    host().Reset();
    EffectSession& s = Prepared(*input, 0, c.lightness, c.saturation);
    ASSERT_EQ(s.Render(), 0);
    // Percent is turned into a 16.16 fraction. −50 % gives −50·65536/100 = −32768, that is −0.5.
    const int64_t l = c.lightness / 100, sat = c.saturation / 100;
    for (int32_t y = 0; y < input->height(); ++y) {
      for (int32_t x = 0; x < input->width(); ++x) {
        const ArgbPixel p = input->At(x, y);
        int64_t ch[3] = {p.red, p.green, p.blue};
        for (int64_t& v : ch) {
          // Darkening scales toward black with rounding. At l = −32768, v = 201 gives (201·32768 +
          // 32768)/65536 = 101.
          if (l < 0) v = (v * (l + 65536) + 32768) / 65536;
          // Lightening moves toward white. At 30 %, l = 19660, so v = 100 gains (155·19660 +
          // 32768)/65536 = 46 and becomes 146.
          if (l > 0) v = v + ((255 - v) * l + 32768) / 65536;
        }
        if (sat != 0) {
          // The grey is taken from the already lightened channels and truncated.
          const int64_t grey = (30 * ch[0] + 59 * ch[1] + 11 * ch[2]) / 100;
          for (int64_t& v : ch) {
            const int64_t moved = (v - grey) * sat;
            // C++ division truncates toward zero, so negatives are rounded down by hand. A moved
            // value of −1 gives −1, not 0.
            v += moved >= 0 ? moved / 65536 : -((-moved + 65535) / 65536);  // floor
            v = std::min<int64_t>(255, std::max<int64_t>(0, v));
          }
        }
        // Alpha is carried over from the input unchanged.
        const ArgbPixel want = {p.alpha, static_cast<uint8_t>(ch[0]), static_cast<uint8_t>(ch[1]),
                                static_cast<uint8_t>(ch[2])};
        ASSERT_EQ(s.output()->At(x, y), want) << x << "," << y << " from " << fixtures::PixelString(p);
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Hue rotations of a lattice of colours, against Python's colorsys rounded to bytes.
TEST_F(HlsBalanceTest, HueRotationAgreesWithColorsysWithinOneLevel) {
  std::ifstream file(FixturePath("hue_rotations.txt"));
  ASSERT_TRUE(file.good());
  struct Line {
    int r, g, b, angle, rr, gg, bb;
  };
  std::vector<Line> lines;
  // Each fixture line holds seven integers: r g b angle rr gg bb. Reading stops at the first line
  // that fails to parse.
  Line l;
  while (file >> l.r >> l.g >> l.b >> l.angle >> l.rr >> l.gg >> l.bb) lines.push_back(l);
  // More than 1000 lines are required, so a truncated fixture fails here rather than testing
  // little.
  ASSERT_GT(lines.size(), 1000u);
  for (int angle : {30, 90, 120, 200, 333}) {
    SCOPED_TRACE(angle);
    std::vector<Line> ofAngle;
    for (const Line& line : lines) {
      if (line.angle == angle) ofAngle.push_back(line);
    }
    // One row per angle, with one pixel for each fixture line at that angle.
    auto input = ImageBuilder(static_cast<int32_t>(ofAngle.size()), 1).Build();
    for (size_t i = 0; i < ofAngle.size(); ++i) {
      input->At(static_cast<int32_t>(i), 0) = Opaque(static_cast<uint8_t>(ofAngle[i].r),
                                                     static_cast<uint8_t>(ofAngle[i].g),
                                                     static_cast<uint8_t>(ofAngle[i].b));
    }
    host().Reset();
    EffectSession& s = Prepared(*input, angle << 16, 0, 0);
    ASSERT_EQ(s.Render(), 0);
    for (size_t i = 0; i < ofAngle.size(); ++i) {
      const Line& e = ofAngle[i];
      const ArgbPixel p = s.output()->At(static_cast<int32_t>(i), 0);
      // Every channel must lie within one level of colorsys.
      ASSERT_LE(std::abs(p.red - e.rr), 1) << e.r << " " << e.g << " " << e.b;
      ASSERT_LE(std::abs(p.green - e.gg), 1) << e.r << " " << e.g << " " << e.b;
      ASSERT_LE(std::abs(p.blue - e.bb), 1) << e.r << " " << e.g << " " << e.b;
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
