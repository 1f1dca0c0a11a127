// The loader reads each module's property list from the module file before it runs any
// of its code, and refuses a file whose list is missing or damaged.
#include "effect_fixture.h"
#include "module_file.h"
#include "module_loader.h"
#include "property_list.h"
#include "property_list_bytes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

namespace {

using standin::EffectSession;
using standin::Module;
using standin::ModuleFileFormat;
using standin::PropertyList;
using standin::PropertyListLocation;

// Every module file the build made.
std::vector<std::string> BuiltModules() {
  // Keeps only files whose extension is exactly ".KMX" (the comparison is case-sensitive) and
  // stores each file's stem, so "dehalo.KMX" is listed as "dehalo", which is the form ModulePath
  // takes back.
  std::vector<std::string> modules;
  for (const auto& file : std::filesystem::directory_iterator(KMX_MODULE_DIR)) {
    if (file.path().extension() == ".KMX") modules.push_back(file.path().stem().string());
  }
  // Sorting makes the order of modules, and of failures in the loops below, independent of the
  // order the directory yields.
  std::sort(modules.begin(), modules.end());
  // Several tests below read dehalo's file, so its absence is reported here; EXPECT records the
  // failure and still returns the list.
  EXPECT_NE(std::find(modules.begin(), modules.end(), "dehalo"), modules.end());
  return modules;
}

// Used to tell whether the build encoded a list for a module; a file that cannot be opened counts
// as absent.
bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed read records a test failure with the reader's message, and the caller still gets
  // whatever the vector holds.
  EXPECT_TRUE(standin::ReadFileBytes(path, &bytes, &error)) << error;
  return bytes;
}

std::string WriteTemporary(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The name is appended directly to the temporary directory path; an existing file with that name
  // is overwritten.
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// Replaces the one occurrence of `pattern` in `bytes`.
void ReplaceOnce(std::vector<uint8_t>* bytes, const std::string& pattern, const std::string& replacement) {
  // Equal sizes keep every offset in the file where it was, so headers that point past the change
  // stay valid. An ASSERT failure here returns only from this helper; the case still runs on bytes
  // left unchanged.
  ASSERT_EQ(pattern.size(), replacement.size());
  auto at = std::search(bytes->begin(), bytes->end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, bytes->end()) << "pattern not found";
  // Searching again from one byte past the first match also catches an overlapping second match,
  // so the change lands on exactly one known spot.
  ASSERT_EQ(std::search(at + 1, bytes->end(), pattern.begin(), pattern.end()), bytes->end()) << "pattern not unique";
  std::copy(replacement.begin(), replacement.end(), at);
}

// Builds the little-endian bytes of a 32-bit value as a string for searching, e.g. 1033 = 0x409
// gives 09 04 00 00.
std::string Le32(uint32_t value) {
  std::string text(4, '\0');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(value >> (8 * i));
  return text;
}

// Finds and decodes the list in a file's bytes; false with *error when refused.
bool ReadList(const std::vector<uint8_t>& file, PropertyList* list, std::string* error) {
  // Finding fills in the list's offset and size inside the file; only when it succeeds does the &&
  // go on to decode those bytes. The error comes from whichever step refused.
  PropertyListLocation where;
  return standin::FindPropertyList(file, &where, error) &&
         standin::DecodePropertyList(file.data() + where.offset, where.size, list, error);
}

// One way to damage a module file or a list, and what the refusal must say.
struct Damage {
  // Names the case, and SCOPED_TRACE shows it on failure.
  const char* what;
  // Changes the copied bytes in place.
  std::function<void(std::vector<uint8_t>*)> apply;
  // A substring that the refusal message must contain; the message may say more.
  const char* error;
};

// Applies each damage to a copy of `good`; `read` must refuse it and say why.
void ExpectEachRefused(const std::vector<uint8_t>& good, const std::vector<Damage>& cases,
                       const std::function<bool(const std::vector<uint8_t>&, std::string*)>& read) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps damages from adding up.
    std::vector<uint8_t> bytes = good;
    c.apply(&bytes);
    std::string error;
    EXPECT_FALSE(read(bytes, &error));
    // Checked even when the read wrongly succeeds, so such a case reports both failures.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Sets each byte in [begin, end) in turn to other values and reads the list: it is read
// or refused, never read outside the file (the sanitizers watch).
void ReadWithEachByteChanged(const std::vector<uint8_t>& good, size_t begin, size_t end) {
  std::vector<uint8_t> bytes = good;
  // The size bound lets callers pass an end past the file, as the span from the section table
  // does.
  for (size_t at = begin; at < end && at < good.size(); ++at) {
    // Zero, all bits set and the top bit alone are tried in turn on the same byte.
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
      bytes[at] = value;
      PropertyList list;
      std::string error;
      // The result is ignored; only that the read finishes matters.
      ReadList(bytes, &list, &error);
    }
    // Restoring the byte before moving on keeps exactly one byte different from the good file.
    bytes[at] = good[at];
  }
}

