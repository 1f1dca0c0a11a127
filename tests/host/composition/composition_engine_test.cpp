// The stand-in composition engine: project records at the host's offsets, rendering,
// layer handles, editing commands with undo groups, and images.
#include "composition_engine.h"
#include "host_state.h"
#include "layer_file_codec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

using standin::Composer;
using standin::Host;
using standin::MakeTime;

constexpr Fixed kOne = 65536;

// Builds a width by height image of one colour, four bytes per pixel in a, r, g, b order, rows
// packed with no padding; Solid(2, 1, 255, 1, 2, 3) gives 8 bytes. A zero size gives an empty
// vector.
std::vector<uint8_t> Solid(int32_t width, int32_t height, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> argb;
  for (int32_t i = 0; i < width * height; ++i) argb.insert(argb.end(), {a, r, g, b});
  return argb;
}

// Host state is reset before and after every test, so each test sees an empty project and its
// handles, items and misuses cannot leak into the next.
class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override { Host::Get().Reset(); }
  void TearDown() override {
    // Misuses still pending here were not claimed with ExpectMisuse, so they fail the test before
    // the reset discards them.
    for (const std::string& misuse : Host::Get().Misuses()) ADD_FAILURE() << "misuse: " << misuse;
    Host::Get().Reset();
  }
  Composer& engine() { return Composer::Get(); }

  // Renders and hands back pixel (x, y) of the composition's image.
  std::vector<uint8_t> RenderPixel(ItemHandle comp, int32_t x, int32_t y) {
    RenderRequest request = {};
    // Rendering at the composition's own time makes SetTime decide what RenderPixel shows.
    request.time = engine().ItemRecordOf(comp)->time;
    EXPECT_EQ(engine().RenderLock(comp, &request), 0);
    WorldHandle image = engine().CompImage(comp);
    // Rows are addressed by WorldRowBytes, not width * 4, because image rows can carry padding
    // (see worldRowPadPixels below).
    const uint8_t* p = engine().WorldPixels(image) + y * engine().WorldRowBytes(image) + x * 4;
    // The pixel is copied out before the unlock because the image's address is gone once the frame
    // is unlocked.
    std::vector<uint8_t> pixel(p, p + 4);
    EXPECT_EQ(engine().RenderUnlock(comp), 0);
    return pixel;
  }

  // The pixel address a WorldHandle's record shows (a packed field, read by value).
  static uint8_t* AddressIn(WorldHandle world) { return reinterpret_cast<WorldRecord*>(*world)->pixels; }

  // A misuse the test provoked on purpose.
  void ExpectMisuse(const std::string& part) {
    std::vector<std::string> misuses = Host::Get().Misuses();
    // Exactly one misuse is expected, so an extra or missing report fails here instead of in
    // TearDown.
    ASSERT_EQ(misuses.size(), 1u);
    EXPECT_NE(misuses[0].find(part), std::string::npos) << misuses[0];
    Host::Get().ForgetMisuses();
  }
};

