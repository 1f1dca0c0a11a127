// The host's side of the multiprocessing extension: loads the module, starts it with
// the host's record and table of internal routines (command 0) and shuts it down
// (command 1). While it runs, every iteration and composite of the stand-in goes
// through the entries it replaced.
#pragma once

#include "accel_table.h"
#include "module_loader.h"

#include <memory>
#include <string>

namespace standin {

class AccelExtension {
 public:
  // NULL with *error set when the file cannot be loaded or is not a multiprocessing
  // module.
  static std::unique_ptr<AccelExtension> Load(const std::string& path, std::string* error);
  // Shuts the extension down if it was started and not shut down, then unloads it.
  ~AccelExtension();
  AccelExtension(const AccelExtension&) = delete;
  AccelExtension& operator=(const AccelExtension&) = delete;

  // Command 0: the host record (whose message function logs "showMessage <text>"), the
  // host's AccelHostInfo (HostAccelInfo()) and the interface version.
  int32_t StartUp(int32_t interfaceVersion = kAccelInterfaceVersion);
  // Command 1.
  int32_t ShutDown();
  // Any command, with the same arguments.
  int32_t Send(int32_t command);

 private:
  explicit AccelExtension(std::unique_ptr<Module> module);
  std::unique_ptr<Module> module_;
  AccelEntryFn entry_;
  AccelHostRecord record_;
  int32_t interfaceVersion_ = kAccelInterfaceVersion;
  bool running_ = false;
};

}  // namespace standin
