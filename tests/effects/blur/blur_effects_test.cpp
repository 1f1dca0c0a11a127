// Gaussian Blur and Reduce Interlace Flicker, loaded and driven as the host would.
#include "effect_catalog.h"
#include "effect_fixture.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

// Every test reloads through Load, which replaces the fixture's module_ and session_, so each loop
// iteration drives a fresh module.
class BlurEffectsTest : public EffectTest {};

struct EffectCase {
  const char* module;
  const char* name;        // the slider's name
  const char* description; // the sentence of the about text
  const char* version;     // as the about text shows it
  // A whole number shifted left by 16, so 50 << 16 is 3276800 and 3 << 16 is 196608.
  Fixed sliderMax;
};

// Each row is also looked up in the effect catalog by its module name; the row holds only what the
// catalog lacks.
const EffectCase kEffects[] = {
    {"bellsoft", "Blurriness", "Blur an image with a bell-shaped filter.", "2.3", 50 << 16},
    {"deflicker", "Softness", "Soften vertical detail that flickers on interlaced displays.", "2.2", 3 << 16},
};

TEST_F(BlurEffectsTest, StartUpAboutAndTextsMatchTheCatalog) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.module);
    // The fixture resets only in SetUp and TearDown, so without this reset the second module would
    // see the first one's log, handles and faults, and Entries()[0] would be the wrong call.
    host().Reset();
    const EffectCatalogEntry* entry = FindEffect(c.module);
    ASSERT_NE(entry, nullptr);
    EffectSession& s = Load(c.module);
    // Seeding a nonzero value lets the flags check tell a module that assigns its flags from one
    // that ORs them in.
    s.out.flags = 0x80000003u;
    ASSERT_EQ(s.StartUp(), 0);
    EXPECT_EQ(s.out.version, entry->versionWord);
    // Gaussian Blur assigns its flags; the other ORs its (zero) flags in.
    EXPECT_EQ(s.out.flags, entry->assignsFlags ? entry->globalFlags : 0x80000003u | entry->globalFlags);
    EXPECT_EQ(host().log.Entries()[0],
              "makeStringTable " + std::to_string(entry->stringTableNumber) + " " + entry->displayName);

    // The handle in globalData is read as a Ball to find the texts the module put in its string
    // table.
    const std::vector<std::string>* texts = host().strings.Texts(*reinterpret_cast<Ball*>(*s.out.globalData));
    ASSERT_NE(texts, nullptr);
    // The table keeps the %ld placeholders, and About fills them in, so the version becomes, for
    // example, "2.3".
    const std::string about = std::string(entry->displayName) + ", v%ld.%ld\r\rKinemix plug-in effects collection.\r\r" +
                              c.description + std::string(46, ' ');
    EXPECT_EQ(*texts, (std::vector<std::string>{about, c.name, "Couldn't allocate Gaussian kernel",
                                                "Couldn't allocate Gaussian lookup table",
                                                "Couldn't allocate scratch scanline"}));

    ASSERT_EQ(s.About(), 0);
    EXPECT_EQ(std::string(s.out.message), std::string(entry->displayName) + ", v" + c.version +
                                              "\r\rKinemix plug-in effects collection.\r\r" + c.description +
                                              std::string(46, ' '));
    EXPECT_EQ(s.ShutDown(), 0);
    // After ShutDown, nothing the module got from the host may remain live, and no misuse may be
    // recorded.
    EXPECT_EQ(host().handles.Live(), 0);
    EXPECT_EQ(host().strings.Live(), 0);
    EXPECT_TRUE(host().Misuses().empty());
  }
}

TEST_F(BlurEffectsTest, DefinesOneFixedSliderAndAlwaysWritesTheCount) {
  for (const EffectCase& c : kEffects) {
    SCOPED_TRACE(c.module);
    host().Reset();
    // Start already expects both StartUp and DefineParams to return 0.
    EffectSession& s = Start(c.module);
    EXPECT_EQ(s.out.paramCount, FindEffect(c.module)->paramCount);
    ASSERT_EQ(s.definitions().size(), 1u);
    const ParamRecord& slider = s.definitions()[0];
    EXPECT_EQ(slider.kind, kParamFixedSlider);
    EXPECT_STREQ(slider.name, c.name);
    EXPECT_EQ(slider.paramFlags, 0);
    EXPECT_EQ(slider.u.slider.value, 0);
    EXPECT_STREQ(slider.u.slider.text1, "");
    EXPECT_STREQ(slider.u.slider.text2, "");
    EXPECT_EQ(slider.u.slider.validMin, 0);
    // validMax is the same for both modules, while sliderMax comes from the row.
    EXPECT_EQ(slider.u.slider.validMax, 1000 << 16);
    EXPECT_EQ(slider.u.slider.sliderMin, 0);
    EXPECT_EQ(slider.u.slider.sliderMax, c.sliderMax);
    EXPECT_EQ(slider.u.slider.defaultValue, 0);
    EXPECT_EQ(slider.u.slider.precision, 1);
    EXPECT_EQ(slider.u.slider.displayFlags, 0);
    EXPECT_EQ(s.ShutDown(), 0);

    // A refusal is returned, and the count is written all the same.
    host().Reset();
    EffectSession& refused = Load(c.module);
    ASSERT_EQ(refused.StartUp(), 0);
    // Presetting -7 proves that DefineParams writes the count even when adding a parameter fails.
    refused.out.paramCount = -7;
    // The first addParam call returns -1234, and DefineParams must pass that code back unchanged.
    host().faults.FailAt("addParam", 1, -1234);
    EXPECT_EQ(refused.DefineParams(), -1234);
    EXPECT_EQ(refused.out.paramCount, 2);
    EXPECT_EQ(refused.ShutDown(), 0);
  }
}

}  // namespace
