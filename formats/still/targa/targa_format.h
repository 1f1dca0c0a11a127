// What the Targa module's source files share: the file-info record it keeps in
// savedOptions, its globals in the module slot, the constants of the file format and
// the phase handlers the dispatcher calls.
#pragma once

#include "format_support.h"

#include <cstddef>
#include <cstdint>

// ----- The file format -----

enum : int32_t {
  kTargaHeaderBytes = 18,
  kTargaFooterBytes = 26,
  kTargaMaxDimension = 30000,
  // Rows wider than this, and run-length assembly buffers larger, are refused: both
  // live in 16-bit counts.
  kTargaMaxRowBytes = 65532,
  kTargaReadBufferBytes = 65532,
  kTargaChunkBytes = 65536,
  kTargaDeveloperPieceBytes = 65532,
  kTargaPostageTag = 20,  // the developer tag whose data goes to the host as auxData
};

// Image types, the base type being the type less 8 for the run-length forms.
enum : uint8_t {
  kTargaColourMapped = 1,
  kTargaTrueColour = 2,
  kTargaBlackAndWhite = 3,
  kTargaRunLengthBase = 8,
};

// Image descriptor bits.
enum : uint8_t {
  kTargaRightToLeft = 0x10,
  kTargaTopToBottom = 0x20,
};

// ----- The file-info record (savedOptions) -----

constexpr uint32_t kTargaSignature = FourCharCode('K', 'e', 'l', 'b');

// The 54-byte record that the reader fills and the writer reads, kept by the host in
// savedOptions. Its fields sit at 2-byte boundaries, as stored.
#pragma pack(push, 2)
struct TargaFileInfo {
  int32_t fileLength;
  int32_t imageId;            // -1 when the file has none
  int32_t colourMapOffset;    // 18 + ID length; -1 without a colour map
  int32_t imageDataOffset;
  int32_t developerOffset;    // -1 when none
  int32_t extensionOffset;    // -1 when none
  int32_t footerOffset;       // file length - 26; -1 without a footer
  uint8_t idLength;
  uint8_t reserved29;
  int32_t colourMapBytes;     // 0 without a colour map
  int32_t imageDataBytes;     // run-length data: the bytes left for the image
  int32_t developerSize;
  int32_t extensionSize;
  uint8_t optionsConfirmed;   // set by the options dialog, cleared by reading true colour
  uint8_t bitsPerPixel;       // for writing: 16, 24 or 32
  uint32_t signature;         // kTargaSignature
  uint8_t runLength;          // for writing
  uint8_t reserved53;
};
#pragma pack(pop)
static_assert(offsetof(TargaFileInfo, idLength) == 28, "TargaFileInfo.idLength must be at 28");
static_assert(offsetof(TargaFileInfo, colourMapBytes) == 30, "TargaFileInfo.colourMapBytes must be at 30");
static_assert(offsetof(TargaFileInfo, extensionSize) == 42, "TargaFileInfo.extensionSize must be at 42");
static_assert(offsetof(TargaFileInfo, optionsConfirmed) == 46, "TargaFileInfo.optionsConfirmed must be at 46");
static_assert(offsetof(TargaFileInfo, bitsPerPixel) == 47, "TargaFileInfo.bitsPerPixel must be at 47");
static_assert(offsetof(TargaFileInfo, signature) == 48, "TargaFileInfo.signature must be at 48");
static_assert(offsetof(TargaFileInfo, runLength) == 52, "TargaFileInfo.runLength must be at 52");
static_assert(sizeof(TargaFileInfo) == 54, "TargaFileInfo is 54 bytes");

// ----- The globals (module slot) -----

