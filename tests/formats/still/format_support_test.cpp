// The routines every format module carries, called directly on the stand-in host: file
// routines, phase handlers, the host table wrappers and the modal dialog routines.
#include "format_fixture.h"
#include "format_support.h"

#include <climits>
#include <cstring>
#include <functional>

namespace {

using standin::FailFileCallAt;
using standin::FormatSession;
using standin::Platform;
using standin::ShortTransferAt;

// ----- File routines -----

class FileRoutinesTest : public FormatTest {
 protected:
  // A file of `size` bytes 0, 1, 2, ... opened for reading and writing.
  void* OpenFile(size_t size) {
    // Byte i holds i truncated to 8 bits, so for files of up to 256 bytes a byte read back tells
    // the offset it came from, as the 74 in SetFilePositionModes shows.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
    path_ = WriteTempFile("file", bytes);
    // kOpenUpdate lets one handle both read and write; path_ is kept so a test can read the stored
    // bytes back by path after closing.
    void* file = Platform::Get().Open(path_, Platform::kOpenUpdate);
    EXPECT_NE(file, nullptr);
    return file;
  }

  // Preset to -1 so a routine that returns without writing its output shows up as -1 and is not
  // taken for position 0.
  int32_t Position(void* file) {
    int32_t position = -1;
    EXPECT_EQ(GetFilePosition(file, &position), kFormatOk);
    return position;
  }

