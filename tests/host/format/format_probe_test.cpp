// A format module written against the format headers and support routines (the test
// probe), driven end to end by the stand-in format host: every selector and phase, the
// options and about dialogs from scripted events, both reading styles, and the faults
// of files, memory, the user and the host's tables.
#include "format_fixture.h"
#include "toolbox.h"

#include <cstring>
#include <functional>

namespace {

using standin::FailFileCallAt;
using standin::FormatImage;
using standin::FormatSession;
using standin::ScriptedEvent;
using standin::ShortTransferAt;

// The first four bytes of the saved options record must hold this value before SavedOptions reads
// the rest.
constexpr uint32_t kOptionsSignature = FourCharCode('P', 'r', 'b', '1');

// Distinct values in every plane of every pixel.
FormatImage Pattern(int16_t kind, int32_t width, int32_t height, int32_t planes) {
  FormatImage image(kind, width, height, planes);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t p = 0; p < planes; ++p) image.At(x, y, p) = static_cast<uint8_t>(x * 7 + y * 13 + p * 61);
    }
  }
  return image;
}

// Twelve bytes: four signature bytes, then columns, rows and planes as little-endian 16-bit
// values, then two zero bytes.
std::vector<uint8_t> ProbeHeader(int16_t columns, int16_t rows, int16_t planes) {
  return {'1', 'B', 'R', 'P', static_cast<uint8_t>(columns), static_cast<uint8_t>(columns >> 8),
          static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8), static_cast<uint8_t>(planes),
          static_cast<uint8_t>(planes >> 8), 0, 0};
}

// Loads the probe module and gives it a 640 by 480 screen and a desktop that starts 20 pixels
// down; the expected dialog bounds and drag limits below come from these.
class ProbeFormatTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    Load("format_probe");
    toolbox().screen = Rect{0, 0, 480, 640};
    toolbox().desktop = Rect{20, 0, 480, 640};
  }

  FormatSession& session() { return *session_; }
  FormatExchange& record() { return session_->record(); }

  // The saved options: planes and push flag, after checking the signature.
  std::pair<int, int> SavedOptions() {
    Handle saved = record().savedOptions;
    EXPECT_NE(saved, nullptr);
    if (saved == nullptr) return {0, 0};
    uint32_t signature;
    std::memcpy(&signature, *saved, 4);
    EXPECT_EQ(signature, kOptionsSignature);
    return {(*saved)[4], (*saved)[5]};
  }

  // Runs the options dialog with `events`: returns the result.
  int16_t Options(const std::vector<ScriptedEvent>& events) {
    toolbox().QueueEvents(events);
    int16_t result = session().Options();
    EXPECT_EQ(toolbox().EventsLeft(), 0u);
    EXPECT_EQ(toolbox().OpenDialogs(), 0);
    return result;
  }

  // Blocks beyond the module's globals (in the slot) and the saved options.
  int LeftBehind() {
    int kept = (session().slot != 0 ? 1 : 0) + (record().savedOptions != nullptr ? 1 : 0);
    return LiveBlocks() - kept;
  }
};

TEST_F(ProbeFormatTest, WritesAndReadsBackInChunks) {
  FormatImage image = Pattern(kImageRgb, 1000, 50, 3);
  std::string path = TempPath("rgb.prb");
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  EXPECT_EQ(LeftBehind(), 0);
  // Strips of 16 rows: WriteSetup's is filled by the host, the next three by exchangePixels.
  EXPECT_EQ(session().exchangeCalls, 3);
  EXPECT_EQ(Logged("reportProgress"), (std::vector<std::string>{"reportProgress 16/50", "reportProgress 32/50",
                                                                 "reportProgress 48/50", "reportProgress 50/50"}));

  std::vector<uint8_t> file = ReadFileBytes(path);
  // The file is the 12-byte header followed by 1000 · 50 · 3 pixel bytes.
  ASSERT_EQ(file.size(), 12u + 1000 * 50 * 3);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 12), ProbeHeader(1000, 50, 3));
  EXPECT_EQ(file[12 + 3 * 5 + 0], image.At(5, 0, 2)) << "blue first: the host honours planeOrder";
  EXPECT_EQ(file[12 + 3 * 5 + 2], image.At(5, 0, 0));

  host().log.Clear();
  // Any nonzero budget will do; the point is to see ReadPlan set it to zero.
  record().memoryBudget = 5000;
  FormatImage read;
  ASSERT_EQ(session().Read(path, &read), kFormatOk);
  EXPECT_EQ(record().memoryBudget, 0) << "ReadPlan clears the budget";
  // 65536 / 3000 = 21 rows per chunk: three chunks taken after ReadStep.
  EXPECT_EQ(Logged("piece").size(), 3u);
  EXPECT_EQ(Logged("bufferAllocate"), (std::vector<std::string>{"bufferAllocate 63000"}));
  ASSERT_EQ(read.kind, kImageRgb);
  ASSERT_EQ(read.width, 1000);
  ASSERT_EQ(read.height, 50);
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 1000; ++x) {
      for (int32_t p = 0; p < 3; ++p) ASSERT_EQ(read.At(x, y, p), image.At(x, y, p)) << x << "," << y << "," << p;
      // A 3-plane file has no alpha in it, so the reader gives plane 3 the value 255.
      ASSERT_EQ(read.At(x, y, 3), 255) << "a 3-plane file reads as opaque";
    }
  }
  EXPECT_EQ(LeftBehind(), 0) << "ReadEnd freed the chunk buffer";
  EXPECT_EQ(standin::Platform::Get().OpenFiles(), 0);
}

