// ReadStep: one chunk of rows per call, in the host's layout, placed bottom-up or
// top-down as the file stores them. Rows come from the read buffer (run-length data,
// right-to-left rows, colour-mapped and 16-bit rows) or straight from the file.
#include "targa_format.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t Widen5(uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

// Loads the next piece of image data into the read buffer. The buffer's size then
// counts only the bytes that arrived, so nothing stale past them is ever decoded.
int16_t RefillReadBuffer(TargaState* globals) {
  if (globals->bytesLeft <= 0 || globals->readBuffer == nullptr) return kFormatNothingLeft;
  int32_t count = globals->readSize < globals->bytesLeft ? globals->readSize : globals->bytesLeft;
  if (count <= 0) return kFormatNothingLeft;
  int16_t result = ReadBytes(globals->record->fileHandle, count, globals->readBuffer);
  if (result != kFormatOk) return result;
  globals->bytesLeft -= count;
  globals->readSize = static_cast<uint16_t>(count);
  globals->readPosition = 0;
  return kFormatOk;
}

// Copies the next `count` bytes of image data, refilling the read buffer as needed.
int16_t TakeBytes(TargaState* globals, uint8_t* out, int32_t count) {
  while (count > 0) {
    if (globals->readPosition >= globals->readSize) {
      int16_t result = RefillReadBuffer(globals);
      if (result != kFormatOk) return result;
    }
    int32_t available = globals->readSize - globals->readPosition;
    int32_t piece = count < available ? count : available;
    std::memcpy(out, globals->readBuffer + globals->readPosition, static_cast<size_t>(piece));
    globals->readPosition = static_cast<uint16_t>(globals->readPosition + piece);
    out += piece;
    count -= piece;
  }
  return kFormatOk;
}

int32_t BytesPerPixel(const TargaState* globals) { return globals->pixelDepth / 8; }

bool IsColourMapped(const TargaState* globals) { return globals->baseType == kTargaColourMapped; }

bool IsPacked16(const TargaState* globals) {
  return globals->baseType == kTargaTrueColour && globals->pixelDepth == 16;
}

// Reverses the order of a row's pixels; the bytes inside a pixel stay as they are.
void ReversePixels(uint8_t* row, int32_t pixels, int32_t pixelBytes) {
  for (int32_t left = 0, right = pixels - 1; left < right; ++left, --right) {
    std::swap_ranges(row + left * pixelBytes, row + (left + 1) * pixelBytes, row + right * pixelBytes);
  }
}

