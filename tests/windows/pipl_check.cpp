// Checks the property list a built .KMX carries: reads it from the file's resources as
// the host does, compares it byte for byte with the expected encoding and prints the
// entry point it names. Built for the build machine, which cannot run the modules.
//   pipl_check <module.KMX> <expected list file>
#include "module_file.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pipl_check <module.KMX> <expected list file>\n");
    return 2;
  }
  standin::PropertyList list;
  standin::ModuleFileFormat format = standin::ModuleFileFormat::kUnknown;
  std::string error;
  if (!standin::ReadModulePropertyList(argv[1], &list, &format, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (format != standin::ModuleFileFormat::kPe) {
    std::fprintf(stderr, "%s: not a Windows module\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> expected;
  if (!standin::ReadFileBytes(argv[2], &expected, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (list.bytes != expected) {
    std::fprintf(stderr, "%s: its property list (%zu bytes) differs from %s (%zu bytes)\n", argv[1],
                 list.bytes.size(), argv[2], expected.size());
    return 1;
  }
  std::printf("%s\n", list.entryName.c_str());
  return 0;
}