TEST_F(ProbeFormatTest, OptionsDialogDrivesTheSavedOptions) {
  record().memoryBudget = 1000;
  // Click 5 switches from 3 planes to 4, so the log shows item 4 set when the dialog opens and
  // then cleared; click 8 sets the push flag, and click 1 accepts.
  EXPECT_EQ(Options({ScriptedEvent::Null(), ScriptedEvent::Drag(), ScriptedEvent::Click(5), ScriptedEvent::Click(8),
                     ScriptedEvent::Update(true), ScriptedEvent::Click(1)}),
            kFormatOk);
  // OptionsPlan quarters the budget: 1000 becomes 250.
  EXPECT_EQ(record().memoryBudget, 250) << "OptionsPlan quarters the budget";
  EXPECT_EQ(SavedOptions(), std::make_pair(4, 1));

  // A 244 by 112 box centred across the 640-wide screen gives left 198, and a third of the way
  // down the 460-pixel desktop below its top of 20 gives top 136.
  EXPECT_EQ(Logged("NewDialog"), (std::vector<std::string>{"NewDialog 16001 bounds=136,198,248,442 kind=5"}));
  EXPECT_EQ(Logged("SetControlValue"),
            (std::vector<std::string>{"SetControlValue 4 1", "SetControlValue 4 0", "SetControlValue 5 1",
                                      "SetControlValue 8 1"}));
  EXPECT_EQ(Logged("FrameRoundRect"), (std::vector<std::string>{"FrameRoundRect 11,166,39,234 16,16"}))
      << "the ring is drawn when the dialog shows";
  // The hook sees the null event (what 0) and the update (what 6).
  EXPECT_EQ(Logged("eventHook"), (std::vector<std::string>{"eventHook what=0", "eventHook what=6"}));
  // The limit is the desktop inset by 4 on each side: 20, 0, 480, 640 becomes 24, 4, 476, 636.
  EXPECT_EQ(Logged("DragWindow"), (std::vector<std::string>{"DragWindow from=126,320 limit=24,4,476,636"}));
  EXPECT_EQ(HGetState(record().savedOptions), 0) << "the options record's state is given back";
  EXPECT_EQ(LeftBehind(), 0);

  // With 4 planes and the push option, writing keeps alpha and reading comes in one step.
  FormatImage image = Pattern(kImageRgb, 33, 40, 4);
  std::string path = TempPath("rgba.prb");
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  // Four planes are written, so the file is 12 + 33 · 40 · 4 bytes.
  EXPECT_EQ(ReadFileBytes(path).size(), 12u + 33 * 40 * 4);
  host().log.Clear();
  session().exchangeCalls = 0;
  FormatImage read;
  ASSERT_EQ(session().Read(path, &read), kFormatOk);
  EXPECT_EQ(read, image);
  // In push mode 40 rows go as strips of 16, 16 and 8 within a single ReadStep.
  EXPECT_EQ(session().exchangeCalls, 3) << "three strips pushed through exchangePixels";
  EXPECT_EQ(host().log.Count("format call 3"), 1) << "one ReadStep";
  EXPECT_EQ(LeftBehind(), 0);
}

