// The property lists of all 48 modules as encoded for the build: their byte layout,
// the order of their properties, and their values against the effect constants.
#include "effect_catalog.h"
#include "module_file.h"
#include "property_list.h"
#include "property_list_bytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using standin::FourCC;
using standin::ModuleKind;
using standin::PropertyList;

// The modules that are not effects, with their kinds.
struct OtherModule {
  // Names the module as it appears in the property list directory.
  const char* module;
  ModuleKind kind;
};
// The seven modules besides the effect catalog; together they make up AllModules.
const OtherModule kOtherModules[] = {
    {"TIFF", ModuleKind::kStillFormat},        {"TGA", ModuleKind::kStillFormat},
    {"flc", ModuleKind::kSequenceFormat},      {"Film", ModuleKind::kSequenceFormat},
    {"layerout", ModuleKind::kGeneralPlugin},  {"layerload", ModuleKind::kGeneralPlugin},
    {"multicpu", ModuleKind::kMultiprocessing},
};

std::vector<std::string> AllModules() {
  std::vector<std::string> modules;
  // Catalog effects come first, then the seven other modules.
  for (int i = 0; i < kEffectCatalogSize; ++i) modules.push_back(kEffectCatalog[i].module);
  for (const OtherModule& m : kOtherModules) modules.push_back(m.module);
  return modules;
}

TEST(PropertyListEncoding, ListsExistForExactlyTheFortyEightModules) {
  // One module name per line; collecting the lines into a set ignores their order.
  std::ifstream index(std::string(KMX_PROPERTY_LIST_DIR) + "/index.txt");
  std::set<std::string> listed;
  for (std::string line; std::getline(index, line);) listed.insert(line);
  std::vector<std::string> all = AllModules();
  // Equal sets with 48 members mean no listed file is missing or extra, and no module is named
  // twice across the catalog and the seven.
  EXPECT_EQ(listed, std::set<std::string>(all.begin(), all.end()));
  EXPECT_EQ(listed.size(), 48u);
}

