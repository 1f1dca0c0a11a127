// The Targa options dialog and about box driven by scripted events, their resources,
// the file-info record the dialog keeps (made, converted from another module's record,
// its handle state given back), and the size estimate.
#include "targa_module_fixture.h"
#include "toolbox.h"

namespace {

using standin::ScriptedEvent;

class TargaOptionsTest : public TargaTest {
 protected:
  void SetUp() override {
    TargaTest::SetUp();
    toolbox().screen = Rect{0, 0, 480, 640};
    record().imageKind = kImageRgb;
    record().planes = 3;
  }

  int16_t Options(const std::vector<ScriptedEvent>& events) {
    toolbox().QueueEvents(events);
    int16_t result = session().Options();
    EXPECT_EQ(toolbox().EventsLeft(), 0u);
    EXPECT_EQ(toolbox().OpenDialogs(), 0);
    EXPECT_EQ(LeftBehind(), 0);
    return result;
  }
};

TEST_F(TargaOptionsTest, TheDialogsAsTheirResourcesDescribeThem) {
  ExpectDialogItems(16001, {
                         {4, {15, 170, 35, 230}, "OK"},
                         {4, {45, 170, 65, 230}, "Cancel"},
                         {0x80, {11, 166, 39, 234}, ""},
                         {6, {20, 20, 36, 145}, "16 bits/pixel"},
                         {6, {38, 20, 54, 145}, "24 bits/pixel"},
                         {6, {56, 20, 72, 145}, "32 bits/pixel"},
                         {0x80, {10, 10, 77, 155}, ""},
                         {0x88, {3, 26, 19, 98}, "Resolution"},
                         {5, {88, 12, 104, 172}, "RLE Compression"},
                     });
  ExpectDialogItems(16000, {
                         {4, {-8192, -8191, -8192, -8191}, ""},
                         {0, {0, 0, 140, 260}, ""},
                         {0x88, {10, 10, 26, 250}, "Targa File Format"},
                         {0x88, {28, 10, 60, 250}, "Kinemix plug-in modules\rStill-image formats"},
                         {0x88, {62, 10, 78, 250}, "version 3.1 (KM)"},
                         {0x88, {82, 10, 136, 250},
                          "A plug-in image format module that reads and writes TGA, VDA, ICB and VST formats."},
                     });

  // The options dialog: 112 x 244, window kind 5, centred on a 640 x 480 screen, its
  // ring around OK and its group box open where "Resolution" stands.
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Logged("NewDialog"), (std::vector<std::string>{"NewDialog 16001 bounds=136,198,248,442 kind=5"}));
  EXPECT_EQ(Logged("FrameRoundRect"), (std::vector<std::string>{"FrameRoundRect 11,166,39,234 16,16"}));
  EXPECT_EQ(Logged("MoveTo"), (std::vector<std::string>{"MoveTo 98,10"}));
  EXPECT_EQ(Logged("LineTo"), (std::vector<std::string>{"LineTo 155,10", "LineTo 155,77", "LineTo 10,77",
                                                         "LineTo 10,10", "LineTo 26,10"}));
}

TEST_F(TargaOptionsTest, DefaultsAndChoicesAreKeptInTheRecord) {
  // No record yet: one with 24 bits and no run-length encoding, which the dialog shows.
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Logged("handleNew"), (std::vector<std::string>{"handleNew 54"}));
  EXPECT_EQ(Logged("SetControlValue"), (std::vector<std::string>{"SetControlValue 5 1"}));
  FileInfoView info = Info();
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.runLength, 0);
  EXPECT_EQ(info.optionsConfirmed, 1);
  EXPECT_EQ(info.signature, FourCharCode('K', 'e', 'l', 'b'));

  const struct {
    std::vector<ScriptedEvent> events;
    uint8_t bits;
    uint8_t runLength;
  } choices[] = {
      {{ScriptedEvent::Click(4), ScriptedEvent::Click(9), ScriptedEvent::Click(1)}, 16, 1},
      {{ScriptedEvent::Click(6), ScriptedEvent::Key(3)}, 32, 1},
      {{ScriptedEvent::Click(9), ScriptedEvent::Click(9), ScriptedEvent::Click(9), ScriptedEvent::Click(5),
        ScriptedEvent::Click(1)},
       24, 0},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(int(c.bits));
    host().log.Clear();
    EXPECT_EQ(Options(c.events), kFormatOk);
    EXPECT_EQ(host().log.Count("handleNew"), 0) << "the record is kept";
    info = Info();
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.runLength, c.runLength);
  }
  // The next run shows the saved choices: 24 bits on, the box off.
  SetSaved(TargaOptionsRecord(32, 1));
  host().log.Clear();
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Logged("SetControlValue"), (std::vector<std::string>{"SetControlValue 6 1", "SetControlValue 9 1"}));
}