TEST_F(ProbeFormatTest, KeysEndTheOptionsDialog) {
  // With no clicks the defaults are saved: 3 planes and no push.
  EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk) << "Return: OK with the defaults";
  EXPECT_EQ(SavedOptions(), std::make_pair(3, 0));
  // Key 27, Escape, cancels, and the record saved before keeps its values.
  EXPECT_EQ(Options({ScriptedEvent::Click(5), ScriptedEvent::Key(27)}), kFormatCancelled);
  EXPECT_EQ(SavedOptions(), std::make_pair(3, 0)) << "Cancel keeps the record";
  EXPECT_EQ(Options({ScriptedEvent::Click(8), ScriptedEvent::Key('.'), ScriptedEvent::Key('.', kCommandKey)}),
            kFormatCancelled)
      << "a period alone does nothing; command-period cancels";
  // Key 3 is Enter and accepts like Return, so the push flag clicked on is saved.
  EXPECT_EQ(Options({ScriptedEvent::Click(8), ScriptedEvent::Key(3)}), kFormatOk) << "Enter";
  EXPECT_EQ(SavedOptions(), std::make_pair(3, 1));
  // Each key that ends the dialog flashes its button on and off: button 1 for Return, 2 for
  // Escape, 2 for command-period, and 1 for Enter.
  EXPECT_EQ(Logged("HiliteControl"),
            (std::vector<std::string>{"HiliteControl 1 1", "HiliteControl 1 0", "HiliteControl 2 1",
                                      "HiliteControl 2 0", "HiliteControl 2 1", "HiliteControl 2 0",
                                      "HiliteControl 1 1", "HiliteControl 1 0"}));
}

TEST_F(ProbeFormatTest, ForeignSavedOptionsAreReplaced) {
  // A record of the module's own size but another signature, then one too short to hold a
  // signature at all.
  for (int32_t size : {8, 2}) {
    SCOPED_TRACE(size);
    Handle foreign = record().allocateHandle(size);
    std::memcpy(*foreign, "Vorq\3\0\0\0", size);
    record().savedOptions = foreign;
    host().log.Clear();
    EXPECT_EQ(Options({ScriptedEvent::Key(13)}), kFormatOk);
    EXPECT_EQ(Logged("releaseHandle").size(), 1u) << "the foreign record is released";
    EXPECT_EQ(Logged("allocateHandle"), (std::vector<std::string>{"allocateHandle 8"})) << "and a new one made";
    EXPECT_EQ(SavedOptions(), std::make_pair(3, 0));
    EXPECT_EQ(LeftBehind(), 0);
    // The record is released and cleared so the next round starts without saved options.
    record().releaseHandle(record().savedOptions);
    record().savedOptions = nullptr;
  }
}

// Any mouse-down in the About box closes it after a single ModalDialog pass with no filter.
TEST_F(ProbeFormatTest, AboutBoxClosesOnTheFirstClick) {
  toolbox().QueueEvents({ScriptedEvent::MouseDown(200, 300)});
  EXPECT_EQ(session().About(), kFormatOk);
  EXPECT_EQ(Logged("NewDialog"), (std::vector<std::string>{"NewDialog 16000 bounds=126,190,266,450 kind=1"}));
  EXPECT_EQ(Logged("ModalDialog"), (std::vector<std::string>{"ModalDialog no filter"}));
  EXPECT_EQ(Logged("DialogHit"), (std::vector<std::string>{"DialogHit 2"}));
  EXPECT_EQ(toolbox().OpenDialogs(), 0);
  // The dialog's resource must have bit 0x40 set in its handle state.
  EXPECT_EQ(HGetState(GetResource(FourCharCode('D', 'L', 'O', 'G'), 16000)) & 0x40, 0x40);
}

TEST_F(ProbeFormatTest, SizeEstimateAndTheSlot) {
  record().rows = 480;
  record().columns = 640;
  record().memoryBudget = 77;
  EXPECT_EQ(session().EstimateSize(), kFormatOk);
  // 640 · 480 · 4 bytes gives 1228800, used for both the low and the high estimate.
  EXPECT_EQ(record().sizeEstimateLow, 1228800);
  EXPECT_EQ(record().sizeEstimateHigh, 1228800);
  EXPECT_EQ(record().memoryBudget, 0);

  // The globals are made on the first call and kept in the slot, unlocked between calls.
  ModuleSlot slot = session().slot;
  ASSERT_NE(slot, 0);
  // A state of 0 means the globals handle is left unlocked between calls.
  EXPECT_EQ(HGetState(reinterpret_cast<Handle>(slot)), 0);
  EXPECT_EQ(session().Call(kOptionsStep), kFormatOk);
  EXPECT_EQ(session().slot, slot);
  // Negative, too large and the lowest possible selector values all return kFormatUnsupported.
  for (int16_t selector : {-1, 17, 32, INT16_MIN}) {
    EXPECT_EQ(session().Call(selector), kFormatUnsupported) << selector;
  }
}