// The module's globals, in a handle that the module slot keeps from call to call. The
// first field is the current record, which the options dialog's event filter reads.
#pragma pack(push, 2)
struct TargaState {
  FormatExchange* record;
  int16_t result;             // of the current call
  uint16_t readPosition;      // bytes of the read buffer already used
  uint16_t readSize;          // bytes of the read buffer that hold file data
  int32_t bytesLeft;          // image data bytes not yet loaded
  uint8_t* readBuffer;
  BufferId readBufferId;
  uint8_t* imageBuffer;       // one chunk of rows in the host's layout
  BufferId imageBufferId;
  uint8_t* spillBuffer;       // where run-length packets are assembled into rows
  BufferId spillBufferId;
  int32_t fileRowBytes;
  int16_t rowsPerChunk;
  int16_t rowsInChunk;
  int16_t rowsDone;
  uint8_t runLength;
  uint8_t rightToLeft;
  uint8_t bottomUp;
  uint8_t footer;
  uint8_t pixelDepth;
  uint8_t descriptor;
  uint8_t baseType;
  uint8_t colourMapType;
  int16_t colourMapFirst;
  int16_t colourMapLength;
  uint8_t colourMapEntrySize;
  char footerSignature[17];   // "TRUEVISION-XFILE"
  uint16_t spillCount;        // bytes held in the spill buffer
  uint16_t spillSize;         // its capacity
  int32_t developerDataOffset;
  int32_t developerDataSize;
  Handle developerData;
  int16_t developerTagFound;
  Handle rleBuffer;           // writing: one run-length encoded row
  Handle rowBuffer;           // writing: the row the host fills
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(TargaState, bytesLeft, 10);
KMX_ASSERT_OFFSET(TargaState, fileRowBytes, 38);
KMX_ASSERT_OFFSET(TargaState, footerSignature, 61);
KMX_ASSERT_OFFSET(TargaState, developerData, 90);
KMX_ASSERT_OFFSET(TargaState, rleBuffer, 96);
KMX_ASSERT_SIZE(TargaState, 104);

// ----- Phase handlers -----
// Selectors 0 to 8 take the globals; 9 to 16 the record, the globals and the result
// (which the dispatcher points at the globals' result).

void TargaAbout(TargaState* globals);
void TargaReadSetup(TargaState* globals);
void TargaReadStep(TargaState* globals);
void TargaReadEnd(TargaState* globals);
void TargaOptionsSetup(TargaState* globals);
void TargaWriteSetup(FormatExchange* record, void* globals, int16_t* result);
void TargaWriteStep(FormatExchange* record, void* globals, int16_t* result);
void TargaWriteEnd(FormatExchange* record, void* globals, int16_t* result);

// ----- The file-info record -----

// Makes sure savedOptions holds a record of this module: a new one with the defaults
// (24 bits per pixel), or another module's record copied into a new one (as far as it
// reaches) that gets our signature and no run-length encoding. -108 when no handle can
// be had; the old record then stays.
int16_t EnsureTargaFileInfo(FormatExchange* record);
// The record in savedOptions when it is one of ours, else NULL.
TargaFileInfo* TargaFileInfoOf(const FormatExchange* record);
// The writer's choices: bytes per pixel (2, 3 or 4) and run-length encoding. Without a
// record of ours: 4 bytes, no run-length encoding.
void GetTargaOptions(const FormatExchange* record, int32_t* bytesPerPixel, uint8_t* runLength);

// ----- Reading -----

// Bytes of one row in the host's layout: 16-bit pixels become three bytes.
int32_t TargaHostRowBytes(const TargaState* globals);
// Frees the three buffers and the developer data handle, and forgets them.
void FreeTargaBuffers(TargaState* globals);

// ----- Run-length encoding (writing) -----

// Packets of up to 120 equal pixels, single pixels as one-pixel raw packets: the bytes
// produced, or -1 when they would not fit `room`.
int32_t EncodeRunPackets(uint8_t* output, int32_t room, int32_t pixels, int32_t bytesPerPixel, const uint8_t* row);
// The row's run-length encoding: run packets when they stay within pixels x bytes +
// pixels / 127, else raw packets of up to 128 pixels. The bytes produced, or -1.
int32_t EncodeRleRow(uint8_t* output, int32_t room, int32_t pixels, int32_t bytesPerPixel, const uint8_t* row);