  // Path of the file made by the last OpenFile call in this test.
  std::string path_;
};

// Worked case: 100 bytes are asked with 60 left, so ReadBytes answers kFormatEndOfFile. The 60
// bytes that arrived are copied, and byte 60 keeps its 0xEE fill.
TEST_F(FileRoutinesTest, ReadBytesTellsShortReadsFromFailures) {
  void* file = OpenFile(60);
  uint8_t buffer[100];
  // 0xEE marks every byte the read did not write.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(ReadBytes(file, 100, buffer), kFormatEndOfFile) << "100 bytes asked, 60 left";
  for (int i = 0; i < 60; ++i) ASSERT_EQ(buffer[i], i) << "the bytes that came are kept";
  EXPECT_EQ(buffer[60], 0xEE);

  struct Case {
    const char* name;
    std::function<void()> plan;
    int16_t expected;
  };
  // ShortTransferAt makes the first ReadFile call deliver 7 of the 20 bytes asked. FailFileCallAt
  // makes that call fail outright. The two give different codes.
  const Case cases[] = {
      {"whole read", [] {}, kFormatOk},
      {"short read", [] { ShortTransferAt("ReadFile", 1, 7); }, kFormatEndOfFile},
      {"failed read", [] { FailFileCallAt("ReadFile", 1); }, kFormatSystemCallFailed},
  };
  for (const Case& c : cases) {
    // Plans are cleared on each pass so the previous case's planned failure does not reach this
    // one.
    host().faults.Clear();
    c.plan();
    // Rewinding leaves all 20 asked bytes inside the 60-byte file, so any short result comes from
    // the plan alone.
    ASSERT_EQ(SetFilePosition(file, kFromStart, 0), kFormatOk);
    EXPECT_EQ(ReadBytes(file, 20, buffer), c.expected) << c.name;
  }
  // A negative count, as a damaged size from a file gives, reads nothing.
  host().faults.Clear();
  // Both -1 and INT32_MIN give kFormatBadFile with no ReadFile call logged. A count of 0 is
  // kFormatOk.
  int before = host().log.Count("ReadFile");
  EXPECT_EQ(ReadBytes(file, -1, buffer), kFormatBadFile);
  EXPECT_EQ(ReadBytes(file, INT32_MIN, buffer), kFormatBadFile);
  EXPECT_EQ(host().log.Count("ReadFile"), before);
  EXPECT_EQ(ReadBytes(file, 0, buffer), kFormatOk);
}

// Trace: the first write stores 10 bytes. The second write stores 6 of 10 and gives
// kFormatIoError, not the end-of-file code a short read gives. The third write fails outright and
// stores nothing. A negative count gives kFormatIoError with no call, where ReadBytes gives
// kFormatBadFile.
TEST_F(FileRoutinesTest, WriteBytesTellsShortWritesFromFailures) {
  void* file = OpenFile(0);
  const uint8_t data[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  EXPECT_EQ(WriteBytes(file, 10, data), kFormatOk);
  ShortTransferAt("WriteFile", 2, 6);
  EXPECT_EQ(WriteBytes(file, 10, data), kFormatIoError) << "6 of 10 bytes stored";
  FailFileCallAt("WriteFile", 3);
  EXPECT_EQ(WriteBytes(file, 10, data), kFormatSystemCallFailed);
  int before = host().log.Count("WriteFile");
  EXPECT_EQ(WriteBytes(file, -10, data), kFormatIoError);
  EXPECT_EQ(host().log.Count("WriteFile"), before) << "a negative count writes nothing";
  // The handle is closed before the file is read back by path.
  Platform::Get().Close(file);
  std::vector<uint8_t> stored = ReadFileBytes(path_);
  // 16 bytes are the full first write plus the 6 bytes of the short second one.
  ASSERT_EQ(stored.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 10, stored.end()), std::vector<uint8_t>(data, data + 6));
}

// On a 100-byte file: from the start 10, from the current position +5 gives 15, from the end -26
// gives 74. The byte there is 74 because each byte holds its offset, and reading it leaves the
// position at 75.
TEST_F(FileRoutinesTest, SetFilePositionModes) {
  void* file = OpenFile(100);
  EXPECT_EQ(SetFilePosition(file, kFromStart, 10), kFormatOk);
  EXPECT_EQ(Position(file), 10);
  EXPECT_EQ(SetFilePosition(file, kFromCurrent, 5), kFormatOk);
  EXPECT_EQ(Position(file), 15);
  EXPECT_EQ(SetFilePosition(file, kFromEnd, -26), kFormatOk);
  EXPECT_EQ(Position(file), 74) << "26 bytes before the end";
  uint8_t byte = 0;
  EXPECT_EQ(ReadBytes(file, 1, &byte), kFormatOk);
  EXPECT_EQ(byte, 74);

  // Another mode is treated as the current position; only an attached debugger hears of it.
  EXPECT_EQ(SetFilePosition(file, 7, 5), kFormatOk);
  EXPECT_EQ(Position(file), 80);
  EXPECT_EQ(host().log.Count("DebugBreak"), 0) << "no debugger: no break that would end the host";
  // Mode 0 is handled the same way: from 80, -10 lands at 70. With a debugger present, exactly one
  // DebugBreak is logged.
  Platform::Get().debuggerPresent = true;
  EXPECT_EQ(SetFilePosition(file, 0, -10), kFormatOk);
  EXPECT_EQ(Position(file), 70);
  EXPECT_EQ(host().log.Count("DebugBreak"), 1);

  // -1 from the start is refused with kFormatSystemCallFailed.
  EXPECT_EQ(SetFilePosition(file, kFromStart, -1), kFormatSystemCallFailed) << "before the start";
  EXPECT_EQ(Position(file), 70) << "a refused move leaves the position";
  // Aiming at the current call count plus one makes the very next SetFilePointer call fail,
  // however many calls came before.
  FailFileCallAt("SetFilePointer", host().faults.Calls("SetFilePointer") + 1);
  EXPECT_EQ(SetFilePosition(file, kFromStart, 0), kFormatSystemCallFailed);
}

// The first GetFileSize call reports 33. The second is planned to fail, so the answer is
// kFormatNoFileLength and the 1234 preset is overwritten with 0.
TEST_F(FileRoutinesTest, LengthAndPositionClearTheirOutputOnFailure) {
  void* file = OpenFile(33);
  uint32_t length = 0;
  EXPECT_EQ(GetFileLength(file, &length), kFormatOk);
  EXPECT_EQ(length, 33u);
  FailFileCallAt("GetFileSize", 2);
  length = 1234;
  EXPECT_EQ(GetFileLength(file, &length), kFormatNoFileLength);
  EXPECT_EQ(length, 0u);

  ASSERT_EQ(SetFilePosition(file, kFromStart, 12), kFormatOk);
  // Counting the move to 12 as call 1, call 3 is the second GetFilePosition. The first
  // GetFilePosition still reports 12. The second gives kFormatIoError and zeroes its output.
  FailFileCallAt("SetFilePointer", 3);
  int32_t position = 1234;
  EXPECT_EQ(GetFilePosition(file, &position), kFormatOk);
  EXPECT_EQ(position, 12);
  EXPECT_EQ(GetFilePosition(file, &position), kFormatIoError);
  EXPECT_EQ(position, 0);
}

// ----- Phase handlers and the handle lock -----

void KMX_CALL NoEntry(int16_t, FormatExchange*, ModuleSlot*, int16_t* result) { *result = 0; }

// Each test gets a fresh FormatSession whose entry routine only sets its result to 0. The session
// supplies the exchange record and the host's handle and buffer tables.
class SupportTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    session_ = std::make_unique<FormatSession>(NoEntry, nullptr);
  }
  FormatExchange& record() { return session_->record(); }
};

