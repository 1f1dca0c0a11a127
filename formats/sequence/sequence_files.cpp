// The sequence modules' file routines on the platform's file calls.
#include "sequence_files.h"

#include "format_files.h"
#include "format_host.h"
#include "kmx_win32.h"

// A failed SetFilePosition is returned as it stands, so ReadBytes runs only from the requested
// position; a negative count comes back from ReadBytes as -30501.
int16_t SeekAndRead(void* file, int32_t position, int32_t count, void* buffer) {
  int16_t result = SetFilePosition(file, kFromStart, position);
  return result != kFormatOk ? result : ReadBytes(file, count, buffer);
}

int16_t SequenceWriteBytes(void* file, int32_t count, const void* buffer) {
  DWORD written = 0;
  // Unlike WriteBytes, a negative count, a failed call and a short write all give 1 here.
  if (count < 0 || !WriteFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(count), &written, nullptr)) {
    return kFormatSystemCallFailed;
  }
  return written < static_cast<DWORD>(count) ? kFormatSystemCallFailed : kFormatOk;
}
