// ReadSetup: the footer and developer directory, the header, the colour map and the
// developer data of a Targa file, checked against the file's length before anything is
// read or allocated, then the image described to the host and the chunk, read and
// spill buffers made.
#include "targa_format.h"

#include <cstring>

namespace {

const uint8_t kTargaFooterPeriod = '.';
constexpr Fixed kTargaResolution = 72 << 16;

uint16_t LoadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t LoadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Reads `count` bytes at `offset` from the start; -30501 when they cannot all be read.
int16_t ReadAt(TargaState* globals, uint32_t offset, int32_t count, void* out) {
  void* file = globals->record->fileHandle;
  if (offset > static_cast<uint32_t>(INT32_MAX)) return kFormatBadFile;
  if (SetFilePosition(file, kFromStart, static_cast<int32_t>(offset)) != kFormatOk) return kFormatBadFile;
  return ReadBytes(file, count, out) == kFormatOk ? kFormatOk : kFormatBadFile;
}

// The per-read fields of the globals, as a read begins (the globals outlive reads).
void ResetReadFields(TargaState* globals) {
  globals->readPosition = 0;
  globals->readSize = 0;
  globals->bytesLeft = 0;
  globals->fileRowBytes = 0;
  globals->rowsPerChunk = 0;
  globals->rowsInChunk = 0;
  globals->rowsDone = 0;
  globals->runLength = 0;
  globals->rightToLeft = 0;
  globals->bottomUp = 0;
  globals->footer = 0;
  globals->pixelDepth = 0;
  globals->descriptor = 0;
  globals->baseType = 0;
  globals->colourMapType = 0;
  globals->colourMapFirst = 0;
  globals->colourMapLength = 0;
  globals->colourMapEntrySize = 0;
  globals->spillCount = 0;
  globals->spillSize = 0;
  globals->developerDataOffset = 0;
  globals->developerDataSize = 0;
  globals->developerTagFound = 0;
}

// The Targa 2.0 footer: the offsets of the extension area and the developer directory,
// and from them the sizes of both areas (the developer area taken to end where the
// extension area begins). Offsets that do not lie between the header and the footer,
// or sizes that come out negative, make the footer count as absent.
int16_t ReadTargaFooter(TargaState* globals, TargaFileInfo* info, uint32_t length) {
  globals->footer = 0;
  info->footerOffset = -1;
  info->extensionOffset = -1;
  info->developerOffset = -1;
  info->extensionSize = 0;
  info->developerSize = 0;
  // A file too short to hold a footer has none (a one-pixel file is 19 bytes).
  if (length < static_cast<uint32_t>(kTargaFooterBytes)) return kFormatOk;
  uint8_t footer[kTargaFooterBytes];
  uint32_t footerAt = length - kTargaFooterBytes;
  if (ReadAt(globals, footerAt, kTargaFooterBytes, footer) != kFormatOk) return kFormatBadFile;
  if (std::memcmp(footer + 8, globals->footerSignature, 16) != 0) return kFormatOk;
  if (footer[24] != kTargaFooterPeriod) return kFormatBadFile;
  uint32_t extension = LoadU32(footer);
  uint32_t developer = LoadU32(footer + 4);
  auto inside = [&](uint32_t offset) {
    return offset == 0 || (offset >= static_cast<uint32_t>(kTargaHeaderBytes) && offset <= footerAt);
  };
  if (!inside(extension) || !inside(developer)) return kFormatOk;
  uint32_t extensionSize = extension != 0 ? footerAt - extension : 0;
  int64_t developerSize = developer != 0 ? int64_t{footerAt} - extensionSize - developer : 0;
  if (developerSize < 0) return kFormatOk;
  globals->footer = 1;
  info->footerOffset = static_cast<int32_t>(footerAt);
  info->extensionOffset = extension != 0 ? static_cast<int32_t>(extension) : -1;
  info->developerOffset = developer != 0 ? static_cast<int32_t>(developer) : -1;
  info->extensionSize = static_cast<int32_t>(extensionSize);
  info->developerSize = static_cast<int32_t>(developerSize);
  return kFormatOk;
}

// The developer directory: the tags, read in groups, until tag 20, whose data must lie
// inside the file.
int16_t ReadDeveloperDirectory(TargaState* globals, const TargaFileInfo* info, uint32_t length) {
  enum : int32_t { kTagBytes = 10, kTagsPerRead = 64 };
  uint32_t at = static_cast<uint32_t>(info->developerOffset);
  uint8_t countBytes[2];
  if (ReadAt(globals, at, 2, countBytes) != kFormatOk) return kFormatBadFile;
  int32_t tags = LoadU16(countBytes);
  at += 2;
  uint8_t entries[kTagBytes * kTagsPerRead];
  while (tags > 0) {
    int32_t group = tags < kTagsPerRead ? tags : kTagsPerRead;
    if (ReadAt(globals, at, group * kTagBytes, entries) != kFormatOk) return kFormatBadFile;
    for (int32_t i = 0; i < group; ++i) {
      const uint8_t* entry = entries + i * kTagBytes;
      if (LoadU16(entry) != kTargaPostageTag) continue;
      uint32_t offset = LoadU32(entry + 2);
      uint32_t size = LoadU32(entry + 6);
      if (uint64_t{offset} + size > length) return kFormatBadFile;
      globals->developerDataOffset = static_cast<int32_t>(offset);
      globals->developerDataSize = static_cast<int32_t>(size);
      globals->developerTagFound = 1;
      return kFormatOk;
    }
    tags -= group;
    at += static_cast<uint32_t>(group * kTagBytes);
  }
  return kFormatOk;
}

// The 18-byte header: the globals' copy of its fields, the image size in the record,
// and the offsets and sizes of the file's parts in the file-info record.
int16_t ReadTargaHeader(TargaState* globals, FormatExchange* record, TargaFileInfo* info) {
  uint8_t header[kTargaHeaderBytes];
  if (ReadAt(globals, 0, kTargaHeaderBytes, header) != kFormatOk) return kFormatBadFile;
  uint8_t idLength = header[0];
  uint8_t imageType = header[2];
  int32_t width = LoadU16(header + 12);
  int32_t height = LoadU16(header + 14);
  globals->colourMapType = header[1];
  globals->colourMapFirst = static_cast<int16_t>(LoadU16(header + 3));
  globals->colourMapLength = static_cast<int16_t>(LoadU16(header + 5));
  globals->colourMapEntrySize = header[7];
  globals->pixelDepth = header[16];
  globals->descriptor = header[17];
  globals->fileRowBytes = (globals->pixelDepth / 8) * width;
  globals->runLength = imageType > kTargaRunLengthBase ? 1 : 0;
  globals->baseType = static_cast<uint8_t>(imageType > kTargaRunLengthBase ? imageType - kTargaRunLengthBase : imageType);
  if (globals->colourMapType > 1 || globals->baseType < kTargaColourMapped ||
      globals->baseType > kTargaBlackAndWhite) {
    return kFormatBadFile;
  }
  if (width < 1 || width > kTargaMaxDimension || height < 1 || height > kTargaMaxDimension) return kFormatBadFile;
  record->columns = static_cast<int16_t>(width);
  record->rows = static_cast<int16_t>(height);

  info->idLength = idLength;
  if (idLength == 0) info->imageId = -1;
  int32_t entryBytes = (globals->colourMapEntrySize + 7) / 8;
  bool hasMap = globals->colourMapType == 1;
  info->colourMapOffset = hasMap ? kTargaHeaderBytes + idLength : -1;
  info->colourMapBytes = hasMap ? entryBytes * static_cast<uint16_t>(globals->colourMapLength) : 0;
  info->imageDataOffset = kTargaHeaderBytes + idLength + info->colourMapBytes;
  // A row too wide is refused later; the field only must not overflow.
  int64_t dataBytes = int64_t{height} * globals->fileRowBytes;
  info->imageDataBytes = dataBytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(dataBytes);
  return kFormatOk;
}

// The colour map into the record's tables: entry i at position 255 - i, since every
// index byte i reaches the host as 255 - i. Entries of index 256 and beyond are read
// but not stored.
int16_t ReadColourMap(TargaState* globals, FormatExchange* record, const TargaFileInfo* info) {
  enum : int32_t { kPieceEntries = 256 };
  int32_t first = globals->colourMapFirst;
  int32_t length = globals->colourMapLength;
  if (first < 0 || length < 1) return kFormatBadFile;
  int32_t entryBytes = 0;
  switch (globals->colourMapEntrySize) {
    case 15:
    case 16: entryBytes = 2; break;
    case 24: entryBytes = 3; break;
    case 32: entryBytes = 4; break;
    default: return kFormatBadFile;
  }
  uint8_t piece[kPieceEntries * 4];
  uint32_t at = static_cast<uint32_t>(info->colourMapOffset);
  for (int32_t done = 0; done < length;) {
    int32_t count = length - done < kPieceEntries ? length - done : kPieceEntries;
    if (ReadAt(globals, at, count * entryBytes, piece) != kFormatOk) return kFormatBadFile;
    for (int32_t i = 0; i < count; ++i) {
      int32_t index = first + done + i;
      if (index >= kColourTableSize) continue;
      const uint8_t* entry = piece + i * entryBytes;
      uint8_t red, green, blue;
      if (entryBytes == 2) {
        uint16_t value = LoadU16(entry);
        auto widen = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
        red = widen((value >> 10) & 0x1F);
        green = widen((value >> 5) & 0x1F);
        blue = widen(value & 0x1F);
      } else {
        blue = entry[0];
        green = entry[1];
        red = entry[2];
      }
      record->redTable[255 - index] = red;
      record->greenTable[255 - index] = green;
      record->blueTable[255 - index] = blue;
    }
    done += count;
    at += static_cast<uint32_t>(count * entryBytes);
  }
  return kFormatOk;
}

// A host buffer of `size` bytes, locked high; its id and address go to the globals.
int16_t AllocateLockedBuffer(const BufferCallbacks* table, int32_t size, BufferId* id, uint8_t** address) {
  BufferId made = nullptr;
  int16_t result = AllocateBuffer(table, size, &made);
  *id = made;
  if (result != kFormatOk) return result;
  *address = reinterpret_cast<uint8_t*>(LockBuffer(table, made, 1));
  return *address != nullptr ? static_cast<int16_t>(kFormatOk) : static_cast<int16_t>(kFormatNoMemory);
}

int16_t AllocateTargaBuffers(TargaState* globals, FormatExchange* record, int32_t rowBytes) {
  const BufferCallbacks* table = record->bufferCallbacks;
  int64_t imageBytes = int64_t{record->rows} * rowBytes;
  int32_t chunk = static_cast<int32_t>(imageBytes < kTargaChunkBytes ? imageBytes : int64_t{kTargaChunkBytes});
  int32_t rowsPerChunk = chunk / rowBytes;
  if (rowsPerChunk < 1) rowsPerChunk = 1;
  globals->rowsPerChunk = static_cast<int16_t>(rowsPerChunk);
  BufferId id = nullptr;
  uint8_t* address = nullptr;
  int16_t result = AllocateLockedBuffer(table, rowsPerChunk * rowBytes, &id, &address);
  globals->imageBufferId = id;
  globals->imageBuffer = address;
  if (result == kFormatOk && globals->bytesLeft > 0) {
    int32_t size = globals->bytesLeft < kTargaReadBufferBytes ? globals->bytesLeft : kTargaReadBufferBytes;
    globals->readSize = static_cast<uint16_t>(size);
    id = nullptr;
    address = nullptr;
    result = AllocateLockedBuffer(table, size, &id, &address);
    globals->readBufferId = id;
    globals->readBuffer = address;
  }
  if (result == kFormatOk && globals->spillSize != 0) {
    id = nullptr;
    address = nullptr;
    result = AllocateLockedBuffer(table, globals->spillSize, &id, &address);
    globals->spillBufferId = id;
    globals->spillBuffer = address;
  }
  if (result == kFormatOk && globals->developerDataSize != 0) {
    globals->developerData = NewHostHandle(record->handleCallbacks, globals->developerDataSize);
    if (globals->developerData == nullptr) result = kFormatNoMemory;
  }
  if (result == kFormatOk) record->pixels = globals->imageBuffer;
  return result;
}

// The data of developer tag 20 into its handle, in pieces.
int16_t ReadDeveloperData(TargaState* globals) {
  Handle data = globals->developerData;
  int8_t state = LockHandleKeepState(data);
  int16_t result = SetFilePosition(globals->record->fileHandle, kFromStart, globals->developerDataOffset);
  for (int32_t done = 0; result == kFormatOk && done < globals->developerDataSize;) {
    int32_t left = globals->developerDataSize - done;
    int32_t piece = left < kTargaDeveloperPieceBytes ? left : kTargaDeveloperPieceBytes;
    result = ReadBytes(globals->record->fileHandle, piece, *data + done);
    done += piece;
  }
  HSetState(data, state);
  return result;
}

// The host's view of the pixels: which planes each delivered byte holds.
void DescribePlanes(const TargaState* globals, FormatExchange* record) {
  record->firstPlane = 0;
  record->planeStride = 1;
  if (globals->baseType != kTargaTrueColour) {
    record->lastPlane = 0;
    record->pixelStride = 1;
    return;
  }
  record->lastPlane = static_cast<int16_t>(record->planes - 1);
  record->pixelStride = record->planes;
  if (globals->pixelDepth == 16) {
    // Widened to red, green, blue.
    for (int16_t i = 0; i < 4; ++i) record->planeOrder[i] = i;
  } else {
    // As stored: blue, green, red, then alpha.
    record->planeOrder[0] = 2;
    record->planeOrder[1] = 1;
    record->planeOrder[2] = 0;
    record->planeOrder[3] = 3;
  }
}

// The image kind, planes and row bytes by base type; -30500 for what the module does
// not read.
int16_t DescribeImage(TargaState* globals, FormatExchange* record, TargaFileInfo* info) {
  switch (globals->baseType) {
    case kTargaColourMapped: {
      if (globals->pixelDepth != 8 || globals->colourMapType != 1) return kFormatUnsupported;
      int16_t result = ReadColourMap(globals, record, info);
      if (result != kFormatOk) return result;
      record->imageKind = kImageIndexed;
      record->planes = 1;
      break;
    }
    case kTargaTrueColour:
      if (globals->pixelDepth != 16 && globals->pixelDepth != 24 && globals->pixelDepth != 32) {
        return kFormatUnsupported;
      }
      info->optionsConfirmed = 0;
      info->bitsPerPixel = globals->pixelDepth;
      record->imageKind = kImageRgb;
      record->planes = globals->pixelDepth == 32 ? 4 : 3;
      break;
    default:  // black and white
      if (globals->pixelDepth != 8) return kFormatUnsupported;
      record->imageKind = kImageGrey;
      record->planes = 1;
      break;
  }
  record->depth = 8;
  record->rowStride = TargaHostRowBytes(globals);
  return kFormatOk;
}

int16_t DescribeTargaFile(TargaState* globals, FormatExchange* record, TargaFileInfo* info) {
  uint32_t length = 0;
  if (GetFileLength(record->fileHandle, &length) != kFormatOk || length < static_cast<uint32_t>(kTargaHeaderBytes) ||
      length > static_cast<uint32_t>(INT32_MAX)) {
    return kFormatBadFile;
  }
  info->fileLength = static_cast<int32_t>(length);
  int64_t bytesLeft = length;

  int16_t result = ReadTargaFooter(globals, info, length);
  if (result != kFormatOk) return result;
  if (globals->footer) {
    if (info->developerSize != 0) result = ReadDeveloperDirectory(globals, info, length);
    if (result != kFormatOk) return result;
    bytesLeft -= int64_t{info->extensionSize} + info->developerSize + kTargaFooterBytes;
  }
  result = ReadTargaHeader(globals, record, info);
  if (result != kFormatOk) return result;
  bytesLeft -= int64_t{info->idLength} + kTargaHeaderBytes;

  result = DescribeImage(globals, record, info);
  if (result != kFormatOk) return result;
  bytesLeft -= info->colourMapBytes;
  // The ID or the colour map reaching into the footer's areas, or past the end.
  if (bytesLeft < 0) return kFormatBadFile;
  globals->bytesLeft = static_cast<int32_t>(bytesLeft);
  if ((record->acceptedKinds & (1 << record->imageKind)) == 0) return kFormatUnsupported;

  int32_t spillSize = 0;
  if (globals->runLength) {
    info->imageDataBytes = globals->bytesLeft;
    spillSize = globals->pixelDepth / 8 * 127 + globals->fileRowBytes;
  }
  if (spillSize > kTargaMaxRowBytes || globals->fileRowBytes > kTargaMaxRowBytes) return kFormatBadFile;
  globals->spillCount = 0;
  globals->spillSize = static_cast<uint16_t>(spillSize);

  result = AllocateTargaBuffers(globals, record, TargaHostRowBytes(globals));
  if (result != kFormatOk) return result;
  if (globals->developerDataSize != 0 && ReadDeveloperData(globals) != kFormatOk) return kFormatBadFile;
  if (SetFilePosition(record->fileHandle, kFromStart, info->imageDataOffset) != kFormatOk) return kFormatBadFile;

  record->auxData = globals->developerData;
  record->auxDataSize = globals->developerDataSize;
  record->resolutionH = kTargaResolution;
  record->resolutionV = kTargaResolution;
  DescribePlanes(globals, record);
  record->area.left = 0;
  record->area.right = record->columns;
  globals->rowsDone = 0;
  globals->rightToLeft = (globals->descriptor & kTargaRightToLeft) != 0 ? 1 : 0;
  globals->bottomUp = (globals->descriptor & kTargaTopToBottom) == 0 ? 1 : 0;
  globals->readPosition = globals->readSize;  // the read buffer starts empty
  return kFormatOk;
}

}  // namespace