// Each handler is called with result preset to 99, so a handler that never writes its result would
// fail the kFormatOk check.
TEST_F(SupportTest, PhaseHandlersSetTheirFieldsAndResultZero) {
  struct Case {
    int32_t budget;
    int32_t quartered;
  };
  // Quartering truncates toward zero: -7 gives -1, 3 gives 0, 7 gives 1. INT32_MIN divides
  // exactly.
  const Case cases[] = {{-7, -1}, {7, 1}, {8, 2}, {-8, -2}, {3, 0}, {-3, 0}, {0, 0}, {INT32_MIN, INT32_MIN / 4}};
  for (const Case& c : cases) {
    int16_t result = 99;
    record().memoryBudget = c.budget;
    QuarterMemoryBudget(&record(), nullptr, &result);
    EXPECT_EQ(record().memoryBudget, c.quartered) << c.budget << " / 4 rounds toward zero";
    EXPECT_EQ(result, kFormatOk);
  }

  int16_t result = 99;
  record().memoryBudget = 123456;
  // ClearMemoryBudget zeroes the budget whatever it held.
  ClearMemoryBudget(&record(), nullptr, &result);
  EXPECT_EQ(record().memoryBudget, 0);
  EXPECT_EQ(result, kFormatOk);

  struct Size {
    int16_t rows;
    int16_t columns;
    int32_t estimate;
  };
  // 30000 x 30000 x 4 does not fit in 32 bits: the estimate wraps as the host computes it.
  const Size sizes[] = {{480, 640, 1228800}, {1, 1, 4}, {0, 500, 0}, {30000, 30000, -694967296}, {-1, 10, -40}};
  // SizeSetup stores rows x columns x 4 in both the low and the high estimate. 480 x 640 x 4 =
  // 1228800. 3600000000 wraps to 3600000000 - 2^32 = -694967296. -1 x 10 x 4 = -40.
  for (const Size& s : sizes) {
    result = 99;
    record().rows = s.rows;
    record().columns = s.columns;
    SizeSetup(&record(), nullptr, &result);
    EXPECT_EQ(record().sizeEstimateLow, s.estimate) << s.rows << " x " << s.columns;
    EXPECT_EQ(record().sizeEstimateHigh, s.estimate);
    EXPECT_EQ(result, kFormatOk);
  }

  // The whole record is compared byte for byte against a copy taken before the call.
  FormatExchange before = record();
  result = 99;
  NoOpHandler(&record(), nullptr, &result);
  EXPECT_EQ(result, kFormatOk);
  EXPECT_EQ(std::memcmp(&before, &record(), sizeof before), 0) << "NoOpHandler touches nothing else";
}

// Bit 0x80 of the handle state marks it locked and 0x40 marks it purgeable. A fresh handle reports
// 0, and a second lock reports 0x80.
TEST_F(SupportTest, LockHandleKeepStateReturnsTheStateBeforeLocking) {
  Handle handle = NewHandle(16);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(LockHandleKeepState(handle), 0);
  EXPECT_EQ(HGetState(handle) & 0x80, 0x80) << "locked now";
  // The routine returns int8_t, where 0x80 is negative, so the value is cast to uint8_t before
  // comparing.
  EXPECT_EQ(static_cast<uint8_t>(LockHandleKeepState(handle)), 0x80) << "already locked";

  HUnlock(handle);
  HPurge(handle);
  // After unlocking and purging, the state taken before locking is 0x40. Handing it to HSetState
  // undoes the lock.
  int8_t state = LockHandleKeepState(handle);
  EXPECT_EQ(static_cast<uint8_t>(state), 0x40);
  HSetState(handle, state);
  EXPECT_EQ(static_cast<uint8_t>(HGetState(handle)), 0x40) << "the caller gives the state back";
  DisposeHandle(handle);
}

// ----- The host's handle and buffer tables -----

struct HandleTableCase {
  // Shown in SCOPED_TRACE so a failing check names its case.
  const char* name;
  // Applied to a freshly made session before any check.
  std::function<void(FormatSession&)> change;
  // The answer HandleCallbacksUsable must give.
  bool usable;
  // Value written through the optional out-parameter. It is 1 only in the version 2 case and 0 in
  // every other, including unusable ones.
  uint8_t newer;
  // Whether LockHostHandle goes through the table's handleLock rather than MoveHHi and HLock.
  bool locksThroughTable;
};

