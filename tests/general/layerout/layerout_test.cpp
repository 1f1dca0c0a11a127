// The layered export end to end: the module exports compositions built in the test on
// the stand-in's composition engine, and the files it writes are read back with the
// stand-in's codec.
#include "composition_engine.h"
#include "general_fixture.h"
#include "general_texts.h"
#include "layer_file_codec.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

using standin::Composer;
using standin::FileChoice;
using standin::MakeTime;
using standin::layerfile::LayeredImage;
using standin::layerfile::LayerImage;

constexpr Fixed kOne = 65536;
constexpr uint32_t kNorm = FourCharCode('n', 'o', 'r', 'm');
constexpr int32_t kReportCode = 0x34000001;

std::vector<uint8_t> Solid(int32_t width, int32_t height, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> argb;
  for (int32_t i = 0; i < width * height; ++i) argb.insert(argb.end(), {a, r, g, b});
  return argb;
}

// Pixels that tell where they are: alpha 255, red x, green y, blue `tag`.
std::vector<uint8_t> Coded(int32_t width, int32_t height, uint8_t tag) {
  std::vector<uint8_t> argb;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) argb.insert(argb.end(), {255, static_cast<uint8_t>(x), static_cast<uint8_t>(y), tag});
  }
  return argb;
}

// `area` (top, left, bottom, right) of a width-wide image.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& argb, int32_t width, int32_t top, int32_t left, int32_t bottom,
                         int32_t right) {
  std::vector<uint8_t> out;
  for (int32_t y = top; y < bottom; ++y) {
    out.insert(out.end(), argb.begin() + (y * width + left) * 4, argb.begin() + (y * width + right) * 4);
  }
  return out;
}

