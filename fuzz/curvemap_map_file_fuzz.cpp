// RM Arbitrary Map's map-file reader on any bytes: the built module loaded by the stand-in
// host, an instance's block made, the bytes in the file the scripted open-file dialog
// chooses, and the options command that reads it. The block must then hold the identity
// overwritten by the file as the reader defines it; a misuse the host sees, a block left
// behind, a file left open or any access outside a buffer (AddressSanitizer) ends the run.
#include <cstring>
#include <string>

#include "effect_session.h"
#include "fuzz_module.h"
#include "host_state.h"
#include "platform_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadModule("curvemap");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::WriteInput(data, size, ".amp");
  standin::Host::Get().Reset();
  {
    const standin::Module& module = fuzz::LoadModule("curvemap");
    standin::EffectSession session(reinterpret_cast<EffectEntry>(module.Entry("main")));
    if (session.StartUp() != 0 || session.Send(kCmdSequenceSetUp) != 0) fuzz::Fail("no instance");
    standin::Platform::Get().QueueOpenFileAnswer(path);
    if (session.Send(kCmdOptionsDialog) != 0) fuzz::Fail("a readable map file was refused");
    uint8_t expected[1280];
    for (int n = 0; n < 1280; ++n) expected[n] = static_cast<uint8_t>(n);
    if (size == 768) {
      std::memcpy(expected + 256, data, 768);
    } else {
      std::memcpy(expected, data, size < 1280 ? size : 1280);
    }
    if (std::memcmp(*session.instanceData, expected, sizeof expected) != 0) fuzz::Fail("curves other than the file's");
    session.Send(kCmdSequenceShutDown);
    session.ShutDown();
  }
  fuzz::CheckHostAtRest();
  if (standin::Platform::Get().OpenFiles() != 0) fuzz::Fail("a file left open");
  return 0;
}
