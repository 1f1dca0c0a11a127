// Writing: the host's RGB image as one directory and interleaved 8-bit samples, in one
// uncompressed strip or in LZW strips of about 8 KB. Every error of a file call, of the
// host or of memory ends the writing and becomes the result.
#include "tiff_codecs.h"
#include "tiff_writer.h"

#include <climits>

namespace {

constexpr int32_t kPixelBlockBytes = 16;

// The buffers of one file: the strip tables (when they follow the strips), the LZW
// output and table, and the host's handle of the image's rows.
struct WriteBuffers {
  uint32_t* offsets;
  uint32_t* counts;
  uint8_t* encoded;
  uint8_t* lzwTable;
  Handle rows;
};

// The strip of rows top .. bottom - 1: asks the host for it, then writes it as it is or
// LZW-encoded, recording its offset and byte count when the tables follow the strips.
int16_t WriteTiffStrip(FormatExchange* record, const TiffWriteLayout* layout, const WriteBuffers* buffers,
                       int32_t strip, int32_t top, int32_t bottom) {
  int16_t result = record->exchangePixels();
  if (result != kFormatOk) return result;
  int32_t bytes = (bottom - top) * layout->channels * layout->columns;
  const uint8_t* data = static_cast<const uint8_t*>(record->pixels);
  if (!TiffStripTablesFollow(layout)) return WriteBytes(record->fileHandle, bytes, data);
  int32_t count = bytes;
  if (layout->lzw) {
    LzwEncodeBuffer(data, bytes, buffers->encoded, &count, buffers->lzwTable);
    data = buffers->encoded;
  }
  int32_t position = 0;
  result = GetFilePosition(record->fileHandle, &position);
  if (result != kFormatOk) return result;
  buffers->offsets[strip] = static_cast<uint32_t>(position);
  buffers->counts[strip] = static_cast<uint32_t>(count);
  result = WriteBytes(record->fileHandle, count, data);
  // Strips start at even offsets; the pad byte is not counted.
  if (result == kFormatOk && layout->lzw && (count & 1) != 0) {
    const uint8_t pad = 0;
    result = WriteBytes(record->fileHandle, 1, &pad);
  }
  return result;
}

// The strip offsets, then the byte counts, each at its place in the directory.
int16_t WriteStripTables(TiffWriter* writer, const TiffWriteLayout* layout, const WriteBuffers* buffers) {
  const uint32_t positions[2] = {layout->offsetsTable, layout->countsTable};
  const uint32_t* tables[2] = {buffers->offsets, buffers->counts};
  int16_t result = kFormatOk;
  for (int t = 0; t < 2 && result == kFormatOk; ++t) {
    result = SetFilePosition(writer->file, kFromStart, writer->start + static_cast<int32_t>(positions[t]));
    for (int32_t i = 0; i < layout->strips && result == kFormatOk; ++i) result = TiffWriteLong(writer, tables[t][i]);
  }
  return result;
}

int16_t WriteAllStrips(FormatExchange* record, TiffWriter* writer, const TiffWriteLayout* layout,
                       const WriteBuffers* buffers) {
  int16_t result = kFormatOk;
  for (int32_t strip = 0; strip < layout->strips && result == kFormatOk; ++strip) {
    int32_t top = strip * layout->rowsPerStrip;
    int32_t bottom = top + layout->rowsPerStrip < layout->rows ? top + layout->rowsPerStrip : layout->rows;
    // The first strip takes the area of the whole image that WriteTiffFile set.
    if (strip > 0) record->area = Rect{static_cast<int16_t>(top), 0, static_cast<int16_t>(bottom), layout->columns};
    result = WriteTiffStrip(record, layout, buffers, strip, top, bottom);
    if (result != kFormatOk) break;
    int32_t following = bottom + layout->rowsPerStrip;
    record->reportProgress(following < layout->rows ? following : layout->rows, layout->rows);
    if (record->abortCheck() == 1) result = kFormatCancelled;
  }
  if (result == kFormatOk && TiffStripTablesFollow(layout)) result = WriteStripTables(writer, layout, buffers);
  return result;
}

int16_t WriteTiffFile(FormatExchange* record, const TiffWriteOptions& options) {
  TiffWriteLayout layout = {};
  layout.columns = record->columns;
  layout.rows = record->rows;
  layout.channels = options.channels;
  layout.lzw = options.lzw;
  layout.resolutionH = record->resolutionH;
  layout.resolutionV = record->resolutionV;
  TiffStripLayout(&layout);
  record->area = Rect{0, 0, record->rows, record->columns};
  FreeBlock(static_cast<Ptr>(record->pixels));  // the pixel of WriteSetup
  record->pixels = nullptr;

  TiffWriter writer;
  TiffWriterInit(&writer, record->fileHandle, options.littleEndian);
  int16_t result = TiffWriteHeader(&writer, &layout);
  WriteBuffers buffers = {};
  const HandleCallbacks* table = record->handleCallbacks;
  int64_t stripBytes = int64_t{layout.rowsPerStrip} * layout.channels * layout.columns;
  if (result == kFormatOk && TiffStripTablesFollow(&layout)) {
    buffers.offsets = reinterpret_cast<uint32_t*>(NewBlock(int64_t{4} * layout.strips, &result));
    buffers.counts = reinterpret_cast<uint32_t*>(NewBlock(int64_t{4} * layout.strips, &result));
  }
  if (result == kFormatOk && layout.lzw) {
    buffers.encoded = reinterpret_cast<uint8_t*>(NewBlock(2 * stripBytes + 1024, &result));
    buffers.lzwTable = reinterpret_cast<uint8_t*>(NewBlock(kLzwTableBytes, &result));
  }
  if (result == kFormatOk) {
    buffers.rows = NewHostHandle(table, static_cast<int32_t>(int64_t{layout.rows} * layout.channels * layout.columns));
    if (buffers.rows == nullptr) result = kFormatNoMemory;
  }
  if (result == kFormatOk) {
    record->pixels = LockHostHandle(table, buffers.rows, 0);
    result = WriteAllStrips(record, &writer, &layout, &buffers);
  }
  FreeBlock(reinterpret_cast<Ptr>(buffers.offsets));
  FreeBlock(reinterpret_cast<Ptr>(buffers.counts));
  FreeBlock(reinterpret_cast<Ptr>(buffers.encoded));
  FreeBlock(reinterpret_cast<Ptr>(buffers.lzwTable));
  if (buffers.rows != nullptr) {
    UnlockHostHandle(table, buffers.rows);
    DisposeHostHandle(table, buffers.rows);
  }
  record->pixels = nullptr;
  record->area = Rect{0, 0, 0, 0};
  return result;
}

}  // namespace

