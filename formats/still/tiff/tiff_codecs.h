// The TIFF module's strip codecs: LZW (compression 5) both ways, the CCITT modified
// Huffman run-length decoder (compression 2), a bounded PackBits decoder (32773), the
// bit-order reversal of FillOrder 2 and the undoing of the horizontal predictor.
// Plain routines over caller buffers: none allocates, none keeps state between calls,
// and none reads or writes outside the lengths it is given, whatever the input bytes.
#pragma once

#include <cstdint>

// The LZW string table the caller supplies: 4096 entries of four int16.
constexpr int32_t kLzwTableBytes = 32768;

// Room the encoder's output needs: every input byte yields at most one code of at most
// 12 bits, plus the clear and end codes, so 2 x n + 1024 bytes always suffice.
inline int64_t LzwEncodedBound(int32_t inputLength) { return 2 * int64_t(inputLength) + 1024; }

// Encodes `inputLength` bytes as one LZW strip (clear code first, end code last, code
// widths as TIFF readers expect) into `output`, which holds LzwEncodedBound(inputLength)
// bytes, and stores the number of bytes produced.
void LzwEncodeBuffer(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     void* table);

// Decodes one LZW strip of `inputLength` bytes into exactly `outputLength` bytes.
// True when the output was filled, or when an end code came first (the bytes not
// reached are then cleared, so a short strip never leaves stale bytes behind); false on
// damaged data: a code past the end of the input, or a code that names no entry yet.
bool LzwDecodeBuffer(const uint8_t* input, uint8_t* output, int32_t inputLength, int32_t outputLength,
                     void* table);

// Decodes `rows` rows of `width` pixels of modified Huffman run lengths (each row starts
// on a byte boundary) into rows of ceil(width / 8) bytes, most significant bit first,
// white 0 and black 1. The output is cleared first. False when a code is unknown, a run
// passes the row's end or the input ends before the last row is complete.
bool DecodeBilevelRuns(const uint8_t* input, uint8_t* output, int32_t inputLength, int32_t rows, int32_t width);

// Decodes PackBits from `sourceLength` bytes into exactly `destinationLength` bytes. A
// run that passes the end of the destination is cut there. False when the source ends
// before the destination is full.
bool UnpackBitsBounded(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t destinationLength);

// Byte value with its bit order reversed (bit 0 to bit 7, bit 1 to bit 6, ...).
extern const uint8_t kBitReversal[256];

// Reverses the bit order of every byte, as FillOrder 2 data needs before decoding.
void ReverseBitOrder(uint8_t* bytes, int32_t count);

// Undoes the horizontal predictor: in each of `rowCount` rows of `rowBytes` bytes, every
// byte from `pixelStride` on has the byte `pixelStride` before it added (modulo 256),
// left to right.
void UndoHorizontalPredictor(uint8_t* rows, int32_t rowCount, int32_t rowBytes, int32_t pixelStride);
