// The trailer at the end of a Filmstrip file: big-endian in the file, host order in
// memory.
#include "film_format.h"

namespace {

// Reverses `width` bytes in place: ABCD becomes DCBA.
void Swap(uint8_t* bytes, int width) {
  for (int i = 0; i < width / 2; ++i) {
    uint8_t byte = bytes[i];
    bytes[i] = bytes[width - 1 - i];
    bytes[width - 1 - i] = byte;
  }
}

}  // namespace

// Offsets 0–11 are treated as three 32-bit fields, 12–19 as four 16-bit fields and 20 as one
// 32-bit field; the reversal is its own inverse, so reading and writing share it.
void SwapTrailer(FilmstripTrailer* trailer) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(trailer);
  for (int at = 0; at < 12; at += 4) Swap(bytes + at, 4);
  for (int at = 12; at < 20; at += 2) Swap(bytes + at, 2);
  Swap(bytes + 20, 4);
}

int16_t ReadFilmstripTrailer(void* file, FilmstripTrailer* trailer) {
  int16_t result = SetFilePosition(file, kFromEnd, -kFilmTrailerSize);
  if (result == kFormatOk) result = ReadBytes(file, kFilmTrailerSize, trailer);
  if (result != kFormatOk) return result;
  SwapTrailer(trailer);
  // The signature is checked after swapping, in host order.
  return trailer->signature == kFilmSignature ? kFormatOk : kFormatBadFile;
}

int16_t WriteFilmstripTrailer(void* file, const FilmstripTrailer& trailer) {
  // Swaps a copy, so the caller's trailer stays in host order.
  FilmstripTrailer stored = trailer;
  SwapTrailer(&stored);
  int16_t result = SetFilePosition(file, kFromEnd, -kFilmTrailerSize);
  return result != kFormatOk ? result : SequenceWriteBytes(file, kFilmTrailerSize, &stored);
}
