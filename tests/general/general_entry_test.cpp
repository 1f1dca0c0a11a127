// The entry shared by the general plug-ins, driven through the probe modules as the
// host drives it: the version checks, the resource file, the Ball, the menu item, the
// reply with its four handlers, shut-down and version, and the bracket counter back at
// rest after the entry and after every handler.
#include "general_fixture.h"
#include "general_texts.h"

#include <algorithm>
#include <functional>

namespace {

// The status the reply must carry after a successful start-up.
constexpr int32_t kReplyOk = 0;

// Takes a by value and appends b, so the caller's vector is left as it was.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The services a successful entry calls after the version checks; bracketed or not.
const std::vector<std::string> kAfterChecks = {"NIM_GetUniqueCommand", "FILE_OpenResFile", "STR_NewBall",
                                               "STR_BallStringLookup", "NIM_InsertMenuCmd", "FILE_CloseResFile"};
const std::vector<std::string> kBracketed = {"FILE_OpenResFile", "STR_NewBall", "FILE_CloseResFile"};
// STR_DisposeBall, NIM_GetActiveItem and NIM_EnableCmd come from shut-down and menu update, not
// from the entry.
const std::vector<std::string> kUnbracketed = {"NIM_GetUniqueCommand", "STR_BallStringLookup", "NIM_InsertMenuCmd",
                                               "STR_DisposeBall", "NIM_GetActiveItem", "NIM_EnableCmd"};

class GeneralEntryTest : public GeneralTest {
 protected:
  // Every call of a bracketed service was made with the counter one above rest, every
  // call of an unbracketed one at rest.
  void ExpectBracketLevels() {
    // The version checks count as bracketed, along with kBracketed.
    std::vector<std::string> bracketed = Concat(VersionChecks(), kBracketed);
    for (const standin::CounterLevel& call : general().levels) {
      bool inBracket = std::find(bracketed.begin(), bracketed.end(), call.service) != bracketed.end();
      bool outside = std::find(kUnbracketed.begin(), kUnbracketed.end(), call.service) != kUnbracketed.end();
      if (inBracket) {
        EXPECT_EQ(call.level, 1) << call.service << " is called inside the bracket";
      }
      if (outside) {
        EXPECT_EQ(call.level, 0) << call.service << " is called without the bracket";
      }
      // A service in neither list fails the test, so every new call must be added to one of them.
      EXPECT_TRUE(inBracket || outside) << call.service << " is not expected here";
    }
  }
};

// Each case arranges faults or versions, runs the entry and checks the result and the exact call
// sequence. Two failing checks combine into one result: 0x10 and 0x01 give 0x11.
TEST_F(GeneralEntryTest, EntryCases) {
  struct Case {
    const char* name;
    int32_t interfaceVersion;
    std::function<void()> arrange;
    int32_t result;
    std::vector<std::string> calls;
    bool offers;  // menu item, handlers and status
  };
  auto fail = [](const char* service, int32_t code) {
    return [=] { standin::Host::Get().faults.FailAt(service, 1, code); };
  };
  const std::vector<std::string> checks = VersionChecks();
  // opened stops right after the resource file is opened. noBall goes on to STR_NewBall and closes
  // the file again. success runs every service.
  const std::vector<std::string> opened = Concat(checks, {"NIM_GetUniqueCommand", "FILE_OpenResFile"});
  const std::vector<std::string> noBall = Concat(opened, {"STR_NewBall", "FILE_CloseResFile"});
  const std::vector<std::string> success = Concat(checks, kAfterChecks);
  // A failing close after a good Ball still returns -37 but offers the handlers. A failing menu
  // insertion is ignored, and the entry answers 0.
  const Case cases[] = {
      {"interface version 0", 0, [] {}, kGeneralWrongInterface, {}, false},
      {"interface version 2", 2, [] {}, kGeneralWrongInterface, {}, false},
      {"one failing version check", 1, fail("BEE_CheckVersions", 0x10), 0x10, checks, false},
      {"two failing version checks", 1,
       [] {
         standin::Host::Get().faults.FailAt("KMFW_CheckVersions", 1, 0x10);
         standin::Host::Get().faults.FailAt("U_CheckVersions", 1, 0x01);
       },
       0x11, checks, false},
      {"a library module of another version", 1,
       [] { standin::GeneralHost::Get().SetLibraryVersion("STR", 3, 0x2000); }, 0x2000, checks, false},
      {"resource file cannot be opened", 1, fail("FILE_OpenResFile", -193), -193, opened, false},
      {"Ball cannot be made", 1, fail("STR_NewBall", -108), -108, noBall, false},
      {"Ball and closing fail: the Ball's error", 1,
       [] {
         standin::Host::Get().faults.FailAt("STR_NewBall", 1, -108);
         standin::Host::Get().faults.FailAt("FILE_CloseResFile", 1, -37);
       },
       -108, noBall, false},
      {"closing fails after a good Ball", 1, fail("FILE_CloseResFile", -37), -37, success, true},
      {"inserting the menu item fails: its result is not used", 1, fail("NIM_InsertMenuCmd", 7), 0, success, true},
      {"success", 1, [] {}, 0, success, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    Load("general_probe_1");
    // Faults are armed after Load, just before the entry runs.
    c.arrange();
    EXPECT_EQ(session().Start(c.interfaceVersion), c.result);
    EXPECT_EQ(Services(), c.calls);
    ExpectBracketLevels();
    EXPECT_EQ(general().Counter(), standin::GeneralHost::kCounterRest);
    // On every path, failures included, no resource file stays open.
    EXPECT_EQ(files().OpenResourceFiles(), 0);
    EXPECT_EQ(session().StrayWrites(), std::vector<size_t>()) << "bytes of the reply beyond its fields";
    // When handlers are offered, the Ball stays live until ShutDown, which runs here so the final
    // live count is zero.
    if (c.offers) {
      EXPECT_TRUE(session().AllFieldsWritten());
      EXPECT_EQ(session().reply().status, kReplyOk);
      EXPECT_EQ(host().strings.Live(), 1);
      session().ShutDown();
    } else {
      EXPECT_FALSE(session().AnyFieldWritten()) << "no handlers without a Ball";
      EXPECT_TRUE(general().menuItems.empty());
    }
    EXPECT_EQ(host().strings.Live(), 0);
    for (const std::string& misuse : host().Misuses()) ADD_FAILURE() << "misuse: " << misuse;
  }
}

// Both variants: the texts, table number, name, menu and version word they were built
// with reach the host.
TEST_F(GeneralEntryTest, SuccessOffersMenuItemVersionAndHandlers) {
  struct Variant {
    const char* module;
    const char* const* texts;
    int32_t tableNumber;
    const char* name;
    int32_t menu;
    int32_t versionWord;
  };
  const Variant variants[] = {
      {"general_probe_1", kExportTexts, 5009, "Rastermill 3.0 Export", 11, 0xca8600},
      {"general_probe_2", kImportTexts, 5010, "Rastermill 3.0 Import", 10, 0xcd0600},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.module);
    host().Reset();
    Load(v.module);
    ASSERT_EQ(session().Start(), 0);
    // The resource file is closed with the same reference it was opened with.
    std::string reference = std::to_string(session().resourceFile());
    EXPECT_EQ(Logged("FILE_OpenResFile"), (std::vector<std::string>{"FILE_OpenResFile 1 " + reference}));
    EXPECT_EQ(Logged("STR_NewBall"),
              (std::vector<std::string>{"STR_NewBall " + std::to_string(v.tableNumber) + " " + v.name + " 1"}));
    EXPECT_EQ(Logged("FILE_CloseResFile"), (std::vector<std::string>{"FILE_CloseResFile " + reference}));

    // The Ball holds the module's texts.
    ASSERT_EQ(host().strings.Live(), 1);
    std::vector<std::string> texts;
    // The texts end at the KMX_END_OF_TEXTS marker, and the menu item shows the first one.
    for (int i = 0; v.texts[i] != KMX_END_OF_TEXTS; ++i) texts.push_back(v.texts[i]);
    ASSERT_EQ(general().menuItems.size(), 1u);
    const standin::MenuItem& item = general().menuItems[0];
    EXPECT_EQ(item.text, texts[0]);
    EXPECT_EQ(item.menu, v.menu);
    EXPECT_EQ(item.position, kMenuAppend);
    // The session records the same command that the menu item carries.
    EXPECT_EQ(session().command(), item.command);

    EXPECT_TRUE(session().AllFieldsWritten());
    EXPECT_EQ(session().Version(), v.versionWord);
    // The command handler declines other commands and touches nothing.
    host().log.Clear();
    // Any other command, including 0, gets false from the handler without a service call or a
    // dialog.
    EXPECT_FALSE(session().Command(item.command + 1));
    EXPECT_FALSE(session().Command(0));
    EXPECT_EQ(Services(), std::vector<std::string>());
    EXPECT_TRUE(files().shown.empty());
  }
}

// A second ShutDown disposes nothing more: STR_DisposeBall is logged once.
TEST_F(GeneralEntryTest, ShutDownDisposesTheBallOnce) {
  Load("general_probe_2");
  ASSERT_EQ(session().Start(), 0);
  ASSERT_EQ(host().strings.Live(), 1);
  session().ShutDown();
  session().ShutDown();
  EXPECT_EQ(host().strings.Live(), 0);
  EXPECT_EQ(Logged("STR_DisposeBall").size(), 1u);
  EXPECT_EQ(general().LevelsOf("STR_DisposeBall"), std::vector<int>{0}) << "disposal is not bracketed";
  EXPECT_EQ(session().Version(), 0xcd0600) << "the version handler still answers after shut-down";
}

// The command is enabled only for a composition: no active item leaves it untouched (-1),
// kItemComposition enables it (1), and type 2 disables it (0).
TEST_F(GeneralEntryTest, MenuUpdateFollowsTheActiveItem) {
  Load("general_probe_1");
  ASSERT_EQ(session().Start(), 0);
  int32_t command = session().command();

  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(command), -1) << "no active item: neither enabled nor disabled";