TEST_F(ComposerTest, ProjectRecordsLieAtTheHostsOffsets) {
  ItemHandle folder = engine().NewFolder("Stuff");
  ItemHandle comp = engine().NewComposition("Main", 8, 6, folder);
  ItemHandle red = engine().NewFootage("red", 2, 2, Solid(2, 2, 255, 255, 0, 0));
  ItemHandle sound = engine().NewSoundFootage("sound");
  EXPECT_EQ(engine().ItemRecordOf(comp)->type, kItemComposition);
  // Item flags are read as a raw byte at the host's offset; footage with pixels has the video flag
  // and sound footage does not.
  EXPECT_EQ((*red)[standin::kItemFlagsByte] & kSourceHasVideo, kSourceHasVideo);
  EXPECT_EQ((*sound)[standin::kItemFlagsByte] & kSourceHasVideo, 0);
  EXPECT_EQ(engine().ItemFolder(comp), folder);

  LayerHandle bottom = engine().AddLayer(comp, red, 4 * kOne, 3 * kOne);
  LayerHandle top = engine().AddLayer(comp, sound, 0, 0);
  ASSERT_NE(top, nullptr);
  // Only footage and other compositions can be layer sources; refused adds return null instead of
  // a handle.
  EXPECT_EQ(engine().AddLayer(comp, folder, 0, 0), nullptr) << "a folder is no layer";
  EXPECT_EQ(engine().AddLayer(comp, comp, 0, 0), nullptr) << "nor the composition itself";
  int16_t count;
  // The layer count is an int16 at byte 8 of the layers block, copied with memcpy because that
  // address need not be aligned for int16.
  std::memcpy(&count, *engine().ItemRecordOf(comp)->layers + 8, 2);
  EXPECT_EQ(count, 2);
  LayerHandle layer = nullptr;
  EXPECT_EQ(engine().GetIndLayer(comp, 0, &layer), 0);
  EXPECT_EQ(layer, top) << "the newest layer is on top";
  EXPECT_EQ(engine().GetIndLayer(comp, 1, &layer), 0);
  EXPECT_EQ(layer, bottom);
  CompLayerRecord* record = engine().LayerRecordOf(bottom);
  EXPECT_EQ(record->source, red);
  // A new layer starts in transfer mode 2, which the blend test below treats as the mode where the
  // source replaces the pixel below.
  EXPECT_EQ(int32_t{record->transfer.mode}, 2);
  EXPECT_EQ(record->switches & kSwitchVideo, kSwitchVideo);
  EXPECT_EQ(engine().LayerRecordOf(top)->switches & kSwitchVideo, 0) << "a sound layer has no video";

  char name[32];
  EXPECT_EQ(engine().GetItemName(comp, name), 0);
  EXPECT_STREQ(name, "Main");
  engine().State(bottom)->name = "Mine";
  LayerInfo info;
  EXPECT_EQ(engine().GetLayerInfo(bottom, &info), 0);
  EXPECT_STREQ(info.name, "Mine");
  EXPECT_STREQ(info.sourceName, "red");
  ItemHandle longName = engine().NewFootage(std::string(300, 'x'), 1, 1, Solid(1, 1, 255, 0, 0, 0));
  LayerHandle longLayer = engine().AddLayer(comp, longName, 0, 0);
  engine().State(longLayer)->name = std::string(40, 'y');
  EXPECT_EQ(engine().GetLayerInfo(longLayer, &info), 0);
  // The layer name field holds 31 characters plus a terminating zero and the source name 255 plus
  // one, so longer names are cut.
  EXPECT_EQ(std::string(info.name), std::string(31, 'y')) << "names are cut to their fields";
  EXPECT_EQ(std::string(info.sourceName), std::string(255, 'x'));

  engine().SetDownsample(comp, 3);
  int16_t width, height;
  EXPECT_EQ(engine().GetCompDimensions(comp, &width, &height), 0);
  // Downsample 3 turns the 8 by 6 composition into 3 by 2.
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);

  // With three layers, index 3 is past the end: the call fails with a bad-parameter result and
  // records a misuse.
  EXPECT_EQ(engine().GetIndLayer(comp, 3, &layer), standin::kEngineBadParameter);
  ExpectMisuse("BEE_GetIndLayer");
  // Arms the fault to fire on the next call, one past the calls counted so far, so a valid request
  // still returns -77.
  Host::Get().faults.FailAt("BEE_GetIndLayer", Host::Get().faults.Calls("BEE_GetIndLayer") + 1, -77);
  EXPECT_EQ(engine().GetIndLayer(comp, 0, &layer), -77);
}

TEST_F(ComposerTest, ActivityFollowsTheVideoSwitchAndTheLayersTimes) {
  ItemHandle comp = engine().NewComposition("C", 4, 4);
  ItemHandle red = engine().NewFootage("red", 1, 1, Solid(1, 1, 255, 255, 0, 0));
  LayerHandle layer = engine().AddLayer(comp, red, kOne / 2, kOne / 2);
  // The layer is active from 1 s up to 2 s; the cases below show that in is inclusive and out is
  // exclusive.
  engine().State(layer)->in = MakeTime(1, 1);
  engine().State(layer)->out = MakeTime(60, 30);
  struct Case {
    HostTime time;
    int32_t switches;
    uint8_t active;
  };
  const Case cases[] = {
      {MakeTime(29, 30), 1, 0}, {MakeTime(30, 30), 1, 1}, {MakeTime(3, 2), 1, 1},
      {MakeTime(2, 1), 1, 0},   {MakeTime(3, 2), 0, 0},
  };
  for (const Case& c : cases) {
    engine().LayerRecordOf(layer)->switches = c.switches;
    // Starting at 9 shows whether LayerActive really wrote 0 or 1.
    uint8_t active = 9;
    EXPECT_EQ(engine().LayerActive(layer, &c.time, &active), 0);
    EXPECT_EQ(active, c.active);
    engine().SetTime(comp, c.time);
    // The 1 by 1 red layer centred at (0.5, 0.5) covers pixel (0, 0), so alpha there is 255 only
    // when the layer is active.
    EXPECT_EQ(RenderPixel(comp, 0, 0)[0], c.active ? 255 : 0) << "a render shows exactly the active layers";
  }
}

