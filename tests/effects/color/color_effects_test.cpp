// What every colour effect shares with the frame: its constants at start-up, its about
// text and texts, a failed start-up, and the output preparation it answers.
#include "effect_catalog.h"
#include "effect_fixture.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

// This is one colour effect's expected about sentence, version string and numbered texts, checked
// against its catalogue entry.
struct EffectCase {
  const char* module;
  const char* description;  // the sentence of the about text
  const char* version;      // as the about text shows it
  std::vector<std::string> texts;  // texts 1..n
};

// There are seven effects. Each row's texts are texts 1 to n, following the about text, which is
// text 0.
const EffectCase kEffects[] = {
    {"huesubst", "Adjust hue, saturation, and lightness of a range of colors.", "1.9",
     {"View", "Corrected Layer|Color Correction Mask", "Hue Transform", "Lightness Transform",
      "Saturation Transform", "Color To Change", "Matching Tolerance", "Matching Softness", "Match colors",
      "Using RGB|Using Hue|Using Chroma", "Invert Color Correction Mask"}},
    {"tintmatte", "Make a range close to a key color be transparent.", "2.4",
     {"Key Color", "Color Tolerance", "Edge Thin", "Edge Feather"}},
    {"brightmatte", "Make regions of image relative to a given luminance be transparent.", "2.4",
     {"Key Type", "Threshold", "Tolerance", "Edge Thin", "Edge Feather",
      "Key Out Brighter|Key Out Darker|Key Out Similar|Key Out Dissimilar"}},
    {"hueisolate", "Retain color information pixels similar to a given color.", "2.3",
     {"Amount to Decolor", "Color To Leave", "Tolerance", "Edge Softness", "Match colors", "Using RGB|Using Hue"}},
    {"gainmix", "Adjust strength of color channels.", "1.9", {"Red Balance", "Green Balance", "Blue Balance"}},
    {"curvetrio", "Adjusts response curves for each channel.", "2.0",
     {"Black Stretch", "Red Gamma", "Red Pedestal", "Red Gain", "Green Gamma", "Green Pedestal", "Green Gain",
      "Blue Gamma", "Blue Pedestal", "Blue Gain"}},
    {"tonewheel", "Adjust strength of hue, lightness, and saturation channels.", "2.2",
     {"Hue", "Lightness", "Saturation"}},
};

class ColorEffectsTest : public EffectTest {};

TEST_F(ColorEffectsTest, StartUpAboutAndTextsMatchTheCatalog) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.module);
    host().Reset();
    const EffectCatalogEntry* entry = FindEffect(c.module);
    ASSERT_NE(entry, nullptr);
    EffectSession& s = Load(c.module);
    // The preset bits must survive, because start-up ORs its global flags into the field and does
    // not assign it.
    s.out.flags = 0x80000003u;
    ASSERT_EQ(s.StartUp(), 0);
    EXPECT_EQ(s.out.version, entry->versionWord);
    EXPECT_EQ(s.out.flags, 0x80000003u | entry->globalFlags);
    // The first host call of start-up makes the string table under the catalogue's number and
    // display name.
    EXPECT_EQ(host().log.Entries()[0],
              "makeStringTable " + std::to_string(entry->stringTableNumber) + " " + entry->displayName);

    const std::vector<std::string>* texts = host().strings.Texts(*reinterpret_cast<Ball*>(*s.out.globalData));
    ASSERT_NE(texts, nullptr);
    // Text 0 is the about text. It keeps the %ld placeholders for the version and ends with 46
    // spaces.
    std::vector<std::string> expected = {std::string(entry->displayName) +
                                         ", v%ld.%ld\r\rKinemix plug-in effects collection.\r\r" + c.description +
                                         std::string(46, ' ')};
    expected.insert(expected.end(), c.texts.begin(), c.texts.end());
    EXPECT_EQ(*texts, expected);

    ASSERT_EQ(s.About(), 0);
    // About fills the placeholders, for example ", v1.9" for huesubst, and keeps the rest of text
    // 0 unchanged.
    EXPECT_EQ(std::string(s.out.message), std::string(entry->displayName) + ", v" + c.version +
                                              "\r\rKinemix plug-in effects collection.\r\r" + c.description +
                                              std::string(46, ' '));
    EXPECT_EQ(s.ShutDown(), 0);
    // After shut-down the effect holds no handle and no string table.
    EXPECT_EQ(host().handles.Live(), 0);
    EXPECT_EQ(host().strings.Live(), 0);
  }
}

TEST_F(ColorEffectsTest, AFailedStartUpShowsItsMessageAndKeepsNothing) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.module);
    // A refused string table passes its code up; a refused global handle gives 4.
    struct Failure {
      const char* service;
      int32_t result;
    };
    // The fault always injects −99. The string table failure passes −99 through, while a refused
    // handle must be reported as 4.
    for (const Failure& f : {Failure{"makeStringTable", -99}, Failure{"newHandle", 4}}) {
      SCOPED_TRACE(f.service);
      host().Reset();
      const EffectCatalogEntry* entry = FindEffect(c.module);
      EffectSession& s = Load(c.module);
      host().faults.FailAt(f.service, 1, -99);
      EXPECT_EQ(s.StartUp(), f.result);
      // After a failure the version is 0 and the flags are exactly the show-message flag, whatever
      // was there before.
      EXPECT_EQ(s.out.version, 0u);
      EXPECT_EQ(s.out.flags, static_cast<uint32_t>(kFlagShowMessage));
      EXPECT_EQ(std::string(s.out.message), std::string(entry->displayName) + " could not be initialized.");
      EXPECT_EQ(host().handles.Live(), 0);
      EXPECT_EQ(host().strings.Live(), 0);
    }
  }
}

}  // namespace
