/*
 * Keeps the general plug-ins' file state in one GeneralFiles object, which clears itself on each
 * Host::Reset. Paths name files in a private temporary folder made on the first Folder call. The
 * save and open dialogs record what was shown and take their answers from a queued FileChoice
 * script. File objects are owned in files_ and keyed by their own address, and locations encode a
 * path behind a two-byte tag. Resource files are registered by reference and opened and closed
 * with a count, which tells Toolbox which file to search and when to release what it loaded from
 * it.
 */
#include "general_files.h"

#include "general_host.h"
#include "host_state.h"
#include "platform_state.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

// The first bytes of a location the stand-in hands out (never a dialog request's kind).
constexpr uint8_t kLocationTag[2] = {'L', 'K'};
// A path fits only if it and its terminating zero fit in the bytes after the tag.
constexpr size_t kLocationPathBytes = sizeof(FileLocation) - sizeof kLocationTag;

// The types an open request offers: four bytes each, ended by the int32 -1. A runaway
// list is cut off.
std::vector<std::string> OfferedTypes(const void* types) {
  std::vector<std::string> offered;
  const uint8_t* at = static_cast<const uint8_t*>(types);
  // Reads at most 64 four-byte entries; a NULL list offers nothing.
  for (int i = 0; at != nullptr && i < 64; ++i, at += 4) {
    int32_t word;
    // memcpy reads the word in native byte order without assuming the list is aligned.
    std::memcpy(&word, at, 4);
    if (word == -1) break;
    // strnlen drops zero padding: bytes 'r','m','d',0 give "rmd", while four non-zero bytes give a
    // four-character type.
    offered.push_back(std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), 4)));
  }
  return offered;
}