// The notice picture as the module's resource holds it: 1 for black, row by row.
std::vector<std::vector<int>> NoticeBits() {
  std::ifstream in(std::string(KMX_FIXTURE_DIR) + "/../../resources/layerout/notice_pict.bin", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 3u + 10 + 40 + 8 + 9600);
  std::vector<std::vector<int>> bits(240, std::vector<int>(300));
  for (int y = 0; y < 240; ++y) {
    const uint8_t* row = bytes.data() + 3 + 10 + 48 + (239 - y) * 40;
    for (int x = 0; x < 300; ++x) bits[y][x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return bits;
}

// What an export must leave as it was: every layer's record bytes, name, times,
// position and opacity, and the undo steps.
struct ProjectState {
  std::vector<std::vector<uint8_t>> records;
  std::vector<std::string> names;
  std::vector<double> opacities;
  std::vector<std::string> undoSteps;
  bool operator==(const ProjectState& o) const {
    return records == o.records && names == o.names && opacities == o.opacities && undoSteps == o.undoSteps;
  }
};

class LayeroutTest : public GeneralTest {
 protected:
  void SetUp() override {
    GeneralTest::SetUp();
    Load("layerout");
    ASSERT_EQ(session().Start(), 0);
  }

  void TearDown() override {
    EXPECT_EQ(engine().LiveWorlds(), 0) << "an image left behind";
    EXPECT_EQ(engine().LockedFrames(), 0) << "a frame left locked";
    EXPECT_FALSE(engine().GroupOpen());
    GeneralTest::TearDown();
  }

  Composer& engine() { return Composer::Get(); }

  ItemHandle NewComp(const std::string& name, int32_t width, int32_t height) {
    comp_ = engine().NewComposition(name, width, height);
    general().activeItem = comp_;
    return comp_;
  }

  LayerHandle AddFootage(const std::string& name, int32_t width, int32_t height, std::vector<uint8_t> argb, Fixed x,
                         Fixed y) {
    return engine().AddLayer(comp_, engine().NewFootage(name, width, height, std::move(argb)), x, y);
  }

  // Runs the export's command with the save dialog accepting its default name.
  bool Export() {
    files().QueueChoices({FileChoice::Accept()});
    host().log.Clear();
    general().levels.clear();
    return session().Command(session().command());
  }

  std::string SavedPath() {
    EXPECT_EQ(files().shown.size(), 1u);
    return files().shown.empty() ? std::string() : files().PathOf(files().shown.back().defaultName);
  }

  // The written file, read back by the stand-in's codec.
  LayeredImage ReadBack(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    LayeredImage image;
    EXPECT_EQ(standin::layerfile::Decode(bytes.data(), bytes.size(), &image), 0) << path;
    return image;
  }

  ProjectState State() {
    ProjectState state;
    for (int32_t i = 0; i < engine().LayerCount(comp_); ++i) {
      LayerHandle layer = engine().Layer(comp_, i);
      const uint8_t* block = reinterpret_cast<const uint8_t*>(*layer);
      state.records.emplace_back(block, block + sizeof(CompLayerRecord));
      state.names.push_back(engine().State(layer)->name);
      state.opacities.push_back(engine().State(layer)->opacity);
    }
    state.undoSteps = engine().UndoSteps();
    return state;
  }

  ItemHandle comp_ = nullptr;
};

// Layers with and without video, inactive, hidden, with transfer modes, opacities and
// positions: the file holds the active video layers, bottom first, each rendered alone.
TEST_F(LayeroutTest, ExportsEveryActiveVideoLayerBottomFirst) {
  NewComp("Scene", 40, 30);
  std::vector<uint8_t> back = Coded(40, 30, 1);
  AddFootage("Back", 40, 30, back, 20 * kOne, 15 * kOne);
  engine().AddLayer(comp_, engine().NewSoundFootage("Sound"), 20 * kOne, 15 * kOne);
  std::vector<uint8_t> square = Coded(6, 4, 2);
  LayerHandle squareLayer = AddFootage("Square", 6, 4, square, 10 * kOne, 8 * kOne);
  engine().LayerRecordOf(squareLayer)->transfer.mode = 5;
  engine().State(squareLayer)->opacity = 50;
  LayerHandle later = AddFootage("Later", 2, 2, Coded(2, 2, 3), 5 * kOne, 5 * kOne);
  engine().State(later)->in = MakeTime(5, 1);
  std::vector<uint8_t> hidden = Solid(3, 3, 128, 10, 20, 30);
  LayerHandle hiddenLayer = AddFootage("Hidden", 3, 3, hidden, 40 * kOne, 30 * kOne);  // reaches past the corner
  engine().LayerRecordOf(hiddenLayer)->switches = 0;
  engine().LayerRecordOf(hiddenLayer)->transfer.flags = kPreserveTransparency;  // no key either
  LayerHandle glow = AddFootage("Glow", 2, 2, Coded(2, 2, 4), 31 * kOne, 3 * kOne);
  engine().LayerRecordOf(glow)->transfer.mode = 4;  // add: no key
  engine().State(glow)->opacity = 33.3;
  engine().State(glow)->name = "Glow layer";
  const ProjectState before = State();
  const int handles = host().handles.Live();

  // The host's own callback hears the renders; its stop answer does not stop them.
  static int heard = 0;
  heard = 0;
  HostCallbackFunc userCallback = [](int32_t refcon, int32_t, int32_t) -> int32_t {
    heard += refcon == 77;
    return 517;
  };
  BEE_G = BeeGlobals{userCallback, 77};

  EXPECT_TRUE(Export());
  ASSERT_EQ(files().shown.size(), 1u);
  EXPECT_EQ(files().shown[0].kind, kSaveFileDialog);
  EXPECT_EQ(files().shown[0].prompt, kExportTexts[kExportSavePrompt]);
  EXPECT_EQ(files().shown[0].defaultName, "Scene.RMD");
  std::string path = SavedPath();
  EXPECT_EQ(files().created[path],
            std::make_pair(FourCharCode('Q', 'V', 'R', 'M'), FourCharCode('Q', 'V', 'X', 'M')));
  LayeredImage file = ReadBack(path);
  EXPECT_EQ(file.width, 40);
  EXPECT_EQ(file.height, 30);
  ASSERT_EQ(file.layers.size(), 4u);

  struct Expected {
    std::string name;
    int32_t top, left, bottom, right;
    uint32_t key;
    uint8_t opacity;
    uint8_t flags;
    std::vector<uint8_t> pixels;
  };
  const Expected expected[] = {
      {"Back", 0, 0, 30, 40, kNorm, 255, 0, back},
      {"Square", 6, 7, 10, 13, FourCharCode('m', 'u', 'l', ' '), 127, 0, square},
      {"Hidden", 28, 38, 30, 40, kNorm, 255, standin::layerfile::kLayerFlagHidden, Cut(hidden, 3, 0, 0, 2, 2)},
      {"Glow layer", 2, 30, 4, 32, kNorm, 84, 0, Coded(2, 2, 4)},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    const LayerImage& layer = file.layers[i];
    EXPECT_EQ(layer.name, expected[i].name);
    EXPECT_EQ(std::vector<int32_t>({layer.top, layer.left, layer.bottom, layer.right}),
              std::vector<int32_t>({expected[i].top, expected[i].left, expected[i].bottom, expected[i].right}));
    EXPECT_EQ(layer.blendKey, expected[i].key);
    EXPECT_EQ(layer.opacity, expected[i].opacity);
    EXPECT_EQ(layer.flags, expected[i].flags);
    EXPECT_EQ(layer.clipping, 0);
    EXPECT_TRUE(layer.argb == expected[i].pixels);
  }

  // The merged image: white, with the notice picture from its top left corner, cut to
  // the composition.
  std::vector<std::vector<int>> notice = NoticeBits();
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      uint8_t v = notice[y][x] ? 0 : 255;
      ASSERT_EQ(std::vector<uint8_t>(file.merged.begin() + (y * 40 + x) * 4, file.merged.begin() + (y * 40 + x) * 4 + 4),
                std::vector<uint8_t>({255, v, v, v}))
          << x << "," << y;
    }
  }

  // The unsupported mode and flag are reported once, after the file was written.
  ASSERT_EQ(general().reports.size(), 1u);
  EXPECT_EQ(general().reports[0].code, kReportCode);
  EXPECT_EQ(general().reports[0].kind, 4);
  EXPECT_EQ(general().reports[0].text, kExportTexts[kExportUnsupportedModes]);

  // The composition is as it was, the group undone and gone, the callback back.
  EXPECT_TRUE(State() == before);
  EXPECT_EQ(host().handles.Live(), handles);
  EXPECT_EQ(BEE_G.callback, userCallback);
  EXPECT_EQ(BEE_G.refcon, 77);
  EXPECT_GT(heard, 0);

  // Every host-library call inside the bracket but those made without it.
  const std::set<std::string> outside = {"STR_BallStringLookup", "CatExt", "U_LongSwap", "BMp_GetPixBaseAddr",
                                         "Get1Resource", "BEE_LayerActive", "Up_ReportErrString"};
  // The picture's image is unlocked without the counter raised; the other images with it.
  int unraisedUnlocks = 0;
  for (const standin::CounterLevel& call : general().levels) {
    if (call.service.compare(0, 4, "NIM_") == 0) continue;
    if (call.service == "BM_UnlockPixels") {
      unraisedUnlocks += call.level == 0;
      continue;
    }
    EXPECT_EQ(call.level, outside.count(call.service) ? 0 : 1) << call.service;
  }
  EXPECT_EQ(unraisedUnlocks, 1);
  EXPECT_EQ(Logged("BM_UnlockPixels").size(), 4u + 1 + 1);
  EXPECT_EQ(Logged("D_RM3_BeginLayerWrites"), std::vector<std::string>{"D_RM3_BeginLayerWrites 4 1077952576"});
  EXPECT_EQ(Logged("BEE_StartGroup"), std::vector<std::string>{"BEE_StartGroup Export As Comp"});
}

