// LZW strips of any bytes: the first two bytes choose the output length, the rest is
// the code stream. Buffers are exactly as long as their lengths; whatever decodes
// must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tiff_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t outputLength = int32_t(data[0] | data[1] << 8);
  std::vector<uint8_t> input(data + 2, data + size);
  std::vector<uint8_t> output(static_cast<size_t>(outputLength));
  std::vector<uint8_t> table(kLzwTableBytes);
  if (!LzwDecodeBuffer(input.data(), output.data(), int32_t(input.size()), outputLength, table.data())) return 0;

  std::vector<uint8_t> encoded(size_t(LzwEncodedBound(outputLength)));
  int32_t encodedLength = 0;
  LzwEncodeBuffer(output.data(), outputLength, encoded.data(), &encodedLength, table.data());
  encoded.resize(size_t(encodedLength));
  std::vector<uint8_t> again(static_cast<size_t>(outputLength));
  if (!LzwDecodeBuffer(encoded.data(), again.data(), encodedLength, outputLength, table.data()) || again != output) {
    abort();
  }
  return 0;
}
