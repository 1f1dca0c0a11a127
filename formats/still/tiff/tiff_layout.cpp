// Which strip decoder a file needs, the layout of the rows it delivers, and the checks
// that hold the sizes, samples and strip tables of a file to what the buffers take.
#include "tiff_format.h"

namespace {

// Only these four compressions have a bilevel decoder; any other value, including -1 for a file
// with no Compression tag, leaves kTiffBilevelCompression in *result and returns null.
const StripDecoder* BilevelDecoder(int32_t compression, int16_t* result) {
  switch (compression) {
    case kCompressionNone: return &kDecodeRawBilevel;
    case kCompressionLzw: return &kDecodeLzwBilevel;
    case kCompressionCcittRle: return &kDecodeCcittBilevel;
    case kCompressionPackBits: return &kDecodePackBitsBilevel;
    default: *result = kTiffBilevelCompression; return nullptr;
  }
}

const StripDecoder* GreyDecoder(int32_t compression, int16_t* result) {
  switch (compression) {
    case kCompressionNone: return &kDecodeRawGrey;
    case kCompressionLzw: return &kDecodeLzwGrey;
    case kCompressionPackBits: return &kDecodePackBitsGrey;
    // CCITT is accepted only for 1-bit data, so an 8-bit grey file with it gets its own refusal
    // code rather than kFormatBadFile.
    case kCompressionCcittRle: *result = kTiffCcittNotBilevel; return nullptr;
    default: *result = kFormatBadFile; return nullptr;
  }
}

// Planar RGB can only be read uncompressed: LZW refuses planar data with kTiffPlanarLzw, and
// PackBits refuses it as a bad file.
const StripDecoder* RgbDecoder(int32_t compression, bool contiguous, int16_t* result) {
  switch (compression) {
    case kCompressionNone: return contiguous ? &kDecodeRawRgb : &kDecodeRawPlanarRgb;
    case kCompressionLzw:
      if (contiguous) return &kDecodeLzwRgb;
      *result = kTiffPlanarLzw;
      return nullptr;
    case kCompressionPackBits:
      if (contiguous) return &kDecodePackBitsRgb;
      *result = kFormatBadFile;
      return nullptr;
    default: *result = kFormatBadFile; return nullptr;
  }
}

const StripDecoder* PaletteDecoder(int32_t compression, int16_t* result) {
  switch (compression) {
    case kCompressionNone: return &kDecodeRawPalette;
    case kCompressionLzw: return &kDecodeLzwPalette;
    case kCompressionPackBits: return &kDecodePackBitsPalette;
    default: *result = kFormatBadFile; return nullptr;
  }
}

// Grey, bilevel and palette images have one sample per pixel; RGB at least three.
bool SamplesFit(const TiffImageInfo* info) {
  return info->photometric == kPhotometricRgb ? info->samplesPerPixel >= 3 : info->samplesPerPixel == 1;
}

}  // namespace

// The checks run in order, and the first refusal is the code returned. Depth comes first, then
// CCITT on colour, then 1-bit colour. A photometric other than 0 through 3, including -1 when the
// tag is absent, picks no decoder and returns kFormatBadFile. The fill order is checked only after
// a decoder was found.
int16_t ChooseStripDecoder(TiffImageInfo* info) {
  int16_t bits = info->bitsPerSample;
  int32_t photometric = info->photometric;
  int32_t compression = info->compression;
  bool colour = photometric == kPhotometricRgb || photometric == kPhotometricPalette;
  info->decoder = nullptr;
  if (bits != 1 && bits != 8) return kFormatBadFile;
  if (colour && compression == kCompressionCcittRle) return kTiffCcittNotBilevel;
  if (colour && bits == 1) return kFormatBadFile;
  int16_t result = kFormatBadFile;
  const StripDecoder* decoder = nullptr;
  if (photometric == kPhotometricWhiteIsZero || photometric == kPhotometricBlackIsZero) {
    decoder = bits == 1 ? BilevelDecoder(compression, &result) : GreyDecoder(compression, &result);
  } else if (photometric == kPhotometricRgb) {
    decoder = RgbDecoder(compression, info->planarConfig == kPlanarContiguous, &result);
  } else if (photometric == kPhotometricPalette) {
    decoder = PaletteDecoder(compression, &result);
  }
  if (decoder == nullptr) return result;
  // FillOrder 2 is accepted only for 1-bit CCITT data. For example, 8-bit LZW grey with FillOrder
  // 2 is refused with kTiffFillOrder.
  if (info->fillOrder != 1 && !(bits == 1 && compression == kCompressionCcittRle)) return kTiffFillOrder;
  info->decoder = decoder;
  return kFormatOk;
}