// Per the cases: the version must be 1. A count of 3 or a negative count is unusable, while 4 and
// 5 are usable. Any of the first four entries missing makes the table unusable. Locking goes
// through the table only with 6 entries and both lock entries present.
TEST_F(SupportTest, HandleTableUsabilityRules) {
  const HandleTableCase cases[] = {
      {"version 1, 6 entries", [](FormatSession&) {}, true, 0, true},
      {"no table", [](FormatSession& s) { s.record().handleCallbacks = nullptr; }, false, 0, false},
      {"version 0", [](FormatSession& s) { s.handleTable.version = 0; }, false, 0, false},
      {"version 2", [](FormatSession& s) { s.handleTable.version = 2; }, false, 1, false},
      {"3 entries", [](FormatSession& s) { s.handleTable.count = 3; }, false, 0, false},
      {"4 entries", [](FormatSession& s) { s.handleTable.count = 4; }, true, 0, false},
      {"5 entries", [](FormatSession& s) { s.handleTable.count = 5; }, true, 0, false},
      {"negative count", [](FormatSession& s) { s.handleTable.count = -1; }, false, 0, false},
      {"no handleNew", [](FormatSession& s) { s.handleTable.handleNew = nullptr; }, false, 0, false},
      {"no handleDispose", [](FormatSession& s) { s.handleTable.handleDispose = nullptr; }, false, 0, false},
      {"no third entry", [](FormatSession& s) { s.handleTable.thirdEntry = nullptr; }, false, 0, false},
      {"no fourth entry", [](FormatSession& s) { s.handleTable.fourthEntry = nullptr; }, false, 0, false},
      {"no handleLock", [](FormatSession& s) { s.handleTable.handleLock = nullptr; }, true, 0, false},
      {"no handleUnlock", [](FormatSession& s) { s.handleTable.handleUnlock = nullptr; }, true, 0, false},
  };
  for (const HandleTableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session per case, so every change starts from the default table of version 1 and 6
    // entries.
    session_ = std::make_unique<FormatSession>(NoEntry, nullptr);
    c.change(*session_);
    const HandleCallbacks* table = record().handleCallbacks;
    // Preset to 7 so the check proves newer is always written, even when the table is refused.
    uint8_t newer = 7;
    EXPECT_EQ(HandleCallbacksUsable(table, &newer), c.usable);
    EXPECT_EQ(newer, c.newer);
    EXPECT_EQ(HandleCallbacksUsable(table, nullptr), c.usable) << "newer is optional";

    host().log.Clear();
    // NewHostHandle uses handleNew when the table is usable and NewHandle otherwise. Exactly one
    // of the two is logged.
    Handle handle = NewHostHandle(table, 24);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(host().log.Count("handleNew"), c.usable ? 1 : 0);
    EXPECT_EQ(host().log.Count("NewHandle"), c.usable ? 0 : 1);

    // With moveHigh 1 the block's address changes on both paths before it is locked.
    char* before = *handle;
    Ptr locked = LockHostHandle(table, handle, 1);
    EXPECT_EQ(locked, *handle);
    EXPECT_NE(*handle, before) << "moved high before locking";
    EXPECT_EQ(HGetState(handle) & 0x80, 0x80);
    EXPECT_EQ(host().log.Count("handleLock"), c.locksThroughTable ? 1 : 0);
    EXPECT_EQ(host().log.Count("MoveHHi"), c.locksThroughTable ? 0 : 1);
    EXPECT_EQ(host().log.Count("HLock"), c.locksThroughTable ? 0 : 1);

    // The handle is unlocked by hand, then relocked with moveHigh 0. The MoveHHi count must stay
    // at its earlier value.
    HUnlock(handle);
    LockHostHandle(table, handle, 0);
    EXPECT_EQ(host().log.Count("MoveHHi"), c.locksThroughTable ? 0 : 1) << "moveHigh 0 does not move";

    // Disposal follows the same rule as allocation. LiveBlocks of 0 shows nothing is left
    // allocated on either path.
    DisposeHostHandle(table, handle);
    EXPECT_EQ(host().log.Count("handleDispose"), c.usable ? 1 : 0);
    EXPECT_EQ(host().log.Count("DisposeHandle"), c.usable ? 0 : 1);
    EXPECT_EQ(LiveBlocks(), 0);
  }
  // With the default usable table, a size of -1 gives no handle.
  EXPECT_EQ(NewHostHandle(record().handleCallbacks, -1), nullptr) << "a negative size is refused";
}

struct BufferTableCase {
  const char* name;
  std::function<void(FormatSession&)> change;
  // The answer BufferCallbacksUsable must give.
  bool usable;
  // Value written through newer. It is 1 only for version 3.
  uint8_t newer;
};

// Per the cases: the version must be 2, and a count of 4 is refused. A count of -1 passes because
// it is read as unsigned 0xFFFF. Any of the five entries missing makes the table unusable.
TEST_F(SupportTest, BufferTableUsabilityRules) {
  const BufferTableCase cases[] = {
      {"version 2, 5 entries", [](FormatSession&) {}, true, 0},
      {"no table", [](FormatSession& s) { s.record().bufferCallbacks = nullptr; }, false, 0},
      {"version 1", [](FormatSession& s) { s.bufferTable.version = 1; }, false, 0},
      {"version 3", [](FormatSession& s) { s.bufferTable.version = 3; }, false, 1},
      {"4 entries", [](FormatSession& s) { s.bufferTable.count = 4; }, false, 0},
      {"count 0xFFFF, compared unsigned", [](FormatSession& s) { s.bufferTable.count = -1; }, true, 0},
      {"no bufferAllocate", [](FormatSession& s) { s.bufferTable.bufferAllocate = nullptr; }, false, 0},
      {"no bufferLock", [](FormatSession& s) { s.bufferTable.bufferLock = nullptr; }, false, 0},
      {"no third entry", [](FormatSession& s) { s.bufferTable.thirdEntry = nullptr; }, false, 0},
      {"no bufferFree", [](FormatSession& s) { s.bufferTable.bufferFree = nullptr; }, false, 0},
      {"no fifth entry", [](FormatSession& s) { s.bufferTable.fifthEntry = nullptr; }, false, 0},
  };
  for (const BufferTableCase& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = std::make_unique<FormatSession>(NoEntry, nullptr);
    c.change(*session_);
    const BufferCallbacks* table = record().bufferCallbacks;
    uint8_t newer = 7;
    EXPECT_EQ(BufferCallbacksUsable(table, &newer), c.usable);
    EXPECT_EQ(newer, c.newer);

    // The id is preset to a non-null pointer. On an unusable table AllocateBuffer answers
    // kFormatNoMemory and the id comes back null.
    BufferId id = reinterpret_cast<BufferId>(&newer);
    EXPECT_EQ(AllocateBuffer(table, 100, &id), c.usable ? kFormatOk : kFormatNoMemory);
    EXPECT_EQ(id != nullptr, c.usable) << "the id is cleared first";
    // LockBuffer gives a pointer only for a buffer that was really allocated. Filling 100 bytes
    // checks the block holds its requested size.
    Ptr pixels = LockBuffer(table, id, 1);
    EXPECT_EQ(pixels != nullptr, c.usable);
    if (pixels != nullptr) std::memset(pixels, 1, 100);
    // FreeBuffer is called even with a null id. bufferFree is logged only when the table is
    // usable.
    FreeBuffer(table, id);
    EXPECT_EQ(host().log.Count("bufferFree"), c.usable ? 1 : 0);
    EXPECT_EQ(LiveBlocks(), 0);
    // Logged counts are absolute, so the log is cleared before the next case.
    host().log.Clear();
  }

  session_ = std::make_unique<FormatSession>(NoEntry, nullptr);
  host().faults.Clear();
  const BufferCallbacks* table = record().bufferCallbacks;
  BufferId id = nullptr;
  EXPECT_EQ(AllocateBuffer(table, -5, &id), kFormatNoMemory) << "a negative size is refused";
  EXPECT_EQ(host().log.Count("bufferAllocate"), 0);
  // -34 is returned as is rather than mapped to kFormatNoMemory, and the id stays null.
  host().faults.FailAt("bufferAllocate", 1, -34);
  EXPECT_EQ(AllocateBuffer(table, 5, &id), -34) << "the host's answer passes through";
  EXPECT_EQ(id, nullptr);
}

