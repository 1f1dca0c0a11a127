// The layered import end to end: the module imports layered files written by the
// stand-in's codec (whole files made in the test, and files the export wrote) through
// the scripted open dialog, and the test looks at the project the stand-in's
// composition engine holds afterwards.
#include "composition_engine.h"
#include "general_fixture.h"
#include "general_texts.h"
#include "layer_file_codec.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace {

using standin::Composer;
using standin::FileChoice;
using standin::layerfile::LayeredImage;
using standin::layerfile::LayerImage;

constexpr Fixed kOne = 65536;

std::vector<uint8_t> Solid(int32_t width, int32_t height, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> argb;
  for (int32_t i = 0; i < width * height; ++i) argb.insert(argb.end(), {a, r, g, b});
  return argb;
}

LayerImage Layer(const std::string& name, int32_t top, int32_t left, int32_t bottom, int32_t right, uint8_t tag) {
  LayerImage layer;
  layer.top = top;
  layer.left = left;
  layer.bottom = bottom;
  layer.right = right;
  layer.name = name;
  layer.argb = Solid(right - left, bottom - top, 255, tag, tag, tag);
  return layer;
}

LayeredImage Canvas(int32_t width, int32_t height) {
  LayeredImage image;
  image.width = width;
  image.height = height;
  image.merged = Solid(width, height, 255, 9, 8, 7);
  return image;
}

// Layers of a 20 by 10 canvas whose clipping bytes are `clips`, bottom first.
LayeredImage Clipped(const std::vector<uint8_t>& clips) {
  LayeredImage image = Canvas(20, 10);
  for (size_t i = 0; i < clips.size(); ++i) {
    LayerImage layer = Layer("L" + std::to_string(i), 0, 0, 10, 20, static_cast<uint8_t>(i));
    layer.clipping = clips[i];
    image.layers.push_back(layer);
  }
  return image;
}

class LayerloadTest : public GeneralTest {
 protected:
  void SetUp() override {
    GeneralTest::SetUp();
    Load("layerload");
    ASSERT_EQ(session().Start(), 0);
  }

  void TearDown() override {
    EXPECT_EQ(engine().LiveSeqSpecs(), 0) << "a sequence spec left behind";
    EXPECT_FALSE(engine().GroupOpen()) << "the undo group left open";
    GeneralTest::TearDown();
  }

