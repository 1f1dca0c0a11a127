// The label rows written after every frame: the frame's time code and the right-hand
// number, drawn as text and turned into pixels.
#include "film_format.h"

#include <cstring>

namespace {

constexpr uint8_t kLabelGrey = 191;

// Pixels of one label row: `value` in every byte.
void FillRow(uint8_t* row, int32_t columns, uint8_t value) {
  std::memset(row, value, static_cast<size_t>(columns) * 4);
}

}  // namespace

int16_t DrawLeaderRows(const FilmstripTrailer& trailer, int32_t columns, uint8_t* rows) {
  const size_t rowBytes = static_cast<size_t>(columns) * 4;
  FillRow(rows, columns, kLabelGrey);
  FillRow(rows + rowBytes, columns, kLabelGrey);
  CountedString code;
  FormatTimeCode(trailer.numFrames, trailer.framesPerSec, code);
  const char* text = p2cstr(code);
  WinRect box;
  SetRect(&box, 0, 0, static_cast<int16_t>(columns), kFilmLabelTextRows);
  int32_t stride = ((columns - 1) / 16 + 1) * 2;
  uint8_t* bits = reinterpret_cast<uint8_t*>(NewPtr(kFilmLabelTextRows * stride));
  // Without the bitmap's copy the text rows stay blank rather than drawn from nothing.
  bool drawn = bits != nullptr && DrawLabelText(columns, text, &box, bits, stride);
  for (int32_t j = 0; j < kFilmLabelTextRows; ++j) {
    uint8_t* row = rows + (2 + j) * rowBytes;
    for (int32_t x = 0; x < columns; ++x) {
      bool white = !drawn || (bits[j * stride + x / 8] & (0x80 >> (x % 8))) != 0;
      std::memset(row + 4 * x, white ? kLabelGrey : 0, 4);
    }
  }
  FillRow(rows + 15 * rowBytes, columns, kLabelGrey);
  if (bits != nullptr) DisposePtr(reinterpret_cast<Ptr>(bits));
  return kFormatOk;
}