// ----- Modal dialog routines, on the probe module's DLOG and DITL 16001 -----

enum ProbeItems : int16_t {
  // Item numbers in the probe's DITL 16001. They match the numbers in logged control calls, such
  // as SetControlValue 5 for kRadio32.
  kOk = 1,
  kCancel = 2,
  kRing = 3,
  kRadio24 = 4,
  kRadio32 = 5,
  kGroup = 6,
  kGroupTitle = 7,
  kCheckBox = 8,
};

class DialogRoutinesTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    Load("format_probe");  // the probe's resources become the current resource file
    // Rects are top, left, bottom, right. The desktop starts 20 below the screen top, leaving room
    // for the menu bar.
    toolbox().screen = Rect{0, 0, 480, 640};
    toolbox().desktop = Rect{20, 0, 480, 640};
  }

  Handle Template(int16_t id) { return GetResource(FourCharCode('D', 'L', 'O', 'G'), id); }

  // A DLOG template begins with its bounds rect.
  static Rect Bounds(Handle dialogTemplate) {
    Rect bounds;
    std::memcpy(&bounds, *dialogTemplate, sizeof bounds);
    return bounds;
  }

  // The window kind is read as the 16-bit value at offset 8, right after the bounds.
  static int16_t WindowKind(Handle dialogTemplate) {
    int16_t kind;
    std::memcpy(&kind, *dialogTemplate + 8, sizeof kind);
    return kind;
  }

  DialogPtr OpenDialog() {
    DialogPtr dialog = GetNewDialog(16001, nullptr, KMX_IN_FRONT);
    EXPECT_NE(dialog, nullptr);
    // The filters read the exchange record through the dialog's refCon.
    SetWRefCon(dialog, &session_->record());
    return dialog;
  }

  static ControlHandle Control(DialogPtr dialog, int16_t item) {
    int16_t type;
    Handle handle;
    Rect box;
    // The item's handle is returned as the control handle.
    GetDialogItem(dialog, item, &type, &handle, &box);
    return handle;
  }
};

// Horizontal: (640 - 244) / 2 = 198. Vertical: the free height below the menu bar is split one
// third above, so (480 - 112 - 20) / 3 + 20 = 136.
TEST_F(DialogRoutinesTest, CenterDialogTemplatePlacesTheDialogBelowTheMenuBar) {
  Handle options = Template(16001);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(Bounds(options).bottom, 112);
  EXPECT_EQ(Bounds(options).right, 244);
  CenterDialogTemplate(options);
  Rect placed = Bounds(options);
  EXPECT_EQ(placed.left, 198);
  EXPECT_EQ(placed.top, 136);
  EXPECT_EQ(placed.right, 442);
  EXPECT_EQ(placed.bottom, 248);
  EXPECT_EQ(Template(16001), options) << "the same loaded template on every call";
  EXPECT_EQ(Bounds(Template(16001)).top, 136) << "centring edits the loaded template in place";

  // A template away from the origin is first moved to it: 260 x 140.
  Handle about = Template(16000);
  // Horizontal: (640 - 260) / 2 = 190. Vertical: (480 - 140 - 20) / 3 + 20 = 126, and the bottom
  // is 126 + 140 = 266.
  CenterDialogTemplate(about);
  EXPECT_EQ(Bounds(about).left, 190);
  EXPECT_EQ(Bounds(about).top, 126);
  EXPECT_EQ(Bounds(about).bottom, 266);

  // Both divisions truncate toward zero on a screen smaller than the dialog:
  // (201 - 244) / 2 = -21 and (100 - 112 - 20) / 3 + 20 = 10.
  toolbox().screen = Rect{0, 0, 100, 201};
  // The options template was already moved to 198,136. It returns to the origin first, so the
  // earlier call leaves no trace in the result.
  CenterDialogTemplate(options);
  EXPECT_EQ(Bounds(options).left, -21);
  EXPECT_EQ(Bounds(options).top, 10);
}

