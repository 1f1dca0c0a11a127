// The four transitions' constants: start-up, texts, about text and parameter definitions,
// and registration that stops at the host's first refusal.
#include "param_checks.h"

namespace {

using namespace param_checks;
using standin::EffectSession;

// Each test passes ExpectConstants a module name, its about text, a version string, its texts and
// a count, then checks the parameter definitions in order; each count is one more than the
// definitions its lambda checks.
class TransitionEffectsTest : public ConstantsTest {};

// All four transitions share this name, but only Gradient Wipe gives it the limits 0 and 1 instead
// of 0 and 100, so its render tests set completion as a fraction of 65536 rather than as a
// percentage.
const char kCompletion[] = "Transition Completion";

TEST_F(TransitionEffectsTest, RadialWipe) {
  ExpectConstants("clockreveal", "Wipe a layer away with a sweeping radial edge.", "2.3",
                  {kCompletion, "Start Angle", "Wipe Center", "Wipe", "Feather", "Clockwise|Counterclockwise|Both"}, 6,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectFixedSlider(d[0], kCompletion, {0, 100, 0, 100, 0}, 0, 1);
                    // This default start angle of 0 is why the render tests read an unset Radial
                    // Wipe as sweeping clockwise from 12 o'clock.
                    ExpectAngle(d[1], "Start Angle", 0);
                    ExpectPoint(d[2], "Wipe Center", 50 << 16, 50 << 16);
                    ExpectPopup(d[3], "Wipe", "Clockwise|Counterclockwise|Both", 3, 1);
                    ExpectFixedSlider(d[4], "Feather", {0, 32000, 0, 100, 0}, 1, 0);
                  });
}

TEST_F(TransitionEffectsTest, LinearWipe) {
  ExpectConstants("edgereveal", "Wipe a layer away with a straight edge.", "2.2",
                  {kCompletion, "Wipe Angle", "Feather"}, 4, [](const std::vector<ParamRecord>& d) {
                    ExpectFixedSlider(d[0], kCompletion, {0, 100, 0, 100, 0}, 0, 1);
                    // The default of 90 degrees makes an unset Linear Wipe travel in from the
                    // left.
                    ExpectAngle(d[1], "Wipe Angle", 90 << 16);
                    ExpectFixedSlider(d[2], "Feather", {0, 32000, 0, 100, 0}, 1, 0);
                  });
}

TEST_F(TransitionEffectsTest, VenetianBlinds) {
  ExpectConstants("Venetian", "Wipe a layer away in parallel bands.", "2.3",
                  {kCompletion, "Direction", "Width", "Feather"}, 5, [](const std::vector<ParamRecord>& d) {
                    ExpectFixedSlider(d[0], kCompletion, {0, 100, 0, 100, 0}, 0, 1);
                    ExpectAngle(d[1], "Direction", 0);
                    ExpectFixedSlider(d[2], "Width", {1, 32000, 1, 127, 20}, 0, 0);
                    ExpectFixedSlider(d[3], "Feather", {0, 32000, 0, 100, 0}, 1, 0);
                  });
}

TEST_F(TransitionEffectsTest, GradientWipe) {
  // Invert Gradient comes first in the texts, although its definition is checked last, as d[4].
  ExpectConstants("lumareveal", "Wipe a layer away in the order of another layer's luminance.", "1.6",
                  {"Invert Gradient", kCompletion, "Transition Softness", "Gradient Layer", "Gradient Placement",
                   "Tile Gradient|Center Gradient|Stretch Gradient to Fit"},
                  6, [](const std::vector<ParamRecord>& d) {
                    ExpectFixedSlider(d[0], kCompletion, {0, 1, 0, 1, 0}, 0, 1);
                    ExpectFixedSlider(d[1], "Transition Softness", {0, 1, 0, 1, 0}, 0, 1);
                    ExpectLayer(d[2], "Gradient Layer", 0);
                    // The default of 3 selects Stretch, which the taller-output render test relies
                    // on when it leaves the placement unset.
                    ExpectPopup(d[3], "Gradient Placement", "Tile Gradient|Center Gradient|Stretch Gradient to Fit", 3,
                                3);
                    ExpectCheckbox(d[4], "Invert Gradient", 0);
                  });
}

}  // namespace
