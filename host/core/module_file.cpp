/*
 * Finds a module's property list inside the raw bytes of its file, for ELF and PE32 alike, without
 * loading the module. FindPropertyList picks the format from the leading magic bytes and hands the
 * file to FindInElf or FindInPe. Each walks the headers with a ByteReader and fills a
 * PropertyListLocation with an offset and size that lie inside the file. ReadModulePropertyList
 * chains the steps: read the whole file, find the list, then decode that slice. Every failure
 * returns false and, when a string is given, says what was wrong.
 */
#include "module_file.h"

#include "byte_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace standin {

namespace {

// Stores the message only when the caller asked for one, and always returns false so that callers
// can write `return Fail(...)`.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// A stretch of the file, checked to lie inside it.
bool Inside(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size) {
  // Uses a subtraction rather than offset + size, so a huge size cannot wrap around. With a
  // 100-byte file, offset 90 and size 20 gives 20 <= 10, which is false; offset 100 with size 0 is
  // accepted as an empty stretch.
  return offset <= file.size() && size <= file.size() - offset;
}

// ---- ELF: the section named .kmx_pipl ----

constexpr uint32_t kElfNoBits = 8;  // a section without contents in the file

struct ElfSection {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
};

struct ElfHeaders {
  bool wide;  // ELF64
  uint64_t sectionsOffset;
  uint16_t entrySize;
  uint16_t count;
  uint16_t namesIndex;
};

// Reads header `index` at sectionsOffset + index * entrySize; with 64-byte entries at 0x1000,
// index 3 is read at 0x10C0. The 64-bit product cannot overflow.
bool ReadElfSection(ByteReader* in, const ElfHeaders& elf, uint32_t index, ElfSection* section) {
  if (!in->Seek(elf.sectionsOffset + static_cast<uint64_t>(index) * elf.entrySize)) return false;
  section->name = in->U32();
  section->type = in->U32();
  if (elf.wide) {
    // ELF64 flags and address take 8 bytes each; ELF32 takes 4 each, hence the 8 below.
    in->Skip(16);  // flags, address
    section->offset = in->U64();
    section->size = in->U64();
  } else {
    in->Skip(8);
    section->offset = in->U32();
    section->size = in->U32();
  }
  return in->ok();
}

bool FindInElf(const std::vector<uint8_t>& file, PropertyListLocation* where, std::string* error) {
  ByteReader in(file.data(), file.size());
  // Byte 4 is the class (1: 32-bit, 2: 64-bit) and byte 5 the encoding (1: little-endian). None of
  // the seeks and reads is checked until in.ok().
  in.Seek(4);
  uint8_t fileClass = in.U8();
  uint8_t byteOrder = in.U8();
  if (!in.ok() || (fileClass != 1 && fileClass != 2) || byteOrder != 1) {
    return Fail(error, "not a little-endian 32- or 64-bit ELF file");
  }
  ElfHeaders elf;
  elf.wide = fileClass == 2;
  if (elf.wide) {
    // Standard ELF header offsets: e_shoff at 0x28 or 0x20, then e_shentsize, e_shnum and
    // e_shstrndx from 0x3A or 0x2E.
    in.Seek(0x28);
    elf.sectionsOffset = in.U64();
    in.Seek(0x3A);
  } else {
    in.Seek(0x20);
    elf.sectionsOffset = in.U32();
    in.Seek(0x2E);
  }
  elf.entrySize = in.U16();
  elf.count = in.U16();
  elf.namesIndex = in.U16();
  if (!in.ok()) return Fail(error, "truncated ELF header");
  if (elf.count == 0) return Fail(error, "no section headers, so no property list");
  if (elf.sectionsOffset > file.size()) return Fail(error, "ELF section headers lie past the end of the file");
  // Entries smaller than the standard 64 or 40 bytes would overlap the next entry when read.
  if (elf.entrySize < (elf.wide ? 64 : 40) || elf.namesIndex >= elf.count) {
    return Fail(error, "damaged ELF section headers");
  }

  ElfSection names;
  // The section-name table is read first, since each section's name is an offset into it.
  if (!ReadElfSection(&in, elf, elf.namesIndex, &names)) return Fail(error, "ELF section headers run past the end");
  if (!Inside(file, names.offset, names.size)) return Fail(error, "ELF section names lie past the end");
  const size_t wanted = sizeof kPropertyListSection;  // with its terminating zero
  for (uint32_t i = 0; i < elf.count; ++i) {
    ElfSection section;
    if (!ReadElfSection(&in, elf, i, &section)) return Fail(error, "ELF section headers run past the end");
    // The bound check comes before the subtraction, so memcmp stays inside the name table. It
    // compares through the terminating zero, so a longer name that starts with ".kmx_pipl" is
    // skipped.
    if (section.name > names.size || names.size - section.name < wanted ||
        std::memcmp(&file[names.offset + section.name], kPropertyListSection, wanted) != 0) {
      continue;
    }
    // The first section with the name decides. A NOBITS section has no bytes in the file, so it is
    // refused like one that runs past the end.
    if (section.type == kElfNoBits || !Inside(file, section.offset, section.size)) {
      return Fail(error, std::string("section ") + kPropertyListSection + " lies past the end of the file");
    }
    where->format = ModuleFileFormat::kElf;
    where->offset = static_cast<size_t>(section.offset);
    where->size = static_cast<size_t>(section.size);
    return true;
  }
  return Fail(error, std::string("no section ") + kPropertyListSection + ": the module carries no property list");
}

// ---- PE32: resource PIPL 16000, language 1033 ----

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kResourceDirectory = 2;     // index among the data directories
// In a resource directory entry, this bit on a label marks a name offset and on a target a
// subdirectory. Cleared, the rest is an offset from the directory's start.
constexpr uint32_t kHighBit = 0x80000000u;

struct PeSection {
  uint32_t address;  // relative virtual address
  uint32_t rawSize;
  uint32_t rawOffset;
};

// The file offset of `size` bytes at relative virtual address `rva`; they must lie in
// one section's data in the file.
bool MapAddress(const std::vector<uint8_t>& file, const std::vector<PeSection>& sections, uint32_t rva,
                uint32_t size, uint64_t* offset) {
  // Takes the first section whose raw data holds rva. For address 0x2000, rawSize 0x400 and
  // rawOffset 0x600, rva 0x2100 with size 0x40 maps to 0x700, and 0x40 fits in the 0x300 left.
  // rawOffset comes from the file, hence the final Inside check.
  for (const PeSection& s : sections) {
    if (rva < s.address || rva - s.address >= s.rawSize) continue;
    if (size > s.rawSize - (rva - s.address)) return false;
    *offset = static_cast<uint64_t>(s.rawOffset) + (rva - s.address);
    return Inside(file, *offset, size);
  }
  return false;
}

// Compares the directory string at `at` (a 16-bit count of UTF-16 units) with `name`.
bool ResourceNameIs(ByteReader* dir, uint32_t at, const char* name) {
  if (!dir->Seek(at)) return false;
  size_t length = dir->U16();
  if (length != std::strlen(name)) return false;
  for (size_t i = 0; i < length; ++i) {
    // Each UTF-16 unit must equal the name's byte taken as unsigned.
    if (dir->U16() != static_cast<uint8_t>(name[i])) return false;
  }
  return dir->ok();
}

enum class Lookup { kFound, kMissing, kDamaged };

// Looks in the directory table at `table` for the entry named `name` (or, when `name`
// is NULL, with identifier `id`) and gives its target word.
Lookup FindResourceEntry(ByteReader* dir, uint32_t table, const char* name, uint32_t id, uint32_t* target) {
  // A directory table has a 16-byte head, with its named and numbered entry counts at 12 and 14,
  // followed by 8-byte entries. One loop scans both kinds.
  if (!dir->Seek(static_cast<uint64_t>(table) + 12)) return Lookup::kDamaged;
  uint32_t entries = dir->U16();
  entries += dir->U16();
  if (!dir->ok()) return Lookup::kDamaged;
  for (uint32_t i = 0; i < entries; ++i) {
    if (!dir->Seek(static_cast<uint64_t>(table) + 16 + 8 * static_cast<uint64_t>(i))) return Lookup::kDamaged;
    uint32_t label = dir->U32();
    uint32_t entryTarget = dir->U32();
    if (!dir->ok()) return Lookup::kDamaged;
    bool named = (label & kHighBit) != 0;
    // A name search looks only at entries with the high bit set and an id search only at those
    // without, so a name offset never matches an id.
    bool match = name ? named && ResourceNameIs(dir, label & ~kHighBit, name) : !named && label == id;
    if (match) {
      *target = entryTarget;
      return Lookup::kFound;
    }
  }
  return Lookup::kMissing;
}

bool FindInPe(const std::vector<uint8_t>& file, PropertyListLocation* where, std::string* error) {
  ByteReader in(file.data(), file.size());
  // 0x3C holds the offset of the PE signature. One in.ok() below covers every read up to the
  // magic.
  in.Seek(0x3C);
  uint32_t peOffset = in.U32();
  in.Seek(peOffset);
  uint32_t signature = in.U32();
  in.Skip(2);  // machine
  uint16_t sectionCount = in.U16();
  // Skips the time stamp, symbol pointer and symbol count. The 2 bytes skipped after the size are
  // the characteristics.
  in.Skip(12);
  uint16_t optionalSize = in.U16();
  in.Skip(2);
  size_t optional = in.offset();
  uint16_t magic = in.U16();
  if (!in.ok()) return Fail(error, "truncated PE header");
  if (signature != kPeSignature) return Fail(error, "no PE signature");
  if (magic != kPe32Magic) return Fail(error, "not a PE32 file");
  // PE32: the count of data directories at 92, the directories (8 bytes each) from 96.
  in.Seek(optional + 92);
  uint32_t directories = in.U32();
  in.Seek(optional + 96 + 8 * kResourceDirectory);
  uint32_t resourceRva = in.U32();
  in.Skip(4);
  // The resource directory entry sits at 96 + 8 * 2 = 112 and ends at 120, so the declared
  // optional header must reach 120.
  if (!in.ok() || optionalSize < 96 + 8 * (kResourceDirectory + 1)) return Fail(error, "truncated PE header");
  if (directories <= kResourceDirectory || resourceRva == 0) return Fail(error, "no resources: no property list");

  std::vector<PeSection> sections;
  // Section entries follow the optional header at its declared size, 40 bytes each: 12 skipped,
  // the three fields, then 16 more.
  in.Seek(optional + optionalSize);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    PeSection s;
    in.Skip(12);  // name, virtual size
    s.address = in.U32();
    s.rawSize = in.U32();
    s.rawOffset = in.U32();
    in.Skip(16);
    sections.push_back(s);
  }
  if (!in.ok()) return Fail(error, "the PE section table runs past the end");

