// The files of the general plug-ins' host library: the host's disk (a temporary folder
// of this process), file objects on the stand-in's platform files, the save and open
// dialogs driven by a script of answers, and the modules' resource files by reference.
#pragma once

#include "host_library.h"
#include "toolbox_state.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A file object of FILE_New.
struct OpaqueHostFile {
  std::string path;
  void* open = nullptr;  // the platform file while open
  int32_t mode = 0;
};

namespace standin {

// One answer of a file dialog, from a test's script.
struct FileChoice {
  enum Kind { kAccept, kName, kCancel };
  Kind kind = kAccept;
  std::string name;  // kName: a file of the host's disk

  // Save: the default name as offered. Open: not allowed (the open dialog offers none).
  static FileChoice Accept();
  static FileChoice Name(const std::string& name);
  static FileChoice Cancel();
};

// A dialog the host showed.
struct ShownFileDialog {
  int16_t kind;                     // kSaveFileDialog or kOpenFileDialog
  std::string prompt;               // save
  std::string defaultName;          // save
  std::vector<std::string> types;   // open: the offered types, e.g. "rmd"
};

class GeneralFiles {
 public:
  static GeneralFiles& Get();

  // ----- The host's disk -----
  // A folder of this process's own, made on first use, emptied by every Host::Reset and
  // removed when the process ends.
  const std::string& Folder();
  std::string PathOf(const std::string& name);

  // ----- File dialogs -----
  void QueueChoices(const std::vector<FileChoice>& choices);
  size_t ChoicesLeft() const { return choices_.size(); }
  std::vector<ShownFileDialog> shown;
  // The path the user chose; false when cancelled (or the script ran out: a misuse).
  bool RunSaveDialog(const SaveFileRequest& request, std::string* path);
  bool RunOpenDialog(const OpenFileRequest& request, std::string* path);

  // ----- Locations: a tag, then the path and its terminating zero -----
  static bool WriteLocation(const std::string& path, FileLocation* location);
  static bool ReadLocation(const void* location, std::string* path);

  // ----- File objects -----
  File NewFile(const std::string& path);
  // NULL when `file` is not a live file object (a misuse).
  OpaqueHostFile* Find(File file, const char* service);
  bool Dispose(File file);
  int LiveFiles() const { return static_cast<int>(files_.size()); }
  // The type and creator FILE_Create gave a path.
  std::map<std::string, std::pair<OSType, OSType>> created;

  // ----- Resource files -----
  // `file` is found under `reference` until it is removed.
  void AddResourceFile(int32_t reference, const ResourceFile* file);
  void RemoveResourceFile(int32_t reference);
  // Opening makes the file the current resource file; opens are counted and the last
  // close releases what was loaded from it. *wasOpen is set to 1 when it was open.
  int32_t OpenResourceFile(int32_t reference, uint8_t* wasOpen);
  int32_t CloseResourceFile(int32_t reference);
  int OpenResourceFiles() const;

  // Closes and forgets every file object, empties the folder, forgets the script, the
  // dialogs shown and the resource files (runs on every Host::Reset).
  void Reset();

 private:
  GeneralFiles();
  ~GeneralFiles();
  bool TakeChoice(FileChoice* choice, const char* dialog);

  std::string folder_;
  std::deque<FileChoice> choices_;
  std::map<File, std::unique_ptr<OpaqueHostFile>> files_;
  struct OpenResource {
    const ResourceFile* file;
    int opens;
  };
  std::map<int32_t, OpenResource> resourceFiles_;
};

}  // namespace standin
