// The stand-in host library itself: one handle manager behind every handle source, the
// resource files, the scripted dialog manager and the utilities.
#include "format_fixture.h"
#include "toolbox.h"

#include <cstring>

namespace {

using standin::FormatSession;
using standin::ScriptedEvent;

// Resource type under which the probe module's dialog template 16001 is fetched in the resource
// test.
constexpr uint32_t kDlog = FourCharCode('D', 'L', 'O', 'G');

// An entry point that only stores 0 in its result. It is enough to build the FormatSession that
// the handle test needs.
void KMX_CALL NoEntry(int16_t, FormatExchange*, ModuleSlot*, int16_t* result) { *result = 0; }

class ToolboxTest : public FormatTest {};

TEST_F(ToolboxTest, HandlesKeepToolboxStateInOneManager) {
  Handle plain = NewHandle(8);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(MemError(), 0);
  // NewHandle leaves its bytes set to the poison value, so reads of memory nobody wrote show up.
  // NewHandleClear below is the zeroed counterpart.
  EXPECT_EQ(static_cast<uint8_t>((*plain)[0]), standin::HandleMemory::kPoison);
  Handle clear = NewHandleClear(8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*clear)[i], 0);
  EXPECT_EQ(GetHandleSize(clear), 8);

  // A lock is a bit, not a count: one HUnlock undoes any number of HLocks.
  HLock(plain);
  HLock(plain);
  // The cast is needed because HGetState returns a signed byte, where the lock bit 0x80 would read
  // as -128.
  EXPECT_EQ(static_cast<uint8_t>(HGetState(plain)), 0x80);
  HUnlock(plain);
  EXPECT_EQ(HGetState(plain), 0);
  // HPurge sets the purgeable bit 0x40, so a locked purgeable handle reads 0xC0. HSetState later
  // restores both bits at once after HUnlock and HNoPurge have cleared them.
  HPurge(plain);
  HLock(plain);
  int8_t state = HGetState(plain);
  EXPECT_EQ(static_cast<uint8_t>(state), 0xC0);
  HUnlock(plain);
  HNoPurge(plain);
  HSetState(plain, state);
  EXPECT_EQ(HGetState(plain), state) << "HSetState gives back what HGetState took";

  // MoveHHi and HLockHi move an unlocked block (a stale pointer shows); a locked one stays.
  HSetState(plain, 0);
  // HSetState(plain, 0) above left the block unlocked, so MoveHHi may move it. The eight bytes
  // fill the handle exactly, without the string's terminator.
  std::memcpy(*plain, "contents", 8);
  char* before = *plain;
  // The master pointer must change while the contents stay. Comparing with `before` is how a
  // caller's stale copy of the pointer would be caught.
  MoveHHi(plain);
  EXPECT_NE(*plain, before);
  EXPECT_EQ(std::memcmp(*plain, "contents", 8), 0);
  // HLockHi leaves the handle locked, so the MoveHHi that follows must keep the same address.
  HLockHi(plain);
  char* locked = *plain;
  MoveHHi(plain);
  EXPECT_EQ(*plain, locked);

