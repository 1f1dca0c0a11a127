// The stand-in's host program and host library for the general plug-ins, called
// directly: the names on our lists, version checks, menus and the counter, file
// dialogs, files, resource files, lists, preferences, byte order and strings.
#include "general_fixture.h"
#include "platform_state.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>

namespace {

class GeneralServicesTest : public GeneralTest {
 protected:
  // Queues one name for the save dialog and returns the File that FILE_New makes from it. Nothing
  // exists on disk until FILE_Create or a write open.
  File SaveFile(const std::string& name) {
    files().QueueChoices({standin::FileChoice::Name(name)});
    char defaultName[32] = "untitled";
    SaveFileRequest request = {kSaveFileDialog, -1, -1, defaultName, "Save"};
    File file = nullptr;
    EXPECT_EQ(FILE_New(&request, 0, &file), 0);
    return file;
  }

  // Reads the offset through FILE_InqPos, failing the test on an error and then giving -1.
  int32_t Position(File file) {
    int32_t position = -1;
    EXPECT_EQ(FILE_InqPos(file, &position), 0);
    return position;
  }
};

// The names of a .def list: the first word of each indented line that is no comment
// ("G_inCoDE DATA" names data).
std::vector<std::string> ListedNames(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    // Keeps lines whose first four characters are spaces and whose fifth exists and is not ';'.
    // The name ends at the next space, so "G_inCoDE DATA" yields G_inCoDE.
    if (line.compare(0, 4, "    ") != 0 || line.size() < 5 || line[4] == ';') continue;
    std::string word = line.substr(4);
    names.push_back(word.substr(0, word.find(' ')));
  }
  return names;
}

TEST_F(GeneralServicesTest, StandInProvidesEveryNameOnTheLists) {
  for (const char* list : {"/host/program/Kinehost.def", "/host/library/Kinehost1.def"}) {
    std::vector<std::string> names = ListedNames(std::string(KMX_SOURCE_DIR) + list);
    // More than five names guards against a parse that silently finds none.
    EXPECT_GT(names.size(), 5u) << list;
    // dlsym with RTLD_DEFAULT searches all loaded images, so each listed name must be exported by
    // the test binary or something loaded into it.
    for (const std::string& name : names) EXPECT_NE(dlsym(RTLD_DEFAULT, name.c_str()), nullptr) << name << " of " << list;
  }
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "G_inCoDE"), static_cast<void*>(&G_inCoDE)) << "one counter, the module's and ours";
}

TEST_F(GeneralServicesTest, VersionChecksAnswerFromTheTable) {
  // The table accepts 52/57 for BEE and 52/44 for U. Raising either number of the request above
  // that yields the library's code, 0x2 for BEE.
  EXPECT_EQ(BEE_CheckVersions(52, 57), 0);
  EXPECT_EQ(U_CheckVersions(52, 44), 0);
  EXPECT_EQ(BEE_CheckVersions(52, 58), 0x2) << "BEE is second: its default code is bit 1";
  EXPECT_EQ(BEE_CheckVersions(53, 57), 0x2);
  // U now accepts 45 and fails with 0x77, so a request for 44 fails and one for 45 passes.
  general().SetLibraryVersion("U", 45, 0x77);
  EXPECT_EQ(U_CheckVersions(52, 44), 0x77);
  EXPECT_EQ(U_CheckVersions(52, 45), 0);
  // Each call is logged with its two arguments, in call order.
  EXPECT_EQ(Logged("U_CheckVersions"),
            (std::vector<std::string>{"U_CheckVersions 52 44", "U_CheckVersions 52 44", "U_CheckVersions 52 45"}));
}

