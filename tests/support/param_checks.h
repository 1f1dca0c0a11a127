// Checks of the parameter definitions an effect registers, one per parameter kind, and
// of its start-up against the effects' catalog. Each check names the parameter on
// failure.
#pragma once

#include "effect_catalog.h"
#include "effect_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace param_checks {

struct SliderRange {
  int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;
};

inline void ExpectSlider(const ParamRecord& r, int32_t kind, const char* name, SliderRange range,
                         int16_t precision = -1, int16_t displayFlags = -1) {
  SCOPED_TRACE(name);
  EXPECT_EQ(r.kind, kind);
  EXPECT_STREQ(r.name, name);
  EXPECT_EQ(r.paramFlags, 0);
  EXPECT_EQ(r.u.slider.value, range.defaultValue);
  EXPECT_STREQ(r.u.slider.text1, "");
  EXPECT_STREQ(r.u.slider.text2, "");
  EXPECT_EQ(r.u.slider.validMin, range.validMin);
  EXPECT_EQ(r.u.slider.validMax, range.validMax);
  EXPECT_EQ(r.u.slider.sliderMin, range.sliderMin);
  EXPECT_EQ(r.u.slider.sliderMax, range.sliderMax);
  EXPECT_EQ(r.u.slider.defaultValue, range.defaultValue);
  if (precision >= 0) {
    EXPECT_EQ(r.u.slider.precision, precision);
  }
  if (displayFlags >= 0) {
    EXPECT_EQ(r.u.slider.displayFlags, displayFlags);
  }
}

// A FixedSlider whose numbers are given in whole units (shifted into 16.16 here).
inline void ExpectFixedSlider(const ParamRecord& r, const char* name, SliderRange units, int16_t precision,
                              int16_t displayFlags) {
  SliderRange fixed = {units.validMin << 16, units.validMax << 16, units.sliderMin << 16, units.sliderMax << 16,
                       units.defaultValue << 16};
  ExpectSlider(r, kParamFixedSlider, name, fixed, precision, displayFlags);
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

inline void ExpectPopup(const ParamRecord& r, const char* name, const char* choices, int16_t count,
                        int16_t defaultChoice) {
  SCOPED_TRACE(name);
  EXPECT_EQ(r.kind, kParamPopup);
  EXPECT_STREQ(r.name, name);
  ASSERT_NE(r.u.popup.choices, nullptr);
  EXPECT_STREQ(r.u.popup.choices, choices);
  EXPECT_EQ(r.u.popup.choiceCount, count);
  EXPECT_EQ(r.u.popup.defaultChoice, defaultChoice);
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

// Start-up reports the catalog's version and flags, the string table holds `texts`
// (text 0 built from the display name and `description`), and the about text carries
// the catalog's version numbers.
inline void ExpectStartUpAndTexts(standin::EffectSession& s, const char* module,
                                  const char* description, const std::vector<std::string>& texts) {
  SCOPED_TRACE(module);
  const EffectCatalogEntry* entry = FindEffect(module);
  ASSERT_NE(entry, nullptr);
  standin::Host& host = standin::Host::Get();
  s.out.flags = 0x80000000u;
  ASSERT_EQ(s.StartUp(), 0);
  EXPECT_EQ(s.out.version, entry->versionWord);
  EXPECT_EQ(s.out.flags, 0x80000000u | entry->globalFlags);
  EXPECT_EQ(host.log.Entries()[0],
            "makeStringTable " + std::to_string(entry->stringTableNumber) + " " + entry->displayName);
  const std::vector<std::string>* stored = host.strings.Texts(*reinterpret_cast<Ball*>(*s.out.globalData));
  ASSERT_NE(stored, nullptr);
  const std::string tail = "\r\rKinemix plug-in effects collection.\r\r" + std::string(description) + std::string(46, ' ');
  std::vector<std::string> expected = {std::string(entry->displayName) + ", v%ld.%ld" + tail};
  expected.insert(expected.end(), texts.begin(), texts.end());
  EXPECT_EQ(*stored, expected);
  ASSERT_EQ(s.About(), 0);
  EXPECT_EQ(std::string(s.out.message), std::string(entry->displayName) + ", v" + std::to_string(entry->major) + "." +
                                            std::to_string(entry->minor) + tail);
}

// A refusal of registration `refused` (1-based) is returned at once: later parameters
// are not registered and paramCount is left alone; with no refusal, paramCount is the
// catalog's.
inline void ExpectRegistrationStopsAtARefusal(const char* module, int32_t parameters,
                                              std::function<standin::EffectSession&()> load) {
  SCOPED_TRACE(module);
  standin::Host& host = standin::Host::Get();
  for (int32_t refused = 1; refused <= parameters; ++refused) {
    SCOPED_TRACE(refused);
    host.Reset();
    standin::EffectSession& s = load();
    ASSERT_EQ(s.StartUp(), 0);
    s.out.paramCount = -7;
    host.faults.FailAt("addParam", refused, -1234);
    EXPECT_EQ(s.DefineParams(), -1234);
    EXPECT_EQ(host.log.Count("addParam"), refused);
    EXPECT_EQ(s.out.paramCount, -7);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace param_checks
