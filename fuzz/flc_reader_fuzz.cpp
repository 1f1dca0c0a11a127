// The FLC/FLI module's reader on any bytes: the built module loaded by the stand-in host,
// the input in the file the host opens, and the reading phases as the host runs them
// (ReadPlan, ReadSetup, ReadStep for a frame near the start, for the last frame and for
// the first again, ReadEnd). A misuse the host sees or a block left behind ends the run
// as a crash, as does any access outside a buffer (AddressSanitizer).
#include "fuzz_module.h"
#include "host_state.h"
#include "sequence_session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadModule("flc");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::WriteInput(data, size, ".flc");
  standin::Host::Get().Reset();
  {
    const standin::Module& module = fuzz::LoadModule("flc");
    standin::SequenceSession session(reinterpret_cast<FormatEntry>(module.Entry("main")), &module);
    if (session.OpenForReading(path) == 0) {
      standin::FormatImage frame;
      session.ReadFrame(1, 10, &frame);
      session.ReadFrame(1, 0, &frame);
      session.ReadFrame(0, 1, &frame);
      session.CloseReading();
    }
  }
  fuzz::CheckHostAtRest();
  return 0;
}
