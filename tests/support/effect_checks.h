// Checks that every effect's tests make: its start-up, texts and about text against the
// effects' catalog, a refused parameter ending the registration, and the fields of the
// sliders and popups it registers.
#pragma once

#include "effect_catalog.h"
#include "effect_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class EffectChecksTest : public EffectTest {
 protected:
  // Start-up ORs the catalog's flags into the output flags, reports its version word and
  // makes its string table under its number and name; the table holds the about text
  // (name, version placeholders, maker line, `description`, 46 blanks) and then `texts`;
  // the about command shows `version`; shut-down leaves nothing behind.
  void ExpectStartUpAndTexts(const std::string& module, const std::string& description, const std::string& version,
                             const std::vector<std::string>& texts) {
    SCOPED_TRACE(module);
    host().Reset();
    const EffectCatalogEntry* entry = FindEffect(module.c_str());
    ASSERT_NE(entry, nullptr);
    standin::EffectSession& s = Load(module);
    s.out.flags = 0x80000001u;
    ASSERT_EQ(s.StartUp(), 0);
    EXPECT_EQ(s.out.version, entry->versionWord);
    EXPECT_EQ(s.out.flags, 0x80000001u | entry->globalFlags);
    EXPECT_EQ(host().log.Entries()[0],
              "makeStringTable " + std::to_string(entry->stringTableNumber) + " " + entry->displayName);
    const std::vector<std::string>* table = host().strings.Texts(*reinterpret_cast<Ball*>(*s.out.globalData));
    ASSERT_NE(table, nullptr);
    const std::string tail = "\r\rKinemix plug-in effects collection.\r\r" + description + std::string(46, ' ');
    std::vector<std::string> expected = {std::string(entry->displayName) + ", v%ld.%ld" + tail};
    expected.insert(expected.end(), texts.begin(), texts.end());
    EXPECT_EQ(*table, expected);
    ASSERT_EQ(s.About(), 0);
    EXPECT_EQ(std::string(s.out.message), std::string(entry->displayName) + ", v" + version + tail);
    EXPECT_EQ(s.ShutDown(), 0);
    EXPECT_EQ(host().Live(), (standin::LiveCounts{0, 0, 0, 0, 0}));
  }

  // The host refuses parameter `refused` (1-based): the registration ends there with the
  // host's answer, and the count is not written.
  void ExpectRefusalEndsTheRegistration(const std::string& module, int refused) {
    SCOPED_TRACE(testing::Message() << module << " refusing parameter " << refused);
    host().Reset();
    standin::EffectSession& s = Load(module);
    ASSERT_EQ(s.StartUp(), 0);
    s.out.paramCount = -7;
    host().faults.FailAt("addParam", refused, -1234);
    EXPECT_EQ(s.DefineParams(), -1234);
    EXPECT_EQ(s.out.paramCount, -7);
    EXPECT_EQ(host().log.Count("addParam"), refused);
    EXPECT_EQ(s.ShutDown(), 0);
  }
};

// A slider's definition; precision and display flags belong to FixedSliders only.
struct SliderDefinition {
  int32_t kind;
  const char* name;
  int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;
  int16_t precision, displayFlags;
  int32_t paramFlags;
};

inline void ExpectSlider(const ParamRecord& r, const SliderDefinition& want) {
  SCOPED_TRACE(want.name);
  EXPECT_EQ(r.kind, want.kind);
  EXPECT_STREQ(r.name, want.name);
  EXPECT_STREQ(r.u.slider.text1, "");
  EXPECT_STREQ(r.u.slider.text2, "");
  EXPECT_EQ(r.u.slider.validMin, want.validMin);
  EXPECT_EQ(r.u.slider.validMax, want.validMax);
  EXPECT_EQ(r.u.slider.sliderMin, want.sliderMin);
  EXPECT_EQ(r.u.slider.sliderMax, want.sliderMax);
  EXPECT_EQ(r.u.slider.defaultValue, want.defaultValue);
  EXPECT_EQ(r.u.slider.value, want.defaultValue);
  if (want.kind == kParamFixedSlider) {
    EXPECT_EQ(r.u.slider.precision, want.precision);
    EXPECT_EQ(r.u.slider.displayFlags, want.displayFlags);
  }
  EXPECT_EQ(r.paramFlags, want.paramFlags);
}

// A popup's choices, their count and the default, which is also its value.
inline void ExpectPopup(const ParamRecord& r, const char* name, const char* choices, int16_t count,
                        int16_t defaultChoice) {
  SCOPED_TRACE(name);
  EXPECT_EQ(r.kind, kParamPopup);
  EXPECT_STREQ(r.name, name);
  EXPECT_STREQ(r.u.popup.choices, choices);
  EXPECT_EQ(r.u.popup.choiceCount, count);
  EXPECT_EQ(r.u.popup.defaultChoice, defaultChoice);
  EXPECT_EQ(r.u.popup.value, defaultChoice);
  EXPECT_EQ(r.paramFlags, 0);
}
