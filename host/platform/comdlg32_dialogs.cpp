// The open-file dialog of COMDLG32 on the stand-in, for the Linux builds: it answers
// from the script a test queued (platform_state.h) and keeps what the module asked with.
#include "kmx_win32.h"

#include "host_state.h"
#include "platform_state.h"

#include <cstring>
#include <string>

namespace {

using standin::Host;
using standin::Platform;

// The filter texts up to and with the zero that ends the list (at most `limit` bytes).
std::string FilterBytes(const char* filter, size_t limit) {
  if (filter == nullptr) return std::string();
  size_t at = 0;
  while (at + 1 < limit && !(filter[at] == '\0' && filter[at + 1] == '\0')) ++at;
  return std::string(filter, at + 2 <= limit ? at + 2 : limit);
}

}  // namespace

extern "C" BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA request) {
  Platform& platform = Platform::Get();
  Platform::OpenFileRequest seen;
  seen.structSize = request->lStructSize;
  seen.owner = request->hwndOwner;
  seen.filter = FilterBytes(request->lpstrFilter, 1024);
  seen.filterIndex = request->nFilterIndex;
  seen.maxFile = request->nMaxFile;
  seen.flags = request->Flags;
  seen.initialFile = request->lpstrFile != nullptr ? std::string(request->lpstrFile) : std::string("(none)");
  platform.openFileRequests.push_back(seen);
  if (Host::Get().Enter("GetOpenFileNameA", seen.initialFile) != 0) return FALSE;

  std::string path;
  bool chosen = false;
  if (!platform.NextOpenFileAnswer(&path, &chosen)) {
    Host::Get().Misuse("GetOpenFileNameA without a scripted answer");
    return FALSE;
  }
  // A path that does not fit the buffer fails the dialog, as the system's does.
  if (!chosen || request->lpstrFile == nullptr || path.size() + 1 > request->nMaxFile) return FALSE;
  std::memcpy(request->lpstrFile, path.c_str(), path.size() + 1);
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  request->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
  request->nFileExtension = static_cast<WORD>(dot == std::string::npos || dot < request->nFileOffset ? 0 : dot + 1);
  return TRUE;
}
