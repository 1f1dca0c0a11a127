// The TIFF module's reader on any bytes: the built module loaded by the stand-in host,
// the input in the file the host opens, and the read phases as the host runs them
// (ReadPlan, ReadSetup, ReadStep until pixels is NULL, ReadEnd). A misuse the host sees
// (a piece outside the image, an unknown handle) or a block left behind ends the run as
// a crash, as does any access outside a buffer (AddressSanitizer).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "format_session.h"
#include "host_state.h"
#include "module_loader.h"

namespace {

std::unique_ptr<standin::Module> g_module;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  g_module = standin::Module::Load(standin::ModulePath("TIFF"), &error);
  if (!g_module) {
    std::fprintf(stderr, "cannot load TIFF.KMX: %s\n", error.c_str());
    std::abort();
  }
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(folder) + "/kmx_tiff_fuzz_" + std::to_string(getpid()) + ".tif";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  standin::Host& host = standin::Host::Get();
  host.Reset();
  {
    auto entry = reinterpret_cast<FormatEntry>(g_module->Entry("main"));
    standin::FormatSession session(entry, g_module.get());
    standin::FormatImage image;
    session.Read(g_path, &image);
  }
  if (!host.Misuses().empty()) {
    std::fprintf(stderr, "misuse: %s\n", host.Misuses().front().c_str());
    __builtin_trap();
  }
  if (host.handles.Live() != host.handles.LiveResources()) {
    std::fprintf(stderr, "%d blocks left behind\n", host.handles.Live() - host.handles.LiveResources());
    __builtin_trap();
  }
  return 0;
}
