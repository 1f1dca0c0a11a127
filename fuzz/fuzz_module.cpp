/*
 * Wraps each harness run: LoadModule keeps one module in a static for the whole process,
 * WriteInput rewrites one per-process file for every input, and the checks trap when the host
 * logged a misuse or blocks outlive the run.
 */
#include "fuzz_module.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host_state.h"

namespace fuzz {

// Only the first call's name is used; later calls return that module whatever they pass.
const standin::Module& LoadModule(const char* name) {
  static std::unique_ptr<standin::Module> module;
  if (!module) {
    std::string error;
    module = standin::Module::Load(standin::ModulePath(name), &error);
    if (!module) {
      std::fprintf(stderr, "cannot load %s.KMX: %s\n", name, error.c_str());
      std::abort();
    }
  }
  return *module;
}

const std::string& WriteInput(const uint8_t* data, size_t size, const char* extension) {
  static std::string path;
  if (path.empty()) {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(folder) + "/kmx_fuzz_" + std::to_string(getpid()) + extension;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty input leaves an empty file.
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  __builtin_trap();
}

void CheckNoMisuse() {
  standin::Host& host = standin::Host::Get();
  if (!host.Misuses().empty()) Fail("misuse: " + host.Misuses().front());
}

void CheckHostAtRest() {
  CheckNoMisuse();
  standin::Host& host = standin::Host::Get();
  // Resource handles stay live with the host, so 5 live handles with 3 resources counts 2 blocks
  // left.
  const int left = host.handles.Live() - host.handles.LiveResources();
  if (left != 0) Fail(std::to_string(left) + " blocks left behind");
}

}  // namespace fuzz
