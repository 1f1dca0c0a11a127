// The host library's file services for the general plug-ins: resource files by
// reference, file objects from the save dialog or a location, the open dialog, and
// writing at positions. Files live in the host's disk folder; dialogs answer from the
// test's script. Each call is logged with the bracket counter's level and can fail at
// a planned call (services named as the functions).
#include "host_library.h"

#include "general_files.h"
#include "general_host.h"
#include "host_state.h"
#include "platform_state.h"
#include "toolbox_state.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using standin::GeneralFiles;
using standin::GeneralHost;
using standin::Host;
using standin::Platform;

// Logs the service through the shared GeneralHost. It returns nonzero when a failure is planned
// for this call, and most callers then return that code before doing any work.
int32_t Enter(const char* service, const std::string& detail = std::string()) {
  return GeneralHost::Get().Enter(service, detail);
}

// Keeps what follows the last slash: "/disk/a/b.mov" gives "b.mov", a path without a slash comes
// back whole, and a trailing slash gives an empty name.
std::string LeafName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor of an open file object; -1 (and *error set) when it is not open.
int OpenDescriptor(File file, const char* service, int32_t* error) {
  // An unknown file object yields kHostBadParameter without a misuse report here. A known object
  // with no open stream, or with no descriptor, is reported as a misuse and yields
  // kGeneralNotOpen.
  OpaqueHostFile* found = GeneralFiles::Get().Find(file, service);
  if (found == nullptr) {
    *error = standin::kHostBadParameter;
    return -1;
  }
  int fd = found->open != nullptr ? Platform::Get().Descriptor(found->open) : -1;
  if (fd < 0) {
    Host::Get().Misuse(std::string(service) + " of a file that is not open");
    *error = standin::kGeneralNotOpen;
  }
  return fd;
}

}  // namespace

int32_t KMX_CALL FILE_OpenResFile(int32_t permission, uint8_t* flag, int32_t resourceFile) {
  // The permission and reference are only logged; the resource file's opening and the flag are
  // left to GeneralFiles.
  int32_t fault = Enter("FILE_OpenResFile", std::to_string(permission) + " " + std::to_string(resourceFile));
  if (fault != 0) return fault;
  return GeneralFiles::Get().OpenResourceFile(resourceFile, flag);
}

int32_t KMX_CALL FILE_CloseResFile(int32_t resourceFile) {
  int32_t fault = Enter("FILE_CloseResFile", std::to_string(resourceFile));
  // The file is closed even when the host reports an error.
  int32_t result = GeneralFiles::Get().CloseResourceFile(resourceFile);
  // A planned fault takes precedence over the close's own result.
  return fault != 0 ? fault : result;
}

int32_t KMX_CALL FILE_New(const void* requestOrLocation, int32_t reserved, File* file) {
  *file = nullptr;
  // Both kinds of argument start with a 16-bit kind, which decides the branch. The pointer must
  // not be null, and *file is cleared first, so every failure leaves the caller with no file
  // object.
  GeneralFiles& files = GeneralFiles::Get();
  int16_t kind;
  std::memcpy(&kind, requestOrLocation, sizeof kind);
  std::string path;
  if (kind == kSaveFileDialog) {
    int32_t fault = Enter("FILE_New", "save");
    if (fault != 0) return fault;
    // A cancelled save dialog is reported as kGeneralCancelled, and no file object is made.
    if (!files.RunSaveDialog(*static_cast<const SaveFileRequest*>(requestOrLocation), &path)) {
      return standin::kGeneralCancelled;
    }
  } else {
    int32_t fault = Enter("FILE_New", "location");
    if (fault != 0) return fault;
    // Anything that is not a save request must read as a location.
    if (!GeneralFiles::ReadLocation(requestOrLocation, &path)) {
      Host::Get().Misuse("FILE_New of neither a save request nor a location");
      return standin::kHostBadParameter;
    }
  }
  *file = files.NewFile(path);
  return 0;
}

