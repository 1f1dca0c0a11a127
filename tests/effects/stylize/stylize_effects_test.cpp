// Find Edges and Scribe loaded as the host loads them: start-up, about text and texts
// against the catalog, and the parameters they register.
#include "effect_catalog.h"
#include "effect_fixture.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

class StylizeEffectsTest : public EffectTest {};

struct EffectCase {
  const char* module;
  const char* description;         // the sentence of the about text
  const char* version;             // as the about text shows it
  std::vector<std::string> texts;  // after the about text
};

const EffectCase kEffects[] = {
    {"contour", "Find edges of a layer.", "1.5", {"Low|High", "Invert", "Blend With Original"}},
    {"Scribe",
     "Paint strokes onto an image",
     "1.1",
     {"Brush Position", "Color", "Brush Size", "Brush Hardness", "Brush Opacity", "None|Opacity|Color",
      "None|Size|Hardness|Size & Hardness", "Paint Time Properties", "Brush Time Properties", "Paint on",
      "Original Image|Transparent", "Stroke Length (secs)", "Brush Spacing (secs)"}},
};

TEST_F(StylizeEffectsTest, StartUpAboutAndTextsMatchTheCatalog) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.module);
    host().Reset();
    const EffectCatalogEntry* entry = FindEffect(c.module);
    ASSERT_NE(entry, nullptr);
    EffectSession& s = Load(c.module);
    s.out.flags = 0x80000001u;
    ASSERT_EQ(s.StartUp(), 0);
    EXPECT_EQ(s.out.version, entry->versionWord);
    EXPECT_EQ(s.out.flags, 0x80000001u | entry->globalFlags);
    EXPECT_EQ(host().log.Entries()[0],
              "makeStringTable " + std::to_string(entry->stringTableNumber) + " " + entry->displayName);

    const std::vector<std::string>* texts = host().strings.Texts(*reinterpret_cast<Ball*>(*s.out.globalData));
    ASSERT_NE(texts, nullptr);
    const std::string tail =
        std::string("\r\rKinemix plug-in effects collection.\r\r") + c.description + std::string(46, ' ');
    std::vector<std::string> expected = {std::string(entry->displayName) + ", v%ld.%ld" + tail};
    expected.insert(expected.end(), c.texts.begin(), c.texts.end());
    EXPECT_EQ(*texts, expected);

    ASSERT_EQ(s.About(), 0);
    EXPECT_EQ(std::string(s.out.message), std::string(entry->displayName) + ", v" + c.version + tail);
    EXPECT_EQ(s.ShutDown(), 0);
    EXPECT_EQ(host().Live(), (standin::LiveCounts{0, 0, 0, 0, 0}));
  }
}

