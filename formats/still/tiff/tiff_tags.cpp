// The tags of a TIFF directory turned into the reader's description of the image. Every
// array is read only after its extent was found inside the file.
#include "tiff_format.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kMostBitsValues = 24;
constexpr uint32_t kColourMapValues = 768;
constexpr uint32_t kDefaultRowsPerStrip = 0xFFFFFFFEu;

int16_t ReadBitsPerSample(void* file, const TiffEntry& entry, TiffImageInfo* info) {
  bool littleEndian = info->littleEndian != 0;
  uint16_t values[kMostBitsValues];
  uint32_t count = 1;
  if (entry.count == 2) {
    count = 2;
    values[0] = EntryShort(entry, 0, littleEndian);
    values[1] = EntryShort(entry, 1, littleEndian);
  } else if (entry.count <= 1) {
    values[0] = static_cast<uint16_t>(EntryValue(entry, littleEndian));
  } else {
    count = entry.count < kMostBitsValues ? entry.count : kMostBitsValues;
    uint8_t bytes[2 * kMostBitsValues];
    int16_t result = ReadAt(file, info, Get32(entry.value, littleEndian), 2 * count, bytes);
    if (result != kFormatOk) return result;
    for (uint32_t i = 0; i < count; ++i) values[i] = Get16(bytes + 2 * i, littleEndian);
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (values[i] != values[0]) return kTiffBitsDiffer;
  }
  info->bitsPerSample = static_cast<int16_t>(values[0]);
  return kFormatOk;
}

// Numerator over denominator, both signed, the quotient truncated. A zero denominator,
// or a quotient that a 16.16 value cannot hold, gives 0, which becomes the default.
int16_t ReadResolution(void* file, const TiffEntry& entry, const TiffImageInfo* info, Fixed* resolution) {
  bool littleEndian = info->littleEndian != 0;
  uint8_t bytes[8];
  int16_t result = ReadAt(file, info, Get32(entry.value, littleEndian), sizeof bytes, bytes);
  if (result != kFormatOk) return result;
  int64_t numerator = static_cast<int32_t>(Get32(bytes, littleEndian));
  int64_t denominator = static_cast<int32_t>(Get32(bytes + 4, littleEndian));
  int64_t quotient = denominator != 0 ? numerator / denominator : 0;
  *resolution = quotient >= INT16_MIN && quotient <= INT16_MAX ? IntToFixed(static_cast<int16_t>(quotient)) : 0;
  return kFormatOk;
}

// 256 red, 256 green and 256 blue 16-bit values; the low byte of each is kept, or the
// high byte when every low byte is 0 (maps scaled to 16 bits by 256).
int16_t ReadColourMap(void* file, const TiffEntry& entry, TiffImageInfo* info) {
  if (entry.type != kTypeShort || entry.count != kColourMapValues) return kFormatBadFile;
  bool littleEndian = info->littleEndian != 0;
  uint8_t bytes[2 * kColourMapValues];
  int16_t result = ReadAt(file, info, Get32(entry.value, littleEndian), sizeof bytes, bytes);
  if (result != kFormatOk) return result;
  uint8_t* map = &info->colourMap[0][0];
  bool anyLow = false;
  for (uint32_t i = 0; i < kColourMapValues; ++i) {
    map[i] = static_cast<uint8_t>(Get16(bytes + 2 * i, littleEndian));
    anyLow = anyLow || map[i] != 0;
  }
  if (!anyLow) {
    for (uint32_t i = 0; i < kColourMapValues; ++i) {
      map[i] = static_cast<uint8_t>(Get16(bytes + 2 * i, littleEndian) >> 8);
    }
  }
  return kFormatOk;
}

