// PackBits (TIFF compression 32773): a header byte n followed by n + 1 literal bytes
// (n 0 to 127) or by one byte repeated 1 - n times (n -1 to -127); -128 is skipped.
// Bounded on both sides: the source length is checked before every read and the
// output is filled exactly, a run that passes its end being cut there.
#include <cstring>

#include "tiff_codecs.h"

bool UnpackBitsBounded(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t destinationLength) {
  int32_t in = 0;
  int32_t out = 0;
  while (out < destinationLength) {
    if (in >= sourceLength) return false;
    const int32_t header = int8_t(source[in++]);
    if (header == -128) continue;
    const int32_t room = destinationLength - out;
    if (header >= 0) {
      const int32_t count = header + 1;
      const int32_t taken = count < room ? count : room;
      if (taken > sourceLength - in) return false;
      memcpy(destination + out, source + in, size_t(taken));
      in += taken;
      out += taken;
    } else {
      const int32_t count = 1 - header;
      if (in >= sourceLength) return false;
      const uint8_t value = source[in++];
      const int32_t taken = count < room ? count : room;
      memset(destination + out, value, size_t(taken));
      out += taken;
    }
  }
  return true;
}