  // Handles of the record and of the host's table are the same kind of handle.
  FormatSession session(NoEntry, nullptr);
  Handle fromRecord = session.record().allocateHandle(4);
  Handle fromTable = session.handleTable.handleNew(4);
  EXPECT_EQ(HGetState(fromRecord), 0);
  HLock(fromRecord);
  EXPECT_EQ(static_cast<uint8_t>(HGetState(fromRecord)), 0x80);
  EXPECT_EQ(GetHandleSize(fromTable), 4);
  session.record().releaseHandle(fromRecord);
  DisposeHandle(fromTable);
  DisposeHandle(plain);
  DisposeHandle(clear);
  // LiveBlocks counts undisposed handles from every source shown here. Zero proves that the
  // record's releaseHandle and DisposeHandle free the same kind of block.
  EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(ToolboxTest, AllocationsFailOnPlanAndMemErrorSaysSo) {
  // Plans failures with -108 for the second NewHandle call and the first NewPtr call. The calls
  // around them succeed.
  host().faults.FailAt("NewHandle", 2, -108);
  host().faults.FailAt("NewPtr", 1, -108);
  Handle first = NewHandle(4);
  EXPECT_EQ(NewHandle(4), nullptr);
  EXPECT_EQ(MemError(), kToolboxMemoryFull);
  // The third call succeeds and MemError returns to 0, so the error reflects only the latest call.
  Handle third = NewHandle(4);
  EXPECT_EQ(MemError(), 0);
  // A negative size fails with no plan at all and reports the same memory-full error.
  EXPECT_EQ(NewHandle(-1), nullptr) << "a negative size";
  EXPECT_EQ(MemError(), kToolboxMemoryFull);

  EXPECT_EQ(NewPtr(10), nullptr);
  Ptr pointer = NewPtr(10);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(toolbox().LivePointers(), 1);
  BlockMove("0123456789", pointer, 10);
  EXPECT_EQ(std::memcmp(pointer, "0123456789", 10), 0);
  // Source and destination overlap. The bytes 01234 land at offsets 2..6, giving 01, then 01234,
  // then 789, just as if they went through a buffer.
  BlockMove(pointer, pointer + 2, 5);
  EXPECT_EQ(std::memcmp(pointer, "0101234789", 10), 0) << "overlapping moves are safe";
  DisposePtr(pointer);
  DisposeHandle(first);
  DisposeHandle(third);
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_EQ(toolbox().LivePointers(), 0);
}

// GetResource searches the module's file and then the host's resources, while Get1Resource
// searches the module's file only. A repeated lookup returns the same handle, so each resource is
// loaded once.
TEST_F(ToolboxTest, ResourcesLoadOnceFromTheModuleThenTheHost) {
  FormatSession& session = Load("format_probe");
  toolbox().hostResources.Add(FourCharCode('W', 'D', 'E', 'F'), 128, {1, 2, 3});
  Handle options = GetResource(kDlog, 16001);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(GetResource(kDlog, 16001), options);
  EXPECT_EQ(Get1Resource(kDlog, 16001), options);
  // The loaded template starts with its bounds and has the window kind at byte 8.
  int16_t words[5];
  std::memcpy(words, *options, sizeof words);
  // Words 2 and 3 of the bounds (top, left, bottom, right) are bottom 112 and right 244. Word 4 is
  // the one at byte 8.
  EXPECT_EQ(words[2], 112);
  EXPECT_EQ(words[3], 244);
  EXPECT_EQ(words[4], 5);
  // 0x20 is the resource bit of the handle state, set beside the lock and purge bits.
  EXPECT_EQ(HGetState(options) & 0x20, 0x20) << "a resource";

  EXPECT_NE(GetResource(FourCharCode('W', 'D', 'E', 'F'), 128), nullptr) << "the host's own resources";
  EXPECT_EQ(Get1Resource(FourCharCode('W', 'D', 'E', 'F'), 128), nullptr) << "only the module's file";
  EXPECT_EQ(GetResource(kDlog, 999), nullptr);

  ExpectMisuses();
  // Disposing a resource handle is recorded as a misuse, and the resource stays live. That leaves
  // two: the template and the host's WDEF.
  DisposeHandle(options);
  EXPECT_EQ(host().Misuses(), (std::vector<std::string>{"DisposeHandle of a resource"}));
  EXPECT_EQ(host().handles.LiveResources(), 2);
  (void)session;
  // Dropping the session releases the module's template, so only the host's WDEF resource remains.
  session_.reset();
  EXPECT_EQ(host().handles.LiveResources(), 1) << "the module's resources go with its session";
}

// Each test loads the probe module and opens dialog 16001 in front. TearDown disposes it only
// while a dialog is still open.
class ModalDialogTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    Load("format_probe");
    dialog_ = GetNewDialog(16001, nullptr, KMX_IN_FRONT);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (toolbox().OpenDialogs() != 0) DisposeDialog(dialog_);
    FormatTest::TearDown();
  }
  // Runs one ModalDialog pass and returns the item it answered. The value stays -1 if ModalDialog
  // never writes the item.
  int16_t Run(ModalFilterProc filter = nullptr) {
    int16_t item = -1;
    ModalDialog(filter, &item);
    return item;
  }
  DialogPtr dialog_ = nullptr;
};

