/*
 * Loads a module, accepts it only if its properties say it is a multiprocessing module, and drives
 * its entry with numbered commands. Every command goes through Send, which passes the stored
 * interface version, the host record carrying the message callback, and the host's info record.
 * StartUp marks the extension as running, so the destructor shuts it down if ShutDown was never
 * called.
 */
#include "accel_extension.h"

#include "host_state.h"

namespace standin {
namespace {

// A null text is logged as an empty string, so the log never receives a null pointer.
void KMX_CALL ShowMessage(int32_t zero, const char* text) {
  if (zero != 0) Host::Get().Misuse("the message function's first argument is not 0");
  Host::Get().Enter("showMessage", text ? text : "");
}

}  // namespace

std::unique_ptr<AccelExtension> AccelExtension::Load(const std::string& path, std::string* error) {
  std::unique_ptr<Module> module = Module::Load(path, error);
  if (module == nullptr) return nullptr;
  if (module->properties().kind != ModuleKind::kMultiprocessing) {
    if (error) *error = path + ": not a multiprocessing module";
    return nullptr;
  }
  return std::unique_ptr<AccelExtension>(new AccelExtension(std::move(module)));
}

AccelExtension::AccelExtension(std::unique_ptr<Module> module)
    : module_(std::move(module)), entry_(reinterpret_cast<AccelEntryFn>(module_->entry())), record_{ShowMessage} {}

AccelExtension::~AccelExtension() {
  if (running_) ShutDown();
}

int32_t AccelExtension::StartUp(int32_t interfaceVersion) {
  interfaceVersion_ = interfaceVersion;
  // Set before the command is sent, so a module whose start-up answers an error is still shut down
  // when the object is destroyed.
  running_ = true;
  return Send(kAccelStartUp);
}

int32_t AccelExtension::ShutDown() {
  running_ = false;
  return Send(kAccelShutDown);
}

int32_t AccelExtension::Send(int32_t command) {
  return entry_(command, &interfaceVersion_, &record_, HostAccelInfo());
}

}  // namespace standin
