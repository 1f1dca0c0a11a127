// The TIFF options dialog driven by scripted events, the saved-options record it keeps,
// and the handle rules around it: the host's table checked before use, and the record's
// handle state given back as it was.
#include "tiff_module_fixture.h"
#include "toolbox.h"

#include <cstring>
#include <functional>

namespace {

using standin::FormatImage;
using standin::ScriptedEvent;
using Bytes = std::vector<uint8_t>;

// The record as stored: 'Vorq' (first character in the most significant byte of a
// little-endian uint32), int16 channels, little-endian flag, LZW flag.
Bytes OptionsRecord(int16_t channels, uint8_t littleEndian, uint8_t lzw) {
  return {'q', 'r', 'o', 'V', uint8_t(channels), uint8_t(channels >> 8), littleEndian, lzw};
}

class TiffOptionsTest : public TiffTest {
 protected:
  void SetUp() override {
    TiffTest::SetUp();
    toolbox().screen = Rect{0, 0, 480, 640};
  }

  int16_t Options(const std::vector<ScriptedEvent>& events) {
    toolbox().QueueEvents(events);
    int16_t result = session().Options();
    EXPECT_EQ(toolbox().EventsLeft(), 0u);
    EXPECT_EQ(toolbox().OpenDialogs(), 0);
    EXPECT_EQ(LeftBehind(), 0);
    return result;
  }

  Bytes Saved() {
    Handle saved = record().savedOptions;
    if (saved == nullptr || GetHandleSize(saved) != 8) return {};
    return Bytes(*saved, *saved + 8);
  }

  void SetSaved(const Bytes& bytes) {
    Handle saved = record().allocateHandle(int32_t(bytes.size()));
    std::memcpy(*saved, bytes.data(), bytes.size());
    record().savedOptions = saved;
  }
};

TEST_F(TiffOptionsTest, TheDialogAsTheResourcesDescribeIt) {
  // The item list: types, boxes and texts.
  ExpectDialogItems(16001, {
                               {4, {15, 170, 35, 230}, "OK"},
                               {4, {45, 170, 65, 230}, "Cancel"},
                               {0x80, {11, 166, 39, 234}, ""},
                               {6, {20, 20, 36, 145}, "24 bits/pixel"},
                               {6, {38, 20, 54, 145}, "32 bits/pixel"},
                               {0x80, {10, 10, 60, 156}, ""},
                               {0x88, {3, 26, 19, 98}, "Resolution"},
                               {5, {68, 12, 84, 172}, "LZW Compression"},
                               {5, {84, 12, 100, 172}, "IBM PC Byte Order"},
                           });

  // The dialog: 112 x 244, window kind 5, centred on a 640 x 480 screen.
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Logged("NewDialog"), (std::vector<std::string>{"NewDialog 16001 bounds=136,198,248,442 kind=5"}));
  EXPECT_EQ(Logged("FrameRoundRect"), (std::vector<std::string>{"FrameRoundRect 11,166,39,234 16,16"}));
  // The group box around the radio buttons, open where its title "Resolution" stands.
  EXPECT_EQ(Logged("MoveTo"), (std::vector<std::string>{"MoveTo 98,10"}));
  EXPECT_EQ(Logged("LineTo"), (std::vector<std::string>{"LineTo 156,10", "LineTo 156,60", "LineTo 10,60",
                                                         "LineTo 10,10", "LineTo 26,10"}));
}

TEST_F(TiffOptionsTest, DefaultsAndChoices) {
  // No record yet: one is made with the defaults, which the dialog shows.
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Saved(), OptionsRecord(3, 0, 0));
  EXPECT_EQ(Logged("allocateHandle"), (std::vector<std::string>{"allocateHandle 8"}));
  EXPECT_EQ(Logged("SetControlValue"), (std::vector<std::string>{"SetControlValue 4 1"}))
      << "24 bits on, both boxes off";

  host().log.Clear();
  EXPECT_EQ(Options({ScriptedEvent::Click(5), ScriptedEvent::Click(8), ScriptedEvent::Click(9),
                     ScriptedEvent::Click(9), ScriptedEvent::Click(9), ScriptedEvent::Click(1)}),
            kFormatOk);
  EXPECT_EQ(Saved(), OptionsRecord(4, 1, 1));
  EXPECT_EQ(host().log.Count("allocateHandle"), 0) << "the record is kept";

  // The next run shows the saved choices.
  host().log.Clear();
  EXPECT_EQ(Options({ScriptedEvent::Click(4), ScriptedEvent::Click(8), ScriptedEvent::Key(3)}), kFormatOk);
  EXPECT_EQ(Logged("SetControlValue"),
            (std::vector<std::string>{"SetControlValue 5 1", "SetControlValue 8 1", "SetControlValue 9 1",
                                      "SetControlValue 4 1", "SetControlValue 5 0", "SetControlValue 8 0"}));
  EXPECT_EQ(Saved(), OptionsRecord(3, 1, 0));
}

