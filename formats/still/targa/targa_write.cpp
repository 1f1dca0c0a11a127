// Writing: the host's RGB image, top row first, as an uncompressed (type 2) or
// run-length encoded (type 10) true-colour file of 16, 24 or 32 bits per pixel, with no
// image ID, colour map or footer. The host fills one row at a time.
#include "targa_format.h"

#include <cstring>

namespace {

enum : uint8_t {
  kTypeTrueColour = 2,
  kTypeTrueColourRle = 10,
};

void StoreU16(uint8_t* bytes, int32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The row the host fills holds max(bytes per pixel, 3) bytes per pixel: blue, green,
// red and, at 4 bytes, alpha.
int32_t HostPixelStride(int32_t bytesPerPixel) { return bytesPerPixel > 3 ? bytesPerPixel : 3; }

void DisposeWriterHandles(TargaState* globals, const FormatExchange* record) {
  const HandleCallbacks* table = record->handleCallbacks;
  if (globals->rleBuffer != nullptr) DisposeHostHandle(table, globals->rleBuffer);
  if (globals->rowBuffer != nullptr) DisposeHostHandle(table, globals->rowBuffer);
  globals->rleBuffer = nullptr;
  globals->rowBuffer = nullptr;
}

// 16 bits per pixel, packed in place: x rrrrr ggggg bbbbb, little-endian, two bytes per
// pixel from the three the host filled.
void PackRow16(uint8_t* row, int32_t columns) {
  for (int32_t i = 0; i < columns; ++i) {
    const uint8_t* pixel = row + 3 * i;
    int32_t value = ((pixel[2] >> 3) << 10) | ((pixel[1] >> 3) << 5) | (pixel[0] >> 3);
    StoreU16(row + 2 * i, value);
  }
}

// Writes the rows from the one the host filled after WriteSetup to the last, asking the
// host for each next row.
int16_t WriteRows(FormatExchange* record, TargaState* globals, int32_t bytesPerPixel, uint8_t runLength) {
  const int32_t columns = record->columns;
  const int32_t rows = record->rows;
  uint8_t* encoded = reinterpret_cast<uint8_t*>(LockHostHandle(record->handleCallbacks, globals->rleBuffer, 0));
  if (encoded == nullptr) return kFormatNoMemory;
  for (;;) {
    uint8_t* row = static_cast<uint8_t*>(record->pixels);
    if (record->planes == 3 && bytesPerPixel == 4) {
      for (int32_t i = 0; i < columns; ++i) row[4 * i + 3] = 0;
    }
    if (bytesPerPixel == 2) PackRow16(row, columns);
    const uint8_t* data = row;
    int32_t length = columns * bytesPerPixel;
    if (runLength) {
      length = EncodeRleRow(encoded, columns * bytesPerPixel * 2, columns, bytesPerPixel, row);
      data = encoded;
    }
    if (length < 0) return kFormatUnsupported;
    int16_t result = WriteBytes(record->fileHandle, length, data);
    if (result != kFormatOk) return result;
    int32_t written = record->area.bottom;
    record->area.top = record->area.bottom;
    record->area.bottom = static_cast<int16_t>(record->area.bottom + 1);
    if (record->area.bottom > rows) return kFormatOk;
    if ((rows - written) % 32 == 0 && record->reportProgress != nullptr) record->reportProgress(written, rows);
    if (record->abortCheck != nullptr && record->abortCheck() != 0) return kFormatCancelled;
    result = record->exchangePixels();
    if (result != kFormatOk) return result;
  }
}

// Whether two pixels hold the same bytes. Pixels are two to four bytes: a loop the
// compiler keeps inline costs less than a call per pixel.
inline bool PixelsEqual(const uint8_t* a, const uint8_t* b, int32_t bytesPerPixel) {
  for (int32_t i = 0; i < bytesPerPixel; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

int32_t EncodeRunPackets(uint8_t* output, int32_t room, int32_t pixels, int32_t bytesPerPixel, const uint8_t* row) {
  enum : int32_t { kLongestRun = 120 };
  int32_t length = 0;
  for (int32_t i = 0; i < pixels;) {
    const uint8_t* pixel = row + i * bytesPerPixel;
    int32_t run = 1;
    while (i + run < pixels && run < kLongestRun &&
           PixelsEqual(pixel + (run - 1) * bytesPerPixel, pixel + run * bytesPerPixel, bytesPerPixel)) {
      ++run;
    }
    if (length + 1 + bytesPerPixel > room) return -1;
    output[length] = static_cast<uint8_t>(run == 1 ? 0 : 0x80 | (run - 1));
    std::memcpy(output + length + 1, pixel, static_cast<size_t>(bytesPerPixel));
    length += 1 + bytesPerPixel;
    i += run;
  }
  return length;
}

int32_t EncodeRleRow(uint8_t* output, int32_t room, int32_t pixels, int32_t bytesPerPixel, const uint8_t* row) {
  enum : int32_t { kLongestRawPacket = 128 };
  int32_t length = EncodeRunPackets(output, room, pixels, bytesPerPixel, row);
  if (length >= 0 && length <= pixels * bytesPerPixel + pixels / 127) return length;
  // Too long: raw packets only.
  length = 0;
  for (int32_t i = 0; i < pixels;) {
    int32_t count = pixels - i > kLongestRawPacket ? kLongestRawPacket : pixels - i;
    int32_t bytes = count * bytesPerPixel;
    if (length + 1 + bytes > room) return -1;
    output[length] = static_cast<uint8_t>(count - 1);
    std::memcpy(output + length + 1, row + i * bytesPerPixel, static_cast<size_t>(bytes));
    length += 1 + bytes;
    i += count;
  }
  return length;
}

void TargaWriteSetup(FormatExchange* record, void* context, int16_t* result) {
  TargaState* globals = static_cast<TargaState*>(context);
  int32_t bytesPerPixel = 4;
  uint8_t runLength = 0;
  GetTargaOptions(record, &bytesPerPixel, &runLength);
  // Handles of a write the host never ended are disposed of, not forgotten.
  DisposeWriterHandles(globals, record);
  record->pixels = nullptr;
  const int32_t columns = record->columns;
  const int32_t rows = record->rows;
  // An empty image has no row for the host to fill.
  if (rows < 1 || columns < 1) {
    *result = kFormatUnsupported;
    return;
  }

  uint8_t header[kTargaHeaderBytes];
  std::memset(header, 0, sizeof header);
  header[2] = runLength ? kTypeTrueColourRle : kTypeTrueColour;
  StoreU16(header + 12, columns);
  StoreU16(header + 14, rows);
  header[16] = static_cast<uint8_t>(8 * bytesPerPixel);
  header[17] = kTargaTopToBottom;
  *result = WriteBytes(record->fileHandle, kTargaHeaderBytes, header);
  if (*result != kFormatOk) return;

  const int32_t stride = HostPixelStride(bytesPerPixel);
  record->area = Rect{0, 0, 1, static_cast<int16_t>(columns)};
  record->firstPlane = 0;
  record->lastPlane = static_cast<int16_t>(bytesPerPixel == 2 ? 2 : bytesPerPixel - 1);
  record->pixelStride = static_cast<int16_t>(stride);
  record->planeOrder[0] = 2;
  record->planeOrder[1] = 1;
  record->planeOrder[2] = 0;
  record->planeOrder[3] = 3;
  record->rowStride = stride * columns;
  record->planeStride = 1;

  const HandleCallbacks* table = record->handleCallbacks;
  globals->rleBuffer = NewHostHandle(table, stride * columns * 2);
  globals->rowBuffer = NewHostHandle(table, stride * columns);
  if (globals->rleBuffer == nullptr || globals->rowBuffer == nullptr) {
    // The host ends no write whose setup failed.
    DisposeWriterHandles(globals, record);
    *result = kFormatNoMemory;
    return;
  }
  record->pixels = LockHostHandle(table, globals->rowBuffer, 0);
}

void TargaWriteStep(FormatExchange* record, void* context, int16_t* result) {
  TargaState* globals = static_cast<TargaState*>(context);
  int32_t bytesPerPixel = 4;
  uint8_t runLength = 0;
  GetTargaOptions(record, &bytesPerPixel, &runLength);
  if (globals->rowBuffer == nullptr || globals->rleBuffer == nullptr || record->pixels == nullptr) {
    *result = kFormatNoMemory;
  } else if (record->pixelStride != HostPixelStride(bytesPerPixel)) {
    // The options changed since WriteSetup laid out the row: its buffer no longer fits.
    *result = kFormatUnsupported;
  } else {
    *result = WriteRows(record, globals, bytesPerPixel, runLength);
  }
  record->pixels = nullptr;
}

void TargaWriteEnd(FormatExchange* record, void* context, int16_t* result) {
  if (context != nullptr) DisposeWriterHandles(static_cast<TargaState*>(context), record);
  record->pixels = nullptr;
  *result = kFormatOk;
}
