// The header and the one directory the writer makes: the entries are appended in a
// first pass, which also sums the data area, and given their values and data in a
// second pass over the same tag list.
#include "tiff_writer.h"

namespace {

constexpr uint32_t kDataAreaStart = 14;  // header 8, entry count 2, next-directory offset 4
constexpr uint32_t kEntryBytes = 12;
// Two 8-byte parts, one for the horizontal resolution and one for the vertical.
constexpr uint32_t kResolutionBlockBytes = 16;
// The ResolutionUnit value written for both resolution tags.
constexpr uint16_t kResolutionUnitInch = 2;

// Returns the bytes per value of a TIFF field type. Types 3 and 8 take 2 bytes, types 4, 9 and 11
// take 4, and types 5, 10 and 12 take 8. Every other type counts as 1.
int32_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
  }
}

// Offsets are relative to `start`, where the header began, so the image can begin at any position
// in the file.
int16_t PositionAt(TiffWriter* writer, uint32_t offset) {
  return SetFilePosition(writer->file, kFromStart, writer->start + static_cast<int32_t>(offset));
}

// Pass 1 appends the entry with value 0 and grows the data area. Pass 2 positions at the
// entry's value field; when the data does not fit there it writes the data's offset,
// clears the data's room and positions there. Either way *at is where the caller writes
// the value or data (pass 2 only), from the start.
int16_t TiffWriteEntry(TiffWriter* writer, uint16_t tag, uint16_t type, uint32_t count, uint32_t* at) {
  // Rounded up to an even size. For example, 3 BYTE values take 4 bytes, and one RATIONAL takes 8.
  uint32_t dataSize = count * static_cast<uint32_t>(TiffTypeSize(type));
  dataSize += dataSize & 1;
  // Counts entries in both passes. In pass 2 it is the current entry's 1-based index.
  ++writer->entries;
  int16_t result = kFormatOk;
  if (writer->pass == 1) {
    // dataEnd grows by the entry itself plus any data too big for the value field. Starting from
    // 14, it ends pass 1 as the offset where image data begins.
    writer->dataEnd += kEntryBytes + (dataSize > 4 ? dataSize : 0);
    result = TiffWriteShort(writer, tag);
    if (result == kFormatOk) result = TiffWriteShort(writer, type);
    if (result == kFormatOk) result = TiffWriteLong(writer, count);
    // Value fields stay zero in pass 1. Entries are simply written one after another following the
    // count.
    if (result == kFormatOk) result = TiffWriteLong(writer, 0);
    return result;
  }
  *at = kEntryBytes * static_cast<uint32_t>(writer->entries) + 6;
  result = PositionAt(writer, *at);
  // Data of 4 bytes or fewer is written straight into the value field.
  if (result != kFormatOk || dataSize <= 4) return result;
  *at = writer->dataCursor;
  result = TiffWriteLong(writer, *at);
  if (result == kFormatOk) result = PositionAt(writer, *at);
  // Zeroes the whole rounded room, so any padding byte is defined.
  for (uint32_t i = 0; i < dataSize && result == kFormatOk; ++i) result = TiffWriteByte(writer, 0);
  if (result == kFormatOk) result = PositionAt(writer, *at);
  writer->dataCursor += dataSize;
  return result;
}

// In pass 2 the value fills the first two bytes of the field. The other two bytes keep pass 1's
// zeros.
int16_t ShortTag(TiffWriter* writer, uint16_t tag, uint16_t value) {
  uint32_t at = 0;
  int16_t result = TiffWriteEntry(writer, tag, kTypeShort, 1, &at);
  if (result == kFormatOk && writer->pass == 2) result = TiffWriteShort(writer, value);
  return result;
}

int16_t LongTag(TiffWriter* writer, uint16_t tag, uint32_t value) {
  uint32_t at = 0;
  int16_t result = TiffWriteEntry(writer, tag, kTypeLong, 1, &at);
  if (result == kFormatOk && writer->pass == 2) result = TiffWriteLong(writer, value);
  return result;
}

// The integer part of the horizontal resolution over 1 (both resolution tags).
int16_t ResolutionTag(TiffWriter* writer, uint16_t tag, const TiffWriteLayout* layout) {
  uint32_t at = 0;
  // A RATIONAL needs 8 bytes, so it always lies outside the entry: the numerator comes first, then
  // the denominator.
  int16_t result = TiffWriteEntry(writer, tag, kTypeRational, 1, &at);
  if (result != kFormatOk || writer->pass != 2) return result;
  result = TiffWriteLong(writer, static_cast<uint32_t>(FixedToInt(layout->resolutionH)));
  if (result == kFormatOk) result = TiffWriteLong(writer, 1);
  return result;
}