// Rectangles of layers rendered alone: an opaque pixel at each corner gives exactly that
// pixel; a fully transparent layer gives its handles' rectangle grown by a pixel and kept
// inside the composition (at its downsample).
TEST_F(LayeroutTest, LayerBoundsFromAlphaOrHandles) {
  struct Case {
    const char* what;
    int32_t width, height;  // of the layer's footage
    uint8_t alpha;
    Fixed x, y;
    int32_t downsample;
    int32_t top, left, bottom, right;
  };
  const Case cases[] = {
      {"pixel at the top left", 1, 1, 255, kOne / 2, kOne / 2, 1, 0, 0, 1, 1},
      {"pixel at the top right", 1, 1, 255, 19 * kOne + kOne / 2, kOne / 2, 1, 0, 19, 1, 20},
      {"pixel at the bottom left", 1, 1, 255, kOne / 2, 9 * kOne + kOne / 2, 1, 9, 0, 10, 1},
      {"pixel at the bottom right", 1, 1, 255, 19 * kOne + kOne / 2, 9 * kOne + kOne / 2, 1, 9, 19, 10, 20},
      {"a faint pixel counts", 1, 1, 1, 5 * kOne + kOne / 2, 5 * kOne + kOne / 2, 1, 5, 5, 6, 6},
      {"transparent, handles inside", 4, 2, 0, 10 * kOne, 5 * kOne, 1, 3, 7, 7, 13},
      {"transparent, fractional handles", 4, 2, 0, 10 * kOne + kOne / 2, 5 * kOne + kOne / 4, 1, 3, 7, 8, 14},
      {"transparent, right of the composition", 4, 2, 0, 30 * kOne, 5 * kOne, 1, 3, 19, 7, 20},
      {"transparent, above and left", 4, 2, 0, -10 * kOne, -10 * kOne, 1, 0, 0, 1, 1},
      {"transparent, below", 4, 2, 0, 10 * kOne, 40 * kOne, 1, 9, 7, 10, 13},
      {"transparent, at half size", 4, 2, 0, 10 * kOne, 5 * kOne, 2, 1, 3, 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Host::Get().Reset();
    Load("layerout");
    ASSERT_EQ(session().Start(), 0);
    NewComp("Bounds", 20, 10);
    engine().SetDownsample(comp_, c.downsample);
    AddFootage("Layer", c.width, c.height, Solid(c.width, c.height, c.alpha, 9, 8, 7), c.x, c.y);
    ASSERT_TRUE(Export());
    LayeredImage file = ReadBack(SavedPath());
    ASSERT_EQ(file.layers.size(), 1u);
    const LayerImage& layer = file.layers[0];
    EXPECT_EQ(std::vector<int32_t>({layer.top, layer.left, layer.bottom, layer.right}),
              std::vector<int32_t>({c.top, c.left, c.bottom, c.right}));
    size_t pixels = static_cast<size_t>(c.bottom - c.top) * (c.right - c.left);
    EXPECT_EQ(layer.argb.size(), pixels * 4);
    if (c.alpha != 0) {
      EXPECT_EQ(layer.argb, Solid(1, 1, c.alpha, 9, 8, 7));
    } else {
      EXPECT_EQ(layer.argb, std::vector<uint8_t>(pixels * 4, 0));
    }
    session().ShutDown();
  }
}

// The notice picture is centred in large compositions and starts at the left or top
// edge of small ones, where it is cut at the composition's edge.
TEST_F(LayeroutTest, NoticePlacementAndClipping) {
  const std::vector<std::vector<int>> notice = NoticeBits();
  struct Case {
    int32_t width, height;
    int32_t left, top;  // where the picture's top left pixel lands
  };
  const Case cases[] = {{400, 300, 50, 30}, {301, 241, 0, 0}, {120, 50, 0, 0}, {320, 100, 10, 0}, {100, 250, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    standin::Host::Get().Reset();
    Load("layerout");
    ASSERT_EQ(session().Start(), 0);
    NewComp("Notice", c.width, c.height);
    AddFootage("Dot", 1, 1, Solid(1, 1, 255, 1, 2, 3), kOne / 2, kOne / 2);
    ASSERT_TRUE(Export());
    LayeredImage file = ReadBack(SavedPath());
    ASSERT_EQ(file.merged.size(), static_cast<size_t>(c.width) * c.height * 4);
    int wrong = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        int32_t px = x - c.left, py = y - c.top;
        bool inside = px >= 0 && py >= 0 && px < 300 && py < 240;
        uint8_t v = inside && notice[py][px] ? 0 : 255;
        const uint8_t* p = file.merged.data() + (static_cast<size_t>(y) * c.width + x) * 4;
        wrong += p[0] != 255 || p[1] != v || p[2] != v || p[3] != v;
      }
    }
    EXPECT_EQ(wrong, 0);
    session().ShutDown();
  }
}