  // A handle block laid out as a CompItemRecord serves as the active item, so changing its type
  // changes what the next update sees.
  Handle item = host().handles.Allocate(sizeof(CompItemRecord));
  auto* record = reinterpret_cast<CompItemRecord*>(*item);
  record->type = kItemComposition;
  general().activeItem = item;
  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(command), 1);

  record->type = 2;
  session().MenuUpdate();
  EXPECT_EQ(general().Enabled(command), 0);
  EXPECT_EQ(general().LevelsOf("NIM_GetActiveItem"), (std::vector<int>{0, 0, 0}));
  // The test allocated this handle, so it disposes of it too.
  host().handles.Dispose(item);
}

// The session's check is what every other test relies on: a counter left raised by a
// handler is caught and put back.
TEST_F(GeneralEntryTest, SessionCatchesACounterLeftRaised) {
  Load("general_probe_1");
  ASSERT_EQ(session().Start(), 0);
  ExpectMisuses();
  // Raises the counter to 2 just before the handler, so the session finds it still raised
  // afterwards.
  general().SetCounter(2);
  session().MenuUpdate();
  ASSERT_EQ(host().Misuses().size(), 1u);
  EXPECT_EQ(host().Misuses()[0], "G_inCoDE is 2 after the menu-update handler, not at rest");
  EXPECT_EQ(general().Counter(), standin::GeneralHost::kCounterRest);
}

}  // namespace