// A strip table: one uncompressed strip has its value in the entry; otherwise the
// table is filled after the strips, at *table.
int16_t StripTableTag(TiffWriter* writer, uint16_t tag, const TiffWriteLayout* layout, uint32_t value,
                      uint32_t* table) {
  uint32_t at = 0;
  // The count is the number of strips. One LONG fits in the value field, and a longer table goes
  // into the data area.
  int16_t result = TiffWriteEntry(writer, tag, kTypeLong, static_cast<uint32_t>(layout->strips), &at);
  if (result != kFormatOk || writer->pass != 2) return result;
  *table = at;
  if (TiffStripTablesFollow(layout)) return kFormatOk;
  return TiffWriteLong(writer, value);
}

// The private resolution block: always little-endian, whatever the file's byte order.
int16_t ResolutionBlockTag(TiffWriter* writer, const TiffWriteLayout* layout) {
  uint32_t at = 0;
  // The tag takes 16 BYTE values, so it always lies in the data area.
  int16_t result = TiffWriteEntry(writer, kTagResolutionBlock, kTypeByte, kResolutionBlockBytes, &at);
  if (result != kFormatOk || writer->pass != 2) return result;
  uint8_t block[kResolutionBlockBytes] = {};
  const Fixed resolutions[2] = {layout->resolutionH, layout->resolutionV};
  for (int i = 0; i < 2; ++i) {
    uint8_t* part = block + 8 * i;
    // Each part holds the Fixed value's four bytes lowest first, then 1 in bytes 4 and 6. For
    // example, 0x00480000 gives 00 00 48 00 01 00 01 00.
    uint32_t value = static_cast<uint32_t>(resolutions[i]);
    for (int b = 0; b < 4; ++b) part[b] = static_cast<uint8_t>(value >> (8 * b));
    part[4] = 1;
    part[6] = 1;
  }
  // Raw bytes, so the file's byte order does not affect them.
  return WriteBytes(writer->file, kResolutionBlockBytes, block);
}

// The tag list in file order; the first write error ends it.
int16_t TiffWriteTags(TiffWriter* writer, TiffWriteLayout* layout) {
  // Both passes must add the same entries in the same order, because pass 2 finds each value field
  // by entry count. Every condition here depends only on the layout, so the passes match.
  writer->entries = 0;
  // One byte per channel, matching the BitsPerSample of 8 written below.
  uint32_t rowBytes = static_cast<uint32_t>(layout->channels) * static_cast<uint32_t>(layout->columns);
  int16_t result = LongTag(writer, kTagNewSubfileType, 0);
  if (result == kFormatOk) result = ShortTag(writer, kTagImageWidth, static_cast<uint16_t>(layout->columns));
  if (result == kFormatOk) result = ShortTag(writer, kTagImageLength, static_cast<uint16_t>(layout->rows));
  if (result == kFormatOk) {
    uint32_t at = 0;
    // One 8 per channel. Two channels fit in the value field, and more go to the data area.
    result = TiffWriteEntry(writer, kTagBitsPerSample, kTypeShort, static_cast<uint32_t>(layout->channels), &at);
    for (int16_t i = 0; i < layout->channels && result == kFormatOk && writer->pass == 2; ++i) {
      result = TiffWriteShort(writer, 8);
    }
  }
  if (result == kFormatOk) {
    result = ShortTag(writer, kTagCompression, static_cast<uint16_t>(layout->lzw ? kCompressionLzw : kCompressionNone));
  }
  if (result == kFormatOk) result = ShortTag(writer, kTagPhotometric, kPhotometricRgb);
  if (result == kFormatOk) {
    // In pass 2, dataEnd already holds pass 1's total, the offset where the single strip begins.
    result = StripTableTag(writer, kTagStripOffsets, layout, writer->dataEnd, &layout->offsetsTable);
  }
  if (result == kFormatOk) result = ShortTag(writer, kTagSamplesPerPixel, static_cast<uint16_t>(layout->channels));
  if (result == kFormatOk) result = ShortTag(writer, kTagRowsPerStrip, static_cast<uint16_t>(layout->rowsPerStrip));
  if (result == kFormatOk) {
    // The byte count written directly when the image is one uncompressed strip.
    uint32_t imageBytes = static_cast<uint32_t>(layout->rows) * rowBytes;
    result = StripTableTag(writer, kTagStripByteCounts, layout, imageBytes, &layout->countsTable);
  }
  if (result == kFormatOk) result = ResolutionTag(writer, kTagXResolution, layout);
  if (result == kFormatOk) result = ResolutionTag(writer, kTagYResolution, layout);
  if (result == kFormatOk && layout->channels != 1) result = ShortTag(writer, kTagPlanarConfig, kPlanarContiguous);
  if (result == kFormatOk) result = ShortTag(writer, kTagResolutionUnit, kResolutionUnitInch);
  if (result == kFormatOk && layout->lzw) result = ShortTag(writer, kTagPredictor, 1);
  if (result == kFormatOk) result = ResolutionBlockTag(writer, layout);
  return result;
}

}  // namespace

