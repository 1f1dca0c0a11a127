// Where a module file keeps its property list: a Linux module (ELF, 32 or 64 bits) in
// its section .kmx_pipl, a Windows module (PE32) as resource PIPL 16000, language 1033.
// The file is only read, never mapped or run, so that the list is known before any of
// the module's code is.
#pragma once

#include "property_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum class ModuleFileFormat { kUnknown, kElf, kPe };

// The name of the ELF section that carries the list in the Linux builds.
constexpr const char kPropertyListSection[] = ".kmx_pipl";
// The resource that carries it in the Windows build.
constexpr const char kPropertyListType[] = "PIPL";
constexpr uint32_t kPropertyListId = 16000;
constexpr uint32_t kPropertyListLanguage = 1033;

// Where the list lies in the file.
struct PropertyListLocation {
  ModuleFileFormat format = ModuleFileFormat::kUnknown;
  size_t offset = 0;
  size_t size = 0;
};

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Finds the list's bytes in a module file's contents. False, with *error, when the file
// is neither ELF nor PE32, has no list, or its headers point outside the file.
bool FindPropertyList(const std::vector<uint8_t>& file, PropertyListLocation* where, std::string* error);

// Reads a module file, finds and decodes its list. Errors name the file.
bool ReadModulePropertyList(const std::string& path, PropertyList* list, ModuleFileFormat* format,
                            std::string* error);

}  // namespace standin