TEST_F(ProbeFormatTest, GlobalsThatCannotBeMadeReportMemError) {
  // If the globals block cannot be made, the slot stays empty and the next call tries again and
  // succeeds.
  host().faults.FailAt("NewHandleClear", 1, -108);
  EXPECT_EQ(session().Call(kOptionsStep), kFormatNoMemory);
  EXPECT_EQ(session().slot, 0);
  EXPECT_EQ(session().Call(kOptionsStep), kFormatOk);
  EXPECT_NE(session().slot, 0);
}

// One planned fault and the result it must turn into.
struct FaultCase {
  const char* name;
  std::function<void()> plan;
  int16_t expected;
  bool inSetup = false;  // the fault ends the Setup phase, so no End phase follows
};

TEST_F(ProbeFormatTest, FaultsWhileWritingBecomeTheResult) {
  const FaultCase cases[] = {
      {"no strip handle", [] { standin::Host::Get().faults.FailAt("handleNew", 1, -108); }, kFormatNoMemory, true},
      {"header write fails", [] { FailFileCallAt("WriteFile", 1); }, kFormatSystemCallFailed, true},
      {"strip write short", [] { ShortTransferAt("WriteFile", 3, 100); }, kFormatIoError},
      {"cancelled", [] { standin::Host::Get().faults.FailAt("abortCheck", 2, 1); }, kFormatCancelled},
      {"host cannot fill", [] { standin::Host::Get().faults.FailAt("exchangePixels", 1, -9); }, -9},
  };
  FormatImage image = Pattern(kImageRgb, 20, 40, 3);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    host().faults.Clear();
    host().log.Clear();
    c.plan();
    EXPECT_EQ(session().Write(TempPath("fault.prb"), image), c.expected);
    // The host logs a call to selector 16 only when WriteSetup succeeded; faults that end setup
    // skip it.
    EXPECT_EQ(host().log.Count("format call 16"), c.inSetup ? 0 : 1) << "WriteEnd follows a successful WriteSetup";
    // Whatever the result, the pixel pointer is cleared and nothing is left allocated.
    EXPECT_EQ(record().pixels, nullptr);
    EXPECT_EQ(LeftBehind(), 0);
  }
}

TEST_F(ProbeFormatTest, FaultsWhileReadingBecomeTheResult) {
  std::string path = TempPath("read.prb");
  // A row is 2100 bytes, so a 65536-byte chunk holds 31 rows and the 60 rows take two chunks.
  ASSERT_EQ(session().Write(path, Pattern(kImageRgb, 700, 60, 3)), kFormatOk);  // 31 rows per chunk
  const FaultCase chunked[] = {
      {"no length", [] { FailFileCallAt("GetFileSize", 1); }, kFormatNoFileLength},
      {"short header", [] { ShortTransferAt("ReadFile", 1, 11); }, kFormatEndOfFile},
      {"short chunk", [] { ShortTransferAt("ReadFile", 3, 5); }, kFormatEndOfFile},
      {"failed read", [] { FailFileCallAt("ReadFile", 2); }, kFormatSystemCallFailed},
      {"no buffer", [] { standin::Host::Get().faults.FailAt("bufferAllocate", 1, -108); }, kFormatNoMemory},
      {"any nonzero answer cancels", [] { standin::Host::Get().faults.FailAt("abortCheck", 2, 2); }, kFormatCancelled},
  };
  for (const FaultCase& c : chunked) {
    SCOPED_TRACE(c.name);
    host().faults.Clear();
    c.plan();
    FormatImage read;
    EXPECT_EQ(session().Read(path, &read), c.expected);
    EXPECT_EQ(LeftBehind(), 0);
  }

  // An unusable buffer table: no buffer at all.
  host().faults.Clear();
  // A buffer table with count 4 is not used, so there is no buffer and the read returns
  // kFormatNoMemory; count 5 puts it back.
  session().bufferTable.count = 4;
  FormatImage read;
  EXPECT_EQ(session().Read(path, &read), kFormatNoMemory);
  session().bufferTable.count = 5;

  // Pushing: only an answer of exactly 1 cancels.
  ASSERT_EQ(Options({ScriptedEvent::Click(8), ScriptedEvent::Click(1)}), kFormatOk);
  const FaultCase pushing[] = {
      {"no strip handle", [] { standin::Host::Get().faults.FailAt("allocateHandle", 1, -108); }, kFormatNoMemory},
      {"host cannot take", [] { standin::Host::Get().faults.FailAt("exchangePixels", 2, -9); }, -9},
      {"answer 2 does not cancel", [] { standin::Host::Get().faults.FailAt("abortCheck", 1, 2); }, kFormatOk},
      {"answer 1 cancels", [] { standin::Host::Get().faults.FailAt("abortCheck", 2, 1); }, kFormatCancelled},
  };
  for (const FaultCase& c : pushing) {
    SCOPED_TRACE(c.name);
    host().faults.Clear();
    c.plan();
    EXPECT_EQ(session().Read(path, &read), c.expected);
    EXPECT_EQ(LeftBehind(), 0);
  }
}