// Without LZW the whole image is one strip. With LZW, a strip holds as many rows as fit in 8192
// bytes, but never fewer than 1 or more than the image has. Example: 3 channels × 1000 columns =
// 3000 bytes per row, giving 2 rows per strip. Five rows then give (5 - 1) / 2 + 1 = 3 strips. The
// row count and row size must be positive because both are divisors.
void TiffStripLayout(TiffWriteLayout* layout) {
  int32_t rowBytes = layout->channels * layout->columns;
  int32_t rowsPerStrip = layout->rows;
  if (layout->lzw) {
    rowsPerStrip = 8192 / rowBytes;
    if (rowsPerStrip < 1) rowsPerStrip = 1;
    if (rowsPerStrip > layout->rows) rowsPerStrip = layout->rows;
  }
  layout->rowsPerStrip = rowsPerStrip;
  layout->strips = (layout->rows - 1) / rowsPerStrip + 1;
}

// When this holds, pass 2 writes no strip values. They are stored later at offsetsTable and
// countsTable.
bool TiffStripTablesFollow(const TiffWriteLayout* layout) { return layout->lzw || layout->strips > 1; }

// Every field starts at zero, including pass and the counters.
void TiffWriterInit(TiffWriter* writer, void* file, uint8_t littleEndian) {
  *writer = TiffWriter{};
  writer->file = file;
  writer->littleEndian = littleEndian;
}

int16_t TiffWriteByte(TiffWriter* writer, uint8_t value) { return WriteBytes(writer->file, 1, &value); }

// For example, 0x1234 is written as 34 12 in little-endian order and as 12 34 in big-endian order.
int16_t TiffWriteShort(TiffWriter* writer, uint16_t value) {
  uint8_t bytes[2];
  bytes[writer->littleEndian ? 0 : 1] = static_cast<uint8_t>(value);
  bytes[writer->littleEndian ? 1 : 0] = static_cast<uint8_t>(value >> 8);
  return WriteBytes(writer->file, 2, bytes);
}

// Written as two shorts, with the low half first in little-endian order.
int16_t TiffWriteLong(TiffWriter* writer, uint32_t value) {
  uint16_t high = static_cast<uint16_t>(value >> 16);
  uint16_t low = static_cast<uint16_t>(value);
  int16_t result = TiffWriteShort(writer, writer->littleEndian ? low : high);
  if (result == kFormatOk) result = TiffWriteShort(writer, writer->littleEndian ? high : low);
  return result;
}

// Writes the header, with the directory at offset 8 and an entry count of 0 for now. Pass 1 then
// writes the entries with zero values and a next-directory offset of 0. Next the real count goes
// to offset 8, and pass 2 fills in the values and their data. The file is left where image data
// starts.
int16_t TiffWriteHeader(TiffWriter* writer, TiffWriteLayout* layout) {
  // Every offset in the file counts from this position.
  int16_t result = GetFilePosition(writer->file, &writer->start);
  const uint8_t mark = writer->littleEndian ? 'I' : 'M';
  const uint8_t order[2] = {mark, mark};
  if (result == kFormatOk) result = WriteBytes(writer->file, 2, order);
  if (result == kFormatOk) result = TiffWriteShort(writer, 42);
  if (result == kFormatOk) result = TiffWriteLong(writer, 8);
  if (result == kFormatOk) result = TiffWriteShort(writer, 0);  // the entry count, written after pass 1
  writer->dataEnd = kDataAreaStart;
  writer->pass = 1;
  if (result == kFormatOk) result = TiffWriteTags(writer, layout);
  if (result == kFormatOk) result = TiffWriteLong(writer, 0);  // no next directory
  if (result != kFormatOk) return result;
  uint16_t entries = static_cast<uint16_t>(writer->entries);
  // Out-of-line data starts right after the next-directory offset. For example, 13 entries give 14
  // + 156 = 170.
  writer->dataCursor = kDataAreaStart + kEntryBytes * entries;
  result = PositionAt(writer, 8);
  if (result == kFormatOk) result = TiffWriteShort(writer, entries);
  writer->pass = 2;
  if (result == kFormatOk) result = TiffWriteTags(writer, layout);
  // Pass 2 does not change dataEnd, and its data sums the same sizes as pass 1. So this position
  // is just past the last entry's data.
  if (result == kFormatOk) result = PositionAt(writer, writer->dataEnd);
  return result;
}
