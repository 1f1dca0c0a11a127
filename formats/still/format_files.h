// Positioning, reading and writing the file that the host opened for a format module.
// Every routine takes the host's file handle first and returns a 16-bit result code:
// 0, 1 when the operating system reports failure, or the codes named below.
#pragma once

#include <cstdint>

enum FilePositionMode : int16_t {
  kFromStart = 1,
  kFromEnd = 2,
  kFromCurrent = 3,
};

// Moves the position by offset from the start, the end or the current position. Any
// other mode is a programming error: it is reported to an attached debugger and then
// treated as kFromCurrent.
int16_t SetFilePosition(void* file, int16_t mode, int32_t offset);
// The file's length; -43 with *length 0 when the system cannot tell.
int16_t GetFileLength(void* file, uint32_t* length);
// The current position; -36 with *position 0 when the system cannot tell.
int16_t GetFilePosition(void* file, int32_t* position);
// Reads count bytes at the current position: -39 when fewer arrive. A negative count
// (a damaged size read from a file) is refused with -30501 before any read.
int16_t ReadBytes(void* file, int32_t count, void* buffer);
// Writes count bytes at the current position: -36 when fewer are stored. A negative
// count is refused with -36 before any write.
int16_t WriteBytes(void* file, int32_t count, const void* buffer);