TEST_F(TargaOptionsTest, CancelKeepsTheRunLengthBoxButNotTheBits) {
  for (const ScriptedEvent& cancel : {ScriptedEvent::Click(2), ScriptedEvent::Key(27),
                                      ScriptedEvent::Key('.', kCommandKey)}) {
    SetSaved(TargaOptionsRecord(24, 0));
    EXPECT_EQ(Options({ScriptedEvent::Click(4), ScriptedEvent::Click(9), cancel}), kFormatCancelled);
    const FileInfoView info = Info();
    EXPECT_EQ(info.runLength, 1) << "stored when the box was clicked";
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.optionsConfirmed, 0);
  }
  // The period without the command key chooses nothing.
  SetSaved(TargaOptionsRecord(24, 0));
  EXPECT_EQ(Options({ScriptedEvent::Key('.'), ScriptedEvent::Click(1)}), kFormatOk);
}

TEST_F(TargaOptionsTest, ARecordOfAnotherModuleIsConvertedNeverOverrun) {
  // Another module's record, shorter than ours: copied as far as it reaches, the rest
  // zero, then our signature and no run-length encoding; the old handle is disposed of.
  SetSaved({'q', 'r', 'o', 'V', 4, 0, 1, 1});
  host().log.Clear();
  EXPECT_EQ(Options({ScriptedEvent::Click(6), ScriptedEvent::Click(1)}), kFormatOk);
  EXPECT_EQ(host().log.Count("handleDispose"), 1);
  Bytes expected(54, 0);
  const Bytes start = {'q', 'r', 'o', 'V', 4, 0, 1, 1};
  std::copy(start.begin(), start.end(), expected.begin());
  expected[46] = 1;   // confirmed
  expected[47] = 32;  // chosen
  const Bytes ours = TargaOptionsRecord(0, 0);
  std::copy(ours.begin() + 48, ours.begin() + 52, expected.begin() + 48);
  EXPECT_EQ(Saved(), expected);

  // A longer one is cut to 54 bytes, its run-length flag cleared.
  Bytes longer(60, 0);
  longer[47] = 16;
  longer[52] = 1;
  SetSaved(longer);
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Info().bitsPerPixel, 16);
  EXPECT_EQ(Info().runLength, 0);

  // Our signature in a block too short for the whole record is another module's too.
  Bytes shortOurs = TargaOptionsRecord(16, 1);
  shortOurs.resize(52);
  SetSaved(shortOurs);
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Saved().size(), 54u);
  EXPECT_EQ(Info().runLength, 0);

  // Reading converts it too, before the record is filled.
  SetSaved({'q', 'r', 'o', 'V', 4, 0, 1, 1});
  TgaFile f;
  f.data = {1, 2, 3};
  standin::FormatImage image;
  ASSERT_EQ(ReadTga(f.Build(), &image), kFormatOk);
  EXPECT_EQ(Info().fileLength, 21);

  // Without memory for a new record the old one stays and no dialog runs.
  SetSaved({'q', 'r', 'o', 'V', 4, 0, 1, 1});
  host().log.Clear();
  host().faults.Clear();
  host().faults.FailAt("handleNew", 1, kFormatNoMemory);
  EXPECT_EQ(Options({}), kFormatNoMemory);
  EXPECT_EQ(Saved(), (Bytes{'q', 'r', 'o', 'V', 4, 0, 1, 1}));
  EXPECT_EQ(host().log.Count("NewDialog"), 0);
}

