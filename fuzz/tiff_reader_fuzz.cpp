// The TIFF module's reader on any bytes: the built module loaded by the stand-in host,
// the input in the file the host opens, and the read phases as the host runs them
// (ReadPlan, ReadSetup, ReadStep until pixels is NULL, ReadEnd). A misuse the host sees
// (a piece outside the image, an unknown handle) or a block left behind ends the run as
// a crash, as does any access outside a buffer (AddressSanitizer).
#include "format_session.h"
#include "fuzz_module.h"
#include "host_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadModule("TIFF");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::WriteInput(data, size, ".tif");
  standin::Host::Get().Reset();
  {
    const standin::Module& module = fuzz::LoadModule("TIFF");
    standin::FormatSession session(reinterpret_cast<FormatEntry>(module.Entry("main")), &module);
    standin::FormatImage image;
    session.Read(path, &image);
  }
  fuzz::CheckHostAtRest();
  return 0;
}