// A filter that never chooses. Under it, Return no longer answers the default item, as the key
// test shows.
Boolean KMX_CALL ChooseNothing(DialogPtr, DialogEvent*, int16_t*) { return 0; }

// Chooses item 7 on any key-down and declines every other event.
Boolean KMX_CALL KeyChoosesSeven(DialogPtr, DialogEvent* event, int16_t* item) {
  if (event->what != kEventKeyDown) return 0;
  *item = 7;
  return 1;
}

TEST_F(ModalDialogTest, ClicksOnEnabledItemsAnswerThem) {
  // The dialog stands at (0, 0): (12, 167) lies on the ring around OK, outside OK itself.
  toolbox().QueueEvents({ScriptedEvent::Click(4), ScriptedEvent::Click(7), ScriptedEvent::MouseDown(12, 167),
                         ScriptedEvent::Null(), ScriptedEvent::MouseDown(300, 300), ScriptedEvent::Click(8)});
  // The first run ends at once on enabled item 4. The second run passes over item 7, the ring
  // click, the null event and the desktop click before item 8 answers.
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(Run(), 8) << "static text, a disabled user item, a null event and the desktop answer nothing";
  EXPECT_EQ(toolbox().EventsLeft(), 0u);
  int16_t type;
  Handle control;
  Rect box;
  GetDialogItem(dialog_, 4, &type, &control, &box);
  EXPECT_EQ(GetControlValue(control), 0) << "the dialog manager never toggles controls itself";
}

TEST_F(ModalDialogTest, KeysAnswerTheDefaultItemOnlyWithoutAFilter) {
  // Return (13) and Enter (3) each answer item 1. Escape (27) and the second Return go to the
  // filtered run, which ends only on the click on item 2.
  toolbox().QueueEvents({ScriptedEvent::Key(13), ScriptedEvent::Key(3), ScriptedEvent::Key(27),
                         ScriptedEvent::Key(13), ScriptedEvent::Click(2)});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Run(ChooseNothing), 2) << "Escape, and Return under a filter that does not choose, answer nothing";
  toolbox().QueueEvents({ScriptedEvent::Key('x')});
  EXPECT_EQ(Run(KeyChoosesSeven), 7) << "a filter's choice is the answer";
}

TEST_F(ModalDialogTest, TheDialogIsDrawnWhenShownAndOnItsUpdates) {
  // User items that carry a procedure are drawn; the ring item gets one here.
  int16_t type;
  Handle handle;
  Rect box;
  GetDialogItem(dialog_, 3, &type, &handle, &box);
  // Static so that the capture-less lambda, which has to convert to a plain UserItemProc, can
  // reach the counter. It is reset because static storage outlives one test.
  static int draws = 0;
  draws = 0;
  UserItemProc count = [](DialogPtr, int16_t item) {
    EXPECT_EQ(item, 3);
    ++draws;
  };
  // The procedure goes into the item's handle slot, where user items carry their drawing
  // procedure.
  SetDialogItem(dialog_, 3, type, reinterpret_cast<Handle>(count), &box);
  // The Update(false) event adds no draw. Update(true) is the dialog's own update and adds the
  // second draw after the one made on showing.
  toolbox().QueueEvents({ScriptedEvent::Update(false), ScriptedEvent::Update(true), ScriptedEvent::Click(1)});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(draws, 2) << "once when shown, once for its own update";
}

TEST_F(ModalDialogTest, AnEmptyScriptFailsTheTestInsteadOfHanging) {
  ExpectMisuses();
  // With nothing queued, ModalDialog records a misuse and answers 2 instead of waiting.
  EXPECT_EQ(Run(), 2) << "answered with Cancel, which ends the modules' dialog loops";
  EXPECT_EQ(host().Misuses(), (std::vector<std::string>{"ModalDialog with an empty event script"}));
}

