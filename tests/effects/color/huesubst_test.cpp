// Change Color loaded and driven as the host would: its parameters, the shrunk output
// and where each output pixel comes from, the match mask and its views, the correction
// through the host's HLS converters, and failures.
#include "effect_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum Params {
  kView = 1,
  kHue = 2,
  kLightness = 3,
  kSaturation = 4,
  kColor = 5,
  kTolerance = 6,
  kSoftness = 7,
  kMatch = 8,
  kInvert = 9,
};

// A whole number as a Fixed (negative ones included).
constexpr Fixed Fx(int32_t n) { return n * 65536; }

ArgbPixel Opaque(uint8_t red, uint8_t green, uint8_t blue) { return ArgbPixel{255, red, green, blue}; }

class ChangeColorTest : public EffectTest {
 protected:
  EffectSession& Begin() { return Start("huesubst"); }
  static void Set(EffectSession& s, int index, int32_t value) { s.Value(index).u.slider.value = value; }
  static void Choose(EffectSession& s, int index, int32_t choice) { s.Value(index).u.popup.value = choice; }
};

TEST_F(ChangeColorTest, DefinesItsNineParametersInOneReusedRecord) {
  EffectSession& s = Begin();
  EXPECT_EQ(s.out.paramCount, 10);
  const std::vector<ParamRecord>& defs = s.definitions();
  ASSERT_EQ(defs.size(), 9u);

  const char* names[] = {"View", "Hue Transform", "Lightness Transform", "Saturation Transform", "Color To Change",
                         "Matching Tolerance", "Matching Softness", "Match colors", ""};
  const int32_t kinds[] = {kParamPopup, kParamFixedSlider, kParamFixedSlider, kParamFixedSlider, kParamColor,
                           kParamFixedSlider, kParamFixedSlider, kParamPopup, kParamCheckbox};
  for (size_t i = 0; i < defs.size(); ++i) {
    EXPECT_STREQ(defs[i].name, names[i]) << i;
    EXPECT_EQ(defs[i].kind, kinds[i]) << i;
  }

  struct Slider {
    int index;
    int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;
    int16_t displayFlags;
  };
  const Slider sliders[] = {
      {kHue, Fx(-1800), 1800 << 16, Fx(-180), 180 << 16, 0, 0},
      {kLightness, Fx(-100), 100 << 16, Fx(-100), 100 << 16, 0, 0},
      {kSaturation, Fx(-100), 100 << 16, Fx(-100), 100 << 16, 0, 0},
      {kTolerance, 0, 100 << 16, 0, 100 << 16, 15 << 16, 1},
      {kSoftness, 0, 100 << 16, 0, 100 << 16, 0, 1},
  };
  for (const Slider& e : sliders) {
    const SliderValue& v = defs[e.index - 1].u.slider;
    SCOPED_TRACE(defs[e.index - 1].name);
    EXPECT_EQ(v.validMin, e.validMin);
    EXPECT_EQ(v.validMax, e.validMax);
    EXPECT_EQ(v.sliderMin, e.sliderMin);
    EXPECT_EQ(v.sliderMax, e.sliderMax);
    EXPECT_EQ(v.defaultValue, e.defaultValue);
    EXPECT_EQ(v.value, e.defaultValue);
    EXPECT_EQ(v.precision, 1);
    EXPECT_EQ(v.displayFlags, e.displayFlags);
  }

  const PopupValue& view = defs[kView - 1].u.popup;
  EXPECT_EQ(view.value, 1);
  EXPECT_EQ(view.choiceCount, 2);
  EXPECT_EQ(view.defaultChoice, 1);
  EXPECT_STREQ(view.choices, "Corrected Layer|Color Correction Mask");
  const PopupValue& match = defs[kMatch - 1].u.popup;
  EXPECT_EQ(match.value, 1);
  EXPECT_EQ(match.choiceCount, 3);
  EXPECT_EQ(match.defaultChoice, 1);
  EXPECT_STREQ(match.choices, "Using RGB|Using Hue|Using Chroma");

  const ColorValue& colour = defs[kColor - 1].u.color;
  EXPECT_EQ(colour.value, (ArgbPixel{0, 0, 0, 255}));
  EXPECT_EQ(colour.defaultValue, (ArgbPixel{0, 0, 0, 255}));

  // The checkbox follows the popup in the same record: its value and default byte are
  // written as 0 over the popup's value and choice count, its label over the choices;
  // the popup's default choice stays in the bytes the checkbox does not own.
  const ParamRecord& box = defs[kInvert - 1];
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&box);
  EXPECT_EQ(box.u.checkbox.value, 0);
  EXPECT_EQ(raw[60], 0);
  EXPECT_EQ(raw[61], 0);
  int16_t leftover;
  std::memcpy(&leftover, raw + 62, 2);
  EXPECT_EQ(leftover, 1);
  EXPECT_STREQ(box.u.checkbox.label, "Invert Color Correction Mask");
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ChangeColorTest, ARefusedParameterEndsTheDefinitionWithoutACount) {
  for (int refused = 1; refused <= 9; ++refused) {
    SCOPED_TRACE(refused);
    host().Reset();
    EffectSession& s = Load("huesubst");
    ASSERT_EQ(s.StartUp(), 0);
    s.out.paramCount = -7;
    host().faults.FailAt("addParam", refused, -1234);
    EXPECT_EQ(s.DefineParams(), -1234);
    EXPECT_EQ(s.out.paramCount, -7);
    EXPECT_EQ(host().log.Count("addParam"), refused);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// The shrunk output of every arrangement of the input's extent and the requested area,
// on a coordinate-coded input: both the pass-through copy (no transform) and the two
// passes (a hue transform with nothing matched) must show input pixel
// (x - originH, y - originV) at output pixel (x, y).
TEST_F(ChangeColorTest, ShrinksTheOutputToTheInputsContent) {
  struct Case {
    const char* name;
    Rect extent;
    Rect requested;
  };
  const Case cases[] = {
      {"extent inside the area", {2, 3, 7, 9}, {0, 0, 10, 12}},
      {"area inside the extent", {0, 0, 10, 12}, {3, 4, 6, 9}},
      {"partial overlap", {1, 2, 8, 10}, {4, 6, 12, 15}},
      {"negative area corner", {0, 0, 10, 12}, {-3, -5, 4, 6}},
      {"touching edges", {0, 0, 10, 6}, {0, 6, 10, 12}},
      {"touching corners", {0, 0, 5, 6}, {5, 6, 10, 12}},
      {"disjoint", {0, 0, 4, 4}, {6, 7, 9, 11}},
      {"the whole layer", {0, 0, 10, 12}, {0, 0, 10, 12}},
  };
  for (bool transformed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (transformed ? ", two passes" : ", copy"));
      host().Reset();
      EffectSession& s = Begin();
      auto input = ImageBuilder(12, 10).Extent(c.extent).Coded().Build();
      s.SetInput(input.get());
      s.SetRequestedArea(c.requested);
      s.outputFill = 0x5C;
      if (transformed) {
        Set(s, kHue, 30 << 16);
        Set(s, kTolerance, 0);
        s.Value(kColor).u.color.value = Opaque(1, 2, 3);  // no coded pixel is this colour
      }
      ASSERT_EQ(s.Render(), 0);

      const int top = std::max(c.extent.top, c.requested.top), bottom = std::min(c.extent.bottom, c.requested.bottom);
      const int left = std::max(c.extent.left, c.requested.left), right = std::min(c.extent.right, c.requested.right);
      const bool meet = top < bottom && left < right;
      EXPECT_EQ(s.out.width, meet ? right - left : 0);
      EXPECT_EQ(s.out.height, meet ? bottom - top : 0);
      EXPECT_EQ(s.out.origin.h, meet ? -left : 0);
      EXPECT_EQ(s.out.origin.v, meet ? -top : 0);

      Image& out = *s.output();
      for (int32_t y = 0; y < out.height(); ++y) {
        for (int32_t x = 0; x < out.width(); ++x) {
          int32_t sx = -1, sy = -1;
          ASSERT_TRUE(fixtures::DecodePixel(out.At(x, y), &sx, &sy)) << x << "," << y;
          ASSERT_EQ(sx, x - s.out.origin.h) << x << "," << y;
          ASSERT_EQ(sy, y - s.out.origin.v) << x << "," << y;
        }
      }
      EXPECT_EQ(host().log.Count("iterateWithOrigin"), transformed ? 2 : 0);
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

// One row of test pixels against the key (0, 0, 255) in RGB, tolerance 0 and softness
// 100 % (a soft edge 131072 wide).
struct MaskCase {
  const char* name;
  ArgbPixel pixel;
  int32_t ramp;  // the match ramp, 0 (full match) .. 255 (none)
};
const MaskCase kMaskCases[] = {
    {"key colour", Opaque(0, 0, 255), 0},
    {"key colour, half transparent", ArgbPixel{128, 0, 0, 255}, 0},
    {"key colour, transparent", ArgbPixel{0, 0, 0, 255}, 255},  // transparent: never selected
    {"on the soft edge", Opaque(0, 0, 155), 10000 * 255 / 131072},
    {"on the soft edge, alpha 200", ArgbPixel{200, 0, 0, 155}, 10000 * 255 / 131072},
    {"far away", Opaque(255, 255, 0), 255},
    {"transparent with colour", ArgbPixel{0, 10, 20, 30}, 255},
};

class ChangeColorMaskTest : public ChangeColorTest {
 protected:
  EffectSession& Prepared(const Image& input, int32_t view, bool invert) {
    EffectSession& s = Begin();
    s.SetInput(const_cast<Image*>(&input));
    Choose(s, kView, view);
    Set(s, kTolerance, 0);
    Set(s, kSoftness, 100 << 16);
    s.Value(kInvert).u.checkbox.value = invert ? 1 : 0;
    return s;
  }
  static std::unique_ptr<Image> Row() {
    const int n = sizeof kMaskCases / sizeof kMaskCases[0];
    auto image = ImageBuilder(n, 1).Build();
    for (int i = 0; i < n; ++i) image->At(i, 0) = kMaskCases[i].pixel;
    return image;
  }
};

TEST_F(ChangeColorMaskTest, MaskViewShowsTheMaskScaledByAlphaAsOpaqueGrey) {
  auto input = Row();
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "inverted" : "plain");
    host().Reset();
    EffectSession& s = Prepared(*input, 2, invert);
    ASSERT_EQ(s.Render(), 0);
    for (size_t i = 0; i < sizeof kMaskCases / sizeof kMaskCases[0]; ++i) {
      const MaskCase& c = kMaskCases[i];
      SCOPED_TRACE(c.name);
      const int32_t mask = c.pixel.alpha == 0 ? 0 : invert ? c.ramp : 255 - c.ramp;
      const uint8_t grey = static_cast<uint8_t>(mask * c.pixel.alpha / 255);
      EXPECT_EQ(s.output()->At(static_cast<int32_t>(i), 0), (ArgbPixel{255, grey, grey, grey}));
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(ChangeColorMaskTest, LightnessPlusHundredTurnsSelectedPixelsWhiteByTheMask) {
  auto input = Row();
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "inverted" : "plain");
    host().Reset();
    EffectSession& s = Prepared(*input, 1, invert);
    Set(s, kLightness, 100 << 16);
    ASSERT_EQ(s.Render(), 0);
    for (size_t i = 0; i < sizeof kMaskCases / sizeof kMaskCases[0]; ++i) {
      const MaskCase& c = kMaskCases[i];
      SCOPED_TRACE(c.name);
      const int32_t mask = c.pixel.alpha == 0 ? 0 : invert ? c.ramp : 255 - c.ramp;
      ArgbPixel expected = c.pixel;  // unselected and transparent pixels: all four bytes kept
      if (mask != 0) {
        // White (the host's lightness 1.0) blended over the input colour by the mask.
        expected.red = static_cast<uint8_t>((255 * mask + c.pixel.red * (255 - mask)) / 255);
        expected.green = static_cast<uint8_t>((255 * mask + c.pixel.green * (255 - mask)) / 255);
        expected.blue = static_cast<uint8_t>((255 * mask + c.pixel.blue * (255 - mask)) / 255);
      }
      EXPECT_EQ(s.output()->At(static_cast<int32_t>(i), 0), expected);
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// In each mode a key colour matches its own pixels at tolerance 0 (the key converted by
// the host, the pixels by the module's tables or the host's hue).
TEST_F(ChangeColorTest, EveryModeSelectsTheKeyColourAtToleranceZero) {
  const ArgbPixel keys[] = {Opaque(0, 0, 255), Opaque(200, 120, 40), Opaque(90, 90, 90), Opaque(3, 250, 17)};
  for (int32_t mode = 1; mode <= 4; ++mode) {  // 4: any other value measures chroma
    for (const ArgbPixel& key : keys) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << fixtures::PixelString(key));
      host().Reset();
      EffectSession& s = Begin();
      auto input = ImageBuilder(2, 1).Build();
      input->At(0, 0) = key;
      input->At(1, 0) = Opaque(key.red ^ 0x80, key.green, key.blue ^ 0x40);
      s.SetInput(input.get());
      Choose(s, kView, 2);
      Choose(s, kMatch, mode);
      Set(s, kTolerance, 0);
      s.Value(kColor).u.color.value = key;
      ASSERT_EQ(s.Render(), 0);
      EXPECT_EQ(s.output()->At(0, 0), Opaque(255, 255, 255));
      EXPECT_EQ(s.output()->At(1, 0), Opaque(0, 0, 0));
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

// The hue shift that reaches the host's hlsToRgb, for a pure red pixel (hue 0): the
// Hue Transform brought into -180 .. 180 by whole turns.
TEST_F(ChangeColorTest, HueTransformIsNormalisedByWholeTurns) {
  struct Case {
    Fixed raw;
    Fixed shift;
  };
  const Case cases[] = {
      {1, 1},
      {180 << 16, 180 << 16},
      {Fx(-180), Fx(-180)},
      {(180 << 16) + 1, Fx(-180) + 1},
      {Fx(-180) - 1, (180 << 16) - 1},
      {181 << 16, Fx(-179)},
      {Fx(-181), 179 << 16},
      {360 << 16, 0},
      {540 << 16, 180 << 16},
      {Fx(-540), Fx(-180)},
      {1800 << 16, 0},
      {Fx(-1800), 0},
      {1799 << 16, Fx(-1)},
      {INT32_MAX, INT32_MAX - 91 * (360 << 16)},
      {INT32_MIN, INT32_MIN + 91 * (360 << 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    host().Reset();
    EffectSession& s = Begin();
    auto input = ImageBuilder(1, 1).Fill(Opaque(255, 0, 0)).Build();
    s.SetInput(input.get());
    Set(s, kHue, c.raw);
    s.Value(kColor).u.color.value = Opaque(255, 0, 0);
    ASSERT_EQ(s.Render(), 0);
    const std::vector<std::string> calls = host().log.EntriesOf("hlsToRgb");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "hlsToRgb " + std::to_string(c.shift) + ",32768,65536");
    EXPECT_EQ(host().log.Count("iterateWithOrigin"), 2);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(ChangeColorTest, AStopInThePassesIsReturnedAndEndsTheRender) {
  auto input = ImageBuilder(4, 3).Seeded(5).Build();
  {
    EffectSession& s = Begin();
    s.SetInput(input.get());
    Set(s, kSaturation, Fx(-50));
    host().faults.FailAt("progress", 1, 517);  // the first row of the mask pass
    EXPECT_EQ(s.Render(), 517);
    EXPECT_EQ(host().log.Count("iterateWithOrigin"), 1);
    EXPECT_EQ(host().log.Count("progress"), 1);
    EXPECT_EQ(s.ShutDown(), 0);
  }
  {
    host().Reset();
    EffectSession& s = Begin();
    s.SetInput(input.get());
    Set(s, kSaturation, Fx(-50));
    host().faults.FailAt("progress", 5, 517);  // the second row of the correction pass
    EXPECT_EQ(s.Render(), 517);
    EXPECT_EQ(host().log.EntriesOf("progress").back(), "progress 5/6");
    EXPECT_EQ(s.ShutDown(), 0);
  }
  {
    host().Reset();
    EffectSession& s = Begin();
    s.SetInput(input.get());
    host().faults.FailAt("copyWorld", 1, -42);
    EXPECT_EQ(s.Render(), -42);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
