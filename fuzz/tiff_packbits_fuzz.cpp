// PackBits of any bytes: the first two bytes choose the destination length, the rest
// is the source. Buffers are exactly as long as their lengths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiff_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t length = int32_t(data[0] | data[1] << 8);
  std::vector<uint8_t> source(data + 2, data + size);
  std::vector<uint8_t> destination(static_cast<size_t>(length));
  UnpackBitsBounded(source.data(), int32_t(source.size()), destination.data(), length);
  return 0;
}
