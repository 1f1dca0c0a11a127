// Modified Huffman strips of any bytes: the first three bytes choose rows and width,
// the rest is the coded data. Buffers are exactly as long as their lengths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiff_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t rows = 1 + data[0] % 16;
  const int32_t width = int32_t(data[1] | data[2] << 8) % 6000;
  std::vector<uint8_t> input(data + 3, data + size);
  if (input.size() > 1 && (input[0] & 1)) ReverseBitOrder(input.data(), int32_t(input.size()));
  std::vector<uint8_t> output(size_t(rows) * size_t((width + 7) / 8));
  DecodeBilevelRuns(input.data(), output.data(), int32_t(input.size()), rows, width);
  return 0;
}
