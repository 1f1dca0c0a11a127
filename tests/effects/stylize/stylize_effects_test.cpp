// Find Edges and Scribe loaded as the host loads them: start-up, about text and texts
// against the catalog, and the parameters they register.
#include "effect_checks.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

// The fixture adds nothing of its own; every helper used below comes from EffectChecksTest.
class StylizeEffectsTest : public EffectChecksTest {};

TEST_F(StylizeEffectsTest, StartUpAboutAndTextsMatchTheCatalog) {
  ExpectStartUpAndTexts("contour", "Find edges of a layer.", "1.5", {"Low|High", "Invert", "Blend With Original"});
  ExpectStartUpAndTexts("Scribe", "Paint strokes onto an image", "1.1",
                        {"Brush Position", "Color", "Brush Size", "Brush Hardness", "Brush Opacity",
                         "None|Opacity|Color", "None|Size|Hardness|Size & Hardness", "Paint Time Properties",
                         "Brush Time Properties", "Paint on", "Original Image|Transparent", "Stroke Length (secs)",
                         "Brush Spacing (secs)"});
}

TEST_F(StylizeEffectsTest, FindEdgesRegistersACheckboxAndABlend) {
  EffectSession& s = Start("contour");
  // The count is one more than the two records registered, matching Scribe's 11 against its 10.
  EXPECT_EQ(s.out.paramCount, 3);
  ASSERT_EQ(s.definitions().size(), 2u);
  const ParamRecord& invert = s.definitions()[0];
  EXPECT_EQ(invert.kind, kParamCheckbox);
  // The checkbox leaves its name empty and carries its text, "Invert", as the label.
  EXPECT_STREQ(invert.name, "");
  EXPECT_STREQ(invert.u.checkbox.label, "Invert");
  EXPECT_EQ(invert.u.checkbox.value, 0);
  EXPECT_EQ(invert.u.checkbox.defaultValue, 0);
  EXPECT_EQ(invert.paramFlags, 0);
  // The blend slider is given in raw 16.16 values, with 0x10000 standing for 1.0.
  ExpectSlider(s.definitions()[1], {kParamFixedSlider, "Blend With Original", 0, 0x10000, 0, 0x10000, 0, 0, 1, 0});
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

  ExpectSlider(d[2], {kParamFixedSlider, "Brush Size", 0, 50 << 16, 0, 25 << 16, 2 << 16, 1, 0, 0});
  // The values are raw 16.16: 49152 is 0.75 and 65536 in the next line is 1.0.
  ExpectSlider(d[3], {kParamFixedSlider, "Brush Hardness", 0, 62259, 0, 62259, 49152, 0, 1, 0});
  ExpectSlider(d[4], {kParamFixedSlider, "Brush Opacity", 0, 65536, 0, 65536, 65536, 1, 1, 0});
  ExpectSlider(d[5], {kParamFixedSlider, "Stroke Length (secs)", 0, 3000 << 16, 0, 20 << 16, 0, 1, 0, 0});
  // In 16.16, 66, 655 and 6554 are about 0.001, 0.01 and 0.1 seconds.
  ExpectSlider(d[6], {kParamFixedSlider, "Brush Spacing (secs)", 66, 3000 << 16, 66, 6554, 655, 3, 0, 4});
  // The popups after the spacing do not carry its flag on.
  ExpectPopup(d[7], "Paint Time Properties", "None|Opacity|Color", 3, 3);
  ExpectPopup(d[8], "Brush Time Properties", "None|Size|Hardness|Size & Hardness", 4, 1);
  ExpectPopup(d[9], "Paint on", "Original Image|Transparent", 2, 1);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(StylizeEffectsTest, ARefusalEndsTheRegistration) {
  // Refusals are tried at Find Edges' two registrations and at the first, a middle and the last of
  // Scribe's.
  ExpectRefusalEndsTheRegistration("contour", 1);
  ExpectRefusalEndsTheRegistration("contour", 2);
  ExpectRefusalEndsTheRegistration("Scribe", 1);
  ExpectRefusalEndsTheRegistration("Scribe", 7);
  ExpectRefusalEndsTheRegistration("Scribe", 10);
}

}  // namespace