TEST(PropertyListEncoding, TextsCodesAndSmallValuesAreStoredAsTheHostReadsThem) {
  // Drop Shadow: 11 characters, length 12, no fill; the next property follows at once.
  std::vector<uint8_t> umbra = EncodedList("umbra");
  // The first byte of a name is its length, so 1 + 11 = 12 bytes, already a multiple of 4.
  StoredProperty name = FindStored(umbra, "name");
  ASSERT_TRUE(name.found);
  EXPECT_EQ(name.length, 12u);
  EXPECT_EQ(std::string(umbra.begin() + name.value, umbra.begin() + name.value + 12), "\x0b" "Drop Shadow");
  // With no padding, catg's head starts right where the name's 12 bytes end.
  EXPECT_EQ(FindStored(umbra, "catg").head, name.value + 12);

  // Remove Color Matting: 20 characters, length 24, three zero bytes at the end.
  std::vector<uint8_t> dehalo = EncodedList("dehalo");
  name = FindStored(dehalo, "name");
  ASSERT_TRUE(name.found);
  // 1 + 20 = 21 bytes, and the stored length of 24 counts the three padding bytes.
  EXPECT_EQ(name.length, 24u);
  EXPECT_EQ(std::string(dehalo.begin() + name.value, dehalo.begin() + name.value + 24),
            std::string("\x14" "Remove Color Matting\0\0\0", 24));

  // The multiprocessing extension's empty category: four zero bytes.
  std::vector<uint8_t> multicpu = EncodedList("multicpu");
  StoredProperty category = FindStored(multicpu, "catg");
  ASSERT_TRUE(category.found);
  // An empty text is its zero length byte, padded to 4 and counted in the length.
  EXPECT_EQ(category.length, 4u);
  EXPECT_EQ(std::vector<uint8_t>(multicpu.begin() + category.value, multicpu.begin() + category.value + 4),
            std::vector<uint8_t>(4, 0));

  // eINF: length 2, then two zero bytes before the next property.
  StoredProperty info = FindStored(umbra, "eINF");
  ASSERT_TRUE(info.found);
  // Here the length does not count the padding: 2 bytes of value and 2 of fill, so eGLO starts 4
  // bytes after eINF's value.
  EXPECT_EQ(info.length, 2u);
  EXPECT_EQ(std::vector<uint8_t>(umbra.begin() + info.value, umbra.begin() + info.value + 4),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(FindStored(umbra, "eGLO").head, info.value + 4);

  // Entry names: the name, a zero byte, zero bytes up to a multiple of 4.
  StoredProperty entry = FindStored(umbra, "wx86");
  // "main" plus its zero byte is 5 bytes, padded to 8.
  EXPECT_EQ(entry.length, 8u);
  EXPECT_EQ(std::string(umbra.begin() + entry.value, umbra.begin() + entry.value + 8), std::string("main\0\0\0\0", 8));
  std::vector<uint8_t> layerout = EncodedList("layerout");
  entry = FindStored(layerout, "wx86");
  // "GPMain_layerout" is 15 characters, so with its zero byte it fills 16 with no padding.
  EXPECT_EQ(entry.length, 16u);
  EXPECT_EQ(std::string(layerout.begin() + entry.value, layerout.begin() + entry.value + 16),
            std::string("GPMain_layerout\0", 16));

  // Codes are stored reversed: the head, then the vendor and the key of the first
  // property, then the value of kind.
  EXPECT_EQ(std::string(umbra.begin(), umbra.begin() + 30),
            std::string("\x01\0\0\0\0\0\x0b\0\0\0" "MXVQ" "dnik" "\0\0\0\0" "\x04\0\0\0" "TKFe", 30));
}

TEST(PropertyListEncoding, SizeIsTheHeadPlusEachPaddedProperty) {
  for (const std::string& module : AllModules()) {
    SCOPED_TRACE(module);
    std::vector<uint8_t> list = EncodedList(module);
    std::vector<StoredProperty> properties = StoredProperties(list);
    ASSERT_FALSE(properties.empty());
    size_t size = 10;
    for (const StoredProperty& p : properties) {
      // The list head is 10 bytes, every property head is 16 and every value is padded to 4, so
      // each head stays 2 past a multiple of 4.
      EXPECT_EQ(p.head % 4, 2u);  // 2 more than a multiple of 4
      EXPECT_EQ(std::string(list.begin() + p.head, list.begin() + p.head + 4), "MXVQ");
      EXPECT_EQ(Word(list, p.head + 8), 0u);  // id
      // Checks each fill byte from the end of the value up to the next head.
      for (size_t pad = p.value + p.length; pad % 4 != 2; ++pad) EXPECT_EQ(list[pad], 0) << p.key;
      // The head of 16 plus the value rounded up to 4: a length of 17 adds 16 + 20.
      size += 16 + (p.length + 3) / 4 * 4;
    }
    EXPECT_EQ(list.size(), size);  // no byte follows the last property
  }
  // Drop Shadow: 10 + 11 heads of 16 + values of 4, 12, 12, 8, 4, 4, 4, 2 (+2), 4, 17 (+3), 4.
  EXPECT_EQ(EncodedList("umbra").size(), 10u + 11 * 16 + 80);
}

TEST(PropertyListEncoding, EachKindListsItsPropertiesInItsOrder) {
  // The default order for every catalog effect not named in `cases`.
  const std::vector<std::string> effect = {"kind", "name", "catg", "wx86", "ePVR", "eSVR",
                                           "eVER", "eINF", "eGLO", "eMNA", "kmFL"};
  // kmFL comes before eMNA here.
  const std::vector<std::string> kmflFirst = {"kind", "name", "catg", "wx86", "ePVR", "eSVR",
                                              "eVER", "eINF", "eGLO", "kmFL", "eMNA"};
  // Mirror alone adds kmRD after kmFL.
  const std::vector<std::string> mirror = {"kind", "name", "catg", "wx86", "ePVR", "eSVR",
                                           "eVER", "eINF", "eGLO", "eMNA", "kmFL", "kmRD"};
  const std::vector<std::string> still = {"kind", "vers", "prty", "host", "name", "mode", "RdTy",
                                          "RdEx", "fmTC", "wx86", "fmtf", "mxch", "mxsz"};
  const std::vector<std::string> sequence = {"kind", "vers", "prty", "host", "name", "mode", "RdTy", "fmTC",
                                             "wx86", "RdEx", "WrEx", "fmtf", "mxch", "mxsz", "KMMF"};
  const std::vector<std::string> general = {"kind", "name", "catg", "vers", "wx86", "kmFL"};
  // The multiprocessing extension puts vers before kind and has no kmFL.
  const std::vector<std::string> multiprocessing = {"vers", "kind", "name", "catg", "wx86"};
  struct Case {
    const char* module;
    const std::vector<std::string>* order;
  };
  const Case cases[] = {
      {"huesubst", &kmflFirst}, {"perplanesoft", &kmflFirst}, {"Mirror", &mirror},
      {"TIFF", &still},         {"TGA", &still},              {"flc", &sequence},
      {"Film", &sequence},      {"layerout", &general},       {"layerload", &general},
      {"multicpu", &multiprocessing},
  };
  std::set<std::string> checked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(StoredKeys(EncodedList(c.module)), *c.order);
    checked.insert(c.module);
  }
  // Catalog modules with their own order are skipped via `checked`, so each one is compared
  // exactly once.
  for (int i = 0; i < kEffectCatalogSize; ++i) {
    if (checked.count(kEffectCatalog[i].module)) continue;
    SCOPED_TRACE(kEffectCatalog[i].module);
    EXPECT_EQ(StoredKeys(EncodedList(kEffectCatalog[i].module)), effect);
  }
}