TEST_F(LayeroutTest, NoActiveVideoLayerReportsAndWritesNothing) {
  NewComp("Quiet", 10, 10);
  engine().AddLayer(comp_, engine().NewSoundFootage("Sound"), 0, 0);
  LayerHandle later = AddFootage("Later", 2, 2, Coded(2, 2, 0), kOne, kOne);
  engine().State(later)->in = MakeTime(1, 1);
  EXPECT_TRUE(Export());
  ASSERT_EQ(general().reports.size(), 1u);
  EXPECT_EQ(general().reports[0].code, kReportCode);
  EXPECT_EQ(general().reports[0].text, kExportTexts[kExportNoVideoLayers]);
  EXPECT_TRUE(files().shown.empty()) << "no dialog";
  EXPECT_TRUE(files().created.empty()) << "no file";
  EXPECT_EQ(Logged("FILE_New").size(), 0u);

  // Not the module's command, or no composition: not handled.
  EXPECT_FALSE(session().Command(session().command() + 1));
  general().activeItem = engine().NewFolder("Folder");
  EXPECT_FALSE(session().Command(session().command()));
  general().activeItem = nullptr;
  EXPECT_FALSE(session().Command(session().command()));
}

TEST_F(LayeroutTest, MenuFollowsTheActiveItem) {
  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(session().command()), -1) << "no item: nothing said";
  general().activeItem = engine().NewFolder("Folder");
  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(session().command()), 0);
  NewComp("Comp", 4, 4);
  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(session().command()), 1);
}

