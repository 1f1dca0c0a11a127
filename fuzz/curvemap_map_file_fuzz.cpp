// RM Arbitrary Map's map-file reader on any bytes: the built module loaded by the stand-in
// host, an instance's block made, the bytes in the file the scripted open-file dialog
// chooses, and the options command that reads it. The block must then hold the identity
// overwritten by the file as the reader defines it; a misuse the host sees, a block left
// behind, a file left open or any access outside a buffer (AddressSanitizer) ends the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "effect_session.h"
#include "host_state.h"
#include "module_fuzz.h"
#include "platform_state.h"

namespace {

std::unique_ptr<standin::Module> g_module;
std::string g_path;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_module = module_fuzz::LoadOrAbort("curvemap");
  g_path = module_fuzz::ScratchPath("curvemap", ".amp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  module_fuzz::WriteScratch(g_path, data, size);

  standin::Host& host = standin::Host::Get();
  host.Reset();
  {
    standin::EffectSession session(reinterpret_cast<EffectEntry>(g_module->Entry("main")));
    if (session.StartUp() != 0 || session.Send(kCmdSequenceSetUp) != 0) Fail("no instance");
    standin::Platform::Get().QueueOpenFileAnswer(g_path);
    if (session.Send(kCmdOptionsDialog) != 0) Fail("a readable map file was refused");
    uint8_t expected[1280];
    for (int n = 0; n < 1280; ++n) expected[n] = static_cast<uint8_t>(n);
    if (size == 768) {
      std::memcpy(expected + 256, data, 768);
    } else {
      std::memcpy(expected, data, size < 1280 ? size : 1280);
    }
    if (std::memcmp(*session.instanceData, expected, sizeof expected) != 0) Fail("curves other than the file's");
    session.Send(kCmdSequenceShutDown);
    session.ShutDown();
  }
  if (!host.Misuses().empty()) Fail(host.Misuses().front().c_str());
  if (host.handles.Live() != 0) Fail("blocks left behind");
  if (standin::Platform::Get().OpenFiles() != 0) Fail("a file left open");
  return 0;
}
