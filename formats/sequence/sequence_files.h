// The file routines that only the sequence modules carry. Both work on the host's open
// file and return a 16-bit result code.
#pragma once

#include <cstdint>

// Positions at `position` from the start of the file (a positioning failure is returned
// unchanged), then reads `count` bytes: -39 when fewer arrive, 1 when the read fails.
int16_t SeekAndRead(void* file, int32_t position, int32_t count, void* buffer);
// Writes `count` bytes at the current position: 0 when all were written, 1 when the
// call fails or writes fewer.
int16_t SequenceWriteBytes(void* file, int32_t count, const void* buffer);