TEST_F(GeneralServicesTest, MenusCommandsAndTheCounter) {
  // Commands come from NIM_GetUniqueCommand. NIM_InsertMenuCmd refuses numbers the host did not
  // give and repeats, as the misuse part shows.
  int32_t first = NIM_GetUniqueCommand();
  int32_t second = NIM_GetUniqueCommand();
  EXPECT_NE(first, second);
  EXPECT_EQ(NIM_InsertMenuCmd(first, "First", 11, kMenuAppend), 0);
  // Position 0 inserts at the top, ahead of First, which kMenuAppend put at the end.
  EXPECT_EQ(NIM_InsertMenuCmd(second, "Second", 11, 0), 0);
  std::vector<standin::MenuItem> menu = general().Menu(11);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].text, "Second");
  EXPECT_EQ(menu[1].text, "First");
  EXPECT_TRUE(general().Menu(10).empty());
  NIM_DisableCmd(first);
  NIM_EnableCmd(second);
  EXPECT_EQ(general().Enabled(first), 0);
  EXPECT_EQ(general().Enabled(second), 1);

  G_inCoDE = static_cast<int16_t>(G_inCoDE + 1);
  EXPECT_EQ(general().Counter(), 1) << "the stand-in reads the program's export";
  EXPECT_EQ(ReturnVexaErr(-43), -43);
  EXPECT_EQ(G_inCoDE, 0);

  ExpectMisuses();
  EXPECT_NE(NIM_InsertMenuCmd(first, "Again", 10, kMenuAppend), 0);
  EXPECT_NE(NIM_InsertMenuCmd(second + 1, "Not given", 10, kMenuAppend), 0);
  // With the counter at rest (0), ReturnVexaErr is recorded as a misuse.
  ReturnVexaErr(0);
  EXPECT_EQ(host().Misuses(), (std::vector<std::string>{"NIM_InsertMenuCmd of command " + std::to_string(first) +
                                                            " a second time",
                                                        "NIM_InsertMenuCmd of command " + std::to_string(second + 1) +
                                                            ", which the host did not give",
                                                        "ReturnVexaErr with G_inCoDE at rest (0)"}));
  // Puts the counter back at its rest value after the misuse above.
  general().SetCounter(standin::GeneralHost::kCounterRest);
}

TEST_F(GeneralServicesTest, SaveDialogAnswersFromTheScript) {
  char defaultName[32] = "Comp 1.RMD";
  SaveFileRequest request = {kSaveFileDialog, -1, -1, defaultName, "Save Layered File As..."};
  // Accept keeps the request's default name, Name substitutes one, and Cancel makes FILE_New
  // return kGeneralCancelled.
  files().QueueChoices({standin::FileChoice::Accept(), standin::FileChoice::Name("other.rmd"),
                        standin::FileChoice::Cancel()});
  // cancelled starts non-null, so the test shows that FILE_New clears it on cancel.
  File accepted = nullptr, named = nullptr, cancelled = reinterpret_cast<File>(&request);
  EXPECT_EQ(FILE_New(&request, 0, &accepted), 0);
  EXPECT_EQ(FILE_New(&request, 0, &named), 0);
  EXPECT_EQ(FILE_New(&request, 0, &cancelled), standin::kGeneralCancelled);
  EXPECT_EQ(cancelled, nullptr);
  char name[kFileNameBytes];
  ASSERT_EQ(FILE_InqName(accepted, 0, name), 0);
  EXPECT_STREQ(name, "Comp 1.RMD");
  ASSERT_EQ(FILE_InqName(named, 0, name), 0);
  EXPECT_STREQ(name, "other.rmd");
  // All three dialogs are recorded with their prompt and default name, the cancelled one too.
  ASSERT_EQ(files().shown.size(), 3u);
  EXPECT_EQ(files().shown[0].prompt, "Save Layered File As...");
  EXPECT_EQ(files().shown[0].defaultName, "Comp 1.RMD");
  EXPECT_EQ(access(files().PathOf("Comp 1.RMD").c_str(), F_OK), -1) << "FILE_New makes no file on disk";
  EXPECT_EQ(FILE_Dispose(accepted), 0);
  EXPECT_EQ(FILE_Dispose(named), 0);

  ExpectMisuses();
  File none = nullptr;
  // A fourth request finds the script empty. It is answered as a cancel and recorded as a misuse
  // instead of blocking.
  EXPECT_EQ(FILE_New(&request, 0, &none), standin::kGeneralCancelled);
  EXPECT_EQ(host().Misuses(), std::vector<std::string>{"save dialog with no answer left in the script"});
}

