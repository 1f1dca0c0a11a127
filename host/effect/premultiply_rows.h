// premultiplyWorld's work on one row of pixels (alpha, red, green, blue bytes), several
// pixels at a time with the widest vectors the processor has, the tables finishing the
// row. Both directions give exactly the tables' bytes:
//   forward: c = (c·a + 127) / 255;
//   back: alpha 0 leaves the pixel as it is, otherwise c = min(255, (c·255 + a/2) / a);
// alpha itself never changes.
#pragma once

#include <cstdint>

namespace standin {

enum class PremultiplyVectors { kSse2, kAvx2, kAvx512 };

// Whether this processor (and its operating system) runs the rows at that width.
bool PremultiplyVectorsAvailable(PremultiplyVectors vectors);

// `width` pixels of `row`, with vectors no wider than `vectors` (used only where
// available); the widest available when not given.
void PremultiplyRow(uint8_t* row, int32_t width, PremultiplyVectors vectors);
void UnpremultiplyRow(uint8_t* row, int32_t width, PremultiplyVectors vectors);
void PremultiplyRow(uint8_t* row, int32_t width);
void UnpremultiplyRow(uint8_t* row, int32_t width);

// The vector loops, one per instruction set, each in a file compiled for that set; each
// returns how many pixels it did, a whole number of its vectors.
int32_t PremultiplyPixelsSse2(uint8_t* row, int32_t width);
int32_t UnpremultiplyPixelsSse2(uint8_t* row, int32_t width);
int32_t PremultiplyPixelsAvx2(uint8_t* row, int32_t width);
int32_t UnpremultiplyPixelsAvx2(uint8_t* row, int32_t width);
int32_t PremultiplyPixelsAvx512(uint8_t* row, int32_t width);
int32_t UnpremultiplyPixelsAvx512(uint8_t* row, int32_t width);

}  // namespace standin
