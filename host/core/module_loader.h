// Loads a module file as the host does: reads its property list from the file first,
// then loads it and finds the entry point the list names.
#pragma once

#include "property_list.h"

#include <memory>
#include <string>

namespace standin {

class Module {
 public:
  // NULL with *error set when the file cannot be loaded: no property list, a damaged
  // one, a Windows module (whose list can be read with ReadModulePropertyList but whose
  // code cannot run here), or no export of the entry the list names.
  static std::unique_ptr<Module> Load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The entry point the property list names.
  void* entry() const { return entry_; }
  const PropertyList& properties() const { return properties_; }
  // NULL when the module does not export `name`.
  void* Entry(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  Module(void* library, std::string path, PropertyList properties, void* entry)
      : library_(library), path_(std::move(path)), properties_(std::move(properties)), entry_(entry) {}
  void* library_;
  std::string path_;
  PropertyList properties_;
  void* entry_;
};

// The path of a built module file, e.g. ModulePath("dehalo") for dehalo.KMX.
std::string ModulePath(const std::string& module);

}  // namespace standin
