// The bit-order reversal that FillOrder 2 (least significant bit first) data needs.
#include "tiff_codecs.h"

// Each level places two more bits: the index's low bits become the value's high bits.
#define KMX_REVERSE_2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define KMX_REVERSE_4(n) KMX_REVERSE_2(n), KMX_REVERSE_2(n + 2 * 16), KMX_REVERSE_2(n + 1 * 16), KMX_REVERSE_2(n + 3 * 16)
#define KMX_REVERSE_6(n) KMX_REVERSE_4(n), KMX_REVERSE_4(n + 2 * 4), KMX_REVERSE_4(n + 1 * 4), KMX_REVERSE_4(n + 3 * 4)

const uint8_t kBitReversal[256] = {KMX_REVERSE_6(0), KMX_REVERSE_6(2), KMX_REVERSE_6(1), KMX_REVERSE_6(3)};

void ReverseBitOrder(uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[i] = kBitReversal[bytes[i]];
}