// One source pixel over one pixel below it, per transfer mode and opacity, against the
// straight-alpha formulas written out here.
TEST_F(ComposerTest, RenderCompositesInStackingOrderWithModeAndOpacity) {
  const uint8_t s[3] = {200, 100, 30};
  const uint8_t d[3] = {60, 150, 255};
  struct Case {
    int32_t mode;
    int (*blend)(int, int);
  };
  const Case cases[] = {
      {2, [](int a, int) { return a; }},
      {4, [](int a, int b) { return std::min(255, a + b); }},
      {5, [](int a, int b) { return (a * b + 127) / 255; }},
      {6, [](int a, int b) { return 255 - ((255 - a) * (255 - b) + 127) / 255; }},
      {10, [](int a, int b) { return std::min(a, b); }},
      {11, [](int a, int b) { return std::max(a, b); }},
      {12, [](int a, int b) { return std::abs(a - b); }},
  };
  for (const Case& c : cases) {
    for (double opacity : {100.0, 50.0}) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " opacity " + std::to_string(opacity));
      Host::Get().Reset();
      // Every case rebuilds a fresh project: a 2 by 1 opaque layer below covering both pixels and
      // a 1 by 1 layer above covering pixel 0 only.
      ItemHandle comp = engine().NewComposition("C", 2, 1);
      ItemHandle below = engine().NewFootage("below", 2, 1, Solid(2, 1, 255, d[0], d[1], d[2]));
      ItemHandle above = engine().NewFootage("above", 1, 1, Solid(1, 1, 255, s[0], s[1], s[2]));
      engine().AddLayer(comp, below, kOne, kOne / 2);
      LayerHandle layer = engine().AddLayer(comp, above, kOne / 2, kOne / 2);
      engine().LayerRecordOf(layer)->transfer.mode = c.mode;
      engine().State(layer)->opacity = opacity;
      std::vector<uint8_t> pixel = RenderPixel(comp, 0, 0);
      // 50 percent opacity becomes source alpha 128 (127.5 rounded up).
      int sa = opacity == 100.0 ? 255 : 128;
      EXPECT_EQ(pixel[0], 255);
      for (int k = 0; k < 3; ++k) {
        // Mode 2 at 50 percent, red channel: (200 * 128 + 60 * 127 + 127) / 255 = 33347 / 255 =
        // 130; the engine may differ by one.
        int expected = (c.blend(s[k], d[k]) * sa + d[k] * (255 - sa) + 127) / 255;
        EXPECT_NEAR(pixel[k + 1], expected, 1) << "channel " << k;
      }
      EXPECT_EQ(RenderPixel(comp, 1, 0), std::vector<uint8_t>({255, d[0], d[1], d[2]})) << "only below";
    }
  }

  // Over the transparent background a layer's pixels come out as they are; the top
  // layer covers the one below.
  Host::Get().Reset();
  ItemHandle comp = engine().NewComposition("C", 3, 1);
  ItemHandle half = engine().NewFootage("half", 1, 1, Solid(1, 1, 128, 10, 20, 30));
  ItemHandle green = engine().NewFootage("green", 1, 1, Solid(1, 1, 255, 0, 255, 0));
  engine().AddLayer(comp, green, kOne / 2, kOne / 2);
  engine().AddLayer(comp, half, kOne * 3 / 2, kOne / 2);
  engine().AddLayer(comp, half, kOne / 2, kOne / 2);
  // Half-alpha footage over the transparent background keeps its own alpha and colour.
  EXPECT_EQ(RenderPixel(comp, 1, 0), std::vector<uint8_t>({128, 10, 20, 30}));
  // Nothing covers pixel 2, so it stays fully transparent.
  EXPECT_EQ(RenderPixel(comp, 2, 0), std::vector<uint8_t>({0, 0, 0, 0}));
  std::vector<uint8_t> mixed = RenderPixel(comp, 0, 0);
  EXPECT_EQ(mixed[0], 255);
  // Half-alpha green over opaque green: (20 * 128 + 255 * 127) / 255 = 137, with alpha 255 because
  // the layer below is opaque.
  EXPECT_NEAR(mixed[2], (20 * 128 + 255 * 127) / 255, 1);
}

