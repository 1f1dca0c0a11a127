// The Filmstrip label's text, drawn with the platform's text calls. Kept apart from the
// host library's Toolbox declarations, which name some routines as Windows does.
#pragma once

#include "toolbox_types.h"

#include <cstdint>

// Draws the time code at x = 6 and "000000" right-aligned 6 pixels from the right edge
// into a one-bit bitmap of `columns` x 13 (rows of `stride` bytes, the most significant
// bit leftmost, 1 white), `box` filled white first, and copies its bits to `bits`. False
// when the platform could not draw (the bits are then left as they were).
bool DrawLabelText(int32_t columns, const char* timeCode, const WinRect* box, uint8_t* bits, int32_t stride);