TEST_F(ToolboxTest, UnpackBitsStopsAtTheCount) {
  // Literal 3 bytes, a run of 4 x 0xAA, the no-op -128, a run of 3 x 0x55.
  char packed[] = {2, 1, 2, 3, -3, static_cast<char>(0xAA), -128, -2, 0x55, 9};
  char out[16];
  std::memset(out, 0, sizeof out);
  Ptr source = packed;
  Ptr destination = out;
  UnpackBits(&source, &destination, 10);
  const char expected[] = {1, 2, 3, static_cast<char>(0xAA), static_cast<char>(0xAA), static_cast<char>(0xAA),
                           static_cast<char>(0xAA), 0x55, 0x55, 0x55};
  EXPECT_EQ(std::memcmp(out, expected, 10), 0);
  EXPECT_EQ(destination, out + 10);
  // The source stops right after the last packet, before the trailing 9.
  EXPECT_EQ(source, packed + 9);

  // A count inside a packet writes no further, and the packet is consumed whole.
  std::memset(out, 0, sizeof out);
  source = packed;
  destination = out;
  // A count of 5 ends inside the run of 0xAA, so only two of its four copies are written. The
  // source still moves past the run's two bytes, to index 6.
  UnpackBits(&source, &destination, 5);
  EXPECT_EQ(destination, out + 5);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(source, packed + 6);
  source = packed;
  destination = out;
  UnpackBits(&source, &destination, -4);
  EXPECT_EQ(destination, out) << "a negative count unpacks nothing";
}

TEST_F(ToolboxTest, UtilitiesAnswerWithoutWaiting) {
  int32_t answer = -1;
  // Selector 'sysv' answers 0x0700. An unknown selector returns the undefined-selector error and
  // zeroes the answer.
  EXPECT_EQ(Gestalt(FourCharCode('s', 'y', 's', 'v'), &answer), 0);
  EXPECT_EQ(answer, 0x0700);
  EXPECT_EQ(Gestalt(FourCharCode('n', 'o', 'n', 'e'), &answer), kToolboxUndefinedSelector);
  EXPECT_EQ(answer, 0);

  int32_t ticks = 0;
  // Delay returns at once and adds its ticks to the toolbox clock (600 + 5 = 605). When given a
  // pointer, it stores the tick count reached.
  Delay(600, &ticks);
  Delay(5, nullptr);
  EXPECT_EQ(ticks, 600);
  EXPECT_EQ(toolbox().ticks, 605);
  EXPECT_EQ(Logged("Delay"), (std::vector<std::string>{"Delay 600", "Delay 5"}));
  SysBeep(1);
  EXPECT_EQ(host().log.Count("SysBeep"), 1);

  unsigned char text[256];
  // NumToString writes a Pascal string, length byte 5 and then -1234. p2cstr turns it into a C
  // string for the comparison.
  NumToString(-1234, text);
  EXPECT_EQ(text[0], 5);
  EXPECT_STREQ(p2cstr(text), "-1234");

  Rect a, b, meet;
  // _SetRect takes left, top, right, bottom, so top is 20 and right is 110.
  _SetRect(&a, 10, 20, 110, 220);
  EXPECT_EQ(a.top, 20);
  EXPECT_EQ(a.right, 110);
  b = a;
  // b becomes (60,120)-(160,320), so its meeting with a is (60,120)-(110,220).
  _OffsetRect(&b, 50, 100);
  EXPECT_TRUE(SectRect(&a, &b, &meet));
  EXPECT_EQ(meet.left, 60);
  EXPECT_EQ(meet.top, 120);
  EXPECT_EQ(meet.right, 110);
  // Insetting by 4 gives (64,124)-(156,316).
  InsetRect(&b, 4, 4);
  EXPECT_EQ(b.left, 64);
  EXPECT_EQ(b.bottom, 316);
  // Shifted 500 right, b starts at 564, past a's right edge of 110. SectRect then reports false
  // and zeroes meet.
  _OffsetRect(&b, 500, 0);
  EXPECT_FALSE(SectRect(&a, &b, &meet));
  EXPECT_EQ(meet.bottom, 0);
  WinRect windows;
  // SetRect fills a WinRect with the same left, top, right, bottom order.
  SetRect(&windows, 0, 0, 640, 13);
  EXPECT_EQ(windows.right, 640);
  EXPECT_EQ(windows.bottom, 13);
}

}  // namespace
