// Ramp, Echo and Posterize Time loaded as the host loads them: start-up, about text and
// texts against the catalog, and the parameters they register.
#include "effect_checks.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

class TimeEffectsTest : public EffectChecksTest {};

// Each call gives an effect as the host loads it, then its about sentence, a version text and the
// texts it must find in the catalog.
TEST_F(TimeEffectsTest, StartUpAboutAndTextsMatchTheCatalog) {
  ExpectStartUpAndTexts("Ramp", "Create a color ramp.", "2.2",
                        {"Start of Ramp", "Start Color", "End of Ramp", "End Color", "Ramp Shape", "Ramp Scatter",
                         "Blend With Original", "Linear Ramp|Radial Ramp", "Couldn't allocate ramp scatter tables"});
  ExpectStartUpAndTexts("Echo", "Combine a layer with copies of itself from other times.", "2.3",
                        {"Add|Maximum|Minimum|Screen|Composite In Back|Composite In Front", "Echo Time (seconds)",
                         "Number Of Echoes", "Starting Intensity", "Decay", "Echo Operator"});
  // Posterize Time is loaded under the name framehold.
  ExpectStartUpAndTexts("framehold", "Hold a layer at a frame rate of its own.", "1.4", {"Frame Rate"});
}

TEST_F(TimeEffectsTest, RampRegistersPointsColoursShapeAndSliders) {
  EffectSession& s = Start("Ramp");
  // The count written back is one above the records registered, here 8 against 7, as for Echo (6
  // against 5) and framehold (2 against 1).
  EXPECT_EQ(s.out.paramCount, 8);
  const std::vector<ParamRecord>& d = s.definitions();
  ASSERT_EQ(d.size(), 7u);
  struct PointCase {
    int index;
    const char* name;
    Fixed x, y;  // per cent of the layer, in the value and the default
  };
  // The points are 16.16 fixed per cents of the layer, so the start lies at the top centre (50, 0)
  // and the end at the bottom centre (50, 100).
  const PointCase points[] = {{0, "Start of Ramp", 50 << 16, 0}, {2, "End of Ramp", 50 << 16, 100 << 16}};
  for (const PointCase& p : points) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(d[p.index].kind, kParamPoint);
    EXPECT_STREQ(d[p.index].name, p.name);
    EXPECT_EQ(d[p.index].u.point.x, p.x);
    EXPECT_EQ(d[p.index].u.point.y, p.y);
    EXPECT_EQ(d[p.index].u.point.defaultX, p.x);
    EXPECT_EQ(d[p.index].u.point.defaultY, p.y);
  }
  EXPECT_EQ(d[1].kind, kParamColor);
  EXPECT_STREQ(d[1].name, "Start Color");
  // Opaque black to opaque white by default, with each value equal to its default.
  EXPECT_EQ(d[1].u.color.value, (ArgbPixel{255, 0, 0, 0}));
  EXPECT_EQ(d[1].u.color.defaultValue, (ArgbPixel{255, 0, 0, 0}));
  EXPECT_EQ(d[3].kind, kParamColor);
  EXPECT_STREQ(d[3].name, "End Color");
  EXPECT_EQ(d[3].u.color.value, (ArgbPixel{255, 255, 255, 255}));
  EXPECT_EQ(d[3].u.color.defaultValue, (ArgbPixel{255, 255, 255, 255}));
  ExpectPopup(d[4], "Ramp Shape", "Linear Ramp|Radial Ramp", 2, 1);
  // The scatter's upper valid bound, 512 << 16, is the largest scatter the ramp tests drive.
  ExpectSlider(d[5], {kParamFixedSlider, "Ramp Scatter", 0, 512 << 16, 0, 50 << 16, 0, 1, 0, 0});
  ExpectSlider(d[6], {kParamFixedSlider, "Blend With Original", 0, 1 << 16, 0, 1 << 16, 0, 1, 1, 0});
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(TimeEffectsTest, EchoAndPosterizeTimeRegisterTheirParameters) {
  EffectSession& echo = Start("Echo");
  EXPECT_EQ(echo.out.paramCount, 6);
  const std::vector<ParamRecord>& d = echo.definitions();
  ASSERT_EQ(d.size(), 5u);
  ExpectSlider(
      d[0], {kParamFixedSlider, "Echo Time (seconds)", -(30000 << 16), 30000 << 16, -(5 << 16), 5 << 16, -2184, 2, 0, 0});
  ExpectSlider(d[1], {kParamIntSlider, "Number Of Echoes", 0, 30000, 0, 10, 1, 0, 0, 0});
  ExpectSlider(d[2], {kParamFixedSlider, "Starting Intensity", 0, 1 << 16, 0, 1 << 16, 1 << 16, 2, 0, 0});
  ExpectSlider(d[3], {kParamFixedSlider, "Decay", 0, 100 << 16, 0, 1 << 16, 1 << 16, 2, 0, 0});
  ExpectPopup(d[4], "Echo Operator", "Add|Maximum|Minimum|Screen|Composite In Back|Composite In Front", 6, 1);
  EXPECT_EQ(echo.ShutDown(), 0);

  host().Reset();
  EffectSession& hold = Start("framehold");
  EXPECT_EQ(hold.out.paramCount, 2);
  ASSERT_EQ(hold.definitions().size(), 1u);
  ExpectSlider(hold.definitions()[0],
               {kParamFixedSlider, "Frame Rate", 655, 99 << 16, 1 << 16, 64 << 16, 24 << 16, 1, 0, 4});
  EXPECT_EQ(hold.ShutDown(), 0);
}

// Each effect is refused at its first addParam and at its last (Ramp's seventh, Echo's fifth,
// framehold's only one), and Ramp also at a middle one.
TEST_F(TimeEffectsTest, ARefusalEndsTheRegistration) {
  ExpectRefusalEndsTheRegistration("Ramp", 1);
  ExpectRefusalEndsTheRegistration("Ramp", 4);
  ExpectRefusalEndsTheRegistration("Ramp", 7);
  ExpectRefusalEndsTheRegistration("Echo", 1);
  ExpectRefusalEndsTheRegistration("Echo", 5);
  ExpectRefusalEndsTheRegistration("framehold", 1);
}

}  // namespace
