/*
 * Opens a module file as a shared library, and on success owns the handle until destruction; Entry
 * looks up exported symbols by name.
 */
#include "module_loader.h"

#include <dlfcn.h>

namespace standin {

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every import at load, so a missing symbol fails here with dlerror's text.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (error) *error = dlerror();
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(library, path));
}

Module::~Module() { dlclose(library_); }

void* Module::Entry(const std::string& name) const { return dlsym(library_, name.c_str()); }

std::string ModulePath(const std::string& module) { return std::string(KMX_MODULE_DIR) + "/" + module + ".KMX"; }

}  // namespace standin
