// The header and the first image file directory of a TIFF file, and the numbers of its
// entries in either byte order.
#include "tiff_format.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The header's second field must equal this number in the file's byte order.
constexpr uint16_t kTiffVersion = 42;
// Two bytes of byte-order mark, a two-byte version, and a four-byte offset of the first directory.
constexpr uint32_t kHeaderBytes = 8;
// A directory entry holds tag (2 bytes), type (2), count (4) and value or value offset (4).
constexpr uint32_t kEntryBytes = 12;

// Reads from the current file position. On failure *value is 0 and the read's error is returned.
int16_t ReadShortOrdered(void* file, bool littleEndian, uint16_t* value) {
  uint8_t bytes[2];
  int16_t result = ReadBytes(file, 2, bytes);
  *value = result == kFormatOk ? Get16(bytes, littleEndian) : 0;
  return result;
}

int16_t ReadLongOrdered(void* file, bool littleEndian, uint32_t* value) {
  uint8_t bytes[4];
  int16_t result = ReadBytes(file, 4, bytes);
  *value = result == kFormatOk ? Get32(bytes, littleEndian) : 0;
  return result;
}

// Decodes the 12 bytes of an entry in place.
void ReadDirectoryEntry(uint8_t* bytes, bool littleEndian) {
  // The fields are built in a separate struct and then copied over the source bytes, so no input
  // byte is overwritten before it is read. The value bytes are copied as they are and stay in file
  // order for EntryShort and EntryValue to decode.
  TiffEntry entry;
  entry.tag = Get16(bytes, littleEndian);
  entry.type = Get16(bytes + 2, littleEndian);
  entry.count = Get32(bytes + 4, littleEndian);
  std::memcpy(entry.value, bytes + 8, sizeof entry.value);
  std::memcpy(bytes, &entry, sizeof entry);
}

// Sorts entries in ascending tag order for qsort. Equal tags compare equal, so entries with
// duplicate tags end in no particular order.
int CompareTags(const void* a, const void* b) {
  uint16_t first = static_cast<const TiffEntry*>(a)->tag;
  uint16_t second = static_cast<const TiffEntry*>(b)->tag;
  return first < second ? -1 : first > second ? 1 : 0;
}

}  // namespace

// For example, bytes 0x12 0x34 give 0x3412 in little-endian order and 0x1234 in big-endian order.
uint16_t Get16(const uint8_t* bytes, bool littleEndian) {
  return littleEndian ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8)
                      : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Built from two 16-bit halves, with the file's order choosing which half is high.
uint32_t Get32(const uint8_t* bytes, bool littleEndian) {
  uint32_t first = Get16(bytes, littleEndian);
  uint32_t second = Get16(bytes + 2, littleEndian);
  return littleEndian ? (second << 16 | first) : (first << 16 | second);
}

// `index` counts 16-bit values from the start of the entry's value bytes.
uint16_t EntryShort(const TiffEntry& entry, int index, bool littleEndian) {
  return Get16(entry.value + 2 * index, littleEndian);
}

// A single SHORT is zero-extended. A single signed short is sign-extended, so 0xFFFE becomes
// 0xFFFFFFFE. Any other entry reads all four value bytes as one 32-bit number.
uint32_t EntryValue(const TiffEntry& entry, bool littleEndian) {
  if (entry.count == 1 && entry.type == kTypeShort) return EntryShort(entry, 0, littleEndian);
  if (entry.count == 1 && entry.type == kTypeSShort) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(EntryShort(entry, 0, littleEndian))));
  }
  return Get32(entry.value, littleEndian);
}

// A size outside 0 to INT32_MAX gives null without calling NewPtr. *result is set only on failure.
Ptr NewBlock(int64_t size, int16_t* result) {
  Ptr block = size >= 0 && size <= INT32_MAX ? NewPtr(static_cast<int32_t>(size)) : nullptr;
  if (block == nullptr) *result = kFormatNoMemory;
  return block;
}

void FreeBlock(Ptr block) {
  if (block != nullptr) DisposePtr(block);
}

// The sum is taken in 64 bits so that an offset near 2^32 plus a byte count cannot wrap around and
// pass the end check.
int16_t ReadAt(void* file, const TiffImageInfo* info, uint32_t offset, uint32_t bytes, void* out) {
  // The file routines position with a signed 32-bit offset.
  if (static_cast<uint64_t>(offset) + bytes > info->fileLength || offset > static_cast<uint32_t>(INT32_MAX) ||
      bytes > static_cast<uint32_t>(INT32_MAX)) {
    return kFormatBadFile;
  }
  int16_t result = SetFilePosition(file, kFromStart, static_cast<int32_t>(offset));
  if (result == kFormatOk) result = ReadBytes(file, static_cast<int32_t>(bytes), out);
  return result;
}

// *entries and *count are cleared first, so every failure leaves null and 0. On success the caller
// owns the NewBlock block of entries.
int16_t ReadTiffDirectory(void* file, TiffImageInfo* info, TiffEntry** entries, uint16_t* count) {
  *entries = nullptr;
  *count = 0;
  int16_t result = GetFileLength(file, &info->fileLength);
  if (result != kFormatOk) return result;
  // The file is too short to hold the header.
  if (info->fileLength < kHeaderBytes) return kFormatBadFile;
  uint8_t mark[2];
  result = ReadBytes(file, 2, mark);
  if (result != kFormatOk) return result;
  if (mark[0] == 'I' && mark[1] == 'I') {
    info->littleEndian = 1;
  } else if (mark[0] == 'M' && mark[1] == 'M') {
    info->littleEndian = 0;
  } else {
    return kFormatBadFile;
  }
  bool littleEndian = info->littleEndian != 0;
  uint16_t version = 0;
  result = ReadShortOrdered(file, littleEndian, &version);
  if (result != kFormatOk) return result;
  if (version != kTiffVersion) return kFormatBadFile;
  uint32_t directory = 0;
  result = ReadLongOrdered(file, littleEndian, &directory);
  if (result != kFormatOk) return result;
  uint8_t countBytes[2];
  // The offset is read through ReadAt, which rejects an offset outside the file. That call also
  // leaves the file positioned just after the count, where the entries start.
  result = ReadAt(file, info, directory, sizeof countBytes, countBytes);
  if (result != kFormatOk) return result;
  uint16_t entryCount = Get16(countBytes, littleEndian);
  // At most 65535 × 12 = 786420 bytes, which fits in 32 bits.
  uint32_t directoryBytes = entryCount * kEntryBytes;
  // Every entry must lie inside the file before any is read.
  if (static_cast<uint64_t>(directory) + sizeof countBytes + directoryBytes > info->fileLength) return kFormatBadFile;
  Ptr block = NewBlock(directoryBytes, &result);
  if (block == nullptr) return result;
  result = ReadBytes(file, static_cast<int32_t>(directoryBytes), block);
  if (result != kFormatOk) {
    FreeBlock(block);
    return result;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(block);
  // Each entry is decoded in place, in the same block.
  for (uint32_t i = 0; i < entryCount; ++i) ReadDirectoryEntry(bytes + i * kEntryBytes, littleEndian);
  // Whatever order the file stored them in, the entries leave here in ascending tag order.
  std::qsort(block, entryCount, sizeof(TiffEntry), CompareTags);
  *entries = reinterpret_cast<TiffEntry*>(block);
  *count = entryCount;
  return kFormatOk;
}