TEST_F(ProbeFormatTest, DamagedFilesAreRejected) {
  std::vector<uint8_t> good = ProbeHeader(2, 2, 1);
  // Two by two pixels in one plane take four data bytes.
  good.insert(good.end(), {1, 2, 3, 4});
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // The header claims 32767 · 32767 · 4 bytes, but the file is only 100 bytes long.
  std::vector<uint8_t> huge = ProbeHeader(32767, 32767, 4);
  huge.resize(100);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t expected;
  } cases[] = {
      {"intact", good, kFormatOk},
      {"empty", {}, kFormatBadFile},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 5), kFormatBadFile},
      {"other signature", with(3, 'Q'), kFormatBadFile},
      {"no columns", with(4, 0), kFormatBadFile},
      {"negative rows", with(7, 0x80), kFormatBadFile},
      {"two planes", with(8, 2), kFormatBadFile},
      {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), kFormatBadFile},
      {"sizes far beyond the file", huge, kFormatBadFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormatImage read;
    EXPECT_EQ(session().Read(WriteTempFile("damaged.prb", c.bytes), &read), c.expected);
    EXPECT_EQ(LeftBehind(), 0);
  }
  // Only the RGB bit is set, so the grey 1-plane file is refused.
  record().acceptedKinds = 1 << kImageRgb;
  FormatImage read;
  EXPECT_EQ(session().Read(WriteTempFile("grey.prb", good), &read), kFormatUnsupported)
      << "a kind the host does not accept";
}

TEST_F(ProbeFormatTest, GreyImagesAndTheHostLibraryFallback) {
  // A handle table of version 2 is not used: the writer's strip comes from NewHandle.
  session().handleTable.version = 2;
  FormatImage image = Pattern(kImageGrey, 17, 19, 1);
  std::string path = TempPath("grey.prb");
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  EXPECT_EQ(host().log.Count("handleNew"), 0);
  EXPECT_EQ(host().log.Count("NewHandle"), 1);
  // The fallback strip is locked in place, without MoveHHi first.
  EXPECT_EQ(host().log.Count("MoveHHi"), 0) << "locked without moving";
  EXPECT_EQ(host().log.Count("DisposeHandle"), 1);
  FormatImage read;
  ASSERT_EQ(session().Read(path, &read), kFormatOk);
  EXPECT_EQ(read, image);
  EXPECT_EQ(LeftBehind(), 0);
}

TEST_F(ProbeFormatTest, TheHostChecksEveryPieceAgainstTheImage) {
  // Misuses are expected here; the count is checked at the end.
  ExpectMisuses();
  FormatImage image(kImageRgb, 4, 4, 4);
  uint8_t buffer[64] = {};
  session().image = &image;
  record().pixels = buffer;
  record().pixelStride = 4;
  record().rowStride = 16;
  record().planeStride = 1;
  record().firstPlane = 0;
  record().lastPlane = 3;
  struct {
    Rect area;
    int16_t expected;
  } cases[] = {
      {{0, 0, 4, 4}, kFormatOk},
      {{2, 1, 3, 3}, kFormatOk},
      {{0, 0, 5, 4}, -50},
      {{0, -1, 4, 4}, -50},
      {{3, 0, 2, 4}, -50},
  };
  for (const auto& c : cases) {
    record().area = c.area;
    EXPECT_EQ(session().ExchangePixels(), c.expected);
  }
  record().area = Rect{0, 0, 1, 1};
  record().lastPlane = 4;
  EXPECT_EQ(session().ExchangePixels(), -50) << "a fifth plane";
  // Three bad areas and the fifth plane make four misuses.
  EXPECT_EQ(host().Misuses().size(), 4u);
}

