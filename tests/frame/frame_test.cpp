// The frame around every effect, through the probe effects built with it.
#include "effect_catalog.h"
#include "effect_frame.h"
#include "effect_fixture.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

using standin::EffectSession;

// Adds nothing to EffectTest; it gives these tests their own suite. Start returns a session
// already past start-up (its globalData is set), while Load returns one before it.
class FrameTest : public EffectTest {};

// Bytes of the records that an untouched call must leave alone.
struct RecordSnapshot {
  // Copies the raw bytes of both records, padding included, so a later comparison catches a write
  // to any byte, not only to a named field.
  explicit RecordSnapshot(const EffectSession& s) {
    std::memcpy(in, &s.in, sizeof in);
    std::memcpy(out, &s.out, sizeof out);
  }
  // Byte-wise equality of both copies: two snapshots taken around a call match only if the call
  // wrote no byte of in or out, or wrote back the same bytes.
  bool operator==(const RecordSnapshot& o) const {
    return std::memcmp(in, o.in, sizeof in) == 0 && std::memcmp(out, o.out, sizeof out) == 0;
  }
  uint8_t in[sizeof(EffectInput)];
  uint8_t out[sizeof(EffectOutput)];
};

// Each probe has its own silent list because a command one probe handles is silent for another.
// For example, 10 is handled by frame_probe_2 but silent for frame_probe_1.
TEST_F(FrameTest, CommandsWithoutHandlerAnswerZeroAndTouchNothing) {
  struct Case {
    const char* module;
    std::vector<int32_t> silent;
  };
  const Case cases[] = {
      {"frame_probe_1", {12, 13, -1, -2, INT32_MIN, 2, 5, 6, 7, 8, 9, 10}},
      {"frame_probe_2", {12, -1, 2, 5, 6, 7, 8, 9}},
      {"frame_probe_3", {12, -1, 2, 7, 10}},
      {"dehalo", {12, -1, 2, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    EffectSession& s = Start(c.module);
    // A nonzero time means a command that reached a handler would answer currentTime plus the
    // command, which is not zero, so it could not pass as silent.
    s.in.currentTime = 1000;
    // Log size after start-up; comparing it once after all commands shows that none of them called
    // a host service.
    int logged = static_cast<int>(host().log.Entries().size());
    for (int32_t command : c.silent) {
      // Taken fresh for each command, so a failing check names the command that wrote.
      RecordSnapshot before(s);
      EXPECT_EQ(s.Send(command), 0) << command;
      EXPECT_TRUE(before == RecordSnapshot(s)) << command;
    }
    EXPECT_EQ(static_cast<int>(host().log.Entries().size()), logged) << "no service is called";
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// The frame must return each handler's answer, currentTime plus the command, unchanged. For
// example, frame_probe_3 at base -37 with command 5 must answer -32.
TEST_F(FrameTest, EffectHandlersResultsPassThrough) {
  struct Case {
    const char* module;
    std::vector<int32_t> handled;
  };
  const Case cases[] = {
      {"frame_probe_1", {11}},
      {"frame_probe_2", {10, 11}},
      {"frame_probe_3", {5, 6, 8, 9, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    EffectSession& s = Start(c.module);
    // One base is negative, so an answer that ignored currentTime or lost the sign would differ
    // from base + command.
    for (int32_t base : {1000, -37, 516}) {
      s.in.currentTime = base;
      for (int32_t command : c.handled) EXPECT_EQ(s.Send(command), base + command) << command;
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Worked flags: frame_probe_1 ORs 0x1040 into 0x80000000 to give 0x80001040, while frame_probe_2
// replaces 0x80000003 with 0x40. The version words are EffectVersionWord(2, 6) and
// EffectVersionWord(1, 0), as pinned in the catalog test.
TEST_F(FrameTest, StartUpReportsVersionAndOrsOrAssignsFlags) {
  struct Case {
    const char* module;
    uint32_t flagsBefore;
    uint32_t flagsAfter;
    uint32_t version;
  };
  const Case cases[] = {
      {"frame_probe_1", 0x80000000u, 0x80001040u, 0x130600},  // OR-ed in
      {"frame_probe_2", 0x80000003u, 0x40u, 0x130600},        // assigned
      {"frame_probe_3", 0x5u, 0x5u, 0x80600},                  // flags 0: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    EffectSession& s = Load(c.module);
    s.out.flags = c.flagsBefore;
    ASSERT_EQ(s.StartUp(), 0);
    EXPECT_EQ(s.out.flags, c.flagsAfter);
    EXPECT_EQ(s.out.version, c.version);
    ASSERT_NE(s.out.globalData, nullptr);
    // globalData is a handle whose block starts with the Ball; the Ball is copied out so the
    // string store can be asked about it.
    Ball ball = *reinterpret_cast<Ball*>(*s.out.globalData);
    const std::vector<std::string>* texts = host().strings.Texts(ball);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->size(), 5u);
    EXPECT_EQ(host().log.Count("makeStringTable"), 1);
    // Entry 0 of the log is this call, so making the string table, numbered 4900, is the first
    // service start-up uses.
    EXPECT_EQ(host().log.Entries()[0], "makeStringTable 4900 Frame Probe");
    EXPECT_EQ(s.ShutDown(), 0);
    // Cleared between cases because the next module is also checked for a first entry and a count
    // of one.
    host().log.Clear();
  }
}

// The result is the failing service's code, positive or negative, except when newHandle returns
// NULL, which gives 4. Flag 0x2 survives with kFlagShowMessage ORed in, and no table or handle
// outlives the failure.
TEST_F(FrameTest, StartUpFailuresShowTheMessageAndLeaveNothing) {
  struct Case {
    const char* service;
    int32_t code;
    int32_t expected;
  };
  const Case cases[] = {
      {"makeStringTable", -108, -108},
      {"makeStringTable", 77, 77},
      {"newHandle", 1, 4},  // newHandle answers NULL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    // Reset before Load, so each case starts with no live tables or handles and no armed fault.
    host().Reset();
    EffectSession& s = Load("frame_probe_1");
    // Only the first call of the named service fails.
    host().faults.FailAt(c.service, 1, c.code);
    s.out.flags = 0x2;
    s.out.version = 0xDEAD;
    EXPECT_EQ(s.StartUp(), c.expected);
    EXPECT_STREQ(s.out.message, "Frame Probe could not be initialized.");
    EXPECT_EQ(s.out.flags, 0x2u | kFlagShowMessage);
    EXPECT_EQ(s.out.version, 0xDEADu) << "version is not written";
    EXPECT_EQ(s.out.globalData, nullptr);
    EXPECT_EQ(host().strings.Live(), 0);
    EXPECT_EQ(host().handles.Live(), 0);
    EXPECT_TRUE(host().Misuses().empty());
  }
}

TEST_F(FrameTest, ShutDownClearsTheBallSlotAndDisposesTheHandle) {
  EffectSession& s = Start("frame_probe_1");
  Handle global = s.out.globalData;
  ASSERT_NE(global, nullptr);
  // Copied before shut-down, so the Ball can still be looked up after its block is gone.
  Ball ball = *reinterpret_cast<Ball*>(*global);
  ASSERT_NE(host().strings.Texts(ball), nullptr);
  EXPECT_EQ(s.ShutDown(), 0);
  EXPECT_EQ(s.out.globalData, nullptr);
  EXPECT_FALSE(host().handles.IsLive(global));
  EXPECT_EQ(host().strings.Texts(ball), nullptr);
  EXPECT_EQ(host().strings.Live(), 0);
  std::vector<std::string> log = host().log.Entries();
  // The string table goes first, then the handle.
  auto dispose = std::find(log.begin(), log.end(), "disposeStringTable");
  auto handle = std::find(log.begin(), log.end(), "disposeHandle");
  // Iterators into one vector compare by position, so less-than means the table was disposed of
  // earlier in the log than the handle.
  EXPECT_LT(dispose, handle);
  EXPECT_TRUE(host().Misuses().empty());
}

// The Ball slot at the start of the global block must already be null when the block reaches
// disposeHandle.
TEST_F(FrameTest, ShutDownWritesTheBallSlotBeforeDisposing) {
  // The stand-in poisons a block when it is disposed, so a recorder stands in for
  // disposeHandle to see the block as the effect hands it over.
  EffectSession& s = Start("frame_probe_1");
  Handle global = s.out.globalData;
  // Statics, because the capture-less lambda below can refer to them directly.
  static char* lastBlock;
  static Ball lastBall;
  // Records the block and the Ball in it at the moment it is handed over, and frees nothing.
  s.utils.disposeHandle = [](Handle h) {
    lastBlock = *h;
    lastBall = *reinterpret_cast<Ball*>(*h);
  };
  EXPECT_EQ(s.ShutDown(), 0);
  // The block handed over is the one globalData pointed to.
  EXPECT_EQ(lastBlock, *global);
  EXPECT_EQ(lastBall, nullptr);
  EXPECT_EQ(s.out.globalData, nullptr);
}

// The text shows the version as 2.6, the same major and minor as the 0x130600 word reported at
// start-up. The 46 trailing spaces belong to the expected message.
TEST_F(FrameTest, AboutFormatsTextZeroWithMajorAndMinor) {
  EffectSession& s = Start("frame_probe_1");
  s.out.flags = 0x1234;
  EXPECT_EQ(s.About(), 0);
  std::string expected = std::string("Frame Probe, v2.6\r\rKinemix plug-in effects collection.\r\r") +
                         "Checks the frame around every effect." + std::string(46, ' ');
  EXPECT_EQ(std::string(s.out.message), expected);
  EXPECT_EQ(s.out.flags, 0x1234u) << "flags untouched";
  // The expected text above spells out the maker line, so its length is pinned to keep the two in
  // step.
  EXPECT_EQ(std::string(KMX_MAKER_LINE).size(), 35u);
  EXPECT_EQ(s.ShutDown(), 0);
}

// Three records are registered, but paramCount is 4, one more than the count of registered
// parameters.
TEST_F(FrameTest, DefineParamsReusesOneRecordAndCountsTheInputLayer) {
  EffectSession& s = Start("frame_probe_1");
  EXPECT_EQ(s.out.paramCount, 4);
  const std::vector<ParamRecord>& defs = s.definitions();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].kind, kParamIntSlider);
  EXPECT_STREQ(defs[0].name, "Amount");
  EXPECT_EQ(defs[0].u.slider.defaultValue, 10);
  EXPECT_EQ(defs[1].kind, kParamPopup);
  EXPECT_STREQ(defs[1].name, "Mode");
  EXPECT_STREQ(defs[1].u.popup.choices, "One|Two|Three");
  EXPECT_EQ(defs[1].u.popup.defaultChoice, 2);
  // Fields of the slider stay set in the popup's record: it is not cleared in between.
  EXPECT_EQ(defs[1].u.slider.validMax, 1000);
  EXPECT_EQ(defs[1].u.slider.sliderMax, 100);
  EXPECT_EQ(defs[2].kind, kParamCheckbox);
  // The checkbox's text is carried in label, with an empty name.
  EXPECT_STREQ(defs[2].name, "");
  EXPECT_STREQ(defs[2].u.checkbox.label, "Invert");
  EXPECT_EQ(defs[2].u.checkbox.defaultValue, 1);
  // Each text pointer is the Ball's own and stays valid while the Ball lives.
  EXPECT_EQ(defs[1].u.popup.choices, host().strings.Get(*reinterpret_cast<Ball*>(*s.out.globalData), 3));
  for (const ParamRecord& def : defs) {
    // The first twelve reserved entries stay zero in every record, even though one record is
    // reused for all of them.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(def.reserved0[i], 0);
  }
  EXPECT_EQ(host().log.Count("addParam"), 3);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(FrameTest, DefineParamsStopsAtARefusal) {
  // Refusing parameter `refused` (1-based) of three. The stop rule leaves paramCount
  // alone; the written-after-last rule writes it only when the last one is refused.
  struct Case {
    const char* module;
    int refused;
    int32_t paramCount;  // -7 = not written
    int registered;
  };
  const Case cases[] = {
      {"frame_probe_1", 1, -7, 0}, {"frame_probe_1", 2, -7, 1}, {"frame_probe_1", 3, -7, 2},
      {"frame_probe_2", 1, -7, 0}, {"frame_probe_2", 2, -7, 1}, {"frame_probe_2", 3, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " refusing " + std::to_string(c.refused));
    host().Reset();
    EffectSession& s = Load(c.module);
    ASSERT_EQ(s.StartUp(), 0);
    // Planting -7 makes an unwritten paramCount visible. frame_probe_2 refusing the third
    // parameter writes 4, the same count a full run reports.
    s.out.paramCount = -7;
    // The refused-th addParam answers -1234, which DefineParams must return unchanged.
    host().faults.FailAt("addParam", c.refused, -1234);
    EXPECT_EQ(s.DefineParams(), -1234);
    EXPECT_EQ(s.out.paramCount, c.paramCount);
    EXPECT_EQ(static_cast<int>(s.definitions().size()), c.registered);
    EXPECT_EQ(host().log.Count("addParam"), c.refused) << "nothing registered after the refusal";
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(FrameTest, CatalogHoldsTheFortyOneEffects) {
  EXPECT_EQ(kEffectCatalogSize, 41);
  std::set<int32_t> tables;
  for (int i = 0; i < kEffectCatalogSize; ++i) {
    const EffectCatalogEntry& e = kEffectCatalog[i];
    SCOPED_TRACE(e.module);
    EXPECT_EQ(e.versionWord, EffectVersionWord(e.major, e.minor));
    EXPECT_GE(e.stringTableNumber, 4004);
    EXPECT_LE(e.stringTableNumber, 4092);
    // set::insert sets .second to false for a value already present, so a repeated table number
    // fails here.
    EXPECT_TRUE(tables.insert(e.stringTableNumber).second) << "table numbers are unique";
  }
  // Fixed points tie the function to the words the probes report at start-up: 0x130600 for
  // frame_probe_1 and 0x80600 for frame_probe_3.
  EXPECT_EQ(EffectVersionWord(2, 6), 0x130600u);
  EXPECT_EQ(EffectVersionWord(1, 0), 0x80600u);
  EXPECT_EQ(EffectVersionWord(2, 3), 0x118600u);
  int variantB = 0;
  // The comparison yields a bool, which adds as 0 or 1.
  for (int i = 0; i < kEffectCatalogSize; ++i) variantB += kEffectCatalog[i].variant == DispatchVariant::B;
  EXPECT_EQ(variantB, 10);
}

}  // namespace