TEST_F(TiffOptionsTest, CancelKeepsTheRecordAndIsNoFailure) {
  SetSaved(OptionsRecord(4, 1, 0));
  for (const ScriptedEvent& cancel : {ScriptedEvent::Click(2), ScriptedEvent::Key(27),
                                      ScriptedEvent::Key('.', kCommandKey)}) {
    EXPECT_EQ(Options({ScriptedEvent::Click(4), ScriptedEvent::Click(8), ScriptedEvent::Click(9), cancel}), kFormatOk);
    EXPECT_EQ(Saved(), OptionsRecord(4, 1, 0));
  }
}

TEST_F(TiffOptionsTest, ARecordOfAnotherModuleIsReplaced) {
  const Bytes cases[] = {
      {'b', 'l', 'e', 'K', 4, 0, 1, 1},  // another module's signature
      {'Q', 'r', 'o', 'V', 4, 0, 1, 1},  // almost ours
      {'q', 'r'},                        // too short to hold a signature: never read past its end
      {'q', 'r', 'o', 'V', 4, 0},        // our signature, too short for the options
  };
  for (const Bytes& foreign : cases) {
    SCOPED_TRACE(foreign.size());
    SetSaved(foreign);
    host().log.Clear();
    EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
    EXPECT_EQ(host().log.Count("releaseHandle"), 1);
    EXPECT_EQ(Logged("allocateHandle"), (std::vector<std::string>{"allocateHandle 8"}));
    EXPECT_EQ(Saved(), OptionsRecord(3, 0, 0));
    record().releaseHandle(record().savedOptions);
    record().savedOptions = nullptr;
  }
  host().log.Clear();
  host().faults.Clear();
  host().faults.FailAt("allocateHandle", 1, kFormatNoMemory);
  EXPECT_EQ(Options({}), kFormatNoMemory) << "no record, no dialog";
  EXPECT_EQ(record().savedOptions, nullptr);
  EXPECT_EQ(host().log.Count("NewDialog"), 0);
}

TEST_F(TiffOptionsTest, TheRecordsHandleStateIsGivenBack) {
  // Locked for the dialog's life through the host's table, and given back unlocked, or
  // locked when it was locked before.
  SetSaved(OptionsRecord(3, 0, 0));
  for (int8_t before : {int8_t(0), int8_t(0x80)}) {
    SCOPED_TRACE(int(before));
    HSetState(record().savedOptions, before);
    host().log.Clear();
    EXPECT_EQ(Options({ScriptedEvent::Click(5), ScriptedEvent::Click(1)}), kFormatOk);
    EXPECT_EQ(HGetState(record().savedOptions), before);
    EXPECT_EQ(host().log.Count("handleLock"), 1);
    EXPECT_EQ(host().log.Count("handleUnlock"), 1);
  }

  // A table that cannot lock (or is of another version, or missing) is not called: the
  // host library locks instead.
  const struct {
    const char* name;
    std::function<void()> change;
  } tables[] = {
      {"four entries", [this] { session().handleTable.count = 4; }},
      {"no unlock entry", [this] { session().handleTable.handleUnlock = nullptr; }},
      {"version 2", [this] { session().handleTable.version = 2; }},
      {"no table", [this] { record().handleCallbacks = nullptr; }},
  };
  const HandleCallbacks usable = session().handleTable;
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    session().handleTable = usable;
    record().handleCallbacks = &session().handleTable;
    table.change();
    HSetState(record().savedOptions, 0);
    host().log.Clear();
    EXPECT_EQ(Options({ScriptedEvent::Click(4), ScriptedEvent::Click(1)}), kFormatOk);
    EXPECT_EQ(Saved(), OptionsRecord(3, 0, 0));
    EXPECT_EQ(HGetState(record().savedOptions), 0);
    EXPECT_EQ(host().log.Count("handleLock") + host().log.Count("handleUnlock"), 0);
    EXPECT_EQ(host().log.Count("HUnlock"), 1);
  }
}

}  // namespace