TEST_F(GeneralServicesTest, OpenDialogGivesALocationForFileNew) {
  const char types[] = {'r', 'm', 'd', '\0', '\xFF', '\xFF', '\xFF', '\xFF'};
  // The request declares one type entry, which the recorded dialog lists as rmd.
  OpenFileRequest request = {kOpenFileDialog, -1, -1, 1, types};
  files().QueueChoices({standin::FileChoice::Cancel(), standin::FileChoice::Name("layers.rmd")});
  FileLocation location;
  uint8_t chosen = 7;
  // A cancelled open dialog still returns 0. chosen 0 says nothing was picked, and 1 says location
  // holds the choice.
  EXPECT_EQ(FILE_CreateLocGetInteractive(&request, &chosen, &location), 0);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(FILE_CreateLocGetInteractive(&request, &chosen, &location), 0);
  EXPECT_EQ(chosen, 1);
  ASSERT_EQ(files().shown.size(), 2u);
  EXPECT_EQ(files().shown[1].types, std::vector<std::string>{"rmd"});

  File file = nullptr;
  // Here FILE_New is given the chosen location instead of a save request, and the File takes the
  // chosen name.
  ASSERT_EQ(FILE_New(&location, 0, &file), 0);
  char name[kFileNameBytes];
  ASSERT_EQ(FILE_InqName(file, 0, name), 0);
  EXPECT_STREQ(name, "layers.rmd");
  // Opening for reading needs the file to exist, so it gives kGeneralNotFound until something is
  // written at its path.
  EXPECT_EQ(FILE_Open(kFileRead, file), standin::kGeneralNotFound) << "opening makes no file";
  std::ofstream(files().PathOf("layers.rmd")) << "x";
  EXPECT_EQ(FILE_Open(kFileRead, file), 0);
  EXPECT_EQ(FILE_Close(file), 0);
  EXPECT_EQ(FILE_Dispose(file), 0);
}

