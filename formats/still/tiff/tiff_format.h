// What the TIFF module's source files share: the phase handlers the dispatcher calls,
// the reader's description of an image, its blocks, the 16.16 helpers and the limits
// every value read from a file is held to.
#pragma once

#include "format_support.h"

#include <cstdint>

// ----- Phase handlers (each takes the record, the slot and the result) -----

void TiffReadSetup(FormatExchange* record, void* slot, int16_t* result);
void TiffReadStep(FormatExchange* record, void* slot, int16_t* result);
void TiffOptionsSetup(FormatExchange* record, void* slot, int16_t* result);
void TiffWriteSetup(FormatExchange* record, void* slot, int16_t* result);
void TiffWriteStep(FormatExchange* record, void* slot, int16_t* result);
void TiffWriteEnd(FormatExchange* record, void* slot, int16_t* result);

// ----- Saved options -----

// The writer's choices: 3 or 4 channels, byte order, LZW.
struct TiffWriteOptions {
  int16_t channels;
  uint8_t littleEndian;
  uint8_t lzw;
};
// The saved record's choices, or the defaults (3, big-endian, uncompressed) when there is
// no record of this module.
TiffWriteOptions GetTiffOptions(const FormatExchange* record);

// ----- Codes of the reader -----

enum TiffResult : int16_t {
  kTiffBitsDiffer = -16010,          // BitsPerSample values differ between samples
  kTiffNoByteCounts = -16011,        // several strip offsets but no StripByteCounts
  kTiffNoTileByteCounts = -16012,    // tiles without TileByteCounts and no strips
  kTiffNoStrips = -16014,            // ReadStep finds no strip offsets (tiled files)
  kTiffCcittNotBilevel = -16016,     // CCITT compression on an image that is not bilevel
  kTiffBilevelCompression = -16017,  // a bilevel compression other than 1, 2, 5 and 32773
  kTiffPlanarLzw = -16018,           // LZW with planar data
  kTiffLzwDamaged = -16024,
  kTiffFillOrder = -16025,           // FillOrder 2 outside CCITT bilevel data
  kTiffCcittDamaged = -16026,
};

// The largest image the module takes: the height and width its property list gives the
// host. Every size the reader computes from a file stays far inside 32 bits with these.
enum : int32_t { kTiffMaxDimension = 4000 };

// ----- Blocks -----

// A block of the host library's pointer memory; NULL (and *result -108) when it cannot be
// had. A size outside 0 .. 2^31 - 1 is refused the same way.
Ptr NewBlock(int64_t size, int16_t* result);
void FreeBlock(Ptr block);

// ----- 16.16 values -----

inline Fixed IntToFixed(int16_t value) { return static_cast<Fixed>(static_cast<uint32_t>(value) << 16); }
inline int32_t FixedToInt(Fixed value) { return value >> 16; }  // arithmetic shift: the integer part
constexpr Fixed kDefaultResolution = 72 << 16;

// ----- The reader's description of an image -----

struct TiffImageInfo;
struct StripBuffers;
struct StripDecoder;

// The tags the module reads or writes.
enum TiffTag : uint16_t {
  kTagNewSubfileType = 254,
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagStripOffsets = 273,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagResolutionUnit = 296,
  kTagPredictor = 317,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagResolutionBlock = 34377,  // private: the resolutions as 16.16 values, little-endian
};

// Compression, photometric and planar values of TIFF.
enum : int32_t {
  kCompressionNone = 1,
  kCompressionCcittRle = 2,
  kCompressionLzw = 5,
  kCompressionPackBits = 32773,
  kPhotometricWhiteIsZero = 0,
  kPhotometricBlackIsZero = 1,
  kPhotometricRgb = 2,
  kPhotometricPalette = 3,
  kPlanarContiguous = 1,
  kPredictorHorizontal = 2,
};

struct TiffImageInfo {
  uint8_t littleEndian;
  int32_t width;
  int32_t height;
  int16_t bitsPerSample;
  int32_t compression;      // 0..65535, -1 when the file has no Compression tag
  int32_t predictor;
  int32_t photometric;      // 0..65535, -1 when absent
  uint16_t samplesPerPixel;
  int16_t planarConfig;
  int16_t fillOrder;
  uint32_t rowsPerStrip;
  uint32_t stripsPerImage;
  uint32_t* stripOffsets;   // offsetCount entries (NewBlock)
  uint32_t offsetCount;
  uint32_t* stripByteCounts;
  uint32_t byteCountCount;
  Fixed xResolution;
  Fixed yResolution;
  int16_t resolutionUnit;
  uint8_t colourMap[3][256];  // red, green, blue
  int32_t tileWidth;
  int32_t tileLength;
  uint32_t fileLength;
  const StripDecoder* decoder;
};