  Composer& engine() { return Composer::Get(); }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_FALSE(bytes.empty());
    std::ofstream(files().PathOf(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Imports `name` of the host's disk (the open dialog choosing it).
  bool Import(const std::string& name) {
    files().QueueChoices({FileChoice::Name(name)});
    host().log.Clear();
    general().levels.clear();
    return session().Command(session().command());
  }

  bool ImportImage(const std::string& name, const LayeredImage& image) {
    WriteFile(name, standin::layerfile::Encode(image));
    return Import(name);
  }

  std::vector<ItemHandle> ItemsOfType(int16_t type) {
    std::vector<ItemHandle> found;
    for (ItemHandle item : engine().Items()) {
      if (engine().ItemType(item) == type) found.push_back(item);
    }
    return found;
  }

  // The compositions made: the main one first (made before any group).
  std::vector<ItemHandle> Comps() { return ItemsOfType(kItemComposition); }
  ItemHandle MainComp() {
    std::vector<ItemHandle> comps = Comps();
    return comps.empty() ? nullptr : comps[0];
  }

  // Layer `index` counted from the bottom.
  LayerHandle FromBottom(ItemHandle comp, int32_t index) {
    return engine().Layer(comp, engine().LayerCount(comp) - 1 - index);
  }

  CompLayerRecord Record(LayerHandle layer) { return *engine().LayerRecordOf(layer); }
  bool VideoOn(LayerHandle layer) { return (Record(layer).switches & kSwitchVideo) != 0; }
  int32_t Mode(LayerHandle layer) {
    TransferModeRecord transfer = Record(layer).transfer;
    return transfer.mode;
  }
  int32_t ModeFlags(LayerHandle layer) {
    TransferModeRecord transfer = Record(layer).transfer;
    return transfer.flags;
  }
  std::string Name(LayerHandle layer) { return engine().State(layer)->name; }
  ItemHandle Source(LayerHandle layer) {
    for (ItemHandle item : engine().Items()) {
      if (reinterpret_cast<Handle>(item) == Record(layer).source) return item;
    }
    return nullptr;
  }

  // Whether nothing was made and the empty group was ended with nothing to undo.
  void ExpectNothingImported() {
    EXPECT_TRUE(engine().Items().empty());
    EXPECT_TRUE(general().selections.empty());
    EXPECT_TRUE(engine().UndoSteps().empty());
    EXPECT_EQ(Logged("BEE_EndGroup").size(), 1u);
  }
};

// Three layers written with a negative count: one footage item per layer in the
// import's folder, each placed at its rectangle's centre in the main composition with
// its name, visibility, blend mode and opacity; the composition selected; one undo
// removes it all.
TEST_F(LayerloadTest, ImportsEveryLayerBottomFirstWithItsAttributes) {
  LayeredImage image = Canvas(40, 30);
  LayerImage back = Layer("Back", 0, 0, 30, 40, 1);
  LayerImage square = Layer("Square", 5, 7, 9, 13, 2);  // centre (10, 7)
  square.blendKey = FourCharCode('m', 'u', 'l', ' ');
  square.opacity = 128;
  LayerImage odd = Layer("Odd", -3, -5, 4, 2, 3);  // centre (-1.5, 0.5)
  odd.flags = kLayerHidden;
  odd.blendKey = FourCharCode('x', 'x', 'x', 'x');
  image.layers = {back, square, odd};
  image.storedLayerCount = -3;
  ASSERT_TRUE(ImportImage("scene.rmd", image));

  std::vector<ItemHandle> folders = ItemsOfType(standin::kItemFolder);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(engine().ItemName(folders[0]), "scene.rmd");
  ASSERT_EQ(Comps().size(), 1u);
  ItemHandle comp = MainComp();
  EXPECT_EQ(engine().ItemName(comp), "scene.rmd") << "the file's name, not the preference's";
  EXPECT_EQ(engine().ItemFolder(comp), nullptr);
  EXPECT_EQ(engine().ItemWidth(comp), 40);
  EXPECT_EQ(engine().ItemHeight(comp), 30);
  ASSERT_EQ(engine().LayerCount(comp), 3);

  const LayerImage* expected[] = {&back, &square, &odd};
  const Fixed centres[][2] = {{20 * kOne, 15 * kOne}, {10 * kOne, 7 * kOne}, {-3 * kOne / 2, kOne / 2}};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    LayerHandle layer = FromBottom(comp, i);
    EXPECT_EQ(Name(layer), expected[i]->name);
    EXPECT_EQ(engine().State(layer)->x, centres[i][0]);
    EXPECT_EQ(engine().State(layer)->y, centres[i][1]);
    ItemHandle item = Source(layer);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(engine().ItemType(item), standin::kItemFootage);
    EXPECT_EQ(engine().ItemFolder(item), folders[0]);
    ASSERT_NE(engine().FootagePixels(item), nullptr);
    EXPECT_EQ(*engine().FootagePixels(item), expected[i]->argb) << "the footage shows file layer " << i;
  }
  EXPECT_TRUE(VideoOn(FromBottom(comp, 0)));
  EXPECT_TRUE(VideoOn(FromBottom(comp, 1)));
  EXPECT_FALSE(VideoOn(FromBottom(comp, 2))) << "hidden";
  EXPECT_EQ(Mode(FromBottom(comp, 0)), 2);
  EXPECT_EQ(Mode(FromBottom(comp, 1)), 5);
  EXPECT_EQ(Mode(FromBottom(comp, 2)), 2) << "an unknown key gives normal";
  EXPECT_EQ(engine().State(FromBottom(comp, 0))->opacity, 100.0);
  // Opacity 128 becomes trunc(128 * 65536 / 255) = 32896 in 16.16.
  EXPECT_EQ(engine().State(FromBottom(comp, 1))->opacity, 32896 * 100.0 / 65536);
  EXPECT_EQ(Logged("BEE_DoCommand " + std::to_string(CommandSetStreamValue)).size(), 1u)
      << "no opacity command for 255";

  ASSERT_EQ(general().selections.size(), 1u);
  EXPECT_EQ(general().selections[0], std::make_pair(comp, int32_t{1}));
  EXPECT_EQ(engine().UndoSteps(), std::vector<std::string>{"Import As Comp"});
  ASSERT_EQ(files().shown.size(), 1u);
  EXPECT_EQ(files().shown[0].kind, kOpenFileDialog);
  EXPECT_EQ(files().shown[0].types, std::vector<std::string>{"rmd"});
  // Every host-library call bracketed except the dialog; the dialog and the selection
  // are made without it.
  for (int level : general().LevelsOf("FILE_CreateLocGetInteractive")) EXPECT_EQ(level, 0);
  for (const char* service : {"BEE_DoCommand", "D_RM3_ReadHeader", "PIN_NewSeqSpecFromFileOptions",
                                     "LIST_GetItem", "PREF_ReadData", "FILE_Dispose", "BEE_EndGroup"}) {
    for (int level : general().LevelsOf(service)) EXPECT_EQ(level, 1) << service;
  }
  // The undo group's name is looked up before the bracket around BEE_StartGroup.
  ASSERT_FALSE(general().LevelsOf("STR_BallStringLookup").empty());
  for (int level : general().LevelsOf("STR_BallStringLookup")) EXPECT_EQ(level, 0);

  ASSERT_EQ(BEE_Undo(), 0);
  EXPECT_TRUE(engine().Items().empty()) << "one undo removes the whole import";
}

// The composition's size is the file's; the pixel aspect follows the frame size.
TEST_F(LayerloadTest, CompositionSizeAndPixelAspect) {
  struct Case {
    int32_t width, height, numerator, denominator;
  };
  const Case cases[] = {{720, 486, 648, 720}, {720, 576, 768, 720}, {720, 480, 1, 1}, {486, 720, 1, 1}, {3, 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    engine().Reset();
    LayeredImage image = Canvas(c.width, c.height);
    image.layers = {Layer("One", 0, 0, 1, 1, 1)};
    ASSERT_TRUE(ImportImage("frame.rmd", image));
    ItemHandle comp = MainComp();
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(engine().ItemWidth(comp), c.width);
    EXPECT_EQ(engine().ItemHeight(comp), c.height);
    EXPECT_EQ(engine().PixelAspect(comp), std::make_pair(c.numerator, c.denominator));
  }
}

// Names longer than 31 characters: the folder, the composition and the layers get 31;
// group compositions 30 with their suffix.
TEST_F(LayerloadTest, NamesAreCut) {
  std::string fileName = std::string(36, 'f') + ".rmd";
  LayeredImage image = Clipped({0, 1});
  image.layers[0].name = std::string(31, 'a');
  image.layers[1].name = std::string(45, 'b');
  ASSERT_TRUE(ImportImage(fileName, image));
  std::vector<ItemHandle> comps = Comps();
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_EQ(engine().ItemName(ItemsOfType(standin::kItemFolder)[0]), std::string(31, 'f'));
  EXPECT_EQ(engine().ItemName(comps[0]), std::string(31, 'f'));
  EXPECT_EQ(engine().ItemName(comps[1]), std::string(26, 'f') + " (1)");
  EXPECT_EQ(Name(FromBottom(comps[1], 0)), std::string(31, 'a'));
  EXPECT_EQ(Name(FromBottom(comps[1], 1)), std::string(31, 'b'));
}

// Clipping groups: a base and the clipped layers above it go into a group composition
// inside the folder; the group's layer in the main composition takes the base's
// visibility, mode, clipping and opacity, the base inside keeps normal mode and full
// opacity, the members keep theirs and preserve transparency. Clipped layers at the
// bottom have nothing to clip to and stay plain layers.
TEST_F(LayerloadTest, ClippingGroupsBecomeGroupCompositions) {
  struct Case {
    std::vector<uint8_t> clips;
    // Per layer of the main composition from the bottom: the file layer it shows, or
    // the group number (as -number) whose composition it shows.
    std::vector<int> main;
    std::vector<std::vector<int>> groups;  // the file layers of each group, bottom first
  };
  const Case cases[] = {
      {{0, 0, 1, 1, 0}, {0, -1, 4}, {{1, 2, 3}}},
      {{0, 1, 0, 1, 1}, {-1, -2}, {{0, 1}, {2, 3, 4}}},
      {{1, 1, 0}, {0, 1, 2}, {}},  // clipped at the bottom: plain layers
      {{1, 0, 1}, {0, -1}, {{1, 2}}},
      {{0, 0, 0}, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (uint8_t clip : c.clips) trace += std::to_string(clip);
    SCOPED_TRACE(trace);
    engine().Reset();
    general().selections.clear();
    LayeredImage image = Clipped(c.clips);
    for (size_t i = 0; i < image.layers.size(); ++i) {
      image.layers[i].opacity = static_cast<uint8_t>(200 + i);
      image.layers[i].blendKey = FourCharCode('s', 'c', 'r', 'n');
    }
    image.layers[0].flags = kLayerHidden;
    image.layers[1].flags = kLayerHidden;
    ASSERT_TRUE(ImportImage("clip.rmd", image));
    std::vector<ItemHandle> comps = Comps();
    ASSERT_EQ(comps.size(), 1 + c.groups.size());
    ItemHandle folder = ItemsOfType(standin::kItemFolder)[0];
    ItemHandle comp = comps[0];
    ASSERT_EQ(engine().LayerCount(comp), static_cast<int32_t>(c.main.size()));
    auto expectAttributes = [&](LayerHandle layer, int fileLayer) {
      SCOPED_TRACE("file layer " + std::to_string(fileLayer));
      EXPECT_EQ(VideoOn(layer), fileLayer > 1);
      EXPECT_EQ(Mode(layer), 6);
      EXPECT_EQ(engine().State(layer)->opacity, ((200 + fileLayer) * 65536 / 255) * 100.0 / 65536);
    };
    for (size_t i = 0; i < c.main.size(); ++i) {
      LayerHandle layer = FromBottom(comp, static_cast<int32_t>(i));
      if (c.main[i] >= 0) {
        EXPECT_EQ(Name(layer), "L" + std::to_string(c.main[i]));
        expectAttributes(layer, c.main[i]);
        EXPECT_EQ(ModeFlags(layer), 0) << "a plain layer clips to nothing";
        continue;
      }
      size_t group = static_cast<size_t>(-c.main[i]);
      ItemHandle groupComp = comps[group];
      EXPECT_EQ(Source(layer), groupComp);
      EXPECT_EQ(engine().ItemName(groupComp), "clip.rmd (" + std::to_string(group) + ")");
      EXPECT_EQ(engine().ItemFolder(groupComp), folder);
      EXPECT_EQ(engine().ItemWidth(groupComp), 20);
      EXPECT_EQ(Name(layer), "") << "the group's layer keeps the composition's name";
      EXPECT_EQ(engine().State(layer)->x, 10 * kOne);
      EXPECT_EQ(engine().State(layer)->y, 5 * kOne);
      int base = c.groups[group - 1][0];
      expectAttributes(layer, base);
      const std::vector<int>& members = c.groups[group - 1];
      ASSERT_EQ(engine().LayerCount(groupComp), static_cast<int32_t>(members.size()));
      LayerHandle baseLayer = FromBottom(groupComp, 0);
      EXPECT_EQ(Name(baseLayer), "L" + std::to_string(base));
      EXPECT_TRUE(VideoOn(baseLayer));
      EXPECT_EQ(Mode(baseLayer), 2);
      EXPECT_EQ(engine().State(baseLayer)->opacity, 100.0);
      for (size_t m = 1; m < members.size(); ++m) {
        LayerHandle member = FromBottom(groupComp, static_cast<int32_t>(m));
        EXPECT_EQ(Name(member), "L" + std::to_string(members[m]));
        expectAttributes(member, members[m]);
        EXPECT_EQ(ModeFlags(member), kPreserveTransparency);
      }
    }
    EXPECT_EQ(general().selections.size(), 1u);
  }
}

// A file without layers: one footage item of the merged image, centred in a
// composition of the file's size, its layer named with the empty text.
TEST_F(LayerloadTest, FileWithoutLayersImportsItsMergedImage) {
  LayeredImage image = Canvas(7, 5);
  for (size_t i = 0; i < image.merged.size(); i += 4) image.merged[i + 1] = static_cast<uint8_t>(i);
  ASSERT_TRUE(ImportImage("flat.rmd", image));
  ItemHandle comp = MainComp();
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(engine().ItemWidth(comp), 7);
  EXPECT_EQ(engine().ItemHeight(comp), 5);
  ASSERT_EQ(engine().LayerCount(comp), 1);
  LayerHandle layer = engine().Layer(comp, 0);
  EXPECT_EQ(Name(layer), "");
  EXPECT_EQ(engine().State(layer)->x, 7 * kOne / 2);
  EXPECT_EQ(engine().State(layer)->y, 5 * kOne / 2);
  ASSERT_NE(engine().FootagePixels(Source(layer)), nullptr);
  EXPECT_EQ(*engine().FootagePixels(Source(layer)), image.merged);
  EXPECT_TRUE(Logged("BEE_DoCommand " + std::to_string(CommandSetTransferMode)).empty()) << "no attributes";
  EXPECT_EQ(general().selections.size(), 1u);
}

// Menu update enables the command whatever is active; other commands are not the
// module's.
TEST_F(LayerloadTest, MenuAlwaysEnabledAndOtherCommandsIgnored) {
  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(session().command()), 1);
  host().log.Clear();
  EXPECT_FALSE(session().Command(session().command() + 1));
  EXPECT_TRUE(Services().empty());
}

// A cancelled dialog, a file that is not layered or damaged: nothing imported, the file
// object disposed, the empty group ended.
TEST_F(LayerloadTest, NothingImportedFromCancelledOrRefusedFiles) {
  files().QueueChoices({FileChoice::Cancel()});
  EXPECT_TRUE(session().Command(session().command()));
  ExpectNothingImported();
  EXPECT_TRUE(Logged("FILE_New").empty());

  LayeredImage image = Canvas(8, 6);
  image.layers = {Layer("A", 0, 0, 6, 8, 1)};
  std::vector<uint8_t> good = standin::layerfile::Encode(image);
  std::vector<uint8_t> notLayered = good;
  notLayered[0] = 'X';
  std::vector<uint8_t> cut(good.begin(), good.begin() + 60);
  std::vector<uint8_t> countTooHigh = good;
  countTooHigh[43] = 2;  // two layers claimed, one record present
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"not layered", notLayered},
      {"cut short", cut},
      {"count too high", countTooHigh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine().Reset();
    WriteFile("bad.rmd", c.bytes);
    EXPECT_TRUE(Import("bad.rmd"));
    ExpectNothingImported();
    EXPECT_EQ(Logged("FILE_Dispose").size(), 1u);
  }
}

// A plain layer keeps its clipping byte as its preserve-transparency flag (any byte but
// 0); only clipped layers at the bottom, which have nothing to clip to, lose it.
TEST_F(LayerloadTest, PlainLayersKeepTheirClippingFlag) {
  const struct {
    std::vector<uint8_t> clips;
    std::vector<int32_t> flags;  // of the main composition's layers, bottom first
  } cases[] = {
      {{0, 2, 0}, {0, kPreserveTransparency, 0}},
      {{255, 0}, {kPreserveTransparency, 0}},
      {{1, 1, 2}, {0, 0, kPreserveTransparency}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (uint8_t clip : c.clips) trace += std::to_string(clip) + " ";
    SCOPED_TRACE(trace);
    engine().Reset();
    ASSERT_TRUE(ImportImage("flags.rmd", Clipped(c.clips)));
    ASSERT_EQ(Comps().size(), 1u) << "no group";
    ItemHandle comp = MainComp();
    ASSERT_EQ(engine().LayerCount(comp), static_cast<int32_t>(c.flags.size()));
    for (size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(ModeFlags(FromBottom(comp, static_cast<int32_t>(i))), c.flags[i]) << "layer " << i;
    }
  }
}

// Sizes the import can represent go to the host, which answers for what it cannot
// make: a canvas or a layer beyond the engine's 8000 pixels gets the engine's error,
// and the import stops there (what was made stays in the undo group, nothing is
// selected, nothing is left behind). Layers of 8000 pixels, larger than their canvas,
// are placed.
TEST_F(LayerloadTest, SizesTheHostCannotMakeAreTheHostsToRefuse) {
  LayeredImage largest = Canvas(20, 10);
  largest.layers = {Layer("Wide", 0, -4000, 1, 4000, 1), Layer("Tall", -3990, 0, 4010, 1, 2)};
  ASSERT_TRUE(ImportImage("large.rmd", largest));
  ItemHandle comp = MainComp();
  ASSERT_NE(comp, nullptr);
  ASSERT_EQ(engine().LayerCount(comp), 2);
  EXPECT_EQ(engine().ItemWidth(Source(FromBottom(comp, 0))), 8000);
  EXPECT_EQ(engine().State(FromBottom(comp, 0))->x, 0);
  EXPECT_EQ(engine().ItemHeight(Source(FromBottom(comp, 1))), 8000);
  EXPECT_EQ(engine().State(FromBottom(comp, 1))->y, 10 * kOne);
  EXPECT_EQ(general().selections.size(), 1u);

  const struct {
    const char* name;
    LayeredImage image;
    size_t comps;        // made before the refusal
    int32_t layers;      // of the main composition
  } cases[] = {
      {"a canvas wider than the engine makes", [] {
         LayeredImage image = Canvas(8001, 1);
         image.layers = {Layer("A", 0, 0, 1, 1, 1)};
         return image;
       }(), 0, 0},
      {"a canvas taller than the engine makes", [] {
         LayeredImage image = Canvas(1, 8001);
         image.layers = {Layer("A", 0, 0, 1, 1, 1)};
         return image;
       }(), 0, 0},
      {"a layer wider than the engine makes", [] {
         LayeredImage image = Canvas(20, 10);
         image.layers = {Layer("A", 0, 0, 10, 20, 1), Layer("Wider", 0, 0, 1, 8001, 2), Layer("C", 0, 0, 1, 1, 3)};
         return image;
       }(), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().Reset();
    general().selections.clear();
    ASSERT_TRUE(ImportImage("large.rmd", c.image));
    EXPECT_EQ(ItemsOfType(standin::kItemFolder).size(), 1u) << "made before, kept in the undo group";
    ASSERT_EQ(Comps().size(), c.comps);
    if (c.comps > 0) {
      EXPECT_EQ(engine().LayerCount(MainComp()), c.layers);
    }
    EXPECT_TRUE(general().selections.empty());
    EXPECT_EQ(engine().UndoSteps(), std::vector<std::string>{"Import As Comp"});
  }
}

// Rectangles a host's reader might hand out unchecked: a reversed one, or one whose
// centre does not fit 16.16, ends the import before its layer is placed; one at the
// 16-bit limits, far larger than the canvas, is placed at its centre.
TEST_F(LayerloadTest, RectanglesAtAndPastTheImportsLimits) {
  const struct {
    const char* name;
    int32_t top, left, bottom, right;
    bool placed;
    Fixed x, y;
  } cases[] = {
      {"the 16-bit limits", -32767, -32767, 32767, 32767, true, 0, 0},
      {"bottom above top", 10, 0, 0, 20, false, 0, 0},
      {"right left of left", 0, 20, 10, 0, false, 0, 0},
      {"an empty rectangle", 5, 7, 5, 7, true, 7 * kOne, 5 * kOne},
      {"a centre past 16.16", 0, INT32_MAX - 1, 10, INT32_MAX, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().Reset();
    general().selections.clear();
    LayeredImage image = Canvas(20, 10);
    image.layers = {Layer("A", 0, 0, 10, 20, 1), Layer("B", 0, 0, 10, 20, 2)};
    static int32_t rect[4];
    rect[0] = c.top;
    rect[1] = c.left;
    rect[2] = c.bottom;
    rect[3] = c.right;
    general().editReadRecords = [](LayerRecord* records, int32_t count) {
      ASSERT_EQ(count, 2);
      records[1].top = rect[0];
      records[1].left = rect[1];
      records[1].bottom = rect[2];
      records[1].right = rect[3];
    };
    ASSERT_TRUE(ImportImage("rects.rmd", image));
    ItemHandle comp = MainComp();
    ASSERT_NE(comp, nullptr);
    ASSERT_EQ(engine().LayerCount(comp), c.placed ? 2 : 1);
    EXPECT_EQ(general().selections.size(), c.placed ? 1u : 0u);
    if (c.placed) {
      EXPECT_EQ(engine().State(FromBottom(comp, 1))->x, c.x);
      EXPECT_EQ(engine().State(FromBottom(comp, 1))->y, c.y);
    }
  }
  general().editReadRecords = nullptr;
}

// The header information is disposed of whenever it was read, also when closing the
// file then fails (the list would otherwise be lost); nothing is imported.
TEST_F(LayerloadTest, FailedCloseAfterAGoodReadStillDisposesTheInformation) {
  LayeredImage image = Canvas(8, 6);
  image.layers = {Layer("A", 0, 0, 6, 8, 1)};
  WriteFile("two.rmd", standin::layerfile::Encode(image));
  host().faults.FailAt("FILE_Close", 1, -36);
  EXPECT_TRUE(Import("two.rmd"));
  ExpectNothingImported();
  EXPECT_EQ(Logged("D_RM3_DisposeFileInfo").size(), 1u);
  EXPECT_EQ(general().LiveLists(), 0);
}

// A clipping byte that cannot be read ends the import before any layer is made (the
// roles of the unread layers are not guessed).
TEST_F(LayerloadTest, PartialReadOfTheClippingBytesEndsTheImport) {
  WriteFile("clip.rmd", standin::layerfile::Encode(Clipped({0, 1, 1})));
  host().faults.FailAt("LIST_GetItem", 2, -50);
  EXPECT_TRUE(Import("clip.rmd"));
  ItemHandle comp = MainComp();
  ASSERT_NE(comp, nullptr) << "the folder and composition were made before";
  EXPECT_EQ(engine().LayerCount(comp), 0);
  EXPECT_EQ(Comps().size(), 1u);
  EXPECT_TRUE(Logged("PIN_NewSeqSpecFromFileOptions").empty());
  EXPECT_TRUE(general().selections.empty());
}

// A failure of any call of an import with a group: what was made stays (inside the
// undo group, which is ended), the composition is not selected, the counter is back
// at rest and the file object and the information are disposed of. (The clean-up
// calls at the end, whose results are not used, and the calls that cannot fail are
// left out.)
TEST_F(LayerloadTest, FailureAtEveryCall) {
  WriteFile("clip.rmd", standin::layerfile::Encode(Clipped({0, 1, 0})));
  ASSERT_TRUE(Import("clip.rmd"));
  std::vector<std::string> calls = Services();
  std::map<std::string, int> seen;
  std::vector<std::pair<std::string, int>> numbered;
  for (const std::string& call : calls) numbered.emplace_back(call, ++seen[call]);
  const std::set<std::string> notChecked = {"FILE_CreateLocGetInteractive", "NIM_SelectProjectItem",
                                            "D_RM3p_SwapFileInfo", "HLock", "HUnlock", "U_LongSwap",
                                            "U_ShortSwap", "D_RM3_DisposeFileInfo", "FILE_Dispose",
                                            "BEE_EndGroup", "STR_BallStringLookup"};
  for (const auto& call : numbered) {
    if (notChecked.count(call.first) != 0) continue;
    SCOPED_TRACE(call.first + " #" + std::to_string(call.second));
    engine().Reset();
    general().selections.clear();
    files().QueueChoices({FileChoice::Name("clip.rmd")});
    host().faults.Clear();
    host().log.Clear();
    host().faults.FailAt(call.first, call.second, -7777);
    EXPECT_TRUE(session().Command(session().command()));
    EXPECT_TRUE(general().selections.empty());
    EXPECT_EQ(general().LiveLists(), 0);
    EXPECT_EQ(files().LiveFiles(), 0);
    EXPECT_EQ(Logged("BEE_EndGroup").size(), call.first == "BEE_StartGroup" ? 0u : 1u);
    EXPECT_FALSE(engine().GroupOpen());
    files().Reset();
    WriteFile("clip.rmd", standin::layerfile::Encode(Clipped({0, 1, 0})));
  }
}

// Export, import, export again: the same file, but every opacity byte from 1 to 254
// comes back one lower (the import's 16.16 value is truncated, and so is the export's
// byte), which the second export pins.
TEST_F(LayerloadTest, RoundTripExportImportExport) {
  session().ShutDown();
  Load("layerout");
  ASSERT_EQ(session().Start(), 0);
  ItemHandle scene = engine().NewComposition("Scene", 24, 16);
  LayerHandle back = engine().AddLayer(scene, engine().NewFootage("Back", 24, 16, Solid(24, 16, 255, 10, 20, 30)),
                                       12 * kOne, 8 * kOne);
  LayerHandle square = engine().AddLayer(scene, engine().NewFootage("Square", 6, 4, Solid(6, 4, 255, 200, 0, 0)),
                                         5 * kOne, 3 * kOne);
  LayerHandle over = engine().AddLayer(scene, engine().NewFootage("Over", 4, 4, Solid(4, 4, 255, 0, 0, 99)),
                                       20 * kOne, 12 * kOne);
  engine().State(back)->name = "Backdrop";
  engine().State(square)->opacity = 50.0;
  engine().State(over)->opacity = 100.0 * 200 / 255;
  engine().LayerRecordOf(square)->transfer.mode = 5;
  engine().LayerRecordOf(over)->transfer.mode = 12;
  general().activeItem = scene;

  auto exportActive = [this](const std::string& name) {
    files().QueueChoices({FileChoice::Name(name)});
    EXPECT_TRUE(session().Command(session().command()));
    return ReadFileBytes(files().PathOf(name));
  };
  std::vector<uint8_t> first = exportActive("first.rmd");
  LayeredImage firstImage;
  ASSERT_EQ(standin::layerfile::Decode(first.data(), first.size(), &firstImage), 0);
  ASSERT_EQ(firstImage.layers.size(), 3u);

  session().ShutDown();
  Load("layerload");
  ASSERT_EQ(session().Start(), 0);
  ASSERT_TRUE(Import("first.rmd"));
  ASSERT_EQ(general().selections.size(), 1u);
  ItemHandle imported = general().selections[0].first;

  session().ShutDown();
  Load("layerout");
  ASSERT_EQ(session().Start(), 0);
  general().activeItem = imported;
  std::vector<uint8_t> second = exportActive("second.rmd");
  LayeredImage secondImage;
  ASSERT_EQ(standin::layerfile::Decode(second.data(), second.size(), &secondImage), 0);
  ASSERT_EQ(secondImage.layers.size(), 3u);

  std::vector<uint8_t> expected = first;
  for (size_t i = 0; i < firstImage.layers.size(); ++i) {
    uint8_t opacity = firstImage.layers[i].opacity;
    EXPECT_EQ(secondImage.layers[i].opacity, opacity >= 1 && opacity <= 254 ? opacity - 1 : opacity);
    firstImage.layers[i].opacity = secondImage.layers[i].opacity;
  }
  EXPECT_EQ(firstImage.layers[0].opacity, 255);
  EXPECT_EQ(firstImage.layers[1].opacity, 126) << "127 exported, 126 after the round trip";
  EXPECT_EQ(firstImage.layers[2].opacity, 199) << "200 exported, 199 after the round trip";
  // Everything but the opacity bytes is the same, byte for byte.
  ASSERT_EQ(second.size(), first.size());
  std::vector<size_t> differing;
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] != second[i]) differing.push_back(i);
  }
  EXPECT_EQ(differing.size(), 2u) << "only the two drifted opacity bytes";
  std::vector<uint8_t> patched = first;
  for (size_t at : differing) patched[at] = second[at];
  LayeredImage patchedImage;
  ASSERT_EQ(standin::layerfile::Decode(patched.data(), patched.size(), &patchedImage), 0);
  EXPECT_EQ(patchedImage.layers[1].opacity, 126);
  EXPECT_EQ(patchedImage.layers[2].opacity, 199);
  EXPECT_EQ(patched, second);
}

}  // namespace