// The values of a strip table: one value, or two SHORT values, from the entry itself;
// otherwise the SHORT (zero-extended) or LONG values at the entry's offset.
int16_t ReadStripArray(void* file, const TiffEntry& entry, const TiffImageInfo* info, uint32_t** values,
                       uint32_t* count) {
  bool littleEndian = info->littleEndian != 0;
  if (entry.count == 0) return kFormatBadFile;
  uint32_t size = entry.type == kTypeShort ? 2 : 4;
  uint64_t bytes = static_cast<uint64_t>(entry.count) * size;
  bool inEntry = entry.count == 1 || (entry.count == 2 && entry.type == kTypeShort);
  // An array that cannot lie inside the file is refused before it sizes a block.
  if (!inEntry && bytes > info->fileLength) return kFormatBadFile;
  int16_t result = kFormatOk;
  uint32_t* table = reinterpret_cast<uint32_t*>(NewBlock(static_cast<int64_t>(entry.count) * 4, &result));
  if (table == nullptr) return result;
  if (entry.count == 1) {
    table[0] = EntryValue(entry, littleEndian);
  } else if (inEntry) {
    table[0] = EntryShort(entry, 0, littleEndian);
    table[1] = EntryShort(entry, 1, littleEndian);
  } else {
    uint8_t* raw = reinterpret_cast<uint8_t*>(table);
    result = ReadAt(file, info, Get32(entry.value, littleEndian), static_cast<uint32_t>(bytes), raw);
    if (result != kFormatOk) {
      FreeBlock(reinterpret_cast<Ptr>(table));
      return result;
    }
    // In place, from the last value down: value i is read before its slot is written.
    for (uint32_t i = entry.count; i-- > 0;) {
      uint32_t value = size == 2 ? Get16(raw + 2 * i, littleEndian) : Get32(raw + 4 * i, littleEndian);
      table[i] = value;
    }
  }
  *values = table;
  *count = entry.count;
  return kFormatOk;
}

// Bytes the image holds in the file (all planes).
uint64_t ImageBytes(const TiffImageInfo* info) {
  uint64_t samples = static_cast<uint64_t>(info->samplesPerPixel) * static_cast<uint32_t>(info->width);
  uint64_t rowBytes = info->bitsPerSample == 1 ? (samples + 7) / 8 : samples;
  return rowBytes * static_cast<uint32_t>(info->height);
}

int16_t ReadStrips(void* file, const TiffEntry* offsets, const TiffEntry* byteCounts, TiffImageInfo* info) {
  bool littleEndian = info->littleEndian != 0;
  if (byteCounts == nullptr && offsets->count > 1) return kTiffNoByteCounts;
  uint32_t height = static_cast<uint32_t>(info->height);
  info->stripsPerImage = height <= info->rowsPerStrip
                             ? 1
                             : static_cast<uint32_t>((static_cast<uint64_t>(height) + info->rowsPerStrip - 1) /
                                                     info->rowsPerStrip);
  int16_t result = ReadStripArray(file, *offsets, info, &info->stripOffsets, &info->offsetCount);
  if (result != kFormatOk) return result;
  if (byteCounts == nullptr || byteCounts->count == 1) {
    // The one strip runs to the end of the file, or to its stated length; uncompressed,
    // no further than the image's bytes. Compressed data may be longer than the image.
    uint64_t count = UINT64_MAX;
    if (byteCounts == nullptr) {
      if (info->stripOffsets[0] > info->fileLength) return kFormatBadFile;
      count = info->fileLength - info->stripOffsets[0];
    } else {
      count = EntryValue(*byteCounts, littleEndian);
    }
    uint64_t imageBytes = ImageBytes(info);
    if (info->compression == kCompressionNone && imageBytes < count) count = imageBytes;
    info->stripByteCounts = reinterpret_cast<uint32_t*>(NewBlock(4, &result));
    if (info->stripByteCounts == nullptr) return result;
    info->stripByteCounts[0] = static_cast<uint32_t>(count < UINT32_MAX ? count : UINT32_MAX);
    info->byteCountCount = 1;
    return kFormatOk;
  }
  return ReadStripArray(file, *byteCounts, info, &info->stripByteCounts, &info->byteCountCount);
}

}  // namespace