// Cases the export mends: long names, opacity streams outside 0..100, a cancelled dialog,
// an older longer file under the same name, a layer whose activity changes during the
// export.
TEST_F(LayeroutTest, NamesOpacitiesAndFilesOverwritten) {
  NewComp(std::string(31, 'c'), 8, 8);
  LayerHandle a = AddFootage(std::string(40, 's'), 2, 2, Coded(2, 2, 1), kOne, kOne);
  LayerHandle b = AddFootage("Over", 2, 2, Coded(2, 2, 2), 3 * kOne, 3 * kOne);
  engine().State(a)->opacity = 150;
  engine().State(b)->opacity = -20;

  // Cancelling the dialog writes nothing and reports nothing.
  files().QueueChoices({FileChoice::Cancel()});
  EXPECT_TRUE(session().Command(session().command()));
  EXPECT_TRUE(general().reports.empty());

  // An older, longer file of the same name is replaced whole.
  std::string path = files().PathOf(std::string(27, 'c') + ".RMD");
  std::ofstream(path, std::ios::binary) << std::string(100000, '\xEE');
  files().shown.clear();
  ASSERT_TRUE(Export());
  EXPECT_EQ(files().shown[0].defaultName, std::string(27, 'c') + ".RMD") << "the name cut to fit its extension";
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  standin::layerfile::ParsedFile parsed;
  ASSERT_EQ(standin::layerfile::ReadLayeredFile(bytes.data(), bytes.size(), &parsed), 0);
  EXPECT_EQ(static_cast<size_t>(parsed.info.mergedOffset) + parsed.info.mergedLength, bytes.size())
      << "no stale tail";
  LayeredImage file = ReadBack(path);
  ASSERT_EQ(file.layers.size(), 2u);
  EXPECT_EQ(file.layers[0].name, std::string(31, 's')) << "the source's name, cut";
  EXPECT_EQ(file.layers[0].opacity, 255);
  EXPECT_EQ(file.layers[1].opacity, 0);
  EXPECT_EQ(file.layers[1].argb, Coded(2, 2, 2)) << "rendered at full opacity";
}