// Per the cases: a sysv of 0x0700 or above keeps the stored kind 5. Below that the kind becomes 1.
// The exception is the image-editor creator with a WDEF 128 among the host resources, which gets
// 2053. A missing sysv counts as version 0.
TEST_F(DialogRoutinesTest, FixDialogWindowKindOnlyOnOldSystems) {
  constexpr uint32_t kSysv = FourCharCode('s', 'y', 's', 'v');
  struct Case {
    const char* name;
    bool hasVersion;
    int32_t version;
    uint32_t creator;
    bool hasWdef;
    int16_t kind;
  };
  const Case cases[] = {
      {"system 7: unchanged", true, 0x0700, kCreatorRastermill, true, 5},
      {"system 7.5.5: unchanged", true, 0x0755, kCreatorKinemix, false, 5},
      {"old system in Kinemix", true, 0x0608, kCreatorKinemix, true, 1},
      {"old system in the image editor", true, 0x0608, kCreatorRastermill, true, 2053},
      {"image editor without its WDEF", true, 0x0608, kCreatorRastermill, false, 1},
      {"no version: counts as 0", false, 0, kCreatorRastermill, true, 2053},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FixDialogWindowKind edits the loaded template in place, so each case reloads the file to
    // start again from kind 5.
    Load("format_probe");  // a fresh resource file: the template as stored (kind 5)
    if (c.hasVersion) {
      toolbox().SetGestalt(kSysv, c.version);
    } else {
      toolbox().RemoveGestalt(kSysv);
    }
    // The host resources are replaced on each pass so a WDEF added for one case is absent from the
    // next.
    toolbox().hostResources = standin::ResourceFile();
    if (c.hasWdef) toolbox().hostResources.Add(FourCharCode('W', 'D', 'E', 'F'), 128, {0x4E, 0x75});
    session_->record().hostCreator = c.creator;
    Handle options = Template(16001);
    ASSERT_EQ(WindowKind(options), 5);
    EXPECT_TRUE(FixDialogWindowKind(&session_->record(), options));
    EXPECT_EQ(WindowKind(options), c.kind);
  }
}

// SetRadioGroup(first, last, chosen) changes only the controls whose value differs. The first call
// sets only item 5, the second flips both, and the repeat changes nothing.
TEST_F(DialogRoutinesTest, RadioGroupsAndCheckBoxesChangeOnlyWhatDiffers) {
  DialogPtr dialog = OpenDialog();
  SetRadioGroup(dialog, kRadio24, kRadio32, kRadio32);
  EXPECT_EQ(GetControlValue(Control(dialog, kRadio24)), 0);
  EXPECT_EQ(GetControlValue(Control(dialog, kRadio32)), 1);
  EXPECT_EQ(Logged("SetControlValue"), (std::vector<std::string>{"SetControlValue 5 1"}));

  host().log.Clear();
  SetRadioGroup(dialog, kRadio24, kRadio32, kRadio24);
  EXPECT_EQ(Logged("SetControlValue"), (std::vector<std::string>{"SetControlValue 4 1", "SetControlValue 5 0"}));
  host().log.Clear();
  SetRadioGroup(dialog, kRadio24, kRadio32, kRadio24);
  EXPECT_TRUE(Logged("SetControlValue").empty());

  SetCheckBox(dialog, kCheckBox, 2);
  EXPECT_TRUE(GetCheckBox(dialog, kCheckBox));
  EXPECT_EQ(GetControlValue(Control(dialog, kCheckBox)), 1) << "any nonzero flag sets value 1";
  SetCheckBox(dialog, kCheckBox, 1);
  // The one SetControlValue since the clear came from SetCheckBox with flag 2. Setting 1 over
  // value 1 adds nothing.
  EXPECT_EQ(Logged("SetControlValue").size(), 1u);
  // ToggleCheckBox returns the new value.
  EXPECT_EQ(ToggleCheckBox(dialog, kCheckBox), 0);
  EXPECT_FALSE(GetCheckBox(dialog, kCheckBox));
  EXPECT_EQ(ToggleCheckBox(dialog, kCheckBox), 1);
  EXPECT_TRUE(GetCheckBox(dialog, kCheckBox));
  DisposeDialog(dialog);
}