// The start values of every field.
void InitTiffInfo(TiffImageInfo* info);
// Frees the strip arrays and clears the decoder.
void FreeTiffInfo(TiffImageInfo* info);

// One directory entry, decoded in place of the 12 bytes it was read from: tag, type and
// count in host order, the value field as stored (in the file's byte order).
struct TiffEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint8_t value[4];
};
static_assert(sizeof(TiffEntry) == 12, "an entry is decoded in its own 12 bytes");

enum : uint16_t {
  kTypeByte = 1,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeSShort = 8,
};

// Numbers in a file's byte order, from memory.
uint16_t Get16(const uint8_t* bytes, bool littleEndian);
uint32_t Get32(const uint8_t* bytes, bool littleEndian);
// The entry's value as one 32-bit number: a SHORT with count 1 zero-extended, an SSHORT
// with count 1 sign-extended, anything else the whole value field.
uint32_t EntryValue(const TiffEntry& entry, bool littleEndian);
// The 16-bit value `index` (0 or 1) of the value field.
uint16_t EntryShort(const TiffEntry& entry, int index, bool littleEndian);

// Positions the file at `offset` from its start and reads `bytes` bytes there, after
// checking that they lie inside the file (-30501 when they do not).
int16_t ReadAt(void* file, const TiffImageInfo* info, uint32_t offset, uint32_t bytes, void* out);

// Reads the header at the current position and the first directory. *entries is a
// NewBlock of *count entries, sorted by tag; the caller frees it. Fills
// info->littleEndian and info->fileLength.
int16_t ReadTiffDirectory(void* file, TiffImageInfo* info, TiffEntry** entries, uint16_t* count);
// Reads the tags into *info (the strip arrays among them).
int16_t InterpretTiffTags(void* file, const TiffEntry* entries, uint16_t count, TiffImageInfo* info);
// Chooses info->decoder, or answers why the file is refused.
int16_t ChooseStripDecoder(TiffImageInfo* info);
// The size and strip checks that keep every later read and write inside its buffer.
int16_t CheckImageLayout(TiffImageInfo* info);
// The header, the directory, the tags, the decoder and the checks, in that order; on
// failure nothing stays allocated.
int16_t ReadTiffImageInfo(void* file, TiffImageInfo* info);

// Bits per pixel of the rows handed to the host: 1, 8, 24 or 32.
int16_t HostDepthFor(const TiffImageInfo* info);
// Bytes of one row handed to the host, and of one row of one plane in the file.
int32_t HostRowBytes(const TiffImageInfo* info);
int32_t FileRowBytes(const TiffImageInfo* info);
// Whether the decoder reads one strip per plane.
bool ReadsPlanes(const TiffImageInfo* info);
// Planes a planar decoder reads: 3, or 4 when the file has a fourth sample.
int32_t PlanesRead(const TiffImageInfo* info);
// Entries of the strip tables that the decoder walks: stripsPerImage, times the planes
// read for planar data.
uint32_t WalkedStripEntries(const TiffImageInfo* info);

// ----- Strip decoding -----

// The buffers a decoder works in, sized once per image.
struct StripBuffers {
  uint8_t* strip;       // rowsPerStrip rows of the host's layout
  uint8_t* raw;         // compressed strip bytes (the largest byte count), or NULL
  int32_t rawSize;
  uint8_t* unpacked;    // rowsPerStrip rows of the file's layout, where it differs from the host's
  int32_t unpackedSize;
  uint8_t* lzwTable;    // kLzwTableBytes, for LZW decoders
};

// A strip decoder: the routine that fills the strip buffer with the rows of strip
// `index`, and the buffers it needs besides the strip buffer.
struct StripDecoder {
  int16_t (*decode)(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index);
  bool needsRaw;
  bool needsUnpacked;
  bool needsLzwTable;
};

extern const StripDecoder kDecodeRawBilevel;
extern const StripDecoder kDecodeLzwBilevel;
extern const StripDecoder kDecodeCcittBilevel;
extern const StripDecoder kDecodePackBitsBilevel;
extern const StripDecoder kDecodeRawGrey;
extern const StripDecoder kDecodeLzwGrey;
extern const StripDecoder kDecodePackBitsGrey;
extern const StripDecoder kDecodeRawRgb;
extern const StripDecoder kDecodeLzwRgb;
extern const StripDecoder kDecodePackBitsRgb;
extern const StripDecoder kDecodeRawPlanarRgb;
extern const StripDecoder kDecodeRawPalette;
extern const StripDecoder kDecodeLzwPalette;
extern const StripDecoder kDecodePackBitsPalette;

// Rows of strip `index` (of one plane).
int32_t StripRowCount(const TiffImageInfo* info, uint32_t index);