// Turns a file row that already sits in the host row into the host's layout: index
// bytes complemented, 16-bit pixels widened to red, green, blue. A 16-bit row sits in
// the last two thirds of the host row; widening walks forward and never overtakes it.
void ConvertInPlace(const TargaState* globals, uint8_t* row, int32_t columns) {
  if (IsColourMapped(globals)) {
    for (int32_t i = 0; i < columns; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  } else if (IsPacked16(globals)) {
    const uint8_t* source = row + columns;
    for (int32_t i = 0; i < columns; ++i) {
      uint32_t value = static_cast<uint32_t>(source[2 * i] | (source[2 * i + 1] << 8));
      row[3 * i] = Widen5((value >> 10) & 0x1F);
      row[3 * i + 1] = Widen5((value >> 5) & 0x1F);
      row[3 * i + 2] = Widen5(value & 0x1F);
    }
  }
}

// Where a file row is put before it is converted: the last two thirds of the host row
// for 16-bit rows, else the row itself.
uint8_t* FileRowSlot(const TargaState* globals, uint8_t* row, int32_t columns) {
  return IsPacked16(globals) ? row + columns : row;
}

int32_t HostPixelBytes(const TargaState* globals) { return IsPacked16(globals) ? 3 : BytesPerPixel(globals); }

// A file row that sits in its slot of the host row (FileRowSlot) into the host's
// layout, left to right.
void StoreRowForward(const TargaState* globals, uint8_t* row, int32_t columns) {
  ConvertInPlace(globals, row, columns);
}

// The same, with the first pixel at the right end of the row.
void StoreRowReversed(const TargaState* globals, uint8_t* row, int32_t columns) {
  ConvertInPlace(globals, row, columns);
  ReversePixels(row, columns, HostPixelBytes(globals));
}

// TakeBytes, without the call when the read buffer holds them all.
inline int16_t TakeBufferedBytes(TargaState* globals, uint8_t* out, int32_t count) {
  if (globals->readSize - globals->readPosition < count) return TakeBytes(globals, out, count);
  std::memcpy(out, globals->readBuffer + globals->readPosition, static_cast<size_t>(count));
  globals->readPosition = static_cast<uint16_t>(globals->readPosition + count);
  return kFormatOk;
}

// Fills `bytes` bytes at `at` with copies of its first `pixelBytes` bytes.
void RepeatPixel(uint8_t* at, int32_t pixelBytes, int32_t bytes) {
  for (int32_t filled = pixelBytes; filled < bytes;) {
    int32_t piece = filled < bytes - filled ? filled : bytes - filled;
    std::memcpy(at + filled, at, static_cast<size_t>(piece));
    filled += piece;
  }
}

// Run-length data: the packets of one file row, decoded into `out`. Packets may cross
// rows: what the last packet of a row brings beyond it waits at the start of the spill
// buffer, and the next row begins with it. The spill count is the row's bytes
// assembled so far, carried ones included, and it must never pass the spill size: a
// packet crossing the row's end is assembled in the spill buffer at that count.
int16_t DecodeRlePackets(TargaState* globals, uint8_t* out) {
  const int32_t pixelBytes = BytesPerPixel(globals);
  const int32_t rowBytes = globals->fileRowBytes;
  uint8_t* spill = globals->spillBuffer;
  int32_t count = globals->spillCount;
  std::memcpy(out, spill, static_cast<size_t>(count < rowBytes ? count : rowBytes));
  while (count < rowBytes) {
    uint8_t header = 0;
    int16_t result = TakeBufferedBytes(globals, &header, 1);
    if (result != kFormatOk) return result;
    int32_t pixels = (header & 0x7F) + 1;
    int32_t packetBytes = pixels * pixelBytes;
    if (count + packetBytes > globals->spillSize) return kFormatBadFile;
    const bool crossing = count + packetBytes > rowBytes;
    uint8_t* at = (crossing ? spill : out) + count;
    if (header & 0x80) {
      result = TakeBufferedBytes(globals, at, pixelBytes);
      if (result == kFormatOk) RepeatPixel(at, pixelBytes, packetBytes);
    } else {
      result = TakeBufferedBytes(globals, at, packetBytes);
    }
    if (result != kFormatOk) return result;
    if (crossing) std::memcpy(out + count, at, static_cast<size_t>(rowBytes - count));
    count += packetBytes;
    globals->spillCount = static_cast<uint16_t>(count);
  }
  int32_t carried = count - rowBytes;
  if (carried > 0) std::memmove(spill, spill + rowBytes, static_cast<size_t>(carried));
  globals->spillCount = static_cast<uint16_t>(carried);
  return kFormatOk;
}

int16_t DecodeRleRow(TargaState* globals, uint8_t* row, int32_t columns) {
  int16_t result = DecodeRlePackets(globals, FileRowSlot(globals, row, columns));
  if (result != kFormatOk) return result;
  if (globals->rightToLeft) {
    StoreRowReversed(globals, row, columns);
  } else {
    StoreRowForward(globals, row, columns);
  }
  return kFormatOk;
}

// Uncompressed rows through the read buffer: straight into the host row, then
// converted (colour-mapped, 16-bit) and, right to left, reversed.
int16_t ReadComplementedRow(TargaState* globals, uint8_t* row, int32_t columns) {
  int16_t result = TakeBytes(globals, row, globals->fileRowBytes);
  if (result == kFormatOk) StoreRowForward(globals, row, columns);
  return result;
}

int16_t ReadPacked16Row(TargaState* globals, uint8_t* row, int32_t columns) {
  int16_t result = TakeBytes(globals, FileRowSlot(globals, row, columns), globals->fileRowBytes);
  if (result == kFormatOk) StoreRowForward(globals, row, columns);
  return result;
}

int16_t ReadReversedRow(TargaState* globals, uint8_t* row, int32_t columns) {
  int16_t result = TakeBytes(globals, FileRowSlot(globals, row, columns), globals->fileRowBytes);
  if (result == kFormatOk) StoreRowReversed(globals, row, columns);
  return result;
}

bool Cancelled(const FormatExchange* record) { return record->abortCheck != nullptr && record->abortCheck() != 0; }

void ReportRows(const TargaState* globals) {
  const FormatExchange* record = globals->record;
  if (record->reportProgress != nullptr) record->reportProgress(globals->rowsDone, record->rows);
}

// Rows stored as the host takes them (8-bit grey, 24 and 32 bits, left to right): the
// whole chunk in one read, its rows then turned over when the file is bottom-up, so
// that the first file row ends in the chunk's last row.
int16_t ReadRawRows(TargaState* globals, int32_t rowBytes) {
  int32_t rows = globals->rowsInChunk;
  int32_t bytes = rows * globals->fileRowBytes;
  if (bytes > globals->bytesLeft) return kFormatNothingLeft;
  int16_t result = ReadBytes(globals->record->fileHandle, bytes, globals->imageBuffer);
  if (result != kFormatOk) return result;
  globals->bytesLeft -= bytes;
  if (globals->bottomUp) {
    for (int32_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(globals->imageBuffer + top * rowBytes, globals->imageBuffer + (top + 1) * rowBytes,
                       globals->imageBuffer + bottom * rowBytes);
    }
  }
  globals->rowsDone = static_cast<int16_t>(globals->rowsDone + rows);
  ReportRows(globals);
  return Cancelled(globals->record) ? static_cast<int16_t>(kFormatCancelled) : static_cast<int16_t>(kFormatOk);
}

int16_t ReadChunk(TargaState* globals) {
  FormatExchange* record = globals->record;
  // The buffers were sized from the file's header, which the globals keep: the record
  // belongs to the host.
  int32_t rowBytes = TargaHostRowBytes(globals);
  int32_t columns = globals->fileRowBytes / BytesPerPixel(globals);
  int32_t rows = globals->rowsInChunk;
  if (!globals->runLength && !globals->rightToLeft && !IsColourMapped(globals) && !IsPacked16(globals)) {
    return ReadRawRows(globals, rowBytes);
  }
  for (int32_t k = 0; k < rows; ++k) {
    if (Cancelled(record)) return kFormatCancelled;
    uint8_t* row = globals->imageBuffer + (globals->bottomUp ? rows - 1 - k : k) * rowBytes;
    int16_t result;
    if (globals->runLength) {
      result = DecodeRleRow(globals, row, columns);
    } else if (globals->rightToLeft) {
      result = ReadReversedRow(globals, row, columns);
    } else if (IsColourMapped(globals)) {
      result = ReadComplementedRow(globals, row, columns);
    } else {
      result = ReadPacked16Row(globals, row, columns);
    }
    if (result != kFormatOk) return result;
    globals->rowsDone = static_cast<int16_t>(globals->rowsDone + 1);
    ReportRows(globals);
  }
  return kFormatOk;
}

}  // namespace

void TargaReadStep(TargaState* globals) {
  FormatExchange* record = globals->record;
  if (record->auxData != nullptr) {
    record->auxData = nullptr;
    record->auxDataSize = 0;
  }
  int32_t left = record->rows - globals->rowsDone;
  int32_t rows = globals->rowsPerChunk < left ? globals->rowsPerChunk : left;
  if (rows <= 0 || globals->imageBuffer == nullptr) {
    record->pixels = nullptr;
    return;
  }
  globals->rowsInChunk = static_cast<int16_t>(rows);
  if (globals->bottomUp) {
    record->area.bottom = static_cast<int16_t>(record->rows - globals->rowsDone);
    record->area.top = static_cast<int16_t>(record->area.bottom - rows);
  } else {
    record->area.top = globals->rowsDone;
    record->area.bottom = static_cast<int16_t>(globals->rowsDone + rows);
  }
  record->area.left = 0;
  record->area.right = static_cast<int16_t>(globals->fileRowBytes / BytesPerPixel(globals));
  record->pixels = globals->imageBuffer;
  globals->result = ReadChunk(globals);
}
