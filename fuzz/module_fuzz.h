// What the fuzz entries that run a built module through the stand-in host share: the
// module loaded once at start-up, and a scratch file that each input's bytes are
// written into before the module reads it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "module_loader.h"

namespace module_fuzz {

// The built module `name` (e.g. "TIFF" for TIFF.KMX); a module that does not load ends
// the run before any input.
inline std::unique_ptr<standin::Module> LoadOrAbort(const char* name) {
  std::string error;
  std::unique_ptr<standin::Module> module = standin::Module::Load(standin::ModulePath(name), &error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s.KMX: %s\n", name, error.c_str());
    std::abort();
  }
  return module;
}

// A path of this process's own, in memory when /dev/shm can be written.
inline std::string ScratchPath(const char* tag, const char* extension) {
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(folder) + "/kmx_" + tag + "_fuzz_" + std::to_string(getpid()) + extension;
}

// The input's bytes as the whole of the file at `path`.
inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace module_fuzz
