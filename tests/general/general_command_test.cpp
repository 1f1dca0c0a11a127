// A general plug-in's command handler on the stand-in's file, list, preference and
// byte-order services (the probe's command writes a small file): what it writes, the
// save dialog it shows, the call bracket around each service, and the first-error rule
// under a failure of every call it makes, with the counter at rest and nothing left
// behind every time.
#include "general_fixture.h"
#include "general_texts.h"

#include "platform_state.h"

#include <cstring>
#include <map>

namespace {

class GeneralCommandTest : public GeneralTest {
 protected:
  void SetUp() override {
    GeneralTest::SetUp();
    Load("general_probe_1");
    ASSERT_EQ(session().Start(), 0);
    host().log.Clear();
    general().levels.clear();
  }

  bool RunCommand() { return session().Command(session().command()); }
};

std::vector<uint8_t> Big32(int32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// What the probe writes for a composition of `width` x `height` named `name` (at most
// 15 characters).
std::vector<uint8_t> ExpectedProbeFile(int16_t width, int16_t height, const std::string& name) {
  std::vector<uint8_t> bytes = {'P', 'R', 'B', '2', static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                                static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)};
  std::vector<uint8_t> padded(16, 0);
  std::memcpy(padded.data(), name.data(), name.size());
  bytes.insert(bytes.end(), padded.begin(), padded.end());
  for (int32_t k = 0; k < 3; ++k) {
    int32_t position = static_cast<int32_t>(bytes.size());
    for (uint8_t b : Big32(position)) bytes.push_back(b);
    for (uint8_t b : Big32(k)) bytes.push_back(b);
  }
  return bytes;
}

TEST_F(GeneralCommandTest, WritesTheFileThroughTheSaveDialog) {
  files().QueueChoices({standin::FileChoice::Accept()});
  EXPECT_TRUE(RunCommand());
  ASSERT_EQ(files().shown.size(), 1u);
  EXPECT_EQ(files().shown[0].kind, kSaveFileDialog);
  EXPECT_EQ(files().shown[0].prompt, kExportTexts[kExportSavePrompt]);
  EXPECT_EQ(files().shown[0].defaultName, "Comp 1.PRB");
  std::string path = files().PathOf("Comp 1.PRB");
  EXPECT_EQ(ReadFileBytes(path), ExpectedProbeFile(640, 480, "Comp 1"));
  EXPECT_EQ(files().created[path], std::make_pair(FourCharCode('P', 'R', 'B', 'E'), FourCharCode('Q', 'V', 'X', 'M')));
  EXPECT_TRUE(general().reports.empty());
  EXPECT_EQ(Logged("FILE_Open"), std::vector<std::string>{"FILE_Open 2"});
  EXPECT_EQ(Logged("PREF_ReadData"), std::vector<std::string>{"PREF_ReadData Pref 131 0 68"});
  EXPECT_EQ(Logged("LIST_New"), std::vector<std::string>{"LIST_New 2 4 4 4"});

  // Every call inside the bracket but the byte swaps, CatExt and the text lookup.
  for (const standin::CounterLevel& call : general().levels) {
    bool outside = call.service == "U_LongSwap" || call.service == "U_ShortSwap" || call.service == "CatExt" ||
                   call.service == "STR_BallStringLookup";
    EXPECT_EQ(call.level, outside ? 0 : 1) << call.service;
  }
}

TEST_F(GeneralCommandTest, LongNamesAreCutAndANamedFileIsTaken) {
  std::vector<uint8_t> preference = standin::DefaultCompPreference();
  std::memset(preference.data(), 0, 32);
  std::memcpy(preference.data(), "A Rather Long Composition Name", 30);
  preference[48] = 0x02;  // width 720 (big-endian), height 486
  preference[49] = 0xD0;
  preference[50] = 0x01;
  preference[51] = 0xE6;
  general().SetPreference(FourCharCode('P', 'r', 'e', 'f'), 131, preference);
  files().QueueChoices({standin::FileChoice::Name("chosen.prb")});
  EXPECT_TRUE(RunCommand());
  EXPECT_EQ(files().shown.at(0).defaultName, "A Rather Long C.PRB");
  EXPECT_EQ(ReadFileBytes(files().PathOf("chosen.prb")), ExpectedProbeFile(720, 486, "A Rather Long C"));
}

TEST_F(GeneralCommandTest, CancelledDialogIsReportedAndWritesNothing) {
  files().QueueChoices({standin::FileChoice::Cancel()});
  EXPECT_TRUE(RunCommand()) << "the command was the module's own, although it failed";
  ASSERT_EQ(general().reports.size(), 1u);
  EXPECT_EQ(general().reports[0].code, standin::kGeneralCancelled);
  EXPECT_EQ(general().reports[0].kind, 4);
  EXPECT_EQ(general().reports[0].text, kExportTexts[kExportUndoGroup]);
  EXPECT_EQ(Logged("FILE_Create").size(), 0u);
}

// A failure of any call of the command: the first error is the one reported, every
// clean-up step still runs, the counter is at rest and no file object, list or open
// file is left; a file that was made is closed again.
TEST_F(GeneralCommandTest, EveryFailureKeepsTheFirstErrorAndCleansUp) {
  // Count the calls of a good run.
  files().QueueChoices({standin::FileChoice::Accept()});
  ASSERT_TRUE(RunCommand());
  std::map<std::string, int> calls;
  for (const std::string& service : Services()) {
    if (service != "U_LongSwap" && service != "U_ShortSwap" && service != "CatExt" &&
        service != "STR_BallStringLookup" && service != "Up_ReportErrString") {
      ++calls[service];
    }
  }
  ASSERT_EQ(calls["FILE_NWrite"], 12);

  int32_t code = -1000;
  for (const auto& entry : calls) {
    for (int n = 1; n <= entry.second; ++n, --code) {
      SCOPED_TRACE(entry.first + " call " + std::to_string(n));
      host().faults.Clear();
      host().log.Clear();
      general().reports.clear();
      files().QueueChoices({standin::FileChoice::Accept()});
      host().faults.FailAt(entry.first, n, code);
      // A clean-up step failing after an earlier failure: the earlier error stays.
      if (entry.first == "FILE_NWrite") host().faults.FailAt("FILE_Close", 1, -1);
      EXPECT_TRUE(RunCommand());
      ASSERT_EQ(general().reports.size(), 1u);
      EXPECT_EQ(general().reports[0].code, code);
      EXPECT_EQ(general().Counter(), standin::GeneralHost::kCounterRest);
      EXPECT_EQ(files().LiveFiles(), 0);
      EXPECT_EQ(general().LiveLists(), 0);
      EXPECT_EQ(standin::Platform::Get().OpenFiles(), 0);
      if (entry.first == "LIST_New") {
        EXPECT_EQ(Logged("LIST_Dispose").size(), 0u) << "no list, nothing to dispose of";
      }
      if (entry.first == "FILE_NWrite" || entry.first == "LIST_Insert") {
        EXPECT_EQ(Logged("FILE_Close").size(), 1u);
        EXPECT_EQ(Logged("FILE_Dispose").size(), 1u);
      }
    }
  }
  for (const std::string& misuse : host().Misuses()) ADD_FAILURE() << "misuse: " << misuse;
}

// A file that cannot be opened is disposed of with the counter raised around the call
// and no ReturnVexaErr: its level is 1 and the counter comes back to rest.
TEST_F(GeneralCommandTest, FileThatCannotBeOpenedIsDisposedWithTheCounterRaised) {
  files().QueueChoices({standin::FileChoice::Accept()});
  host().faults.FailAt("FILE_Open", 1, -49);
  EXPECT_TRUE(RunCommand());
  EXPECT_EQ(general().reports.at(0).code, -49);
  EXPECT_EQ(general().LevelsOf("FILE_Dispose"), std::vector<int>{1});
  EXPECT_EQ(Logged("FILE_Close").size(), 0u);
}

}  // namespace
