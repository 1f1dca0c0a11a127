/*
 * Loads a module to run it. Its property list is read from the file first, so a file with no valid
 * list, or a Windows build, is refused before dlopen runs any of its code. Then the library is
 * opened and the entry the list names is looked up. Module owns the handle until it is destroyed.
 */
#include "module_loader.h"

#include "module_file.h"

#include <dlfcn.h>

namespace standin {

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  PropertyList properties;
  ModuleFileFormat format = ModuleFileFormat::kUnknown;
  if (!ReadModulePropertyList(path, &properties, &format, error)) return nullptr;
  if (format != ModuleFileFormat::kElf) {
    if (error) *error = path + ": a Windows module; its code cannot run here";
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here rather than at first call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (error) *error = dlerror();
    return nullptr;
  }
  void* entry = dlsym(library, properties.entryName.c_str());
  if (entry == nullptr) {
    // Closed here, since no Module will own the handle.
    dlclose(library);
    if (error) *error = path + ": does not export " + properties.entryName + ", the entry its property list names";
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(library, path, std::move(properties), entry));
}

// Pointers from entry() and Entry() are unusable after this.
Module::~Module() { dlclose(library_); }

void* Module::Entry(const std::string& name) const { return dlsym(library_, name.c_str()); }

std::string ModulePath(const std::string& module) { return std::string(KMX_MODULE_DIR) + "/" + module + ".KMX"; }

}  // namespace standin
