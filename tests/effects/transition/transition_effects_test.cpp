// The four transitions' constants: start-up, texts, about text and parameter definitions,
// and registration that stops at the host's first refusal.
#include "param_checks.h"

namespace {

using namespace param_checks;
using standin::EffectSession;

class TransitionEffectsTest : public EffectTest {};

const char kCompletion[] = "Transition Completion";

TEST_F(TransitionEffectsTest, RadialWipe) {
  EffectSession& s = Load("clockreveal");
  ExpectStartUpAndTexts(s, "clockreveal", "Wipe a layer away with a sweeping radial edge.",
                        {kCompletion, "Start Angle", "Wipe Center", "Wipe", "Feather",
                         "Clockwise|Counterclockwise|Both"});
  ASSERT_EQ(s.DefineParams(), 0);
  EXPECT_EQ(s.out.paramCount, 6);
  ASSERT_EQ(s.definitions().size(), 5u);
  ExpectFixedSlider(s.definitions()[0], kCompletion, {0, 100, 0, 100, 0}, 0, 1);
  ExpectAngle(s.definitions()[1], "Start Angle", 0);
  ExpectPoint(s.definitions()[2], "Wipe Center", 50 << 16, 50 << 16);
  ExpectPopup(s.definitions()[3], "Wipe", "Clockwise|Counterclockwise|Both", 3, 1);
  ExpectFixedSlider(s.definitions()[4], "Feather", {0, 32000, 0, 100, 0}, 1, 0);
  EXPECT_EQ(s.ShutDown(), 0);
  ExpectRegistrationStopsAtARefusal("clockreveal", 5, [this]() -> EffectSession& { return Load("clockreveal"); });
}

TEST_F(TransitionEffectsTest, LinearWipe) {
  EffectSession& s = Load("edgereveal");
  ExpectStartUpAndTexts(s, "edgereveal", "Wipe a layer away with a straight edge.",
                        {kCompletion, "Wipe Angle", "Feather"});
  ASSERT_EQ(s.DefineParams(), 0);
  EXPECT_EQ(s.out.paramCount, 4);
  ASSERT_EQ(s.definitions().size(), 3u);
  ExpectFixedSlider(s.definitions()[0], kCompletion, {0, 100, 0, 100, 0}, 0, 1);
  ExpectAngle(s.definitions()[1], "Wipe Angle", 90 << 16);
  ExpectFixedSlider(s.definitions()[2], "Feather", {0, 32000, 0, 100, 0}, 1, 0);
  EXPECT_EQ(s.ShutDown(), 0);
  ExpectRegistrationStopsAtARefusal("edgereveal", 3, [this]() -> EffectSession& { return Load("edgereveal"); });
}

TEST_F(TransitionEffectsTest, VenetianBlinds) {
  EffectSession& s = Load("Venetian");
  ExpectStartUpAndTexts(s, "Venetian", "Wipe a layer away in parallel bands.",
                        {kCompletion, "Direction", "Width", "Feather"});
  ASSERT_EQ(s.DefineParams(), 0);
  EXPECT_EQ(s.out.paramCount, 5);
  ASSERT_EQ(s.definitions().size(), 4u);
  ExpectFixedSlider(s.definitions()[0], kCompletion, {0, 100, 0, 100, 0}, 0, 1);
  ExpectAngle(s.definitions()[1], "Direction", 0);
  ExpectFixedSlider(s.definitions()[2], "Width", {1, 32000, 1, 127, 20}, 0, 0);
  ExpectFixedSlider(s.definitions()[3], "Feather", {0, 32000, 0, 100, 0}, 1, 0);
  EXPECT_EQ(s.ShutDown(), 0);
  ExpectRegistrationStopsAtARefusal("Venetian", 4, [this]() -> EffectSession& { return Load("Venetian"); });
}

TEST_F(TransitionEffectsTest, GradientWipe) {
  EffectSession& s = Load("lumareveal");
  ExpectStartUpAndTexts(s, "lumareveal", "Wipe a layer away in the order of another layer's luminance.",
                        {"Invert Gradient", kCompletion, "Transition Softness", "Gradient Layer", "Gradient Placement",
                         "Tile Gradient|Center Gradient|Stretch Gradient to Fit"});
  ASSERT_EQ(s.DefineParams(), 0);
  EXPECT_EQ(s.out.paramCount, 6);
  ASSERT_EQ(s.definitions().size(), 5u);
  ExpectFixedSlider(s.definitions()[0], kCompletion, {0, 1, 0, 1, 0}, 0, 1);
  ExpectFixedSlider(s.definitions()[1], "Transition Softness", {0, 1, 0, 1, 0}, 0, 1);
  ExpectLayer(s.definitions()[2], "Gradient Layer", 0);
  ExpectPopup(s.definitions()[3], "Gradient Placement", "Tile Gradient|Center Gradient|Stretch Gradient to Fit", 3, 3);
  ExpectCheckbox(s.definitions()[4], "Invert Gradient", 0);
  EXPECT_EQ(s.ShutDown(), 0);
  ExpectRegistrationStopsAtARefusal("lumareveal", 5, [this]() -> EffectSession& { return Load("lumareveal"); });
}

}  // namespace
