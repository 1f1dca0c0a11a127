// The file routines on the platform's file calls. Nothing is retried: a short read is
// -39, a short write -36 and a failed call 1.
#include "format_files.h"

#include "format_host.h"
#include "kmx_win32.h"

int16_t SetFilePosition(void* file, int16_t mode, int32_t offset) {
  DWORD method = FILE_CURRENT;
  switch (mode) {
    case kFromStart: method = FILE_BEGIN; break;
    case kFromEnd: method = FILE_END; break;
    case kFromCurrent: method = FILE_CURRENT; break;
    default:
      // Only a debugger can take the report; without one the break would end the host.
      if (IsDebuggerPresent()) DebugBreak();
      break;
  }
  return SetFilePointer(static_cast<HANDLE>(file), offset, nullptr, method) == INVALID_SET_FILE_POINTER
             ? kFormatSystemCallFailed
             : kFormatOk;
}

int16_t GetFileLength(void* file, uint32_t* length) {
  DWORD size = GetFileSize(static_cast<HANDLE>(file), nullptr);
  if (size == INVALID_FILE_SIZE) {
    *length = 0;
    return kFormatNoFileLength;
  }
  *length = size;
  return kFormatOk;
}

int16_t GetFilePosition(void* file, int32_t* position) {
  DWORD at = SetFilePointer(static_cast<HANDLE>(file), 0, nullptr, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER) {
    *position = 0;
    return kFormatIoError;
  }
  *position = static_cast<int32_t>(at);
  return kFormatOk;
}

int16_t ReadBytes(void* file, int32_t count, void* buffer) {
  if (count < 0) return kFormatBadFile;
  DWORD read = 0;
  if (!ReadFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(count), &read, nullptr)) {
    return kFormatSystemCallFailed;
  }
  return read < static_cast<DWORD>(count) ? kFormatEndOfFile : kFormatOk;
}

int16_t WriteBytes(void* file, int32_t count, const void* buffer) {
  if (count < 0) return kFormatIoError;
  DWORD written = 0;
  if (!WriteFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(count), &written, nullptr)) {
    return kFormatSystemCallFailed;
  }
  return written < static_cast<DWORD>(count) ? kFormatIoError : kFormatOk;
}
