// The channel effects and Mirror loaded as the host loads them: start-up, about text and
// texts against the catalog, the parameters they register, and a refused registration.
#include "param_checks.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

// Ten entries. Planeswap's k-th popup defaults to k + 1, so each channel starts by taking itself:
// Alpha from Alpha, Red from Red, and so on.
const char kSources[] = "Alpha|Red|Green|Blue|Luminance|Hue|Lightness|Saturation|Full On|Full Off";
// Planeborrow's c-th popup defaults to c + 1, so Set Red starts at Red and Set Alpha at Alpha.
const char kSelectors[] = "Red|Green|Blue|Alpha|Luminance|Hue|Lightness|Saturation|Full|Off";
// Default 4 picks Alpha Channel.
const char kMatteSelectors[] =
    "Red Channel|Green Channel|Blue Channel|Alpha Channel|Luminance|Hue|Lightness|Saturation|Full|Off";
// Fifteen operators, and the default of 1 picks Copy.
const char kOperators[] =
    "Copy|Add|Subtract|Multiply|Difference|And|Or|Xor|Lighter|Darker|Minimum|Maximum|Screen|Overlay|Hard Light";

class ChannelEffectsTest : public EffectChecksTest {};

using param_checks::ExpectLayer;
using param_checks::ExpectNamedCheckbox;

// Each call gives the effect's name, its about text, a version string and the list of texts it is
// expected to use.
TEST_F(ChannelEffectsTest, StartUpAboutAndTextsMatchTheCatalog) {
  ExpectStartUpAndTexts("planeswap", "Replace each channel with another channel or a measure of the colour.", "1.8",
                        {"Take Alpha From", "Take Red From", "Take Green From", "Take Blue From", kSources});
  ExpectStartUpAndTexts("layermath", "Combine two layers with an arithmetic operator.", "2.0",
                        {"Second Source Layer", "Operator", "Operate on Channels", "Overflow Behavior",
                         "Blend With Original", kOperators, "Clip|Wrap|Scale", "RGB|ARGB|Alpha",
                         "Stretch Second Source to Fit"});
  ExpectStartUpAndTexts("Mirror", "Reflect an image across a line through a chosen point.", "2.3",
                        {"Reflection Center", "Reflection Angle"});
  ExpectStartUpAndTexts("Minimax", "Spread the darkest or lightest values of each channel over a neighbourhood.",
                        "2.1",
                        {"Operation", "Minimum|Maximum|Minimum Then Maxiumum|Maximum Then Minimum", "Radius",
                         "Channel", "Color|Alpha and Color|Red|Green|Blue|Alpha", "Direction",
                         "Horizontal & Vertical|Just Horizontal|Just Vertical"});
  ExpectStartUpAndTexts("planeborrow", "Take each channel from a channel or measure of another layer.", "2.3",
                        {"Source Layer 1", "Set Red To Source 1's", "Source Layer 2", "Set Green To Source 2's",
                         "Source Layer 3", "Set Blue To Source 3's", "Source Layer 4", "Set Alpha To Source 4's",
                         kSelectors, "Stretch Layers to Fit", "If Layer Sizes Differ",
                         "insufficient memory for Set Channels."});
  ExpectStartUpAndTexts("alphasource", "Take the alpha channel from a channel or measure of another layer.", "2.2",
                        {"Take Matte From Layer", "Use For Matte", "If Layer Sizes Differ", kMatteSelectors,
                         "Invert Matte", "Stretch Matte to Fit", "Composite Matte with Original",
                         "Premultiply Matte Layer"});
}

// In every effect here, paramCount is one more than definitions().size(): 5 and 4, 7 and 6, 3 and
// 2, 5 and 4, 10 and 9, 7 and 6.
TEST_F(ChannelEffectsTest, ShiftChannelsAndCompoundArithmeticRegisterTheirParameters) {
  EffectSession& swap = Start("planeswap");
  EXPECT_EQ(swap.out.paramCount, 5);
  ASSERT_EQ(swap.definitions().size(), 4u);
  const char* names[] = {"Take Alpha From", "Take Red From", "Take Green From", "Take Blue From"};
  for (int k = 0; k < 4; ++k) ExpectPopup(swap.definitions()[k], names[k], kSources, 10, static_cast<int16_t>(k + 1));
  EXPECT_EQ(swap.ShutDown(), 0);

  // The host is reset between effects so the second session starts from a fresh host.
  host().Reset();
  EffectSession& math = Start("layermath");
  EXPECT_EQ(math.out.paramCount, 7);
  const std::vector<ParamRecord>& d = math.definitions();
  ASSERT_EQ(d.size(), 6u);
  ExpectLayer(d[0], "Second Source Layer", -1);
  ExpectPopup(d[1], "Operator", kOperators, 15, 1);
  ExpectPopup(d[2], "Operate on Channels", "RGB|ARGB|Alpha", 3, 1);
  ExpectPopup(d[3], "Overflow Behavior", "Clip|Wrap|Scale", 3, 1);
  // An empty name with the text beside the box, checked by default.
  ExpectNamedCheckbox(d[4], "", "Stretch Second Source to Fit", 1);
  // The limits are 16.16 fixed-point, so 100 << 16 means 100.0, and the default is 0.
  ExpectSlider(d[5], {kParamFixedSlider, "Blend With Original", 0, 100 << 16, 0, 100 << 16, 0, 0, 1, 0});
  EXPECT_EQ(math.ShutDown(), 0);
}