// The start-up test uses this fixture's host(), Load and module_.
class ModuleLoaderTest : public EffectTest {};

TEST_F(ModuleLoaderTest, EveryBuiltModuleCarriesItsOwnList) {
  for (const std::string& module : BuiltModules()) {
    SCOPED_TRACE(module);
    std::string error;
    // Loading reads the list from the file itself; entry() must then be the symbol the list's
    // entry name resolves to.
    std::unique_ptr<Module> loaded = Module::Load(standin::ModulePath(module), &error);
    ASSERT_NE(loaded, nullptr) << error;
    const PropertyList& list = loaded->properties();
    EXPECT_NE(loaded->entry(), nullptr);
    EXPECT_EQ(loaded->entry(), loaded->Entry(list.entryName));
    std::string expected = std::string(KMX_PROPERTY_LIST_DIR) + "/" + module + ".pipl.bin";
    // A module with an encoded list must carry those exact bytes; a module without one must have
    // "probe" in its name.
    if (FileExists(expected)) {
      EXPECT_EQ(list.bytes, EncodedList(module));
    } else {
      EXPECT_NE(module.find("probe"), std::string::npos)
          << "only test modules lack an entry in the module table";
    }
  }
}

TEST_F(ModuleLoaderTest, EveryBuiltEffectStartsUpAsItsListSays) {
  for (const std::string& module : BuiltModules()) {
    SCOPED_TRACE(module);
    PropertyList found;
    std::string error;
    // The list is read from the file without loading the module, so modules that are not effects
    // are skipped before any of their code runs.
    ASSERT_TRUE(standin::ReadModulePropertyList(standin::ModulePath(module), &found, nullptr, &error)) << error;
    if (found.kind != standin::ModuleKind::kEffect) continue;
    // Clearing the host's log makes log[0] this module's first call.
    host().Reset();
    EffectSession& s = Load(module);
    const PropertyList& list = module_->properties();
    ASSERT_EQ(s.StartUp(), 0);
    // StartUp must report the list's version and global flags.
    EXPECT_EQ(s.out.version, static_cast<uint32_t>(list.version));
    EXPECT_EQ(s.out.flags, list.globalFlags);
    std::vector<std::string> log = host().log.Entries();
    ASSERT_FALSE(log.empty());
    // "makeStringTable <number> <display name>"
    EXPECT_EQ(log[0].substr(0, 16), "makeStringTable ");
    // "makeStringTable " is 16 characters; the name starts after the first space at or after index
    // 16, so the number is skipped: "makeStringTable 7 Blur" yields "Blur".
    EXPECT_EQ(log[0].substr(log[0].find(' ', 16) + 1), list.name);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST(PropertyListDecoding, RefusesDamagedLists) {
  const std::vector<uint8_t> good = EncodedList("dehalo");
  // Positions come from the plain walk in property_list_bytes.h, not from the decoder under test;
  // the ASSERT keeps the lambdas below from using unfound positions.
  StoredProperty name = FindStored(good, "name");
  StoredProperty entry = FindStored(good, "wx86");
  StoredProperty version = FindStored(good, "eVER");
  StoredProperty category = FindStored(good, "catg");
  StoredProperty kind = FindStored(good, "kind");
  ASSERT_TRUE(name.found && entry.found && version.found && category.found && kind.found);
  // Offsets used: byte 0 is the marker, byte 2 the list version, word 6 the count; a property's
  // key is at head+4 and its length at head+12. A count one too high, or 0xFFFFFFFF, leaves
  // properties to read past the end. The name's first byte is its text length, so 24 inside a
  // 24-byte value needs 25 bytes. Dehalo's entry is "main" in 8 bytes, so eight 'x' leave no zero
  // byte. Keys are stored reversed: head+4 of "wx86" holds '6', and '7' turns it into "wx87".
  // "eman" over catg's key reads as a second "name".
  const std::vector<Damage> cases = {
      {"wrong marker", [](std::vector<uint8_t>* b) { (*b)[0] = 2; }, "marker is 2"},
      {"list version 1", [](std::vector<uint8_t>* b) { (*b)[2] = 1; }, "list version is 1"},
      {"one property more than stored", [](std::vector<uint8_t>* b) { PutWord(b, 6, Word(*b, 6) + 1); }, "truncated"},
      {"a count far past the end", [](std::vector<uint8_t>* b) { PutWord(b, 6, 0xFFFFFFFF); }, "cannot fit"},
      {"a length past the end", [&](std::vector<uint8_t>* b) { PutWord(b, name.head + 12, 0xFFFFFFF0); },
       "past the end of the list"},
      {"a length one word too long for the last property",
       [&](std::vector<uint8_t>* b) {
         // The walk on the damaged copy finds the last property; four more bytes of length run its
         // value past the end of the list.
         StoredProperty last = StoredProperties(*b).back();
         PutWord(b, last.head + 12, last.length + 4);
       },
       "past the end of the list"},
      {"a text longer than its value", [&](std::vector<uint8_t>* b) { (*b)[name.value] = 24; }, "runs past its value"},
      {"an entry name without its zero byte",
       [&](std::vector<uint8_t>* b) { std::fill(b->begin() + entry.value, b->begin() + entry.value + 8, 'x'); },
       "not terminated"},
      {"an empty entry name", [&](std::vector<uint8_t>* b) { (*b)[entry.value] = 0; }, "entry name is empty"},
      {"an int32 value of the wrong size",
       [&](std::vector<uint8_t>* b) { PutWord(b, version.head + 12, 8); },
       "expected 4"},
      {"an unknown module kind", [&](std::vector<uint8_t>* b) { (*b)[kind.value] = 'X'; }, "unknown module kind"},
      {"no entry point", [&](std::vector<uint8_t>* b) { (*b)[entry.head + 4] = '7'; }, "no entry point"},
      {"a property twice", [&](std::vector<uint8_t>* b) { std::copy_n("eman", 4, b->begin() + category.head + 4); },
       "appears twice"},
  };
  // Decodes the bytes as a bare list, with no module file around them.
  ExpectEachRefused(good, cases, [](const std::vector<uint8_t>& bytes, std::string* error) {
    PropertyList list;
    return standin::DecodePropertyList(bytes.data(), bytes.size(), &list, error);
  });

  // Every list cut short is refused, and read no further than its end.
  for (size_t size = 0; size < good.size(); ++size) {
    // Each prefix, from empty up to one byte short, is copied into its own vector, so any read
    // past `size` would fall outside that vector's bytes.
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    PropertyList list;
    std::string error;
    EXPECT_FALSE(standin::DecodePropertyList(cut.data(), cut.size(), &list, &error)) << size;
    EXPECT_NE(error.find("truncated"), std::string::npos) << size << ": " << error;
  }
}

TEST(ModuleFiles, LoaderRefusesLinuxModulesWithoutASoundList) {
  const std::vector<uint8_t> good = FileBytes(standin::ModulePath("dehalo"));
  PropertyListLocation where;
  std::string error;
  ASSERT_TRUE(standin::FindPropertyList(good, &where, &error)) << error;
  // The tests below count on dehalo's file being ELF, with its list in a section.
  ASSERT_EQ(where.format, ModuleFileFormat::kElf);
  // Offsets inside the encoded list also hold inside the file, because the file carries the list
  // bytes unchanged.
  StoredProperty entry = FindStored(EncodedList("dehalo"), "wx86");
  // The first property's length sits at offset 10 + 12 within the list. The section name keeps its
  // length and zero byte, so only the lookup by name fails. Cutting at half the list leaves its
  // head but not its end. Byte 3 of the entry value is the 'n' of "main"; 'r' makes "mair", a name
  // the module does not export.
  const std::vector<Damage> cases = {
      {"wrong marker", [&](std::vector<uint8_t>* b) { (*b)[where.offset] = 0; }, "marker is 0"},
      {"a length past the end", [&](std::vector<uint8_t>* b) { PutWord(b, where.offset + 10 + 12, 0x10000); },
       "past the end of the list"},
      {"no list section", [](std::vector<uint8_t>* b) { ReplaceOnce(b, std::string(".kmx_pipl\0", 10), std::string(".kmx_pipX\0", 10)); },
       "no section .kmx_pipl"},
      {"cut short", [&](std::vector<uint8_t>* b) { b->resize(where.offset + where.size / 2); }, "past the end"},
      {"an entry the module does not export",
       [&](std::vector<uint8_t>* b) { (*b)[where.offset + entry.value + 3] = 'r'; }, "does not export mair"},
  };
  // Load takes a path, so each damaged copy is written to a temporary file and removed whatever
  // the result.
  ExpectEachRefused(good, cases, [](const std::vector<uint8_t>& bytes, std::string* error) {
    std::string path = WriteTemporary("damaged_module.KMX", bytes);
    bool loaded = Module::Load(path, error) != nullptr;
    std::remove(path.c_str());
    return loaded;
  });
  // A path with no file behind it is refused as unopenable.
  EXPECT_EQ(Module::Load(standin::ModulePath("no_such_module"), &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(ModuleFiles, HeadersPointingAnywhereNeverLeadOutsideTheFile) {
  // Any one byte of the ELF header, the section table or the list changed.
  const std::vector<uint8_t> good = FileBytes(standin::ModulePath("dehalo"));
  PropertyListLocation where;
  std::string error;
  ASSERT_TRUE(standin::FindPropertyList(good, &where, &error)) << error;
  // Byte 4 is the ELF class; 2 means 64-bit, with a 64-byte header, while 32-bit headers are 52
  // bytes.
  bool wide = good[4] == 2;
  // The section table offset is an 8-byte field at 0x28 in a 64-bit header (read as two
  // little-endian words) and a 4-byte field at 0x20 in a 32-bit one.
  uint64_t sections = wide ? (Word(good, 0x28) | static_cast<uint64_t>(Word(good, 0x2C)) << 32) : Word(good, 0x20);
  // Three spans: the ELF header, everything from the section table to the end of the file, and the
  // list itself.
  std::vector<std::pair<size_t, size_t>> spans = {{0, wide ? 64 : 52}, {sections, good.size()},
                                                  {where.offset, where.offset + where.size}};
  for (const auto& span : spans) ReadWithEachByteChanged(good, span.first, span.second);
}

// A Windows module made by the mingw-w64 toolchain (tests/fixtures/make_pe_module.sh):
// a PE32 DLL exporting main, with dehalo's list as resource PIPL 16000, language 1033.
const std::string kPeModule = std::string(KMX_FIXTURE_DIR) + "/pe_module.KMX";

TEST(ModuleFiles, ReadsTheListOfAWindowsModule) {
  PropertyList list;
  ModuleFileFormat format = ModuleFileFormat::kUnknown;
  std::string error;
  // The list of a Windows module is read from its resource, and the format found is reported
  // through `format`.
  ASSERT_TRUE(standin::ReadModulePropertyList(kPeModule, &list, &format, &error)) << error;
  EXPECT_EQ(format, ModuleFileFormat::kPe);
  EXPECT_EQ(list.bytes, EncodedList("dehalo"));
  EXPECT_EQ(list.name, "Remove Color Matting");
  EXPECT_EQ(list.entryName, "main");
  // Its list is read, but its code cannot run here.
  EXPECT_EQ(Module::Load(kPeModule, &error), nullptr);
  EXPECT_NE(error.find("Windows module"), std::string::npos) << error;
}

TEST(ModuleFiles, RefusesWindowsModulesWithoutASoundList) {
  const std::vector<uint8_t> good = FileBytes(kPeModule);
  PropertyListLocation where;
  std::string error;
  ASSERT_TRUE(standin::FindPropertyList(good, &where, &error)) << error;
  // The bytes of a resource data entry after its data address: the size, then a code page and a
  // reserved word, both zero. Matching on the list's size finds the entry that describes the list.
  const std::string dataEntry = Le32(static_cast<uint32_t>(where.size)) + std::string(8, '\0');
  // "PIPL" is searched as UTF-16LE, the way the resource type name is stored. 1033 becomes 1031 in
  // its little-endian form. Offset 0x3C holds the offset of the PE header; 0x7FFFFFF0 points far
  // past the file.
  const std::vector<Damage> cases = {
      {"wrong marker", [&](std::vector<uint8_t>* b) { (*b)[where.offset] = 3; }, "marker is 3"},
      {"another resource type",
       [](std::vector<uint8_t>* b) { ReplaceOnce(b, std::string("P\0I\0P\0L\0", 8), std::string("P\0I\0P\0X\0", 8)); },
       "no resource PIPL 16000"},
      {"another language",
       [](std::vector<uint8_t>* b) { ReplaceOnce(b, Le32(1033), Le32(1031)); }, "no resource PIPL 16000 (language 1033)"},
      {"a resource size past the end",
       [&](std::vector<uint8_t>* b) { ReplaceOnce(b, dataEntry, Le32(0x7FFF0000) + std::string(8, '\0')); },
       "lies outside the file"},
      {"PE header past the end", [](std::vector<uint8_t>* b) { PutWord(b, 0x3C, 0x7FFFFFF0); }, "truncated PE header"},
      {"cut short", [&](std::vector<uint8_t>* b) { b->resize(where.offset + where.size / 2); }, "outside the file"},
  };
  // The Windows file is read through find and decode only, since Load refuses it anyway.
  ExpectEachRefused(good, cases, [](const std::vector<uint8_t>& bytes, std::string* error) {
    PropertyList list;
    return ReadList(bytes, &list, error);
  });

  // Any one byte of the file changed; the file cut to any length.
  ReadWithEachByteChanged(good, 0, good.size());
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    PropertyList list;
    // A cut succeeds exactly when it keeps the whole list: with a list ending at byte N, size N
    // reads and N-1 is refused, so nothing after the list is needed.
    EXPECT_EQ(ReadList(cut, &list, &error), size >= where.offset + where.size) << size;
  }
}

}  // namespace