  // The resource directory: offsets in it count from its start, up to the end of its
  // section's data.
  uint64_t directoryOffset = 0;
  if (!MapAddress(file, sections, resourceRva, 1, &directoryOffset)) {
    return Fail(error, "the resource directory lies outside the file");
  }
  uint64_t directoryEnd = directoryOffset;
  // Bounds the directory reader by its section's raw data, clamped to the file size, so no offset
  // stored in the directory can lead outside.
  for (const PeSection& s : sections) {
    if (resourceRva >= s.address && resourceRva - s.address < s.rawSize) {
      directoryEnd = std::min<uint64_t>(file.size(), static_cast<uint64_t>(s.rawOffset) + s.rawSize);
    }
  }
  ByteReader dir(file.data() + directoryOffset, static_cast<size_t>(directoryEnd - directoryOffset));

  const std::string what = std::string("resource ") + kPropertyListType + " " + std::to_string(kPropertyListId) +
                           " (language " + std::to_string(kPropertyListLanguage) + ")";
  uint32_t target = 0;
  // Each level must lead to a subdirectory (high bit set) before the next is searched. A leaf
  // found too early counts as damage, not as a missing list.
  Lookup found = FindResourceEntry(&dir, 0, kPropertyListType, 0, &target);
  if (found == Lookup::kFound && (target & kHighBit)) {
    found = FindResourceEntry(&dir, target & ~kHighBit, nullptr, kPropertyListId, &target);
  } else if (found == Lookup::kFound) {
    found = Lookup::kDamaged;
  }
  if (found == Lookup::kFound && (target & kHighBit)) {
    found = FindResourceEntry(&dir, target & ~kHighBit, nullptr, kPropertyListLanguage, &target);
  } else if (found == Lookup::kFound) {
    found = Lookup::kDamaged;
  }
  if (found == Lookup::kFound && (target & kHighBit)) found = Lookup::kDamaged;
  if (found == Lookup::kMissing) return Fail(error, "no " + what + ": the module carries no property list");
  if (found == Lookup::kDamaged) return Fail(error, "damaged resource directory");

