// Checks of the parameter kinds that effect_checks.h leaves out (angles, points, layers,
// checkboxes), and of a FixedSlider given in whole units.
#pragma once

#include "effect_checks.h"

#include <functional>

namespace param_checks {

struct Units {
  int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;
};

// A FixedSlider whose numbers are whole units (shifted into 16.16 here).
inline void ExpectFixedSlider(const ParamRecord& r, const char* name, Units u, int16_t precision,
                              int16_t displayFlags) {
  ExpectSlider(r, SliderDefinition{kParamFixedSlider, name, u.validMin << 16, u.validMax << 16, u.sliderMin << 16,
                                   u.sliderMax << 16, u.defaultValue << 16, precision, displayFlags, 0});
}

inline void ExpectAngle(const ParamRecord& r, const char* name, Fixed defaultValue) {
  SCOPED_TRACE(name);
  EXPECT_EQ(r.kind, kParamAngle);
  EXPECT_STREQ(r.name, name);
  EXPECT_EQ(r.u.angle.defaultValue, defaultValue);
}

inline void ExpectPoint(const ParamRecord& r, const char* name, Fixed defaultX, Fixed defaultY) {
  SCOPED_TRACE(name);
  EXPECT_EQ(r.kind, kParamPoint);
  EXPECT_STREQ(r.name, name);
  EXPECT_EQ(r.u.point.defaultX, defaultX);
  EXPECT_EQ(r.u.point.defaultY, defaultY);
  EXPECT_EQ(r.u.point.flag, 0);
}

inline void ExpectLayer(const ParamRecord& r, const char* name, int32_t defaultLayer) {
  SCOPED_TRACE(name);
  EXPECT_EQ(r.kind, kParamLayer);
  EXPECT_STREQ(r.name, name);
  EXPECT_EQ(r.u.layerDefinition.defaultLayer, defaultLayer);
}

// A checkbox whose only text is its label.
inline void ExpectCheckbox(const ParamRecord& r, const char* label, uint8_t defaultValue) {
  SCOPED_TRACE(label);
  EXPECT_EQ(r.kind, kParamCheckbox);
  EXPECT_STREQ(r.name, "");
  ASSERT_NE(r.u.checkbox.label, nullptr);
  EXPECT_STREQ(r.u.checkbox.label, label);
  EXPECT_EQ(r.u.checkbox.defaultValue, defaultValue);
}

// A checkbox with a name of its own as well as its label; its value is the default.
inline void ExpectNamedCheckbox(const ParamRecord& r, const char* name, const char* label, uint8_t defaultValue) {
  SCOPED_TRACE(label);
  EXPECT_EQ(r.kind, kParamCheckbox);
  EXPECT_STREQ(r.name, name);
  ASSERT_NE(r.u.checkbox.label, nullptr);
  EXPECT_STREQ(r.u.checkbox.label, label);
  EXPECT_EQ(r.u.checkbox.defaultValue, defaultValue);
  EXPECT_EQ(r.u.checkbox.value, defaultValue);
}

// Start-up, texts and about; the definitions, which `check` looks at, and the count; then
// a refusal of each parameter in turn ending the registration.
class ConstantsTest : public EffectChecksTest {
 protected:
  void ExpectConstants(const char* module, const char* description, const char* version,
                       const std::vector<std::string>& texts, int32_t paramCount,
                       const std::function<void(const std::vector<ParamRecord>&)>& check) {
    ExpectStartUpAndTexts(module, description, version, texts);
    host().Reset();
    standin::EffectSession& s = Start(module);
    EXPECT_EQ(s.out.paramCount, paramCount);
    ASSERT_EQ(s.definitions().size(), static_cast<size_t>(paramCount - 1));
    check(s.definitions());
    EXPECT_EQ(s.ShutDown(), 0);
    for (int refused = 1; refused < paramCount; ++refused) ExpectRefusalEndsTheRegistration(module, refused);
  }

  // The effects whose count is written after the last registration whatever the host
  // answers: a refused first parameter ends the definition with the count left alone; a
  // refused last one still leaves the count written.
  void ExpectCountWrittenAfterTheLast(const char* module, int32_t paramCount) {
    for (int refused : {1, paramCount - 1}) {
      SCOPED_TRACE(testing::Message() << module << " refusing parameter " << refused);
      host().Reset();
      standin::EffectSession& s = Load(module);
      ASSERT_EQ(s.StartUp(), 0);
      s.out.paramCount = -7;
      host().faults.FailAt("addParam", refused, -1234);
      EXPECT_EQ(s.DefineParams(), -1234);
      EXPECT_EQ(s.out.paramCount, refused == paramCount - 1 ? paramCount : -7);
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
};

}  // namespace param_checks