// Removes only the entries directly in `folder` and does not descend into subfolders.
void RemoveFilesIn(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::remove((folder + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

}  // namespace

FileChoice FileChoice::Accept() { return FileChoice(); }

FileChoice FileChoice::Name(const std::string& name) {
  FileChoice choice;
  choice.kind = kName;
  choice.name = name;
  return choice;
}

FileChoice FileChoice::Cancel() {
  FileChoice choice;
  choice.kind = kCancel;
  return choice;
}

GeneralFiles& GeneralFiles::Get() {
  static GeneralFiles files;
  return files;
}

GeneralFiles::GeneralFiles() {
  Host::Get().AddResetHook([this] { Reset(); });
}

GeneralFiles::~GeneralFiles() {
  if (folder_.empty()) return;
  // The files go first because rmdir removes only an empty folder.
  RemoveFilesIn(folder_);
  rmdir(folder_.c_str());
}

const std::string& GeneralFiles::Folder() {
  if (folder_.empty()) {
    const char* base = std::getenv("TMPDIR");
    // Uses TMPDIR when it is set and non-empty, otherwise /tmp. mkdtemp rewrites the six X
    // characters in place, hence the writable copy below.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kmx-disk-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      // On failure folder_ stays empty, so the empty string is returned and the next call tries
      // again.
      Host::Get().Misuse("the host cannot make its disk folder " + pattern);
      return folder_;
    }
    folder_ = name.data();
  }
  return folder_;
}

std::string GeneralFiles::PathOf(const std::string& name) { return Folder() + "/" + name; }

void GeneralFiles::QueueChoices(const std::vector<FileChoice>& choices) {
  choices_.insert(choices_.end(), choices.begin(), choices.end());
}

bool GeneralFiles::TakeChoice(FileChoice* choice, const char* dialog) {
  if (choices_.empty()) {
    Host::Get().Misuse(std::string(dialog) + " with no answer left in the script");
    return false;
  }
  *choice = choices_.front();
  choices_.pop_front();
  return true;
}

bool GeneralFiles::RunSaveDialog(const SaveFileRequest& request, std::string* path) {
  ShownFileDialog dialog;
  dialog.kind = kSaveFileDialog;
  dialog.prompt = request.prompt != nullptr ? request.prompt : "";
  dialog.defaultName = request.defaultName != nullptr ? request.defaultName : "";
  // Recorded before the answer is taken, so a test sees the dialog even when it was cancelled or
  // the script had run out.
  shown.push_back(dialog);
  FileChoice choice;
  if (!TakeChoice(&choice, "save dialog") || choice.kind == FileChoice::kCancel) return false;
  *path = PathOf(choice.kind == FileChoice::kName ? choice.name : dialog.defaultName);
  return true;
}

bool GeneralFiles::RunOpenDialog(const OpenFileRequest& request, std::string* path) {
  ShownFileDialog dialog;
  dialog.kind = kOpenFileDialog;
  dialog.types = OfferedTypes(request.types);
  shown.push_back(dialog);
  FileChoice choice;
  if (!TakeChoice(&choice, "open dialog") || choice.kind == FileChoice::kCancel) return false;
  if (choice.kind != FileChoice::kName) {
    Host::Get().Misuse("the open dialog offers no default name to accept");
    return false;
  }
  *path = PathOf(choice.name);
  return true;
}

bool GeneralFiles::WriteLocation(const std::string& path, FileLocation* location) {
  // The `>=` keeps room for the terminating zero.
  if (path.size() >= kLocationPathBytes) return false;
  // Zeroing first leaves every byte after the path zero.
  std::memset(location, 0, sizeof *location);
  std::memcpy(location->bytes, kLocationTag, sizeof kLocationTag);
  std::memcpy(location->bytes + sizeof kLocationTag, path.c_str(), path.size() + 1);
  return true;
}

bool GeneralFiles::ReadLocation(const void* location, std::string* path) {
  const uint8_t* bytes = static_cast<const uint8_t*>(location);
  if (std::memcmp(bytes, kLocationTag, sizeof kLocationTag) != 0) return false;
  const char* text = reinterpret_cast<const char*>(bytes + sizeof kLocationTag);
  size_t length = strnlen(text, kLocationPathBytes);
  // A length equal to the limit means there is no zero within the path bytes, so the location is
  // rejected.
  if (length == kLocationPathBytes) return false;
  path->assign(text, length);
  return true;
}

File GeneralFiles::NewFile(const std::string& path) {
  auto file = std::make_unique<OpaqueHostFile>();
  file->path = path;
  // The key is the object's own address, which stays stable while files_ owns it.
  File key = file.get();
  files_[key] = std::move(file);
  return key;
}

OpaqueHostFile* GeneralFiles::Find(File file, const char* service) {
  auto it = files_.find(file);
  if (it == files_.end()) {
    Host::Get().Misuse(std::string(service) + " of an unknown file object");
    return nullptr;
  }
  return it->second.get();
}

bool GeneralFiles::Dispose(File file) {
  auto it = files_.find(file);
  if (it == files_.end()) return false;
  // Closes a still-open platform file before the object is destroyed.
  if (it->second->open != nullptr) Platform::Get().Close(it->second->open);
  files_.erase(it);
  return true;
}

void GeneralFiles::AddResourceFile(int32_t reference, const ResourceFile* file) {
  resourceFiles_[reference] = OpenResource{file, 0};
}

void GeneralFiles::RemoveResourceFile(int32_t reference) {
  auto it = resourceFiles_.find(reference);
  if (it == resourceFiles_.end()) return;
  // Releases what was loaded from the file regardless of its open count.
  Toolbox::Get().CloseResources(it->second.file);
  resourceFiles_.erase(it);
}

int32_t GeneralFiles::OpenResourceFile(int32_t reference, uint8_t* wasOpen) {
  auto it = resourceFiles_.find(reference);
  if (it == resourceFiles_.end()) return kGeneralNotFound;
  if (wasOpen != nullptr) *wasOpen = it->second.opens > 0 ? 1 : 0;
  ++it->second.opens;
  // Every open makes this the current resource file, even when it was already open.
  Toolbox::Get().UseModuleResources(it->second.file);
  return 0;
}

int32_t GeneralFiles::CloseResourceFile(int32_t reference) {
  auto it = resourceFiles_.find(reference);
  if (it == resourceFiles_.end()) return kGeneralNotFound;
  if (it->second.opens == 0) {
    Host::Get().Misuse("FILE_CloseResFile of a resource file that is not open");
    return kGeneralNotOpen;
  }
  // Only the last close releases; CloseResources also stops using this file as the module file if
  // it is the current one.
  if (--it->second.opens == 0) Toolbox::Get().CloseResources(it->second.file);
  return 0;
}

int GeneralFiles::OpenResourceFiles() const {
  int open = 0;
  for (const auto& entry : resourceFiles_) open += entry.second.opens > 0 ? 1 : 0;
  return open;
}

void GeneralFiles::Reset() {
  for (auto& entry : files_) {
    // Closes open platform files before their objects are forgotten; resourceFiles_ is then
    // cleared without calling CloseResources.
    if (entry.second->open != nullptr) Platform::Get().Close(entry.second->open);
  }
  files_.clear();
  created.clear();
  choices_.clear();
  shown.clear();
  resourceFiles_.clear();
  // The folder itself is kept for the next test; only its entries are removed.
  if (!folder_.empty()) RemoveFilesIn(folder_);
}

}  // namespace standin