int32_t KMX_CALL FILE_CreateLocGetInteractive(const OpenFileRequest* request, uint8_t* chosen,
                                              FileLocation* location) {
  *chosen = 0;
  // *chosen is cleared before anything else. A cancelled open dialog returns 0 with *chosen still
  // 0: success, but nothing chosen. Only a location that was actually written sets it to 1.
  int32_t fault = Enter("FILE_CreateLocGetInteractive");
  if (fault != 0) return fault;
  if (request->kind != kOpenFileDialog) {
    Host::Get().Misuse("FILE_CreateLocGetInteractive of a request of kind " + std::to_string(request->kind));
    return standin::kHostBadParameter;
  }
  std::string path;
  if (!GeneralFiles::Get().RunOpenDialog(*request, &path)) return 0;
  if (!GeneralFiles::WriteLocation(path, location)) return standin::kHostBadParameter;
  *chosen = 1;
  return 0;
}

int32_t KMX_CALL FILE_Create(int32_t reserved, OSType type, OSType creator, File file) {
  int32_t fault = Enter("FILE_Create", standin::FourCharText(type) + " " + standin::FourCharText(creator));
  if (fault != 0) return fault;
  OpaqueHostFile* found = GeneralFiles::Get().Find(file, "FILE_Create");
  if (found == nullptr) return standin::kHostBadParameter;
  // The path is opened for writing and closed at once. Type and creator are then recorded against
  // the path, and creating the same path again replaces that entry.
  void* made = Platform::Get().Open(found->path, Platform::kOpenWrite);
  if (made == nullptr) return standin::kGeneralIoError;
  Platform::Get().Close(made);
  GeneralFiles::Get().created[found->path] = {type, creator};
  return 0;
}

int32_t KMX_CALL FILE_Open(int32_t mode, File file) {
  int32_t fault = Enter("FILE_Open", std::to_string(mode));
  if (fault != 0) return fault;
  OpaqueHostFile* found = GeneralFiles::Get().Find(file, "FILE_Open");
  if (found == nullptr) return standin::kHostBadParameter;
  // A second FILE_Open without a FILE_Close in between is refused, so the descriptor already held
  // is kept.
  if (found->open != nullptr) {
    Host::Get().Misuse("FILE_Open of a file that is open already");
    return standin::kHostBadParameter;
  }
  Platform::OpenMode platformMode;
  // The host's three modes map one-to-one onto the platform's read, write and update modes; any
  // other value is a misuse.
  switch (mode) {
    case kFileRead: platformMode = Platform::kOpenRead; break;
    case kFileWrite: platformMode = Platform::kOpenWrite; break;
    case kFileReadWrite: platformMode = Platform::kOpenUpdate; break;
    default:
      Host::Get().Misuse("FILE_Open in mode " + std::to_string(mode));
      return standin::kHostBadParameter;
  }
  // Opening never makes a file: that is FILE_Create's.
  if (access(found->path.c_str(), F_OK) != 0) return standin::kGeneralNotFound;
  found->open = Platform::Get().Open(found->path, platformMode);
  if (found->open == nullptr) return standin::kGeneralIoError;
  // The mode is stored only after the open succeeded.
  found->mode = mode;
  return 0;
}

int32_t KMX_CALL FILE_Close(File file) {
  int32_t fault = Enter("FILE_Close");
  // Unlike most services, a planned fault does not stop the close. An unknown or unopened file is
  // still reported first, and the fault is returned after closing.
  OpaqueHostFile* found = GeneralFiles::Get().Find(file, "FILE_Close");
  if (found == nullptr) return standin::kHostBadParameter;
  if (found->open == nullptr) {
    Host::Get().Misuse("FILE_Close of a file that is not open");
    return standin::kGeneralNotOpen;
  }
  // The file is closed even when the host reports an error.
  Platform::Get().Close(found->open);
  found->open = nullptr;
  return fault;
}

int32_t KMX_CALL FILE_Dispose(File file) {
  int32_t fault = Enter("FILE_Dispose");
  GeneralFiles& files = GeneralFiles::Get();
  OpaqueHostFile* found = files.Find(file, "FILE_Dispose");
  if (found == nullptr) return standin::kHostBadParameter;
  // Disposing an open file is reported but still done. The planned fault is returned only after
  // disposal.
  if (found->open != nullptr) Host::Get().Misuse("FILE_Dispose of a file that is still open");
  files.Dispose(file);
  return fault;
}

int32_t KMX_CALL FILE_InqPos(File file, int32_t* position) {
  int32_t fault = Enter("FILE_InqPos");
  if (fault != 0) return fault;
  int32_t error = 0;
  int fd = OpenDescriptor(file, "FILE_InqPos", &error);
  if (fd < 0) return error;
  // The host takes 32-bit positions, so an offset beyond INT32_MAX is reported as an I/O error.
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at > INT32_MAX) return standin::kGeneralIoError;
  *position = static_cast<int32_t>(at);
  return 0;
}

