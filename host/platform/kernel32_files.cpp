// The KERNEL32 file and debugging calls on POSIX, for the Linux builds. Every call is
// logged and can fail, or move fewer bytes, at a planned call (platform_state.h).
#include "kmx_win32.h"

#include "host_state.h"
#include "platform_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using standin::Host;
using standin::Platform;

// Turns a handle into the descriptor the platform layer holds for it. A negative result is
// reported as misuse, and every caller treats it as failure.
int DescriptorOf(HANDLE file, const char* call) {
  int fd = Platform::Get().Descriptor(file);
  if (fd < 0) Host::Get().Misuse(std::string(call) + " on a handle the host did not open");
  return fd;
}

// Answers -1 when fstat fails, so a negative length can be checked like a failed lseek.
off_t FileLength(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

}  // namespace

extern "C" DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  // Enter runs before the handle is looked up, so the call is logged even for an unknown handle.
  standin::FileFault fault = standin::DecodeFileFault(Host::Get().Enter(
      "SetFilePointer", std::to_string(distance) + " method=" + std::to_string(method)));
  int fd = DescriptorOf(file, "SetFilePointer");
  if (fault.fails || fd < 0) return INVALID_SET_FILE_POINTER;
  int64_t offset = distance;
  if (distanceHigh != nullptr) {
    // With a high word given, the low word counts as unsigned: high 1 and distance -1 give
    // 0x1FFFFFFFF. Without it, distance is sign-extended, so -1 steps back one byte.
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                  static_cast<uint32_t>(distance));
  }
  // A position before the start of the file is refused and leaves the position, as the
  // system does.
  off_t base = 0;
  // Any other method keeps base 0, counting from the start. Seeking 0 from SEEK_CUR reads the
  // position without moving it.
  if (method == FILE_CURRENT) base = ::lseek(fd, 0, SEEK_CUR);
  if (method == FILE_END) base = FileLength(fd);
  // A negative base means lseek or fstat failed. Base 10 with offset -20 is refused here, before
  // any seek, so the position stays where it was.
  if (base < 0 || base + offset < 0) return INVALID_SET_FILE_POINTER;
  off_t at = ::lseek(fd, static_cast<off_t>(base + offset), SEEK_SET);
  if (at < 0) return INVALID_SET_FILE_POINTER;
  // The high word goes back only where the caller gave room for it; the result is the low 32 bits.
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  return static_cast<DWORD>(at);
}

extern "C" DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  standin::FileFault fault = standin::DecodeFileFault(Host::Get().Enter("GetFileSize"));
  int fd = DescriptorOf(file, "GetFileSize");
  if (fault.fails || fd < 0) return INVALID_FILE_SIZE;
  off_t end = FileLength(fd);
  if (end < 0) return INVALID_FILE_SIZE;
  // As in SetFilePointer, the size is split into a low word returned and a high word stored on
  // request.
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(end) >> 32);
  return static_cast<DWORD>(end);
}

extern "C" BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  standin::FileFault fault = standin::DecodeFileFault(Host::Get().Enter("ReadFile", std::to_string(toRead)));
  // Zeroed first, so every failure path reports no bytes moved.
  if (read != nullptr) *read = 0;
  int fd = DescriptorOf(file, "ReadFile");
  if (fault.fails || fd < 0) return FALSE;
  // A planned limit caps the request: toRead 100 with limit 40 reads at most 40 bytes and still
  // returns TRUE.
  DWORD wanted = fault.limited && fault.limit < toRead ? fault.limit : toRead;
  DWORD done = 0;
  // read may return fewer bytes than asked, so the loop repeats until the wanted count or end of
  // file.
  while (done < wanted) {
    ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, wanted - done);
    if (got < 0) return FALSE;
    if (got == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(got);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  standin::FileFault fault = standin::DecodeFileFault(Host::Get().Enter("WriteFile", std::to_string(toWrite)));
  if (written != nullptr) *written = 0;
  int fd = DescriptorOf(file, "WriteFile");
  if (fault.fails || fd < 0) return FALSE;
  DWORD wanted = fault.limited && fault.limit < toWrite ? fault.limit : toWrite;
  DWORD done = 0;
  while (done < wanted) {
    ssize_t put = ::write(fd, static_cast<const char*>(buffer) + done, wanted - done);
    // A write of 0 bytes counts as failure, since looping on it would never end.
    if (put <= 0) return FALSE;
    done += static_cast<DWORD>(put);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

extern "C" HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                                    DWORD flags, HANDLE) {
  char detail[96];
  std::snprintf(detail, sizeof detail, " access=0x%x share=0x%x disposition=%u flags=0x%x", access, share,
                disposition, flags);
  if (Host::Get().Enter("CreateFileA", std::string(path) + detail) != 0) return INVALID_HANDLE_VALUE;
  Platform::OpenMode mode = Platform::kOpenRead;
  // Only CREATE_ALWAYS and OPEN_EXISTING are accepted. OPEN_EXISTING with GENERIC_WRITE opens for
  // update, and otherwise for reading.
  if (disposition == CREATE_ALWAYS) {
    mode = Platform::kOpenWrite;
  } else if (disposition != OPEN_EXISTING) {
    Host::Get().Misuse("CreateFileA with a disposition the stand-in does not know");
    return INVALID_HANDLE_VALUE;
  } else if ((access & GENERIC_WRITE) != 0) {
    mode = Platform::kOpenUpdate;
  }
  void* file = Platform::Get().Open(path, mode);
  // A null from Open becomes INVALID_HANDLE_VALUE, the value callers test for.
  return file != nullptr ? file : INVALID_HANDLE_VALUE;
}

extern "C" BOOL WINAPI IsDebuggerPresent(void) {
  Host::Get().Enter("IsDebuggerPresent");
  // The answer comes from a flag on the platform state, not from the process.
  return Platform::Get().debuggerPresent ? TRUE : FALSE;
}

// Logged only: the stand-in never stops the test program.
extern "C" void WINAPI DebugBreak(void) { Host::Get().Enter("DebugBreak"); }