  // The data entry: the list's address and size.
  dir.Seek(target);
  uint32_t dataRva = dir.U32();
  uint32_t dataSize = dir.U32();
  uint64_t dataOffset = 0;
  if (!dir.ok()) return Fail(error, "damaged resource directory");
  if (!MapAddress(file, sections, dataRva, dataSize, &dataOffset)) {
    return Fail(error, "the data of " + what + " lies outside the file");
  }
  where->format = ModuleFileFormat::kPe;
  where->offset = static_cast<size_t>(dataOffset);
  where->size = dataSize;
  return true;
}

}  // namespace

// Reaching the end of the file is the normal stop. Only bad() marks a read error.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(error, "cannot read " + path);
  return true;
}

// Resets where first, so a failure leaves kUnknown with zero offset and size.
bool FindPropertyList(const std::vector<uint8_t>& file, PropertyListLocation* where, std::string* error) {
  *where = PropertyListLocation();
  if (file.size() >= 4 && std::memcmp(file.data(), "\x7f" "ELF", 4) == 0) return FindInElf(file, where, error);
  if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return FindInPe(file, where, error);
  return Fail(error, "neither an ELF nor a PE module file");
}

bool ReadModulePropertyList(const std::string& path, PropertyList* list, ModuleFileFormat* format,
                            std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadFileBytes(path, &file, error)) return false;
  PropertyListLocation where;
  // One string takes the reason from either step, so the returned message names the file first.
  std::string why;
  if (!FindPropertyList(file, &where, &why) ||
      !DecodePropertyList(file.data() + where.offset, where.size, list, &why)) {
    return Fail(error, path + ": " + why);
  }
  if (format) *format = where.format;
  return true;
}

}  // namespace standin