int32_t KMX_CALL FILE_SetPos(int32_t mode, int32_t offset, File file) {
  int32_t fault = Enter("FILE_SetPos", std::to_string(mode) + " " + std::to_string(offset));
  if (fault != 0) return fault;
  int32_t error = 0;
  int fd = OpenDescriptor(file, "FILE_SetPos", &error);
  if (fd < 0) return error;
  // The current position is saved first because measuring the end with SEEK_END moves it. Every
  // refused request seeks back to this value.
  off_t current = lseek(fd, 0, SEEK_CUR);
  off_t base;
  switch (mode) {
    case kFileFromStart: base = 0; break;
    case kFileFromEnd: base = lseek(fd, 0, SEEK_END); break;
    case kFileFromCurrent: base = current; break;
    default:
      Host::Get().Misuse("FILE_SetPos in mode " + std::to_string(mode));
      return standin::kHostBadParameter;
  }
  off_t end = lseek(fd, 0, SEEK_END);
  // Worked case: with a 100-byte file at position 40, kFileFromCurrent with 70 aims at 110, past
  // the end, so the call returns kGeneralEndOfFile at 40. kFileFromEnd with -10 lands at 90. A
  // target equal to the end is allowed.
  off_t target = base + offset;
  // A position outside the file is refused and leaves the position where it was.
  if (current < 0 || base < 0 || end < 0 || target < 0 || target > end) {
    lseek(fd, current, SEEK_SET);
    return standin::kGeneralEndOfFile;
  }
  lseek(fd, target, SEEK_SET);
  return 0;
}

int32_t KMX_CALL FILE_NWrite(File file, int32_t count, const void* bytes) {
  int32_t fault = Enter("FILE_NWrite", std::to_string(count));
  if (fault != 0) return fault;
  int32_t error = 0;
  // A closed or unknown file is reported before a negative count is checked. A count of 0 writes
  // nothing and succeeds.
  int fd = OpenDescriptor(file, "FILE_NWrite", &error);
  if (fd < 0) return error;
  if (count < 0) {
    Host::Get().Misuse("FILE_NWrite of " + std::to_string(count) + " bytes");
    return standin::kHostBadParameter;
  }
  const char* at = static_cast<const char*>(bytes);
  int32_t left = count;
  // write may take fewer bytes than asked, so the loop continues from where it stopped. A zero or
  // negative return ends it with an I/O error, possibly after part of the data was written.
  while (left > 0) {
    ssize_t written = write(fd, at, left);
    if (written <= 0) return standin::kGeneralIoError;
    at += written;
    left -= static_cast<int32_t>(written);
  }
  return 0;
}

int32_t KMX_CALL FILE_InqName(File file, int32_t reserved, char* name) {
  int32_t fault = Enter("FILE_InqName");
  if (fault != 0) return fault;
  OpaqueHostFile* found = GeneralFiles::Get().Find(file, "FILE_InqName");
  if (found == nullptr) return standin::kHostBadParameter;
  // The leaf is cut to kFileNameBytes - 1 characters and copied with its terminator, so name must
  // hold kFileNameBytes bytes.
  std::string leaf = LeafName(found->path).substr(0, kFileNameBytes - 1);
  std::memcpy(name, leaf.c_str(), leaf.size() + 1);
  return 0;
}

void KMX_CALL CatExt(const char* extension, int32_t size, int32_t reserved, char* name) {
  // The planned fault is ignored, since the function returns nothing. A size of 0 or less leaves
  // name untouched.
  Enter("CatExt", std::string(extension) + " " + std::to_string(size));
  if (size <= 0) return;
  // size counts the whole buffer, terminator included. With size 8, name "clip" and extension
  // ".mov": room is 7, the extension keeps its 4 characters, and the name is cut to 3, giving
  // "cli.mov". strnlen means name need not be terminated within room.
  size_t room = static_cast<size_t>(size) - 1;
  size_t extensionLength = std::strlen(extension);
  if (extensionLength > room) extensionLength = room;
  size_t keep = strnlen(name, room);
  if (keep > room - extensionLength) keep = room - extensionLength;
  std::memcpy(name + keep, extension, extensionLength);
  name[keep + extensionLength] = '\0';
}
