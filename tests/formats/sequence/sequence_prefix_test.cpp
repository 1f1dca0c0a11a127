// What both sequence modules share: the selector from the prefix in front of the record,
// the selectors that do nothing, the plan handlers, and the two file routines, driven
// through the FLC/FLI module and called directly.
#include "platform_state.h"
#include "sequence_fixture.h"
#include "sequence_support.h"

#include <cstring>

namespace {

// Every test reaches the shared selector, plan and file code through the loaded "flc" module.
class SequencePrefixTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    LoadSequence("flc");
  }
};

// A nonzero extended selector replaces the argument with its low 16 bits read as signed, and 0
// keeps the argument. So 65535 becomes -1 and 0x10021 becomes 33, and both give -1 as out of
// range.
TEST_F(SequencePrefixTest, TheExtendedSelectorReplacesTheArgument) {
  struct Case {
    int32_t extended;
    int16_t argument;
    int16_t result;
  } cases[] = {
      {65539, 0, 3},   // low 16 bits 3: ReadStep, which finds no reader state
      {65539, 4, 3},
      {0, 3, 3},       // 0 leaves the argument in force
      {0, 1, 0},
      {65535, 3, -1},  // low 16 bits read as -1: out of range
      {0, 33, -1},
      {0, -1, -1},
      {0x10021, 3, -1},  // 33
  };
  for (const Case& c : cases) {
    // Each case sets the field, so a value left over from the previous case never counts.
    sequence().prefix().extendedSelector = c.extended;
    EXPECT_EQ(sequence().Call(c.argument), c.result) << c.extended << " / " << c.argument;
  }
}

TEST_F(SequencePrefixTest, SelectorsWithoutWorkChangeNothing) {
  std::vector<int16_t> idle = {0, 6, 7, 8, 9, 10, 11, 12, 16};
  // 26 and 30 are skipped in 17..32 because those selectors do work.
  for (int16_t s = 17; s <= 32; ++s) {
    if (s != 26 && s != 30) idle.push_back(s);
  }
  for (int16_t selector : idle) {
    // A byte copy of the whole exchange record, so any change made by the call shows up in the
    // memcmp.
    std::vector<uint8_t> before(sizeof(FormatExchange));
    std::memcpy(before.data(), &record(), before.size());
    size_t start = LogSize();
    EXPECT_EQ(sequence().Call(selector), kFormatOk) << selector;
    EXPECT_EQ(std::memcmp(before.data(), &record(), before.size()), 0) << selector;
    EXPECT_EQ(LogSince(start).size(), 1u) << "only the call itself, for selector " << selector;
  }
}

// Truncation toward zero: write planning turns -7 into -3, where flooring would give -4, and read
// and options planning turn -7 into -1, the negative of what 7 gives.
TEST_F(SequencePrefixTest, PlanHandlersDivideTheBudgetTowardZero) {
  struct Case {
    int16_t selector;
    int32_t budget;
    int32_t after;
  } cases[] = {
      {kReadPlan, -7, -1}, {kReadPlan, 7, 1}, {kOptionsPlan, -7, -1},
      {kWritePlan, -7, -3}, {kWritePlan, 7, 3}, {kWritePlan, 1 << 30, 1 << 29},
  };
  for (const Case& c : cases) {
    record().memoryBudget = c.budget;
    EXPECT_EQ(sequence().Call(c.selector), kFormatOk);
    EXPECT_EQ(record().memoryBudget, c.after) << c.selector << " of " << c.budget;
  }
}

TEST_F(SequencePrefixTest, FileRoutinesReportShortAndFailedTransfers) {
  // The file holds the bytes 1 to 10, so the byte at offset k is k + 1.
  std::string path = WriteTempFile("routines.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  void* file = standin::Platform::Get().Open(path, standin::Platform::kOpenUpdate);
  ASSERT_NE(file, nullptr);
  uint8_t buffer[16] = {};
  EXPECT_EQ(SeekAndRead(file, 6, 4, buffer), kFormatOk);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[3], 10);
  // At offset 8 only two bytes remain; the result is end of file, yet 9 and 10 still land in the
  // buffer.
  EXPECT_EQ(SeekAndRead(file, 8, 4, buffer), kFormatEndOfFile);
  EXPECT_EQ(buffer[1], 10);
  // Each fault is cleared before the next is set, so exactly one injected failure is active for
  // the call under check.
  host().faults.Clear();
  standin::FailFileCallAt("SetFilePointer", 1);
  EXPECT_EQ(SeekAndRead(file, 0, 4, buffer), kFormatSystemCallFailed);
  host().faults.Clear();
  standin::FailFileCallAt("ReadFile", 1);
  EXPECT_EQ(SeekAndRead(file, 0, 4, buffer), kFormatSystemCallFailed);

  uint8_t ten[10] = {};
  host().faults.Clear();
  EXPECT_EQ(SequenceWriteBytes(file, 10, ten), kFormatOk);
  // A write that moves only 6 of 10 bytes counts as a failed system call, the same as a call that
  // fails outright.
  standin::ShortTransferAt("WriteFile", 2, 6);  // the system writes 6 of 10 bytes
  EXPECT_EQ(SequenceWriteBytes(file, 10, ten), kFormatSystemCallFailed);
  standin::FailFileCallAt("WriteFile", 3);
  EXPECT_EQ(SequenceWriteBytes(file, 10, ten), kFormatSystemCallFailed);
  standin::Platform::Get().Close(file);
}

}  // namespace
