// Vector lengths without a square root: a table of the ratios of length to the longer
// component, and the lookup that scales the longer component by the ratio found for
// (shorter / longer) cut down to a multiple of 1/256.
#pragma once

#include <cstdint>

enum { kHypotRatioEntries = 257 };

// Entry k is 16384 × sqrt(1 + (k/256)²), rounded: the length of (256, k) over 256, in
// units of 1/16384.
typedef uint16_t HypotRatioTable[kHypotRatioEntries];

// The same 257 ratios as constant data (Scribe's brush mask reads them directly).
extern const HypotRatioTable kHypotRatios;

// Writes the 257 ratios into the caller's table.
void BuildHypotRatioTable(uint16_t* table);

// Length of (a, b), clamped to 255. Never longer than the true length: the ratio is
// looked up for the shorter side over the longer one truncated to 1/256.
int16_t HypotByTable(int32_t a, int32_t b, const uint16_t* table);