TEST_F(TargaOptionsTest, TheImageKindDecidesWhetherTheDialogRuns) {
  // Grey and indexed images need no choice; a bitmap is refused.
  for (int16_t kind : {kImageGrey, kImageIndexed}) {
    record().imageKind = kind;
    EXPECT_EQ(Options({}), kFormatOk);
  }
  record().imageKind = kImageBitmap;
  EXPECT_EQ(Options({}), kFormatUnsupported);

  // Under another host the bits follow the image's planes before the dialog shows them.
  record().imageKind = kImageRgb;
  record().planes = 4;
  record().hostCreator = FourCharCode('Q', 'V', 'X', 'M');
  SetSaved(TargaOptionsRecord(16, 0));
  host().log.Clear();
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
  EXPECT_EQ(Logged("SetControlValue"), (std::vector<std::string>{"SetControlValue 6 1"}));
  EXPECT_EQ(Info().bitsPerPixel, 32);
}

TEST_F(TargaOptionsTest, TheRecordsHandleStateIsGivenBack) {
  SetSaved(TargaOptionsRecord(24, 0));
  for (int8_t before : {int8_t(0), int8_t(0x80)}) {
    SCOPED_TRACE(int(before));
    HSetState(record().savedOptions, before);
    EXPECT_EQ(Options({ScriptedEvent::Click(9), ScriptedEvent::Click(2)}), kFormatCancelled);
    EXPECT_EQ(HGetState(record().savedOptions), before);
  }
}

TEST_F(TargaOptionsTest, TheDialogsFilterReachesTheHostsEventHook) {
  SetSaved(TargaOptionsRecord(24, 0));
  host().log.Clear();
  EXPECT_EQ(Options({ScriptedEvent::Null(), ScriptedEvent::Update(true), ScriptedEvent::Update(false),
                     ScriptedEvent::Key(13)}),
            kFormatOk);
  EXPECT_EQ(Logged("eventHook"), (std::vector<std::string>{"eventHook what=0", "eventHook what=6"}));
}

TEST_F(TargaOptionsTest, TheAboutBoxClosesOnTheFirstClickAnywhere) {
  for (const ScriptedEvent& click : {ScriptedEvent::Click(2), ScriptedEvent::Click(3), ScriptedEvent::Click(6)}) {
    host().log.Clear();
    toolbox().QueueEvents({click});
    EXPECT_EQ(session().About(), kFormatOk);
    EXPECT_EQ(toolbox().EventsLeft(), 0u);
    EXPECT_EQ(toolbox().OpenDialogs(), 0);
    // 140 x 260, window kind 1, centred on the screen.
    EXPECT_EQ(Logged("NewDialog"), (std::vector<std::string>{"NewDialog 16000 bounds=126,190,266,450 kind=1"}));
    EXPECT_EQ(host().log.Count("ModalDialog"), 1);
  }
  EXPECT_EQ(LeftBehind(), 0);
}

TEST_F(TargaOptionsTest, SizeEstimatesAndMemoryBudgets) {
  record().rows = 100;
  record().columns = 300;
  record().memoryBudget = -7;
  EXPECT_EQ(session().EstimateSize(), kFormatOk);
  EXPECT_EQ(record().memoryBudget, -1);
  EXPECT_EQ(record().sizeEstimateLow, 120000);
  EXPECT_EQ(record().sizeEstimateHigh, 120000);
  record().memoryBudget = 7;
  EXPECT_EQ(session().Call(kSizePlan), kFormatOk);
  EXPECT_EQ(record().memoryBudget, 1);
  for (int16_t plan : {kReadPlan, kOptionsPlan}) {
    record().memoryBudget = 99;
    EXPECT_EQ(session().Call(plan), kFormatOk);
    EXPECT_EQ(record().memoryBudget, 0);
  }
}

}  // namespace