TEST_F(DialogRoutinesTest, UserItemsDrawTheRingAndTheGroupBox) {
  DialogPtr dialog = OpenDialog();
  size_t start = LogSize();
  // A 3 x 3 pen frames a rounded rect with 16 x 16 corners. Pen state is reset both before and
  // after drawing.
  DrawDefaultButtonRing(dialog, kRing);
  EXPECT_EQ(LogSince(start), (std::vector<std::string>{"PenNormal", "PenSize 3,3", "FrameRoundRect 11,166,39,234 16,16",
                                                        "PenNormal"}));
  // The frame (10, 10, 60, 156) leaves a gap from the title's left (26) to its right (98).
  start = LogSize();
  // The frame starts at the title's right end, runs clockwise around the box and stops at the
  // title's left, so no line crosses the title text.
  DrawGroupBox(dialog, kGroup);
  EXPECT_EQ(LogSince(start), (std::vector<std::string>{"PenNormal", "MoveTo 98,10", "LineTo 156,10", "LineTo 156,60",
                                                        "LineTo 10,60", "LineTo 10,10", "LineTo 26,10", "PenNormal"}));
  DisposeDialog(dialog);
}

TEST_F(DialogRoutinesTest, FlashButtonHighlightsOnlyEnabledPushButtons) {
  DialogPtr dialog = OpenDialog();
  size_t start = LogSize();
  // The cancel button is highlighted, held for 5 ticks, then released.
  FlashButton(dialog, kCancel);
  EXPECT_EQ(LogSince(start), (std::vector<std::string>{"HiliteControl 2 1", "Delay 5", "HiliteControl 2 0"}));
  EXPECT_EQ(toolbox().ticks, 5) << "the delay is counted, not slept";
  start = LogSize();
  // The check box, the ring user item and the group title make no calls at all.
  FlashButton(dialog, kCheckBox);
  FlashButton(dialog, kRing);
  FlashButton(dialog, kGroupTitle);
  EXPECT_TRUE(LogSince(start).empty());
  DisposeDialog(dialog);
}

struct KeyCase {
  uint8_t key;
  int16_t modifiers;
  bool chosen;
  int16_t item;
};

// Return and Enter choose OK. Escape and command-period choose Cancel. The command key does not
// stop Return. A period without command, and command with any other letter, are ignored.
TEST_F(DialogRoutinesTest, FilterTurnsKeysIntoOkAndCancel) {
  const KeyCase cases[] = {
      {13, 0, true, kOk},                // Return
      {3, 0, true, kOk},                 // Enter
      {27, 0, true, kCancel},            // Escape
      {46, kCommandKey, true, kCancel},  // command-period
      {46, 0, false, 0},                 // a period alone
      {46, 0x0200, false, 0},            // with another modifier only
      {'a', kCommandKey, false, 0},
      {13, kCommandKey, true, kOk},
  };
  DialogPtr dialog = OpenDialog();
  for (ModalFilterProc filter : {DialogEventFilter, GlobalsDialogEventFilter}) {
    // GlobalsDialogEventFilter expects a refCon pointing at a block whose first field is the
    // record pointer. DialogEventFilter expects the record itself.
    struct {
      FormatExchange* record;
      int16_t result;
    } globals = {&session_->record(), 0};
    SetWRefCon(dialog, filter == DialogEventFilter ? static_cast<void*>(&session_->record()) : &globals);
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " modifiers " << c.modifiers);
      // The fields are what, message (the key), a zero field, where, and modifiers.
      DialogEvent event = {kEventKeyDown, c.key, 0, {0, 0}, c.modifiers};
      int16_t item = 0;
      size_t start = LogSize();
      // A chosen key makes the filter return nonzero, sets the item, and flashes that button. An
      // ignored key leaves the item at 0 and logs nothing.
      EXPECT_EQ(filter(dialog, &event, &item) != 0, c.chosen);
      EXPECT_EQ(item, c.item);
      if (c.chosen) {
        std::string number = std::to_string(c.item);
        EXPECT_EQ(LogSince(start), (std::vector<std::string>{"HiliteControl " + number + " 1", "Delay 5",
                                                              "HiliteControl " + number + " 0"}))
            << "the chosen button flashes";
      } else {
        EXPECT_TRUE(LogSince(start).empty());
      }
    }
  }
  DisposeDialog(dialog);
}