// The host moves a piece byte by byte as the record describes it, whatever the layout:
// a reference written plainly from the record's fields, over plane counts, orders,
// strides and both directions, against what the host's exchange stores.
TEST_F(ProbeFormatTest, PiecesMoveAsTheRecordDescribes) {
  // The image's plane count, the range of buffer planes, the plane order and the two strides of
  // one layout.
  struct Layout {
    int32_t imagePlanes;
    int16_t firstPlane, lastPlane;
    int16_t order[4];
    int32_t pixelStride, planeStride;
  };
  const Layout layouts[] = {
      {4, 0, 3, {0, 1, 2, 3}, 4, 1},  // the image's own layout
      {4, 0, 2, {2, 1, 0, 3}, 3, 1},  // blue, green, red
      {4, 0, 3, {2, 1, 0, 3}, 4, 1},  // blue, green, red, alpha
      {4, 0, 2, {0, 1, 2, 3}, 5, 1},  // padded pixels
      {4, 1, 3, {0, 1, 2, 3}, 3, 1},  // from the second plane
      {4, 0, 1, {3, 0, 1, 2}, 2, 1},  // two planes, alpha first
      {4, 0, 3, {0, 1, 2, 3}, 1, 6},  // planes apart (planar rows)
      {4, 0, 2, {1, 2, 0, 3}, 7, 2},
      {3, 0, 3, {2, 1, 0, 3}, 4, 1},  // an image without alpha
      {1, 0, 0, {0, 1, 2, 3}, 1, 1},  // one plane
      {1, 0, 0, {0, 1, 2, 3}, 2, 1},
  };
  // Top 1, left 2, bottom 4, right 8: three rows by six columns.
  const Rect area{1, 2, 4, 8};  // three rows of six pixels inside a 9 x 5 image
  for (const Layout& l : layouts) {
    for (bool writing : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "planes " << l.imagePlanes << " " << l.firstPlane << "-" << l.lastPlane
                                        << " stride " << l.pixelStride << "/" << l.planeStride
                                        << (writing ? " writing" : " reading"));
      // A 3-plane image has no alpha, so only writing may ask for plane 3.
      if (!writing && l.imagePlanes == 3 && l.lastPlane == 3) continue;  // alpha only the writer may ask for
      const int16_t kind = l.imagePlanes == 1 ? kImageGrey : kImageRgb;
      FormatImage image = Pattern(kind, 9, 5, l.imagePlanes);
      const int32_t count = l.lastPlane - l.firstPlane + 1;
      // Rows get three spare bytes beyond their last plane, so a row overrun would change bytes
      // the reference leaves alone; for 4 planes at stride 4, 24 + 4 + 3 = 31.
      const int32_t rowStride = 6 * l.pixelStride + count * l.planeStride + 3;
      std::vector<uint8_t> buffer(static_cast<size_t>(rowStride) * 3, 0);
      // A filler pattern that is nonzero, so untouched bytes are easy to tell from written ones.
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(200 + i * 11);
      FormatImage expectedImage = image;
      std::vector<uint8_t> expectedBuffer = buffer;
      for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
          for (int32_t i = 0; i < count; ++i) {
            size_t at = static_cast<size_t>((y - area.top) * rowStride + (x - area.left) * l.pixelStride +
                                            i * l.planeStride);
            // Buffer plane i, counted from firstPlane, is image plane planeOrder[firstPlane + i].
            int32_t plane = l.order[l.firstPlane + i];
            if (writing) {
              // A plane the image lacks is written out as 255.
              expectedBuffer[at] = plane < l.imagePlanes ? image.At(x, y, plane) : 255;
            } else {
              expectedImage.At(x, y, plane) = buffer[at];
            }
          }
        }
      }
      session().image = &image;
      session().writing = writing;
      record().pixels = buffer.data();
      record().area = area;
      record().firstPlane = l.firstPlane;
      record().lastPlane = l.lastPlane;
      for (int i = 0; i < 4; ++i) record().planeOrder[i] = l.order[i];
      record().pixelStride = static_cast<int16_t>(l.pixelStride);
      record().rowStride = rowStride;
      record().planeStride = l.planeStride;
      record().depth = 8;
      ASSERT_EQ(session().ExchangePixels(), kFormatOk);
      EXPECT_EQ(image.bytes, expectedImage.bytes);
      EXPECT_EQ(buffer, expectedBuffer);
    }
  }
  // The session is cleared of the local image and buffer before they go out of scope.
  session().image = nullptr;
  session().writing = false;
  record().pixels = nullptr;
}

}  // namespace
