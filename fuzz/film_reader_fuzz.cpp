// The Filmstrip module's reader on any bytes: the built module loaded by the stand-in
// host, the input in the file the host opens, and the reading phases as the host runs
// them (ReadPlan, ReadSetup, then ReadStep for the first frame, one a second in, the
// last frame and a time before the start, ReadEnd). Any access outside a buffer
// (AddressSanitizer), a misuse the host sees or a block left behind ends the run as a
// crash.
#include "fuzz_module.h"
#include "host_state.h"
#include "sequence_session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadModule("Film");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::WriteInput(data, size, ".flm");
  standin::Host::Get().Reset();
  {
    const standin::Module& module = fuzz::LoadModule("Film");
    standin::SequenceSession session(reinterpret_cast<FormatEntry>(module.Entry("main")), &module);
    if (session.OpenForReading(path) == 0) {
      standin::FormatImage frame;
      for (const int32_t time : {0, 1, INT32_MAX, -1}) session.ReadFrame(time, 1, &frame);
      session.CloseReading();
    }
  }
  fuzz::CheckHostAtRest();
  return 0;
}