void InitTiffInfo(TiffImageInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->bitsPerSample = 1;
  info->compression = -1;
  info->photometric = -1;
  info->samplesPerPixel = 1;
  info->planarConfig = 1;
  info->fillOrder = 1;
  info->rowsPerStrip = kDefaultRowsPerStrip;
  info->xResolution = kDefaultResolution;
  info->yResolution = kDefaultResolution;
  info->resolutionUnit = -1;
}

void FreeTiffInfo(TiffImageInfo* info) {
  FreeBlock(reinterpret_cast<Ptr>(info->stripOffsets));
  FreeBlock(reinterpret_cast<Ptr>(info->stripByteCounts));
  info->stripOffsets = nullptr;
  info->stripByteCounts = nullptr;
  info->offsetCount = 0;
  info->byteCountCount = 0;
  info->decoder = nullptr;
}

int16_t InterpretTiffTags(void* file, const TiffEntry* entries, uint16_t count, TiffImageInfo* info) {
  bool littleEndian = info->littleEndian != 0;
  const TiffEntry* stripOffsets = nullptr;
  const TiffEntry* stripByteCounts = nullptr;
  const TiffEntry* tileOffsets = nullptr;
  const TiffEntry* tileByteCounts = nullptr;
  int16_t result = kFormatOk;
  for (uint16_t i = 0; i < count && result == kFormatOk; ++i) {
    const TiffEntry& entry = entries[i];
    uint32_t value = EntryValue(entry, littleEndian);
    switch (entry.tag) {
      case kTagImageWidth: info->width = static_cast<int32_t>(value); break;
      case kTagImageLength: info->height = static_cast<int32_t>(value); break;
      case kTagRowsPerStrip: info->rowsPerStrip = value; break;
      case kTagBitsPerSample: result = ReadBitsPerSample(file, entry, info); break;
      case kTagCompression:
        info->compression = value & 0xFFFF;
        if (info->compression == 0) info->compression = kCompressionNone;
        break;
      case kTagPhotometric: info->photometric = value & 0xFFFF; break;
      case kTagFillOrder: info->fillOrder = static_cast<int16_t>(value); break;
      case kTagSamplesPerPixel: info->samplesPerPixel = static_cast<uint16_t>(value); break;
      case kTagPlanarConfig: info->planarConfig = static_cast<int16_t>(value); break;
      case kTagResolutionUnit: info->resolutionUnit = static_cast<int16_t>(value); break;
      case kTagPredictor: info->predictor = static_cast<int32_t>(value); break;
      case kTagStripOffsets: stripOffsets = &entry; break;
      case kTagStripByteCounts: stripByteCounts = &entry; break;
      case kTagTileOffsets: tileOffsets = &entry; break;
      case kTagTileByteCounts: tileByteCounts = &entry; break;
      case kTagTileWidth: info->tileWidth = static_cast<int32_t>(value); break;
      case kTagTileLength: info->tileLength = static_cast<int32_t>(value); break;
      case kTagXResolution: result = ReadResolution(file, entry, info, &info->xResolution); break;
      case kTagYResolution: result = ReadResolution(file, entry, info, &info->yResolution); break;
      case kTagColorMap: result = ReadColourMap(file, entry, info); break;
      default: break;
    }
  }
  // RowsPerStrip 0 cannot divide the image: it counts as one strip for the whole image.
  if (info->rowsPerStrip == 0) info->rowsPerStrip = kDefaultRowsPerStrip;
  if (result == kFormatOk && stripOffsets != nullptr) {
    result = ReadStrips(file, stripOffsets, stripByteCounts, info);
  } else if (result == kFormatOk && tileOffsets != nullptr && tileByteCounts == nullptr) {
    result = kTiffNoTileByteCounts;
  }
  uint32_t height = static_cast<uint32_t>(info->height);
  if (height < info->rowsPerStrip) info->rowsPerStrip = height;
  if (info->xResolution == 0) info->xResolution = kDefaultResolution;
  if (info->yResolution == 0) info->yResolution = kDefaultResolution;
  if (result != kFormatOk) FreeTiffInfo(info);
  return result;
}