TEST_F(StylizeEffectsTest, FindEdgesRegistersACheckboxAndABlend) {
  EffectSession& s = Start("contour");
  EXPECT_EQ(s.out.paramCount, 3);
  ASSERT_EQ(s.definitions().size(), 2u);
  const ParamRecord& invert = s.definitions()[0];
  EXPECT_EQ(invert.kind, kParamCheckbox);
  EXPECT_STREQ(invert.name, "");
  EXPECT_STREQ(invert.u.checkbox.label, "Invert");
  EXPECT_EQ(invert.u.checkbox.value, 0);
  EXPECT_EQ(invert.u.checkbox.defaultValue, 0);
  EXPECT_EQ(invert.paramFlags, 0);

  const ParamRecord& blend = s.definitions()[1];
  EXPECT_EQ(blend.kind, kParamFixedSlider);
  EXPECT_STREQ(blend.name, "Blend With Original");
  EXPECT_STREQ(blend.u.slider.text1, "");
  EXPECT_STREQ(blend.u.slider.text2, "");
  EXPECT_EQ(blend.u.slider.value, 0);
  EXPECT_EQ(blend.u.slider.validMin, 0);
  EXPECT_EQ(blend.u.slider.validMax, 0x10000);
  EXPECT_EQ(blend.u.slider.sliderMin, 0);
  EXPECT_EQ(blend.u.slider.sliderMax, 0x10000);
  EXPECT_EQ(blend.u.slider.defaultValue, 0);
  EXPECT_EQ(blend.u.slider.precision, 0);
  EXPECT_EQ(blend.u.slider.displayFlags, 1);
  EXPECT_EQ(blend.paramFlags, 0);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(StylizeEffectsTest, ScribeRegistersItsTenParameters) {
  EffectSession& s = Start("Scribe");
  EXPECT_EQ(s.out.paramCount, 11);
  const std::vector<ParamRecord>& d = s.definitions();
  ASSERT_EQ(d.size(), 10u);

  EXPECT_EQ(d[0].kind, kParamPoint);
  EXPECT_STREQ(d[0].name, "Brush Position");
  EXPECT_EQ(d[0].u.point.defaultX, 50 << 16);
  EXPECT_EQ(d[0].u.point.defaultY, 50 << 16);
  EXPECT_EQ(d[1].kind, kParamColor);
  EXPECT_STREQ(d[1].name, "Color");
  EXPECT_EQ(d[1].u.color.value, (ArgbPixel{255, 255, 255, 255}));
  EXPECT_EQ(d[1].u.color.defaultValue, (ArgbPixel{255, 255, 255, 255}));

  struct Slider {
    const char* name;
    Fixed validMin, validMax, sliderMin, sliderMax, defaultValue;
    int16_t precision, displayFlags;
    int32_t paramFlags;
  };
  const Slider sliders[] = {
      {"Brush Size", 0, 50 << 16, 0, 25 << 16, 2 << 16, 1, 0, 0},
      {"Brush Hardness", 0, 62259, 0, 62259, 49152, 0, 1, 0},
      {"Brush Opacity", 0, 65536, 0, 65536, 65536, 1, 1, 0},
      {"Stroke Length (secs)", 0, 3000 << 16, 0, 20 << 16, 0, 1, 0, 0},
      {"Brush Spacing (secs)", 66, 3000 << 16, 66, 6554, 655, 3, 0, 4},
  };
  for (int i = 0; i < 5; ++i) {
    const ParamRecord& r = d[2 + i];
    const Slider& want = sliders[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(r.kind, kParamFixedSlider);
    EXPECT_STREQ(r.name, want.name);
    EXPECT_STREQ(r.u.slider.text1, "");
    EXPECT_STREQ(r.u.slider.text2, "");
    EXPECT_EQ(r.u.slider.validMin, want.validMin);
    EXPECT_EQ(r.u.slider.validMax, want.validMax);
    EXPECT_EQ(r.u.slider.sliderMin, want.sliderMin);
    EXPECT_EQ(r.u.slider.sliderMax, want.sliderMax);
    EXPECT_EQ(r.u.slider.defaultValue, want.defaultValue);
    EXPECT_EQ(r.u.slider.value, want.defaultValue);
    EXPECT_EQ(r.u.slider.precision, want.precision);
    EXPECT_EQ(r.u.slider.displayFlags, want.displayFlags);
    EXPECT_EQ(r.paramFlags, want.paramFlags);
  }

  struct Popup {
    const char* name;
    const char* choices;
    int16_t count, defaultChoice;
  };
  const Popup popups[] = {
      {"Paint Time Properties", "None|Opacity|Color", 3, 3},
      {"Brush Time Properties", "None|Size|Hardness|Size & Hardness", 4, 1},
      {"Paint on", "Original Image|Transparent", 2, 1},
  };
  for (int i = 0; i < 3; ++i) {
    const ParamRecord& r = d[7 + i];
    const Popup& want = popups[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(r.kind, kParamPopup);
    EXPECT_STREQ(r.name, want.name);
    EXPECT_STREQ(r.u.popup.choices, want.choices);
    EXPECT_EQ(r.u.popup.choiceCount, want.count);
    EXPECT_EQ(r.u.popup.defaultChoice, want.defaultChoice);
    EXPECT_EQ(r.u.popup.value, want.defaultChoice);
    EXPECT_EQ(r.paramFlags, 0) << "the spacing's flag is not carried on";
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// A refusal ends the registration with the host's answer and leaves the count unwritten.
TEST_F(StylizeEffectsTest, ARefusalEndsTheRegistration) {
  struct Case {
    const char* module;
    int refused;  // the addParam call that fails
  };
  const Case cases[] = {{"contour", 1}, {"contour", 2}, {"Scribe", 1}, {"Scribe", 7}, {"Scribe", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " refusing parameter " << c.refused);
    host().Reset();
    EffectSession& s = Load(c.module);
    ASSERT_EQ(s.StartUp(), 0);
    s.out.paramCount = -7;
    host().faults.FailAt("addParam", c.refused, -1234);
    EXPECT_EQ(s.DefineParams(), -1234);
    EXPECT_EQ(s.out.paramCount, -7);
    EXPECT_EQ(host().log.Count("addParam"), c.refused);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
