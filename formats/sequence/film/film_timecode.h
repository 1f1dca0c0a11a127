// The time codes of the Filmstrip labels, as counted strings (a length byte, then that
// many characters).
#pragma once

#include <cstdint>

typedef unsigned char CountedString[256];

// Appends `append` to `text`, as much as 255 characters hold.
void AppendCountedString(unsigned char* text, const unsigned char* append);
// The label of frame `frame` at time base `timeBase`; its low 10 bits choose the form:
// 1 the frame number, 16 or 40 feet and frames, 24, 25, 30, 100 and 600 clock time,
// 29 drop-frame clock time, anything else "----".
void FormatTimeCode(int32_t frame, int16_t timeBase, unsigned char* out);
// [-][h][h:]mm:ss:ff at `rate` frames per second: the hour digits as flags 0x2000 and
// 0x1000 ask, no hours and minutes with 0x800; three frame digits above 100.
void FormatClockTime(int32_t frame, int16_t rate, int16_t flags, char separator, unsigned char* out);
