// The layered import on any bytes: the built layerload module started by the stand-in
// host, the input as the file its open dialog chooses, and the import command run as
// the host runs it, through the stand-in's layered-file reader and composition engine.
// A misuse the host sees, the bracket counter off its rest, or a string table, list,
// file object, sequence spec, undo group or block left behind ends the run as a crash.
#include <fstream>
#include <string>

#include "composition_engine.h"
#include "fuzz_module.h"
#include "general_files.h"
#include "general_host.h"
#include "general_session.h"
#include "host_state.h"

using fuzz::Fail;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadModule("layerload");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  standin::Host& host = standin::Host::Get();
  host.Reset();
  standin::GeneralHost& general = standin::GeneralHost::Get();
  standin::GeneralFiles& files = standin::GeneralFiles::Get();
  {
    standin::GeneralSession session(fuzz::LoadModule("layerload"));
    if (session.Start() != 0) Fail("the module did not start");
    std::ofstream(files.PathOf("fuzz.rmd"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    files.QueueChoices({standin::FileChoice::Name("fuzz.rmd")});
    session.Command(session.command());
    if (general.Counter() != standin::GeneralHost::kCounterRest) Fail("the counter is not at rest");
    if (standin::Composer::Get().GroupOpen()) Fail("the undo group left open");
    if (standin::Composer::Get().LiveSeqSpecs() != 0) Fail("a sequence spec left behind");
    if (general.LiveLists() != 0) Fail("a list left behind");
    if (files.LiveFiles() != 0) Fail("a file object left behind");
    session.ShutDown();
  }
  // The compositions and footage the import made are the host's to keep.
  fuzz::CheckNoMisuse();
  if (host.strings.Live() != 0) Fail("a string table left behind");
  return 0;
}