TEST_F(GeneralServicesTest, FilesAreWrittenAtPositions) {
  File file = SaveFile("data.bin");
  // Stale contents that FILE_Create has to discard.
  std::ofstream(files().PathOf("data.bin")) << "old contents";
  ASSERT_EQ(FILE_Create(0, FourCharCode('Q', 'V', 'R', 'M'), FourCharCode('Q', 'V', 'X', 'M'), file), 0);
  EXPECT_EQ(ReadFileBytes(files().PathOf("data.bin")).size(), 0u) << "FILE_Create empties the file";
  ASSERT_EQ(FILE_Open(kFileWrite, file), 0);
  // abcdefgh leaves the position at 8. XY written at 2 overwrites cd, and a move of +2 from 4
  // reaches 6.
  EXPECT_EQ(FILE_NWrite(file, 8, "abcdefgh"), 0);
  EXPECT_EQ(Position(file), 8);
  EXPECT_EQ(FILE_SetPos(kFileFromStart, 2, file), 0);
  EXPECT_EQ(FILE_NWrite(file, 2, "XY"), 0);
  EXPECT_EQ(FILE_SetPos(kFileFromCurrent, 2, file), 0);
  EXPECT_EQ(Position(file), 6);
  // The end minus one is 7, so !? replaces h and grows the file to 9 bytes.
  EXPECT_EQ(FILE_SetPos(kFileFromEnd, -1, file), 0);
  EXPECT_EQ(FILE_NWrite(file, 2, "!?"), 0);
  EXPECT_EQ(FILE_SetPos(kFileFromStart, 9, file), 0) << "the end itself is a position";
  // Position 10 lies past the end. From current 9, a move of -10 gives -1. Both are refused.
  EXPECT_EQ(FILE_SetPos(kFileFromStart, 10, file), standin::kGeneralEndOfFile);
  EXPECT_EQ(FILE_SetPos(kFileFromCurrent, -10, file), standin::kGeneralEndOfFile);
  EXPECT_EQ(FILE_SetPos(kFileFromStart, 4, file), 0);
  // The end plus one is 10, refused, so the position stays at 4.
  EXPECT_EQ(FILE_SetPos(kFileFromEnd, 1, file), standin::kGeneralEndOfFile);
  EXPECT_EQ(Position(file), 4) << "a refused position leaves the file where it was";
  EXPECT_EQ(FILE_Close(file), 0);
  std::vector<uint8_t> bytes = ReadFileBytes(files().PathOf("data.bin"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abXYefg!?");

  // Opening for writing empties the file too; a file opened for reading takes no writes.
  ASSERT_EQ(FILE_Open(kFileWrite, file), 0);
  EXPECT_EQ(FILE_Close(file), 0);
  EXPECT_EQ(ReadFileBytes(files().PathOf("data.bin")).size(), 0u);
  ASSERT_EQ(FILE_Open(kFileRead, file), 0);
  EXPECT_EQ(FILE_NWrite(file, 1, "z"), standin::kGeneralIoError);
  EXPECT_EQ(FILE_Close(file), 0);
  EXPECT_EQ(FILE_Dispose(file), 0);
  // The platform's open-file count returns to zero because every FILE_Open here has its
  // FILE_Close.
  EXPECT_EQ(standin::Platform::Get().OpenFiles(), 0);
}

TEST_F(GeneralServicesTest, ResourceFilesOpenByReference) {
  standin::ResourceFile resources;
  const uint32_t picture = FourCharCode('P', 'I', 'C', 'T');
  resources.Add(picture, 1002, {3, 0, 0, 1, 0, 2, 0});  // pictures are stored after 3, 0, 0
  // Registers the file under reference 77. It is not searched until opened, so the lookup after
  // this fails.
  files().AddResourceFile(77, &resources);
  EXPECT_EQ(Get1Resource(picture, 1002), nullptr);
  uint8_t flag = 9;
  // Reference 78 is not registered.
  EXPECT_EQ(FILE_OpenResFile(1, &flag, 78), standin::kGeneralNotFound);
  ASSERT_EQ(FILE_OpenResFile(1, &flag, 77), 0);
  // flag 0 means this call opened the file. A second open reports 1, and the file then needs two
  // closes before its resources go.
  EXPECT_EQ(flag, 0);
  Handle found = Get1Resource(picture, 1002);
  ASSERT_NE(found, nullptr);
  // 7 stored bytes without the three-byte prefix leave 4.
  EXPECT_EQ(GetHandleSize(found), 4);
  ASSERT_EQ(FILE_OpenResFile(1, &flag, 77), 0);
  EXPECT_EQ(flag, 1) << "open already";
  EXPECT_EQ(FILE_CloseResFile(77), 0);
  EXPECT_EQ(Get1Resource(picture, 1002), found) << "still open once";
  EXPECT_EQ(FILE_CloseResFile(77), 0);
  EXPECT_EQ(Get1Resource(picture, 1002), nullptr) << "closed: its resources are gone";
  // The last close freed the handle Get1Resource returned.
  EXPECT_EQ(host().handles.Live(), 0);

  ExpectMisuses();
  EXPECT_EQ(FILE_CloseResFile(77), standin::kGeneralNotOpen);
  EXPECT_EQ(host().Misuses(), std::vector<std::string>{"FILE_CloseResFile of a resource file that is not open"});
  files().RemoveResourceFile(77);
}

TEST_F(GeneralServicesTest, ListsKeepCopiesInOrder) {
  HostList list = nullptr;
  ASSERT_EQ(LIST_New(2, 4, 4, 4, &list), 0);
  // Index -1 appends, giving 10, 20, 30, and index 0 below puts 5 in front. Each item is copied
  // from the caller's variable.
  for (int32_t value : {10, 20, 30}) ASSERT_EQ(LIST_Insert(&value, -1, list), 0);
  int32_t first = 5;
  ASSERT_EQ(LIST_Insert(&first, 0, list), 0);
  std::vector<int32_t> items;
  for (int32_t i = 0; i < 4; ++i) {
    int32_t value = 0;
    ASSERT_EQ(LIST_GetItem(list, i, &value), 0);
    items.push_back(value);
  }
  EXPECT_EQ(items, (std::vector<int32_t>{5, 10, 20, 30}));
  int32_t value = 99;
  // Index 4 is past four items and -1 is before them. Insert index 6 is beyond the end. The failed
  // reads leave value at 99.
  EXPECT_NE(LIST_GetItem(list, 4, &value), 0);
  EXPECT_NE(LIST_GetItem(list, -1, &value), 0);
  EXPECT_NE(LIST_Insert(&value, 6, list), 0);
  EXPECT_EQ(value, 99);
  EXPECT_EQ(LIST_Dispose(list), 0);

  // The second LIST_New of this test fails. Its -108 is returned as is, and the list pointer is
  // set to null.
  host().faults.FailAt("LIST_New", 2, -108);
  EXPECT_EQ(LIST_New(2, 4, 4, 4, &list), -108);
  EXPECT_EQ(list, nullptr);
}

TEST_F(GeneralServicesTest, PreferencesByteOrderAndStrings) {
  CompSettings settings;
  int32_t read = 0;
  // Reads 68 bytes of preference 131 into CompSettings. Its integers are stored big-endian, so
  // swapping gives 640 × 480.
  ASSERT_EQ(PREF_ReadData(FourCharCode('P', 'r', 'e', 'f'), 131, 0, 68, &read, &settings), 0);
  EXPECT_EQ(read, 68);
  EXPECT_STREQ(settings.name, "Comp 1");
  EXPECT_EQ(U_ShortSwap(settings.width), 640) << "stored big-endian";
  EXPECT_EQ(U_ShortSwap(settings.height), 480);
  EXPECT_EQ(U_LongSwap(settings.aspectNumerator), 1);
  EXPECT_EQ(PREF_ReadData(FourCharCode('P', 'r', 'e', 'f'), 132, 0, 68, &read, &settings), standin::kGeneralNotFound);

  EXPECT_EQ(U_LongSwap(0x12345678), 0x78563412);
  // -2 is FFFFFFFE, and reversing its bytes gives FEFFFFFF.
  EXPECT_EQ(U_LongSwap(-2), static_cast<int32_t>(0xFEFFFFFF));
  EXPECT_EQ(U_ShortSwap(0x1234), 0x3412);
  EXPECT_EQ(U_ShortSwap(-2), static_cast<int16_t>(0xFEFF));

  char text[40] = "A name of thirty-five characters ...";
  // Truncating to 31 keeps 31 characters, so the terminator is not counted. A limit of 40 exceeds
  // the length and changes nothing.
  EXPECT_EQ(U_TruncateString(31, text), 0);
  EXPECT_STREQ(text, "A name of thirty-five character");
  EXPECT_EQ(U_TruncateString(40, text), 0);
  EXPECT_EQ(std::strlen(text), 31u);

  struct Case {
    const char* name;
    int32_t size;
    const char* result;
  };
  const Case cases[] = {
      {"Comp 1", 32, "Comp 1.RMD"},
      {"A composition name of 31 chars.", 32, "A composition name of 31 ch.RMD"},
      {"Exactly 27 characters long.", 32, "Exactly 27 characters long..RMD"},
      {"abc", 6, "a.RMD"},
      {"abc", 4, ".RM"},
  };
  for (const Case& c : cases) {
    char name[40];
    std::strcpy(name, c.name);
    // The result stays under size bytes, terminator included. The name is cut first to fit .RMD:
    // 31 chars become 27 + 4, and "abc" in 6 becomes a.RMD. When not even the extension fits, it
    // is cut as well, as 4 gives .RM.
    CatExt(".RMD", c.size, 0, name);
    EXPECT_STREQ(name, c.result) << c.name << " in " << c.size;
    EXPECT_LT(std::strlen(name), static_cast<size_t>(c.size));
  }
}

}  // namespace
