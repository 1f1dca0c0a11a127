// What the FLC/FLI module's source files share: the file layout, the reader's state
// and decoding context, and the phase handlers the dispatcher calls.
#pragma once

#include "flc_codec.h"
#include "sequence_support.h"

#include <cstdint>

// ----- File layout (little-endian) -----

enum : uint16_t {
  kFliMagic = 0xAF11,
  kFlcMagic = 0xAF12,
  kFrameType = 0xF1FA,  // the only frame type decoded and counted
};

enum FlicChunkType : uint16_t {
  kChunkColour256 = 4,   // palette, 8-bit components
  kChunkDeltaFlc = 7,    // word-oriented delta
  kChunkColour64 = 11,   // palette, 6-bit components
  kChunkDeltaFli = 12,   // byte-oriented delta
  kChunkBlack = 13,      // the whole frame index 0
  kChunkByteRun = 15,    // run-length coded full frame
  kChunkCopy = 16,       // uncompressed full frame
};

enum : int32_t {
  kFlicHeaderSize = 128,
  kFrameHeaderSize = 16,  // uint32 size, uint16 type, uint16 chunks, 8 more bytes
  kChunkHeaderSize = 6,   // uint32 size, uint16 type
  kFliFirstFrame = 128,
};

// Byte offsets of the file header's fields.
enum FlicHeaderField : int32_t {
  kHeaderFileSize = 0,
  kHeaderMagic = 4,
  kHeaderFrames = 6,
  kHeaderWidth = 8,
  kHeaderHeight = 10,
  kHeaderDepth = 12,
  kHeaderFlags = 14,
  kHeaderSpeed = 16,    // FLC: uint32 milliseconds; FLI: uint16 ticks of 1/70 s
  kHeaderCreator = 26,  // FLC only
  kHeaderAspectX = 38,  // FLC only
  kHeaderAspectY = 40,  // FLC only
  kHeaderFrame1 = 80,   // FLC only: offset of the first frame
  kHeaderFrame2 = 84,   // FLC only: offset of the second frame
};

// The largest frame the module takes: the height and width its property list gives the
// host. Every size computed from a header stays far inside 32 bits with these.
enum : int32_t { kFlicMaxDimension = 4000 };

// A handler that needs its state and finds none.
enum : int16_t { kFlicNoState = 3 };

// ----- Reader -----

#pragma pack(push, 1)
// Kept in savedOptions from ReadSetup to ReadEnd.
struct FlicReaderState {
  uint8_t header[kFlicHeaderSize];  // the file header as read
  double framesPerSecond;
  uint8_t isFlc;                    // 1 FLC, 0 FLI
  uint8_t valid;                    // 1
};
#pragma pack(pop)
static_assert(sizeof(FlicReaderState) == 138, "the reader state is 138 bytes");

// What one ReadStep decodes with.
struct FlicDecodeContext {
  void* file;
  uint32_t fileLength;
  uint8_t* frame;      // width x height indices, rows top to bottom
  uint8_t* chunk;      // payloads are read here
  int32_t width;
  int32_t height;
  int32_t frameSize;   // width x height
  int32_t chunkSize;   // frameSize + 1024
};

// Decodes the chunks of the frame whose 16-byte header starts at framePosition.
int16_t DecodeFlicFrame(FormatExchange* record, FlicDecodeContext* context, uint32_t framePosition,
                        uint16_t chunkCount);

// ----- Phase handlers (each takes the record, the slot and the result) -----

void FlicReadSetup(FormatExchange* record, void* slot, int16_t* result);
void FlicReadStep(FormatExchange* record, void* slot, int16_t* result);
void FlicReadEnd(FormatExchange* record, void* slot, int16_t* result);

// ----- Writer -----

#pragma pack(push, 1)
// Kept in savedOptions from SeqOpenSetup to SeqCloseSetup. Handle slots are
// pointer-sized in the 64-bit build.
struct FlicWriterState {
  uint8_t header[kFlicHeaderSize];           // the file header being built
  double framesPerSecond;
  uint8_t isFlc;                             // 1 FLC, 0 FLI
  uint8_t valid;                             // 1
  Handle rgbBuffer;                          // the frame in hand, WriteSetup to WriteStep
  uint8_t cubePalette[kCubePaletteBytes];
  Handle firstFrame;                         // indices of the first frame written, for the ring frame
  uint8_t writtenPalette[kCubePaletteBytes];  // the palette written into the file
  Handle previousFrame;                      // indices of the frame before the next one
  int32_t frameSize;                         // columns x rows
  uint8_t ready;                             // 1
  uint8_t reserved1691;
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(FlicWriterState, rgbBuffer, 138);
KMX_ASSERT_OFFSET(FlicWriterState, cubePalette, 142);
KMX_ASSERT_OFFSET(FlicWriterState, firstFrame, 910);
KMX_ASSERT_OFFSET(FlicWriterState, writtenPalette, 914);
KMX_ASSERT_OFFSET(FlicWriterState, previousFrame, 1682);
KMX_ASSERT_OFFSET(FlicWriterState, frameSize, 1686);
KMX_ASSERT_OFFSET(FlicWriterState, ready, 1690);
KMX_ASSERT_SIZE(FlicWriterState, 1692);

void FlicSeqOpenSetup(FormatExchange* record, void* slot, int16_t* result);
void FlicWriteSetup(FormatExchange* record, void* slot, int16_t* result);
void FlicWriteStep(FormatExchange* record, void* slot, int16_t* result);
void FlicSeqCloseSetup(FormatExchange* record, void* slot, int16_t* result);