TEST_F(DialogRoutinesTest, FilterKeepsADragInsideTheDesktop) {
  DialogPtr dialog = OpenDialog();
  // Five pixels above the dialog's top is its title bar.
  const Rect bounds = dialog->bounds;
  // A mouse down in the title bar: dragged within the desktop inset by 4, then nothing.
  DialogEvent drag = {kEventMouseDown, 0, 0, {static_cast<int16_t>(bounds.top - 5), static_cast<int16_t>(bounds.left + 30)},
                      0};
  int16_t item = 0;
  // The filter drags the window itself and turns the event into a null event, so the dialog
  // manager does no second drag. The limit is the desktop 20,0,480,640 inset by 4.
  EXPECT_FALSE(DialogEventFilter(dialog, &drag, &item));
  EXPECT_EQ(drag.what, kEventNull);
  EXPECT_EQ(item, 0);
  EXPECT_EQ(Logged("DragWindow"),
            (std::vector<std::string>{"DragWindow from=" + std::to_string(bounds.top - 5) + "," +
                                      std::to_string(bounds.left + 30) + " limit=24,4,476,636"}));

  // A mouse down in the content or on the desktop is left to the dialog manager.
  host().log.Clear();
  // 25 below the top is inside the content, and 50 below the bottom is on the desktop. Both events
  // come back unchanged, with no drag.
  DialogEvent content = {kEventMouseDown, 0, 0, {static_cast<int16_t>(bounds.top + 25), static_cast<int16_t>(bounds.left + 200)},
                         0};
  DialogEvent desktop = {kEventMouseDown, 0, 0, {static_cast<int16_t>(bounds.bottom + 50), 3}, 0};
  EXPECT_FALSE(DialogEventFilter(dialog, &content, &item));
  EXPECT_FALSE(DialogEventFilter(dialog, &desktop, &item));
  EXPECT_EQ(content.what, kEventMouseDown);
  EXPECT_EQ(desktop.what, kEventMouseDown);
  EXPECT_TRUE(Logged("DragWindow").empty());
  DisposeDialog(dialog);
}

TEST_F(DialogRoutinesTest, FilterHandsNullAndForeignWindowEventsToTheHook) {
  DialogPtr dialog = OpenDialog();
  // Update and activate events carry the window pointer in their message field.
  intptr_t self = reinterpret_cast<intptr_t>(dialog);
  intptr_t other = reinterpret_cast<intptr_t>(toolbox().otherWindow());
  struct Case {
    const char* name;
    DialogEvent event;
    bool hooked;
  };
  const Case cases[] = {
      {"null", {kEventNull, 0, 0, {0, 0}, 0}, true},
      {"update of another window", {kEventUpdate, other, 0, {0, 0}, 0}, true},
      {"activate of another window", {kEventActivate, other, 0, {0, 0}, 0}, true},
      {"update of the dialog", {kEventUpdate, self, 0, {0, 0}, 0}, false},
      {"activate of the dialog", {kEventActivate, self, 0, {0, 0}, 0}, false},
      {"mouse up", {2, 0, 0, {0, 0}, 0}, false},
  };
  // The record's own hook is saved so it can be put back after the null-hook pass.
  auto hook = session_->record().eventHook;
  // With no hook nothing is logged. The filter still answers false and chooses no item.
  for (bool withHook : {true, false}) {
    session_->record().eventHook = withHook ? hook : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DialogEvent event = c.event;
      int16_t item = 0;
      host().log.Clear();
      EXPECT_FALSE(DialogEventFilter(dialog, &event, &item));
      EXPECT_EQ(Logged("eventHook").size(), c.hooked && withHook ? 1u : 0u);
      EXPECT_EQ(item, 0);
    }
  }
  DisposeDialog(dialog);
}

TEST_F(DialogRoutinesTest, OpenAndCloseRunTheModalSequence) {
  toolbox().SetGestalt(FourCharCode('s', 'y', 's', 'v'), 0x0608);
  Handle dialogTemplate = nullptr;
  int marker = 42;
  // The arguments are the DLOG id, the record, the refCon to set, the ring user item, the group
  // user item, and where the loaded template is returned.
  DialogPtr dialog = OpenModalDialog(16001, &session_->record(), &marker, kRing, kGroup, &dialogTemplate);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialogTemplate, Template(16001));
  EXPECT_EQ(HGetState(dialogTemplate) & 0x40, 0) << "unpurgeable while the dialog is up";
  EXPECT_EQ(GetWRefCon(dialog), &marker);
  // Bounds are logged top, left, bottom, right, matching the centring worked in the first dialog
  // test. Kind 1 follows from sysv 0x0608.
  EXPECT_EQ(Logged("NewDialog").back(), "NewDialog 16001 bounds=136,198,248,442 kind=1")
      << "centred and with the old system's window kind";
  int16_t type;
  Handle procedure;
  Rect box;
  GetDialogItem(dialog, kRing, &type, &procedure, &box);
  // Both user items get their drawing routine as the item handle, with type kItemUserDisabled.
  EXPECT_EQ(procedure, reinterpret_cast<Handle>(DrawDefaultButtonRing));
  EXPECT_EQ(type, kItemUserDisabled);
  GetDialogItem(dialog, kGroup, &type, &procedure, &box);
  EXPECT_EQ(procedure, reinterpret_cast<Handle>(DrawGroupBox));
  EXPECT_EQ(box.bottom, 60);
  // CloseModalDialog disposes the dialog and marks the template purgeable again.
  CloseModalDialog(dialog, dialogTemplate);
  EXPECT_EQ(toolbox().OpenDialogs(), 0);
  EXPECT_EQ(HGetState(dialogTemplate) & 0x40, 0x40) << "purgeable again";

  // Preset to a non-null value. For an id with no DLOG, OpenModalDialog returns null and clears
  // the template out-parameter.
  Handle missing = reinterpret_cast<Handle>(&marker);
  EXPECT_EQ(OpenModalDialog(555, &session_->record(), nullptr, 0, 0, &missing), nullptr);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