// RGB becomes 32 bits with four or more samples and 24 with three. Palette pixels are expanded to
// 24 bits. Grey and bilevel keep their 1 or 8 bits.
int16_t HostDepthFor(const TiffImageInfo* info) {
  if (info->photometric == kPhotometricRgb) return info->samplesPerPixel > 3 ? 32 : 24;
  if (info->photometric == kPhotometricPalette) return 24;
  return info->bitsPerSample;
}

int32_t HostRowBytes(const TiffImageInfo* info) {
  int16_t depth = HostDepthFor(info);
  // For example, width 10 gives (10 + 7) / 8 = 2 bytes at depth 1, and 3 * 10 = 30 bytes at depth
  // 24.
  return depth == 1 ? (info->width + 7) / 8 : depth / 8 * info->width;
}

bool ReadsPlanes(const TiffImageInfo* info) { return info->decoder == &kDecodeRawPlanarRgb; }

int32_t PlanesRead(const TiffImageInfo* info) { return info->samplesPerPixel > 3 ? 4 : 3; }

uint32_t WalkedStripEntries(const TiffImageInfo* info) {
  // For example, planar RGB with four samples and 5 strips per image walks 5 * 4 = 20 entries of
  // each table.
  return info->stripsPerImage * static_cast<uint32_t>(ReadsPlanes(info) ? PlanesRead(info) : 1);
}

int32_t FileRowBytes(const TiffImageInfo* info) {
  // A planar decoder reads one 8-bit plane at a time, so a row of one plane is width bytes.
  // Otherwise 1-bit rows are packed, so width 10 with one sample gives 2 bytes.
  if (ReadsPlanes(info)) return info->width;
  int32_t samples = info->samplesPerPixel * info->width;
  return info->bitsPerSample == 1 ? (samples + 7) / 8 : samples;
}

int32_t StripRowCount(const TiffImageInfo* info, uint32_t index) {
  // The last strip holds only what is left. For example, height 100 with 30 rows per strip gives
  // strip 3 a top of 90 and 10 rows.
  uint32_t top = index * info->rowsPerStrip;
  uint32_t height = static_cast<uint32_t>(info->height);
  return static_cast<int32_t>(height - top < info->rowsPerStrip ? height - top : info->rowsPerStrip);
}

int16_t CheckImageLayout(TiffImageInfo* info) {
  // Sizes the host's property list does not take, and samples the decoders cannot lay
  // out, are refused before they size anything.
  if (info->width < 1 || info->width > kTiffMaxDimension || info->height < 1 || info->height > kTiffMaxDimension ||
      !SamplesFit(info)) {
    return kFormatBadFile;
  }
  if (info->stripOffsets == nullptr) return kFormatOk;  // tiles: ReadStep refuses them
  // Both tables hold an entry for every strip the decoder walks, and every such strip
  // lies inside the file.
  uint32_t walked = WalkedStripEntries(info);
  if (info->offsetCount < walked || info->byteCountCount < walked) return kFormatBadFile;
  for (uint32_t i = 0; i < walked; ++i) {
    // The sum is taken in 64 bits so that a large offset plus its byte count cannot wrap past the
    // file length.
    if (static_cast<uint64_t>(info->stripOffsets[i]) + info->stripByteCounts[i] > info->fileLength) {
      return kFormatBadFile;
    }
  }
  return kFormatOk;
}

int16_t ReadTiffImageInfo(void* file, TiffImageInfo* info) {
  InitTiffInfo(info);
  TiffEntry* entries = nullptr;
  uint16_t count = 0;
  int16_t result = ReadTiffDirectory(file, info, &entries, &count);
  if (result == kFormatOk) result = InterpretTiffTags(file, entries, count, info);
  // The directory block is freed as soon as the tags have been read, whether or not that
  // succeeded. Each later stage runs only while every earlier one succeeded.
  FreeBlock(reinterpret_cast<Ptr>(entries));
  if (result == kFormatOk) result = ChooseStripDecoder(info);
  if (result == kFormatOk) result = CheckImageLayout(info);
  if (result != kFormatOk) FreeTiffInfo(info);
  return result;
}