// A host that fills the 32-byte name field, and the source name's, to the last byte
// without a zero: the export takes 31 characters and reads nothing past either field.
TEST_F(LayeroutTest, NameFieldsFilledToTheirLastByte) {
  engine().layerInfoFillsNames = true;
  NewComp("Names", 6, 6);
  LayerHandle own = AddFootage("Source", 2, 2, Coded(2, 2, 1), kOne, kOne);
  AddFootage(std::string(300, 's'), 2, 2, Coded(2, 2, 2), 4 * kOne, 4 * kOne);
  engine().State(own)->name = std::string(32, 'n');
  ASSERT_TRUE(Export());
  LayeredImage file = ReadBack(SavedPath());
  ASSERT_EQ(file.layers.size(), 2u);
  EXPECT_EQ(file.layers[0].name, std::string(31, 'n'));
  EXPECT_EQ(file.layers[1].name, std::string(31, 's')) << "no name of its own: the source's";
}

TEST_F(LayeroutTest, LayersExportedInOnePassAreTheOnesImaged) {
  NewComp("Shifting", 10, 10);
  AddFootage("Bottom", 2, 2, Coded(2, 2, 1), kOne, kOne);
  static LayerHandle middle = nullptr;
  middle = AddFootage("Middle", 2, 2, Coded(2, 2, 2), 5 * kOne, 5 * kOne);
  AddFootage("Top", 2, 2, Coded(2, 2, 3), 9 * kOne, 9 * kOne);
  // The host's callback makes the middle layer inactive during the first render, after
  // the layer records were written.
  BEE_G = BeeGlobals{[](int32_t, int32_t, int32_t) -> int32_t {
                       Composer::Get().State(middle)->out = MakeTime(0, 1);
                       return 0;
                     },
                     0};
  ASSERT_TRUE(Export());
  LayeredImage file = ReadBack(SavedPath());
  ASSERT_EQ(file.layers.size(), 3u);
  EXPECT_EQ(file.layers[0].argb, Coded(2, 2, 1));
  EXPECT_EQ(file.layers[1].name, "Middle");
  EXPECT_EQ(std::vector<int32_t>({file.layers[1].top, file.layers[1].left, file.layers[1].bottom, file.layers[1].right}),
            std::vector<int32_t>({3, 3, 7, 7}))
      << "inactive when rendered: its handles' rectangle";
  EXPECT_EQ(file.layers[2].name, "Top");
  EXPECT_EQ(file.layers[2].argb, Coded(2, 2, 3));
  BEE_G = BeeGlobals{nullptr, 0};
}

