// Where a layer of another size goes, unscaled, in a buffer: centred.
#pragma once

#include "effect_host.h"

// The source and destination rectangles that place a width × height source 1:1 in the
// middle of a bufferWidth × bufferHeight buffer. Per axis, with d = (buffer − source) >> 1
// (rounding toward minus infinity): a source that is not larger goes to [d, d + source)
// from [0, source), the extra pixel of an odd difference after it; a larger one gives
// its middle part [−d, −d + buffer) to [0, buffer), the extra pixel cut from its start.
// Both rectangles have the same size, so the copy never scales.
void CentredRects(int32_t bufferWidth, int32_t bufferHeight, int32_t width, int32_t height, Rect* src, Rect* dst);
