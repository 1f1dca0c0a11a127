// The fourteen strip decoders: each reads one strip (one per plane for planar data) and
// leaves its rows in the strip buffer in the host's layout. Raw strips are read up to
// the bytes their rows take and zero-filled past a short strip; compressed strips are
// decoded into exactly the bytes their rows take.
#include "tiff_codecs.h"
#include "tiff_format.h"

#include <cstring>

namespace {

// The bytes of table entry `entry`, at most `wanted`, then zeros up to `wanted`: a strip
// shorter than its rows never leaves the bytes of an earlier strip behind.
int16_t ReadStripBytes(void* file, const TiffImageInfo* info, uint32_t entry, uint8_t* buffer, int32_t wanted) {
  uint32_t count = info->stripByteCounts[entry];
  if (count > static_cast<uint32_t>(wanted)) count = static_cast<uint32_t>(wanted);
  int16_t result = ReadAt(file, info, info->stripOffsets[entry], count, buffer);
  if (result == kFormatOk) std::memset(buffer + count, 0, static_cast<size_t>(wanted) - count);
  return result;
}

// The compressed bytes of table entry `entry`, in the raw buffer.
int16_t ReadCompressedStrip(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t entry,
                            int32_t* length) {
  uint32_t count = info->stripByteCounts[entry];
  if (count > static_cast<uint32_t>(buffers->rawSize)) return kFormatBadFile;
  *length = static_cast<int32_t>(count);
  return ReadAt(file, info, info->stripOffsets[entry], count, buffers->raw);
}

int16_t LzwStrip(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index, uint8_t* out,
                 int32_t bytes) {
  int32_t length = 0;
  int16_t result = ReadCompressedStrip(file, info, buffers, index, &length);
  if (result != kFormatOk) return result;
  if (!LzwDecodeBuffer(buffers->raw, out, length, bytes, buffers->lzwTable)) return kTiffLzwDamaged;
  return kFormatOk;
}

int16_t PackBitsStrip(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index,
                      uint8_t* out, int32_t bytes) {
  int32_t length = 0;
  int16_t result = ReadCompressedStrip(file, info, buffers, index, &length);
  if (result != kFormatOk) return result;
  return UnpackBitsBounded(buffers->raw, length, out, bytes) ? kFormatOk : kFormatBadFile;
}

void InvertBytes(uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// Bitmap rows hold 1 for black: a file whose zero is black is inverted.
void BilevelToHost(const TiffImageInfo* info, uint8_t* bytes, int32_t count) {
  if (info->photometric == kPhotometricBlackIsZero) InvertBytes(bytes, count);
}

// Grey rows hold 0 for black: a file whose zero is white is inverted.
void GreyToHost(const TiffImageInfo* info, uint8_t* bytes, int32_t count) {
  if (info->photometric == kPhotometricWhiteIsZero) InvertBytes(bytes, count);
}

int32_t StripPixels(const TiffImageInfo* info, uint32_t index) { return StripRowCount(info, index) * info->width; }

int32_t SampleBytes(const TiffImageInfo* info, uint32_t index) {
  return StripPixels(info, index) * info->samplesPerPixel;
}

int32_t OutputChannels(const TiffImageInfo* info) { return HostDepthFor(info) / 8; }

// The first 3 samples of each pixel (4 when it has more than 3).
void CopyRgbPixels(const TiffImageInfo* info, const uint8_t* in, uint8_t* out, int32_t pixels) {
  int32_t samples = info->samplesPerPixel;
  int32_t channels = OutputChannels(info);
  for (int32_t i = 0; i < pixels; ++i) std::memcpy(out + i * channels, in + i * samples, static_cast<size_t>(channels));
}

void MapPalette(const TiffImageInfo* info, const uint8_t* indices, uint8_t* out, int32_t pixels) {
  for (int32_t i = 0; i < pixels; ++i) {
    uint8_t index = indices[i];
    out[3 * i] = info->colourMap[0][index];
    out[3 * i + 1] = info->colourMap[1][index];
    out[3 * i + 2] = info->colourMap[2][index];
  }
}

void UndoPredictor(const TiffImageInfo* info, uint8_t* rows, int32_t rowCount, int32_t rowBytes, int32_t stride) {
  if (info->predictor == kPredictorHorizontal) UndoHorizontalPredictor(rows, rowCount, rowBytes, stride);
}

// How the rows of a bilevel or grey strip become the host's: inverted or not.
typedef void (*RowsToHost)(const TiffImageInfo* info, uint8_t* bytes, int32_t count);

// Bilevel and grey strips have the host's layout: each decoder fills the strip buffer
// directly, undoes the predictor on whole bytes and turns the rows into the host's.
int16_t RawRows(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index,
                int32_t rowBytes, RowsToHost toHost) {
  int32_t bytes = StripRowCount(info, index) * rowBytes;
  int16_t result = ReadStripBytes(file, info, index, buffers->strip, bytes);
  if (result == kFormatOk) toHost(info, buffers->strip, bytes);
  return result;
}

int16_t LzwRows(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index,
                int32_t rowBytes, RowsToHost toHost) {
  int32_t rows = StripRowCount(info, index);
  int16_t result = LzwStrip(file, info, buffers, index, buffers->strip, rows * rowBytes);
  if (result != kFormatOk) return result;
  UndoPredictor(info, buffers->strip, rows, rowBytes, 1);
  toHost(info, buffers->strip, rows * rowBytes);
  return kFormatOk;
}

int16_t PackBitsRows(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index,
                     int32_t rowBytes, RowsToHost toHost) {
  int32_t bytes = StripRowCount(info, index) * rowBytes;
  int16_t result = PackBitsStrip(file, info, buffers, index, buffers->strip, bytes);
  if (result == kFormatOk) toHost(info, buffers->strip, bytes);
  return result;
}

int32_t BilevelRowBytes(const TiffImageInfo* info) { return (info->width + 7) / 8; }

// ----- Bilevel -----

int16_t DecodeRawBilevel(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  return RawRows(file, info, buffers, index, BilevelRowBytes(info), BilevelToHost);
}

int16_t DecodeLzwBilevel(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  return LzwRows(file, info, buffers, index, BilevelRowBytes(info), BilevelToHost);
}

int16_t DecodeCcittBilevel(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int32_t length = 0;
  int16_t result = ReadCompressedStrip(file, info, buffers, index, &length);
  if (result != kFormatOk) return result;
  if (info->fillOrder == 2) ReverseBitOrder(buffers->raw, length);
  int32_t rows = StripRowCount(info, index);
  if (!DecodeBilevelRuns(buffers->raw, buffers->strip, length, rows, info->width)) return kTiffCcittDamaged;
  BilevelToHost(info, buffers->strip, rows * BilevelRowBytes(info));
  return kFormatOk;
}

int16_t DecodePackBitsBilevel(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  return PackBitsRows(file, info, buffers, index, BilevelRowBytes(info), BilevelToHost);
}

// ----- Grey -----

int16_t DecodeRawGrey(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  return RawRows(file, info, buffers, index, info->width, GreyToHost);
}

int16_t DecodeLzwGrey(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  return LzwRows(file, info, buffers, index, info->width, GreyToHost);
}

int16_t DecodePackBitsGrey(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  return PackBitsRows(file, info, buffers, index, info->width, GreyToHost);
}

// ----- RGB -----

int16_t DecodeRawRgb(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int16_t result = ReadStripBytes(file, info, index, buffers->unpacked, SampleBytes(info, index));
  if (result == kFormatOk) CopyRgbPixels(info, buffers->unpacked, buffers->strip, StripPixels(info, index));
  return result;
}

int16_t DecodeLzwRgb(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int16_t result = LzwStrip(file, info, buffers, index, buffers->unpacked, SampleBytes(info, index));
  if (result != kFormatOk) return result;
  int32_t rows = StripRowCount(info, index);
  CopyRgbPixels(info, buffers->unpacked, buffers->strip, rows * info->width);
  UndoPredictor(info, buffers->strip, rows, HostRowBytes(info), OutputChannels(info));
  return kFormatOk;
}

int16_t DecodePackBitsRgb(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int16_t result = PackBitsStrip(file, info, buffers, index, buffers->unpacked, SampleBytes(info, index));
  if (result == kFormatOk) CopyRgbPixels(info, buffers->unpacked, buffers->strip, StripPixels(info, index));
  return result;
}

// Planes 0 to 2 (and 3, the alpha of a file with a fourth sample) each from their own
// strip, entry plane x stripsPerImage + index, spread into their byte of each pixel.
int16_t DecodeRawPlanarRgb(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int32_t pixels = StripPixels(info, index);
  int32_t channels = OutputChannels(info);
  for (int32_t plane = 0; plane < PlanesRead(info); ++plane) {
    uint32_t entry = static_cast<uint32_t>(plane) * info->stripsPerImage + index;
    int16_t result = ReadStripBytes(file, info, entry, buffers->unpacked, pixels);
    if (result != kFormatOk) return result;
    for (int32_t i = 0; i < pixels; ++i) buffers->strip[i * channels + plane] = buffers->unpacked[i];
  }
  return kFormatOk;
}

// ----- Palette -----

int16_t DecodeRawPalette(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int32_t pixels = StripPixels(info, index);
  int16_t result = ReadStripBytes(file, info, index, buffers->unpacked, pixels);
  if (result == kFormatOk) MapPalette(info, buffers->unpacked, buffers->strip, pixels);
  return result;
}

int16_t DecodeLzwPalette(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int32_t rows = StripRowCount(info, index);
  int16_t result = LzwStrip(file, info, buffers, index, buffers->unpacked, rows * info->width);
  if (result != kFormatOk) return result;
  UndoPredictor(info, buffers->unpacked, rows, info->width, 1);
  MapPalette(info, buffers->unpacked, buffers->strip, rows * info->width);
  return kFormatOk;
}

int16_t DecodePackBitsPalette(void* file, const TiffImageInfo* info, const StripBuffers* buffers, uint32_t index) {
  int32_t pixels = StripPixels(info, index);
  int16_t result = PackBitsStrip(file, info, buffers, index, buffers->unpacked, pixels);
  if (result == kFormatOk) MapPalette(info, buffers->unpacked, buffers->strip, pixels);
  return result;
}

}  // namespace

//                                                   decode                 raw    unpacked  LZW table
const StripDecoder kDecodeRawBilevel = {DecodeRawBilevel, false, false, false};
const StripDecoder kDecodeLzwBilevel = {DecodeLzwBilevel, true, false, true};
const StripDecoder kDecodeCcittBilevel = {DecodeCcittBilevel, true, false, false};
const StripDecoder kDecodePackBitsBilevel = {DecodePackBitsBilevel, true, false, false};
const StripDecoder kDecodeRawGrey = {DecodeRawGrey, false, false, false};
const StripDecoder kDecodeLzwGrey = {DecodeLzwGrey, true, false, true};
const StripDecoder kDecodePackBitsGrey = {DecodePackBitsGrey, true, false, false};
const StripDecoder kDecodeRawRgb = {DecodeRawRgb, false, true, false};
const StripDecoder kDecodeLzwRgb = {DecodeLzwRgb, true, true, true};
const StripDecoder kDecodePackBitsRgb = {DecodePackBitsRgb, true, true, false};
const StripDecoder kDecodeRawPlanarRgb = {DecodeRawPlanarRgb, false, true, false};
const StripDecoder kDecodeRawPalette = {DecodeRawPalette, false, true, false};
const StripDecoder kDecodeLzwPalette = {DecodeLzwPalette, true, true, true};
const StripDecoder kDecodePackBitsPalette = {DecodePackBitsPalette, true, true, false};