TEST(PropertyListEncoding, FormatModulesDeclareTheirFiles) {
  struct Case {
    const char* module;
    const char* name;
    const char* host;
    // The first byte of the stored mode value and the decoded image kinds are checked as the same
    // number.
    uint8_t mode;
    const char* readType;
    const char* readExtensions;
    const char* writeExtensions;
    // Four-character codes compare as text; four spaces stand for an empty code.
    const char* fileType;
    const char* fileCreator;
    int16_t rgbChannels;
    const char* sequenceCode;  // KMMF, sequence formats only
  };
  const Case cases[] = {
      {"TIFF", "TIFF", "KNTC", 0x70, "TIFF", "tif ", "", "TIFF", "QVXM", 4, nullptr},
      {"TGA", "Targa", "    ", 0x10, "TPIC", "tga vda icb vst ", "", "TPIC", "QVXM", 4, nullptr},
      {"flc", "FLC/FLI", "    ", 0x20, "FLI ", "flc fli ", "flc ", "FLI ", "KNTC", 3, "FLIC"},
      {"Film", "Filmstrip", "    ", 0x10, "Film", "flm ", "flm ", "Film", "VdRg", 4, "Film"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    PropertyList list = DecodedList(c.module);
    const standin::FormatProperties& f = list.format;
    EXPECT_EQ(list.name, c.name);
    EXPECT_EQ(list.entryName, "main");
    EXPECT_EQ(list.version, 0x10000);
    EXPECT_EQ(f.priority, 0);
    EXPECT_EQ(standin::FourCCText(f.hostCreator), c.host);
    EXPECT_EQ(f.imageKinds, c.mode);
    // The mode value is stored as 4 bytes with the mode in the first.
    EXPECT_EQ(list.Find(FourCC("mode"))->value, (std::vector<uint8_t>{c.mode, 0, 0, 0}));
    EXPECT_EQ(standin::FourCCText(f.readType), c.readType);
    EXPECT_EQ(standin::FourCCText(f.readCreator), "    ");
    EXPECT_EQ(f.readExtensions, c.readExtensions);
    EXPECT_EQ(f.writeExtensions, c.writeExtensions);
    // Only the two sequence formats have WrEx, so the test ties its presence to having a sequence
    // code.
    EXPECT_EQ(list.Find(FourCC("WrEx")) != nullptr, c.sequenceCode != nullptr);
    EXPECT_EQ(standin::FourCCText(f.fileType), c.fileType);
    EXPECT_EQ(standin::FourCCText(f.fileCreator), c.fileCreator);
    EXPECT_EQ(list.Find(FourCC("fmtf"))->value, (std::vector<uint8_t>{0x30, 0, 0, 0}));
    // Of the 16 channel limits, only index 3 is non-zero.
    for (int kind = 0; kind < 16; ++kind) EXPECT_EQ(f.maxChannels[kind], kind == 3 ? c.rgbChannels : 0) << kind;
    EXPECT_EQ(f.maxHeight, 4000);
    EXPECT_EQ(f.maxWidth, 4000);
    const standin::Property* sequence = list.Find(FourCC("KMMF"));
    // KMMF appears exactly for sequence formats; its value is three words.
    ASSERT_EQ(sequence != nullptr, c.sequenceCode != nullptr);
    if (sequence) {
      EXPECT_EQ(Word(sequence->value, 0), 1u);
      EXPECT_EQ(Word(sequence->value, 4), 0x401EB7u);
      EXPECT_EQ(Word(sequence->value, 8), 0u);
      EXPECT_EQ(standin::FourCCText(f.sequenceCode), c.sequenceCode);
    }
  }
}

TEST(PropertyListEncoding, GeneralPluginsAndTheMultiprocessingExtension) {
  struct Case {
    const char* module;
    ModuleKind kind;
    const char* name;
    const char* category;
    const char* entry;
    bool hasModuleFlags;
  };
  const Case cases[] = {
      {"layerout", ModuleKind::kGeneralPlugin, "Rastermill 3.0 Export", "General Plug-in", "GPMain_layerout", true},
      {"layerload", ModuleKind::kGeneralPlugin, "Rastermill 3.0 Import", "General Plug-in", "GPMain_layerload", true},
      {"multicpu", ModuleKind::kMultiprocessing, "Multiprocessing Support", "", "main", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    PropertyList list = DecodedList(c.module);
    EXPECT_EQ(list.kind, c.kind);
    EXPECT_EQ(list.name, c.name);
    EXPECT_EQ(list.category, c.category);
    EXPECT_EQ(list.entryName, c.entry);
    EXPECT_EQ(list.version, 0x10000);
    // Module flags decode as 0 both when kmFL is stored and when it is absent, as for multicpu.
    EXPECT_EQ(list.Find(FourCC("kmFL")) != nullptr, c.hasModuleFlags);
    EXPECT_EQ(list.moduleFlags, 0);
  }
}

TEST(PropertyListEncoding, EffectListsAgreeWithTheEffectConstants) {
  // Match names are "ZEPH " and the display name, but for these three.
  const std::map<std::string, std::string> otherMatchNames = {
      {"curvetrio", "ZEPH Gamma/Pedestal/Gain2"},
      {"flashpulse", "ZEPH Strobe"},
      {"alphasource", "ZEPH Set Matte2"},
  };
  // Every effect's category must be one of these 11.
  const std::set<std::string> categories = {"Perspective", "Blur & Sharpen", "Synthesize", "Stylize",
                                            "Channel",     "Image Control",  "Keying",     "Transition",
                                            "Video",       "Time",           "Distort"};
  for (int i = 0; i < kEffectCatalogSize; ++i) {
    const EffectCatalogEntry& e = kEffectCatalog[i];
    SCOPED_TRACE(e.module);
    PropertyList list = DecodedList(e.module);
    EXPECT_EQ(list.kind, ModuleKind::kEffect);
    EXPECT_EQ(list.name, e.displayName);
    EXPECT_EQ(static_cast<uint32_t>(list.version), e.versionWord);
    EXPECT_EQ(list.globalFlags, e.globalFlags);
    EXPECT_EQ(list.entryName, "main");
    auto other = otherMatchNames.find(e.module);
    // For every other effect the match name is "ZEPH " followed by the display name.
    EXPECT_EQ(list.matchName, other != otherMatchNames.end() ? other->second : "ZEPH " + std::string(e.displayName));
    EXPECT_EQ(categories.count(list.category), 1u) << list.category;
    // Every effect stores 2 in ePVR and 11 in eSVR.
    EXPECT_EQ(Word(list.Find(FourCC("ePVR"))->value, 0), 2u);
    EXPECT_EQ(Word(list.Find(FourCC("eSVR"))->value, 0), 11u);
    // eINF decodes to its two stored bytes, without the padding.
    EXPECT_EQ(list.Find(FourCC("eINF"))->value, (std::vector<uint8_t>{0, 0}));
    bool mirror = std::string(e.module) == "Mirror";
    // Mirror alone has module flags 1 and a kmRD property, whose first word is 0.
    EXPECT_EQ(list.moduleFlags, mirror ? 1 : 0);
    ASSERT_EQ(list.Find(FourCC("kmRD")) != nullptr, mirror);
    if (mirror) {
      EXPECT_EQ(Word(list.Find(FourCC("kmRD"))->value, 0), 0u);
    }
  }
}

}  // namespace