int32_t TargaHostRowBytes(const TargaState* globals) {
  return globals->baseType == kTargaTrueColour && globals->pixelDepth == 16 ? globals->fileRowBytes / 2 * 3
                                                                            : globals->fileRowBytes;
}

void FreeTargaBuffers(TargaState* globals) {
  const FormatExchange* record = globals->record;
  const BufferCallbacks* table = record != nullptr ? record->bufferCallbacks : nullptr;
  if (globals->readBufferId != nullptr) FreeBuffer(table, globals->readBufferId);
  if (globals->imageBufferId != nullptr) FreeBuffer(table, globals->imageBufferId);
  if (globals->spillBufferId != nullptr) FreeBuffer(table, globals->spillBufferId);
  if (globals->developerData != nullptr) {
    DisposeHostHandle(record != nullptr ? record->handleCallbacks : nullptr, globals->developerData);
  }
  globals->readBuffer = nullptr;
  globals->readBufferId = nullptr;
  globals->imageBuffer = nullptr;
  globals->imageBufferId = nullptr;
  globals->spillBuffer = nullptr;
  globals->spillBufferId = nullptr;
  globals->developerData = nullptr;
}

void TargaReadSetup(TargaState* globals) {
  FormatExchange* record = globals->record;
  record->pixels = nullptr;
  // Buffers of a read the host never ended go first; nothing of an earlier read counts.
  FreeTargaBuffers(globals);
  ResetReadFields(globals);
  int16_t result = EnsureTargaFileInfo(record);
  if (result != kFormatOk) {
    globals->result = result;
    return;
  }
  Handle saved = record->savedOptions;
  int8_t state = LockHandleKeepState(saved);
  result = DescribeTargaFile(globals, record, reinterpret_cast<TargaFileInfo*>(*saved));
  HSetState(saved, state);
  if (result != kFormatOk) {
    // The host ends no read whose setup failed: nothing made for it may stay behind.
    FreeTargaBuffers(globals);
    record->pixels = nullptr;
    record->auxData = nullptr;
    record->auxDataSize = 0;
  }
  globals->result = result;
}

void TargaReadEnd(TargaState* globals) {
  globals->record->pixels = nullptr;
  FreeTargaBuffers(globals);
  globals->result = kFormatOk;
}