TEST_F(ComposerTest, RenderAtDownsampleNestedAndWithTheHostCallback) {
  // A 4 by 2 composition of coded pixels, shown at half size inside another.
  std::vector<uint8_t> coded;
  for (int y = 0; y < 2; ++y) {
    // Each pixel codes its own position: red is x, green is y, blue is 7.
    for (int x = 0; x < 4; ++x) coded.insert(coded.end(), {255, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
  }
  ItemHandle inner = engine().NewComposition("Inner", 4, 2);
  ItemHandle footage = engine().NewFootage("coded", 4, 2, coded);
  engine().AddLayer(inner, footage, 2 * kOne, kOne);
  ItemHandle outer = engine().NewComposition("Outer", 6, 4);
  engine().AddLayer(outer, inner, 3 * kOne, 2 * kOne);  // at 1, 1
  // Inner, 4 by 2 centred at (3, 2), starts at outer (1, 1), so outer (1, 1) shows inner (0, 0)
  // and outer (4, 2) shows inner (3, 1).
  EXPECT_EQ(RenderPixel(outer, 1, 1), std::vector<uint8_t>({255, 0, 0, 7}));
  EXPECT_EQ(RenderPixel(outer, 4, 2), std::vector<uint8_t>({255, 3, 1, 7}));
  EXPECT_EQ(RenderPixel(outer, 0, 0)[0], 0);
  engine().SetDownsample(outer, 2);
  RenderRequest request = {};
  ASSERT_EQ(engine().RenderLock(outer, &request), 0);
  WorldHandle image = engine().CompImage(outer);
  // At downsample 2 the 6 by 4 outer image comes out 3 by 2.
  EXPECT_EQ(engine().WorldWidth(image), 3);
  EXPECT_EQ(engine().WorldHeight(image), 2);
  const WorldRecord* record = reinterpret_cast<WorldRecord*>(*image);
  EXPECT_EQ(record->width, 3);
  uint8_t* frame = AddressIn(image);
  ASSERT_NE(frame, nullptr) << "the frame's pixels are locked";
  // Frame pixel (1, 1) shows composition pixel (2, 2), which is inner (1, 1).
  EXPECT_EQ(frame[record->rowBytes + 4 + 1], 1);
  EXPECT_EQ(frame[record->rowBytes + 4 + 2], 1);
  EXPECT_EQ(engine().LockedFrames(), 1);
  // A second RenderLock before the unlock is refused and reported as a misuse.
  EXPECT_EQ(engine().RenderLock(outer, &request), standin::kEngineBadParameter);
  ExpectMisuse("locked already");
  EXPECT_EQ(engine().RenderUnlock(outer), 0);
  EXPECT_EQ(AddressIn(image), nullptr);
  EXPECT_EQ(engine().LockedFrames(), 0);

  // The callback words: heard after every layer; any answer but 0 stops the render.
  static std::vector<std::vector<int32_t>> heard;
  heard.clear();
  static int32_t answer = 0;
  answer = 0;
  HostCallbackFunc callback = [](int32_t refcon, int32_t a, int32_t b) -> int32_t {
    heard.push_back({refcon, a, b});
    return answer;
  };
  ASSERT_EQ(engine().SetCallback(callback, 42), 0);
  EXPECT_EQ(engine().CallbackWords().refcon, 42);
  // A second layer in outer makes the callback trace show how the words count layers per
  // composition.
  engine().AddLayer(outer, footage, 0, 0);
  ASSERT_EQ(engine().RenderLock(outer, &request), 0);
  ASSERT_EQ(engine().RenderUnlock(outer), 0);
  // Inner's one layer, then outer's two.
  EXPECT_EQ(heard, (std::vector<std::vector<int32_t>>{{42, 1, 1}, {42, 1, 2}, {42, 2, 2}}));
  answer = standin::kEngineUserStop;
  // A non-zero callback answer aborts the render, and RenderLock returns that answer.
  EXPECT_EQ(engine().RenderLock(outer, &request), standin::kEngineUserStop);
  EXPECT_EQ(engine().LockedFrames(), 0) << "a stopped render locks nothing";
}

TEST_F(ComposerTest, LayerHandlesAndDownsampledPoints) {
  ItemHandle comp = engine().NewComposition("C", 100, 100);
  ItemHandle footage = engine().NewFootage("f", 10, 6, Solid(10, 6, 0, 0, 0, 0));
  LayerHandle layer = engine().AddLayer(comp, footage, 20 * kOne + kOne / 4, 30 * kOne);
  FixedPoint points[9];
  HostTime now = MakeTime(0, 1);
  ASSERT_EQ(engine().LayerHandles(layer, &now, points), 0);
  // The 10 by 6 layer centred at (20.25, 30) spans x 15.25 to 25.25 and y 27 to 33; point 0 is its
  // top-left corner, point 4 its centre, point 8 its bottom-right corner.
  EXPECT_EQ(points[0].x, 15 * kOne + kOne / 4);
  EXPECT_EQ(points[0].y, 27 * kOne);
  EXPECT_EQ(points[4].x, 20 * kOne + kOne / 4);
  EXPECT_EQ(points[8].x, 25 * kOne + kOne / 4);
  EXPECT_EQ(points[8].y, 33 * kOne);

  struct Case {
    int32_t value, factor;
    int16_t expected;
  };
  // Division rounds toward negative infinity (-1 / 2 gives -1, -5 / 4 gives -2), and results are
  // clamped to the int16 range.
  const Case cases[] = {{7, 1, 7}, {7, 2, 3}, {-1, 2, -1}, {-4, 2, -2}, {-5, 4, -2}, {100000, 1, 32767}, {-100000, 1, -32767 - 1}};
  for (const Case& c : cases) {
    int16_t h = 0, v = 0;
    EXPECT_EQ(engine().AdjustForDownsample(c.value, -c.value, c.factor, &h, &v), 0);
    // Only the horizontal result is checked; the vertical one receives the negated value.
    EXPECT_EQ(h, c.expected) << c.value << " / " << c.factor;
  }
}

TEST_F(ComposerTest, CommandsEditAndUndoGroupsRestoreByStep) {
  ItemHandle comp = engine().NewComposition("C", 4, 4);
  ItemHandle red = engine().NewFootage("red", 2, 2, Solid(2, 2, 255, 255, 0, 0));
  LayerHandle layer = engine().AddLayer(comp, red, 2 * kOne, 2 * kOne);
  // Taken before any command so the undo below can prove every handle the group made was freed.
  const int handlesBefore = Host::Get().handles.Live();

  // A user's edit outside any group is an undo step of its own.
  LayerSwitchCommand off = {layer, kLayerSwitchVideo, 0};
  ASSERT_EQ(engine().DoCommand(CommandSetLayerSwitch, &off), 0);
  EXPECT_EQ(engine().LayerRecordOf(layer)->switches & kSwitchVideo, 0);
  // Outside a group, each DoCommand becomes an undo step named after its command.
  EXPECT_EQ(engine().UndoSteps(), std::vector<std::string>{"Set Switch"});

  // A group of every command.
  ASSERT_EQ(engine().StartGroup("Everything"), 0);
  char folderName[] = "Folder";
  NewFolderCommand newFolder = {};
  newFolder.name = folderName;
  ASSERT_EQ(engine().DoCommand(CommandNewFolder, &newFolder), 0);
  ItemHandle folder = newFolder.folder;
  EXPECT_EQ(engine().ItemName(folder), "Folder");
  CompSettings settings = {};
  std::strcpy(settings.name, "Made");
  settings.width = 720;
  settings.height = 486;
  settings.aspectNumerator = 648;
  settings.aspectDenominator = 720;
  NewCompCommand newComp = {};
  newComp.settings = &settings;
  newComp.folder = folder;
  ASSERT_EQ(engine().DoCommand(CommandNewComp, &newComp), 0);
  ItemHandle made = newComp.composition;
  EXPECT_EQ(engine().ItemWidth(made), 720);
  EXPECT_EQ(engine().PixelAspect(made), std::make_pair(648, 720));
  EXPECT_EQ(engine().ItemFolder(made), folder);
  AddLayerData addData = {made, red, 5 * kOne, 7 * kOne};
  AddLayerCommand add = {};
  add.data = &addData;
  ASSERT_EQ(engine().DoCommand(CommandAddLayer, &add), 0);
  LayerHandle added = add.layer;
  EXPECT_EQ(engine().Layer(made, 0), added);
  EXPECT_EQ(engine().State(added)->x, 5 * kOne);
  RenameLayerData renameData = {added, {}};
  // Filling the whole field with no terminating zero checks that the engine reads at most 31
  // characters from it.
  std::memset(renameData.name, 'r', sizeof renameData.name);  // no terminating zero
  // 36 is the record size the command requires; the 12 below is the wrong size.
  RenameLayerCommand rename = {&renameData, 36};
  ASSERT_EQ(engine().DoCommand(CommandRenameLayer, &rename), 0);
  EXPECT_EQ(engine().State(added)->name, std::string(31, 'r'));
  TransferModeData modeData = {layer, {5, 1, 0}};
  SetTransferModeCommand mode = {&modeData, 16};
  ASSERT_EQ(engine().DoCommand(CommandSetTransferMode, &mode), 0);
  EXPECT_EQ(int32_t{engine().LayerRecordOf(layer)->transfer.mode}, 5);
  EXPECT_EQ(int32_t{engine().LayerRecordOf(layer)->transfer.flags}, 1);
  StreamValueData streamData = {};
  streamData.layer = layer;
  streamData.stream = kStreamOpacity;
  streamData.reserved10 = 1;
  // The value is a fixed fraction: kOne / 4 reads back as 25 percent opacity.
  streamData.value = kOne / 4;
  SetStreamValueCommand stream = {&streamData, kStreamValueDataSize};
  ASSERT_EQ(engine().DoCommand(CommandSetStreamValue, &stream), 0);
  double opacity = 0;
  HostTime now = MakeTime(0, 1);
  EXPECT_EQ(engine().GetStream(layer, kStreamOpacity, &now, &opacity), 0);
  EXPECT_DOUBLE_EQ(opacity, 25.0);
  // SetStream also edits inside the open group, so the undo below must roll opacity back past both
  // edits.
  ASSERT_EQ(engine().SetStream(layer, kStreamOpacity, &now, 60.0), 0);
  LayerSwitchCommand on = {layer, kLayerSwitchVideo, 1};
  ASSERT_EQ(engine().DoCommand(CommandSetLayerSwitch, &on), 0);
  // Records that are not right change nothing.
  SetTransferModeCommand wrongSize = {&modeData, 12};
  EXPECT_EQ(engine().DoCommand(CommandSetTransferMode, &wrongSize), standin::kEngineBadParameter);
  ExpectMisuse("BEE_DoCommand 33");
  // Undo is refused while a group is open, and nothing is undone.
  EXPECT_EQ(engine().Undo(), standin::kEngineBadParameter);
  ExpectMisuse("inside an undo group");
  ASSERT_EQ(engine().EndGroup(), 0);
  EXPECT_EQ(engine().UndoSteps(), (std::vector<std::string>{"Set Switch", "Everything"}));

  // Undo takes back the whole group: the items and layers it made are gone, the layer's
  // mode, opacity and switch are as before the group.
  ASSERT_EQ(engine().Undo(), 0);
  EXPECT_FALSE(engine().IsItem(folder));
  EXPECT_FALSE(engine().IsItem(made));
  EXPECT_FALSE(engine().IsLayer(added));
  // Only the first composition and the red footage remain.
  EXPECT_EQ(engine().Items().size(), 2u);
  EXPECT_EQ(int32_t{engine().LayerRecordOf(layer)->transfer.mode}, 2);
  EXPECT_EQ(engine().LayerRecordOf(layer)->switches & kSwitchVideo, 0);
  EXPECT_EQ(engine().GetStream(layer, kStreamOpacity, &now, &opacity), 0);
  EXPECT_DOUBLE_EQ(opacity, 100.0);
  EXPECT_EQ(Host::Get().handles.Live(), handlesBefore);

  // A group without an edit is no undo step: an undo after it takes back the step before.
  ASSERT_EQ(engine().StartGroup("Nothing"), 0);
  ASSERT_EQ(engine().EndGroup(), 0);
  // The empty group added no step, so the next undo reverts the earlier switch change.
  EXPECT_EQ(engine().UndoSteps(), std::vector<std::string>{"Set Switch"});
  ASSERT_EQ(engine().Undo(), 0);
  EXPECT_EQ(engine().LayerRecordOf(layer)->switches & kSwitchVideo, kSwitchVideo);
  EXPECT_TRUE(engine().UndoSteps().empty());
  // Undo with no steps left still returns 0.
  EXPECT_EQ(engine().Undo(), 0) << "nothing left to undo";
  EXPECT_EQ(engine().EndGroup(), standin::kEngineBadParameter);
  ExpectMisuse("without BEE_StartGroup");
}

TEST_F(ComposerTest, FootageFromLayersOfALayeredFile) {
  standin::layerfile::LayeredImage file;
  file.width = 3;
  file.height = 2;
  standin::layerfile::LayerImage layer;
  layer.top = 1;
  layer.left = 1;
  layer.bottom = 2;
  layer.right = 3;
  layer.name = "Top";
  // The layer covers rows 1 to 2 and columns 1 to 3 of the file, so its image is 2 by 1.
  layer.argb = Solid(2, 1, 200, 1, 2, 3);
  file.layers.push_back(layer);
  file.merged = Solid(3, 2, 255, 9, 9, 9);
  // The process id keeps the temporary file name unique across test processes running at once.
  std::string path = ::testing::TempDir() + "kmx_" + std::to_string(getpid()) + "_footage.qvrm";
  std::vector<uint8_t> bytes = standin::layerfile::Encode(file);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  NewFootageCommand command = {};
  // The second argument picks which layer of the file to import; -1 imports the merged image.
  command.spec = engine().NewSeqSpec(path, 0);
  ASSERT_EQ(engine().DoCommand(CommandNewFootage, &command), 0);
  EXPECT_EQ(engine().ItemWidth(command.item), 2);
  EXPECT_EQ(*engine().FootagePixels(command.item), layer.argb);
  EXPECT_EQ(engine().ItemName(command.item).substr(0, 4), "Top/");
  command.spec = engine().NewSeqSpec(path, -1);
  ASSERT_EQ(engine().DoCommand(CommandNewFootage, &command), 0);
  EXPECT_EQ(*engine().FootagePixels(command.item), file.merged);
  // DoCommand disposes the spec whether it succeeds or fails, as the count after the failed
  // imports below also shows.
  EXPECT_EQ(engine().LiveSeqSpecs(), 0) << "the command consumes its spec";

  command.spec = engine().NewSeqSpec(path, 1);
  EXPECT_EQ(engine().DoCommand(CommandNewFootage, &command), standin::kEngineBadParameter);
  ExpectMisuse("a layer the file does not have");
  // Dropping one byte makes the file fail to decode.
  bytes.resize(bytes.size() - 1);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  command.spec = engine().NewSeqSpec(path, 0);
  EXPECT_EQ(engine().DoCommand(CommandNewFootage, &command), standin::layerfile::kLayerFileDamaged);
  std::remove(path.c_str());
  command.spec = engine().NewSeqSpec(path, 0);
  EXPECT_EQ(engine().DoCommand(CommandNewFootage, &command), standin::kEngineFileNotFound);
  EXPECT_EQ(engine().LiveSeqSpecs(), 0);
}

TEST_F(ComposerTest, ImagesLockMoveCopyAndDraw) {
  // Each row gets two extra pixels of padding, so a 4-pixel-wide image has rowBytes (4 + 2) * 4 =
  // 24.
  engine().worldRowPadPixels = 2;
  // Rect fields run top, left, bottom, right, so these bounds give width 4 and height 3.
  Rect bounds = {0, 0, 3, 4};
  WorldHandle a = nullptr;
  ASSERT_EQ(engine().NewWorld(&bounds, &a), 0);
  EXPECT_EQ(engine().LiveWorlds(), 1);
  WorldRecord* record = reinterpret_cast<WorldRecord*>(*a);
  EXPECT_EQ(record->width, 4);
  EXPECT_EQ(record->height, 3);
  EXPECT_EQ(record->rowBytes, 24);
  EXPECT_EQ(AddressIn(a), nullptr) << "no address while unlocked";
  ASSERT_EQ(engine().LockPixels(a), 0);
  uint8_t* pixels = AddressIn(a);
  ASSERT_NE(pixels, nullptr);
  // The test expects the fill byte left in new pixel memory, not zeros.
  EXPECT_EQ(pixels[0], 0xCD) << "new pixels are not cleared";
  EXPECT_EQ(engine().PixelAddress(a), pixels);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = pixels + y * 24 + x * 4;
      p[0] = 255, p[1] = static_cast<uint8_t>(x), p[2] = static_cast<uint8_t>(y), p[3] = 0;
    }
  }
  ASSERT_EQ(engine().UnlockPixels(a), 0);
  EXPECT_EQ(AddressIn(a), nullptr);
  ASSERT_EQ(engine().LockPixels(a), 0);
  // Unlocked pixels may be moved, so any address taken before UnlockPixels must not be used after
  // it.
  EXPECT_NE(AddressIn(a), pixels) << "unlocked pixels move";
  EXPECT_EQ(AddressIn(a)[24 + 4 + 1], 1) << "and keep their contents";

  // Copies: exact, scaled, and refused outside an image.
  engine().recordShowsPixelAddress = false;
  Rect small = {0, 0, 2, 2};
  WorldHandle b = nullptr;
  ASSERT_EQ(engine().NewWorld(&small, &b), 0);
  ASSERT_EQ(engine().LockPixels(b), 0);
  EXPECT_EQ(AddressIn(b), nullptr) << "this image must be asked for its address";
  // Source columns 2 to 3 and rows 1 to 2; b's rows are (2 + 2) * 4 = 16 bytes long.
  Rect from = {1, 2, 3, 4};
  ASSERT_EQ(engine().WorldCopy(a, b, &from, nullptr), 0);
  const uint8_t* copied = engine().PixelAddress(b);
  EXPECT_EQ(copied[1], 2);
  EXPECT_EQ(copied[2], 1);
  // b pixel (1, 1) shows a pixel (3, 2): red 3.
  EXPECT_EQ(copied[16 + 4 + 1], 3);
  ASSERT_EQ(engine().WorldCopy(a, b, nullptr, nullptr), 0);  // 4 by 3 to 2 by 2
  // Scaled from 4 by 3 to 2 by 2, b pixel (1, 1) comes out as a pixel (2, 1).
  EXPECT_EQ(copied[16 + 4 + 1], 2);
  EXPECT_EQ(copied[16 + 4 + 2], 1);
  Rect outside = {0, 1, 2, 3};
  // A destination right edge of 3 is past b's width of 2, so the copy is refused.
  EXPECT_EQ(engine().WorldCopy(a, b, nullptr, &outside), standin::kEngineBadParameter);
  ExpectMisuse("outside its image");

  // A one-bit bitmap, rows bottom-up: white everywhere but a black first column.
  std::vector<uint8_t> dib(40 + 8 + 3 * 4, 0);
  auto le32 = [&dib](size_t at, int32_t v) { std::memcpy(&dib[at], &v, 4); };
  // The Windows bitmap info header: header size, width, height, then planes at byte 12 and bits
  // per pixel at byte 14.
  le32(0, 40);
  le32(4, 3);
  le32(8, 3);
  dib[12] = 1;
  dib[14] = 1;
  std::memset(&dib[40], 0xFF, 3);  // palette 0 white
  // Each 1-bit row pads to 4 bytes, and the high bit is x = 0; a set bit selects palette entry 1,
  // left zero, which is black. The last row stored is the top row.
  for (int row = 0; row < 3; ++row) dib[48 + row * 4] = 0x80 | (row == 2 ? 0x20 : 0);  // top row also x = 2
  ASSERT_EQ(engine().DrawDib(dib.data(), b), 0);
  const uint8_t* drawn = engine().PixelAddress(b);
  // b's top row: pixel 0 black, pixel 1 white.
  EXPECT_EQ(std::vector<uint8_t>(drawn, drawn + 8), std::vector<uint8_t>({255, 0, 0, 0, 255, 255, 255, 255}));
  dib[14] = 4;
  EXPECT_EQ(engine().DrawDib(dib.data(), b), standin::kEngineBadParameter) << "four bits per pixel";

  // Re-sizing needs unlocked pixels; disposing leaves nothing.
  EXPECT_EQ(engine().UpdateWorld(&small, a), standin::kEngineBadParameter);
  ExpectMisuse("locked");
  ASSERT_EQ(engine().UnlockPixels(a), 0);
  // The record pointer taken at creation still shows the new width after the update.
  ASSERT_EQ(engine().UpdateWorld(&small, a), 0);
  EXPECT_EQ(record->width, 2);
  ASSERT_EQ(engine().UnlockPixels(b), 0);
  // Once b is unlocked, PixelAddress returns null and records a misuse.
  EXPECT_EQ(engine().PixelAddress(b), nullptr);
  ExpectMisuse("not locked");
  ASSERT_EQ(engine().DisposeWorld(a), 0);
  ASSERT_EQ(engine().DisposeWorld(b), 0);
  EXPECT_EQ(engine().LiveWorlds(), 0);
  // Disposing both images frees every handle the host counted.
  EXPECT_EQ(Host::Get().handles.Live(), 0);
}

}  // namespace