TEST_F(ChannelEffectsTest, MirrorAndMinimaxRegisterTheirParameters) {
  EffectSession& mirror = Start("Mirror");
  EXPECT_EQ(mirror.out.paramCount, 3);
  const std::vector<ParamRecord>& m = mirror.definitions();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].kind, kParamPoint);
  EXPECT_STREQ(m[0].name, "Reflection Center");
  // The point's coordinates are also 16.16 fixed-point, so the default is (100, 50).
  EXPECT_EQ(m[0].u.point.x, 100 << 16);
  EXPECT_EQ(m[0].u.point.y, 50 << 16);
  EXPECT_EQ(m[0].u.point.defaultX, 100 << 16);
  EXPECT_EQ(m[0].u.point.defaultY, 50 << 16);
  EXPECT_EQ(m[0].u.point.flag, 1);
  EXPECT_EQ(m[1].kind, kParamAngle);
  EXPECT_STREQ(m[1].name, "Reflection Angle");
  EXPECT_EQ(m[1].u.angle.value, 0);
  EXPECT_EQ(m[1].u.angle.defaultValue, 0);
  EXPECT_EQ(mirror.ShutDown(), 0);

  host().Reset();
  EffectSession& minimax = Start("Minimax");
  EXPECT_EQ(minimax.out.paramCount, 5);
  const std::vector<ParamRecord>& d = minimax.definitions();
  ASSERT_EQ(d.size(), 4u);
  // Default 2 picks Maximum.
  ExpectPopup(d[0], "Operation", "Minimum|Maximum|Minimum Then Maxiumum|Maximum Then Minimum", 4, 2);
  // An integer slider, so its bounds of 32000 and 127 are plain numbers and not shifted.
  ExpectSlider(d[1], {kParamIntSlider, "Radius", 0, 32000, 0, 127, 0, 0, 0, 0});
  ExpectPopup(d[2], "Channel", "Color|Alpha and Color|Red|Green|Blue|Alpha", 6, 1);
  ExpectPopup(d[3], "Direction", "Horizontal & Vertical|Just Horizontal|Just Vertical", 3, 1);
  EXPECT_EQ(minimax.ShutDown(), 0);
}

TEST_F(ChannelEffectsTest, SetChannelsAndSetMatteRegisterTheirParameters) {
  EffectSession& channels = Start("planeborrow");
  EXPECT_EQ(channels.out.paramCount, 10);
  const std::vector<ParamRecord>& d = channels.definitions();
  ASSERT_EQ(d.size(), 9u);
  const char* layers[] = {"Source Layer 1", "Source Layer 2", "Source Layer 3", "Source Layer 4"};
  const char* popups[] = {"Set Red To Source 1's", "Set Green To Source 2's", "Set Blue To Source 3's",
                          "Set Alpha To Source 4's"};
  // Layers and popups alternate: layer c sits at position 2c, its popup at 2c + 1, and the
  // checkbox follows at 8.
  for (int c = 0; c < 4; ++c) {
    ExpectLayer(d[2 * c], layers[c], 0);
    ExpectPopup(d[2 * c + 1], popups[c], kSelectors, 10, static_cast<int16_t>(c + 1));
  }
  ExpectNamedCheckbox(d[8], "If Layer Sizes Differ", "Stretch Layers to Fit", 1);
  EXPECT_EQ(channels.ShutDown(), 0);

  host().Reset();
  EffectSession& matte = Start("alphasource");
  EXPECT_EQ(matte.out.paramCount, 7);
  const std::vector<ParamRecord>& m = matte.definitions();
  ASSERT_EQ(m.size(), 6u);
  ExpectLayer(m[0], "Take Matte From Layer", -1);
  ExpectPopup(m[1], "Use For Matte", kMatteSelectors, 10, 4);
  ExpectNamedCheckbox(m[2], "", "Invert Matte", 0);
  ExpectNamedCheckbox(m[3], "If Layer Sizes Differ", "Stretch Matte to Fit", 1);
  ExpectNamedCheckbox(m[4], "", "Composite Matte with Original", 1);
  ExpectNamedCheckbox(m[5], "", "Premultiply Matte Layer", 1);
  EXPECT_EQ(matte.ShutDown(), 0);
}

// The number in each pair is a parameter position from 1 up to that effect's definition count
// above. Each effect is refused at its first and last parameter, except Minimax, which is refused
// at its second and last.
TEST_F(ChannelEffectsTest, ARefusalEndsTheRegistration) {
  const std::pair<const char*, int> cases[] = {
      {"planeswap", 1},   {"planeswap", 4},   {"layermath", 1}, {"layermath", 6}, {"Mirror", 1},
      {"Mirror", 2},      {"Minimax", 2},     {"Minimax", 4},   {"planeborrow", 1}, {"planeborrow", 9},
      {"alphasource", 1}, {"alphasource", 6},
  };
  for (const auto& c : cases) ExpectRefusalEndsTheRegistration(c.first, c.second);
}

}  // namespace
