// Loads a module file and finds its entry point, as the host does.
#pragma once

#include <memory>
#include <string>

namespace standin {

class Module {
 public:
  // NULL with *error set when the file cannot be loaded.
  static std::unique_ptr<Module> Load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // NULL when the module does not export `name`.
  void* Entry(const std::string& name) const;
  const std::string& path() const { return path_; }

 private:
  Module(void* library, std::string path) : library_(library), path_(std::move(path)) {}
  void* library_;
  std::string path_;
};

// The path of a built module file, e.g. ModulePath("dehalo") for dehalo.KMX.
std::string ModulePath(const std::string& module);

}  // namespace standin