void TiffWriteSetup(FormatExchange* record, void*, int16_t* result) {
  record->pixels = nullptr;
  TiffWriteOptions options = GetTiffOptions(record);
  // An empty image has no strips to write, and the image's bytes must fit a handle.
  int64_t imageBytes = int64_t{record->rows} * record->columns * options.channels;
  if (record->rows < 1 || record->columns < 1 || imageBytes > INT32_MAX) {
    *result = kFormatUnsupported;
    return;
  }
  *result = kFormatOk;
  Ptr pixel = NewBlock(kPixelBlockBytes, result);
  if (pixel == nullptr) return;
  // One pixel that the host fills before WriteStep; the writer asks for the strips itself.
  record->area = Rect{0, 0, 1, 1};
  record->firstPlane = 0;
  record->lastPlane = static_cast<int16_t>(options.channels - 1);
  record->pixelStride = options.channels;
  record->rowStride = options.channels * record->columns;
  record->planeStride = 1;
  record->pixels = pixel;
}

void TiffWriteStep(FormatExchange* record, void*, int16_t* result) {
  *result = WriteTiffFile(record, GetTiffOptions(record));
}

void TiffWriteEnd(FormatExchange* record, void*, int16_t* result) {
  // The pixel of WriteSetup is freed by WriteStep; when WriteStep never came (the host
  // could not fill it), it is freed here instead of leaking.
  FreeBlock(static_cast<Ptr>(record->pixels));
  record->pixels = nullptr;
  *result = kFormatOk;
}