// A failure of each call the export makes, one at a time, each on a fresh host: the
// command is handled, the work stops at the failure (only clean-up follows), nothing is
// reported, the composition and the user's last undo step are as before, the counter
// is at rest and nothing is left behind (but an image whose disposal fails, or a frame
// whose unlock fails: the stand-in's engine keeps them then). Failures the export ignores (a layer's mode or opacity before its render,
// restoring the callback, a missing picture) let it finish.
TEST_F(LayeroutTest, FailureAtEveryCallRestoresEverything) {
  // Two layers, one of them reported as unsupported after a successful export, and the
  // user's own last change, which no export may undo.
  auto buildScene = [this]() {
    NewComp("Sweep", 12, 8);
    AddFootage("One", 3, 2, Coded(3, 2, 1), 2 * kOne, 2 * kOne);
    LayerHandle two = AddFootage("Two", 2, 2, Solid(2, 2, 0, 0, 0, 0), 8 * kOne, 5 * kOne);
    engine().LayerRecordOf(two)->transfer.mode = 4;
    LayerSwitchCommand userEdit = {two, kLayerSwitchVideo, 0};
    ASSERT_EQ(engine().DoCommand(CommandSetLayerSwitch, &userEdit), 0);
  };
  buildScene();
  ASSERT_TRUE(Export());
  ASSERT_EQ(general().reports.size(), 1u);

  // Calls that answer no error code are not failed, nor is unlocking pixels, whose answer
  // the export does not look at (the stand-in would keep them locked, which nothing
  // could notice).
  auto answersNoCode = [](const std::string& service) {
    static const std::set<std::string> names = {"general", "STR_BallStringLookup", "CatExt", "U_LongSwap",
                                                "BMp_GetPixBaseAddr", "Up_ReportErrString", "BM_UnlockPixels"};
    return names.count(service) != 0 || service.compare(0, 4, "NIM_") == 0;
  };
  std::map<std::string, int> counts;
  std::vector<std::pair<std::string, int>> numbered;  // (service, its call number)
  std::vector<std::string> details;
  for (const std::string& entry : host().log.Entries()) {
    std::string service = entry.substr(0, entry.find(' '));
    if (answersNoCode(service)) continue;
    numbered.emplace_back(service, ++counts[service]);
    details.push_back(entry);
  }
  const std::set<std::string> cleanUp = {"BEE_RenderCompFrameUnlock", "BEE_EndGroup", "BEE_Undo", "BM_DisposeWorld",
                                         "FILE_Close", "FILE_Dispose", "LIST_Dispose", "FILE_SetPos",
                                         "FILE_CloseResFile", "BEE_SetCallbackFunc"};
  const int32_t kFault = -9123;
  for (size_t n = 0; n < numbered.size(); ++n) {
    const std::string& service = numbered[n].first;
    SCOPED_TRACE(details[n] + " (call " + std::to_string(numbered[n].second) + ")");
    standin::Host::Get().Reset();
    Load("layerout");
    ASSERT_EQ(session().Start(), 0);
    buildScene();
    const ProjectState before = State();
    const int handles = host().handles.Live();
    host().faults.Clear();  // calls count from the export's first
    host().faults.FailAt(service, numbered[n].second, kFault);
    EXPECT_TRUE(Export());

    bool ignored = details[n] == "BEE_DoCommand 33" || service == "BEE_CmdSetStreamFPV" ||
                   (service == "BEE_SetCallbackFunc" && numbered[n].second == 2) || service == "Get1Resource";
    if (ignored) {
      EXPECT_EQ(general().reports.size(), 1u) << "the export finished";
    } else {
      EXPECT_TRUE(general().reports.empty());
      // After the failing call only clean-up calls follow.
      std::map<std::string, int> seen;
      bool failed = false;
      for (const std::string& entry : host().log.Entries()) {
        std::string name = entry.substr(0, entry.find(' '));
        if (failed && !answersNoCode(name)) {
          EXPECT_EQ(cleanUp.count(name), 1u) << "after the failure: " << entry;
        }
        if (name == service && ++seen[name] == numbered[n].second) failed = true;
      }
      EXPECT_TRUE(failed);
    }
    // Only a group that could not be undone keeps the export's changes: one whose ending
    // failed is still undone.
    if (service != "BEE_Undo") {
      EXPECT_TRUE(State() == before) << "the composition as it was";
    }
    EXPECT_EQ(general().Counter(), standin::GeneralHost::kCounterRest);
    EXPECT_EQ(engine().LiveWorlds(), service == "BM_DisposeWorld" ? 1 : 0);
    EXPECT_EQ(engine().LockedFrames(), service == "BEE_RenderCompFrameUnlock" ? 1 : 0);
    EXPECT_EQ(general().LiveLists(), 0);
    EXPECT_EQ(files().LiveFiles(), 0);
    EXPECT_EQ(files().OpenResourceFiles(), 0);
    if (service != "BM_DisposeWorld" && service != "BEE_Undo") {
      EXPECT_EQ(host().handles.Live(), handles);
    }
    for (const std::string& misuse : host().Misuses()) ADD_FAILURE() << "misuse: " << misuse;
  }
  standin::Host::Get().Reset();
  Load("layerout");
  ASSERT_EQ(session().Start(), 0);
}

}  // namespace
