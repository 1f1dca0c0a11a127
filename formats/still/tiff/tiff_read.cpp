// Reading: ReadSetup describes the image; ReadStep reads the file again from its start
// and pushes every strip to the host through exchangePixels, rebuilding uncompressed
// files in small row chunks when memory is short.
#include "tiff_codecs.h"
#include "tiff_format.h"

namespace {

// Bytes of file data that one chunk of a one-strip file holds at most.
constexpr int32_t kChunkBytes = 30720;

struct BufferSizes {
  int64_t strip;
  int64_t raw;
  int64_t unpacked;
  int64_t lzwTable;
};

BufferSizes SizesFor(const TiffImageInfo* info) {
  const StripDecoder* decoder = info->decoder;
  BufferSizes sizes = {static_cast<int64_t>(info->rowsPerStrip) * HostRowBytes(info), 0, 0, 0};
  if (decoder->needsUnpacked) sizes.unpacked = static_cast<int64_t>(info->rowsPerStrip) * FileRowBytes(info);
  if (decoder->needsLzwTable) sizes.lzwTable = kLzwTableBytes;
  if (decoder->needsRaw) {
    sizes.raw = 1;
    for (uint32_t i = 0, walked = WalkedStripEntries(info); i < walked; ++i) {
      if (info->stripByteCounts[i] > sizes.raw) sizes.raw = info->stripByteCounts[i];
    }
  }
  return sizes;
}

// A block of `size` bytes, or none when size is 0.
uint8_t* NewBufferBlock(int64_t size, int16_t* result) {
  if (size == 0 || *result != kFormatOk) return nullptr;
  return reinterpret_cast<uint8_t*>(NewBlock(size, result));
}

void FreeBuffers(StripBuffers* buffers) {
  FreeBlock(reinterpret_cast<Ptr>(buffers->strip));
  FreeBlock(reinterpret_cast<Ptr>(buffers->raw));
  FreeBlock(reinterpret_cast<Ptr>(buffers->unpacked));
  FreeBlock(reinterpret_cast<Ptr>(buffers->lzwTable));
}

// Hands rows top .. bottom - 1 of the strip buffer to the host.
int16_t DeliverRows(FormatExchange* record, int32_t rowBytes, int16_t hostDepth, uint8_t* buffer, int32_t top,
                    int32_t bottom, int32_t width) {
  record->area = Rect{static_cast<int16_t>(top), 0, static_cast<int16_t>(bottom), static_cast<int16_t>(width)};
  record->pixelStride = static_cast<int16_t>(hostDepth == 1 ? 1 : hostDepth / 8);
  record->firstPlane = 0;
  record->lastPlane = static_cast<int16_t>(record->pixelStride - 1);
  record->rowStride = rowBytes;
  record->planeStride = 1;
  record->pixels = buffer;
  return record->exchangePixels();
}

int16_t ReadAllStrips(FormatExchange* record, const TiffImageInfo* info) {
  BufferSizes sizes = SizesFor(info);
  int16_t result = kFormatOk;
  StripBuffers buffers = {};
  buffers.strip = NewBufferBlock(sizes.strip, &result);
  buffers.raw = NewBufferBlock(sizes.raw, &result);
  buffers.rawSize = static_cast<int32_t>(sizes.raw);
  buffers.unpacked = NewBufferBlock(sizes.unpacked, &result);
  buffers.unpackedSize = static_cast<int32_t>(sizes.unpacked);
  buffers.lzwTable = NewBufferBlock(sizes.lzwTable, &result);
  int32_t rowBytes = HostRowBytes(info);
  int16_t depth = HostDepthFor(info);
  int32_t strips = static_cast<int32_t>(info->stripsPerImage);
  if (result == kFormatOk) record->reportProgress(0, strips);
  for (int32_t strip = 0; result == kFormatOk && strip < strips; ++strip) {
    int32_t top = strip * static_cast<int32_t>(info->rowsPerStrip);
    int32_t bottom = top + StripRowCount(info, static_cast<uint32_t>(strip));
    result = info->decoder->decode(record->fileHandle, info, &buffers, static_cast<uint32_t>(strip));
    if (result == kFormatOk) result = DeliverRows(record, rowBytes, depth, buffers.strip, top, bottom, info->width);
    if (result != kFormatOk) break;
    record->reportProgress(strip + 1, strips);
    if (record->abortCheck() == 1) result = kFormatCancelled;
  }
  record->area = Rect{0, 0, 0, 0};
  record->pixels = nullptr;
  FreeBuffers(&buffers);
  return result;
}

// Whether a block of `size` bytes could be had (it is freed again at once).
bool CouldAllocate(int64_t size) {
  int16_t ignored = kFormatOk;
  Ptr block = size > 0 ? NewBlock(size, &ignored) : nullptr;
  FreeBlock(block);
  return size <= 0 || block != nullptr;
}

// Offset and byte count of the chunk of `rows` rows from row `top`, in plane `plane`,
// inside the old strip that holds it. A chunk past the end of a short strip keeps what
// the strip has (possibly nothing); the decoder zero-fills the rest.
void ChunkOffset(const TiffImageInfo* info, uint32_t plane, int32_t top, int32_t rows, int32_t fileRowBytes,
                 uint32_t* offset, uint32_t* count) {
  uint32_t oldEntry = plane * info->stripsPerImage + static_cast<uint32_t>(top) / info->rowsPerStrip;
  uint32_t within = (static_cast<uint32_t>(top) % info->rowsPerStrip) * static_cast<uint32_t>(fileRowBytes);
  uint32_t stored = info->stripByteCounts[oldEntry];
  uint32_t available = stored > within ? stored - within : 0;
  uint32_t wanted = static_cast<uint32_t>(rows * fileRowBytes);
  *count = available < wanted ? available : wanted;
  *offset = *count > 0 ? info->stripOffsets[oldEntry] + within : info->stripOffsets[oldEntry];
}

// Rebuilds the strip tables in chunks of rows small enough to be read with little
// memory: one table entry per chunk (and per plane, for planar data).
int16_t RebuildInChunks(TiffImageInfo* info) {
  int32_t fileRowBytes = FileRowBytes(info);
  int32_t chunkRows = 1;
  if (info->stripsPerImage == 1) {
    chunkRows = kChunkBytes / fileRowBytes;
    if (chunkRows < 1) chunkRows = 1;
    if (chunkRows > info->height) chunkRows = info->height;
    if (!CouldAllocate(2 * static_cast<int64_t>(chunkRows) * fileRowBytes)) chunkRows = 1;
  }
  uint32_t chunks = static_cast<uint32_t>((info->height + chunkRows - 1) / chunkRows);
  uint32_t planes = static_cast<uint32_t>(ReadsPlanes(info) ? PlanesRead(info) : 1);
  int16_t result = kFormatOk;
  uint32_t* offsets = reinterpret_cast<uint32_t*>(NewBlock(int64_t{4} * planes * chunks, &result));
  uint32_t* counts = reinterpret_cast<uint32_t*>(NewBlock(int64_t{4} * planes * chunks, &result));
  if (result != kFormatOk) {
    FreeBlock(reinterpret_cast<Ptr>(offsets));
    FreeBlock(reinterpret_cast<Ptr>(counts));
    return result;
  }
  for (uint32_t plane = 0; plane < planes; ++plane) {
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
      int32_t top = static_cast<int32_t>(chunk) * chunkRows;
      int32_t rows = info->height - top < chunkRows ? info->height - top : chunkRows;
      uint32_t entry = plane * chunks + chunk;
      ChunkOffset(info, plane, top, rows, fileRowBytes, &offsets[entry], &counts[entry]);
    }
  }
  const StripDecoder* decoder = info->decoder;
  FreeTiffInfo(info);
  info->decoder = decoder;
  info->stripOffsets = offsets;
  info->stripByteCounts = counts;
  info->offsetCount = info->byteCountCount = planes * chunks;
  info->stripsPerImage = chunks;
  info->rowsPerStrip = static_cast<uint32_t>(chunkRows);
  return kFormatOk;
}

// Uncompressed files: the file's own strips when their buffers can be had, else chunks.
int16_t ReadUncompressedChunks(FormatExchange* record, TiffImageInfo* info) {
  BufferSizes sizes = SizesFor(info);
  if (!CouldAllocate(sizes.strip) || !CouldAllocate(sizes.unpacked)) {
    int16_t result = RebuildInChunks(info);
    if (result != kFormatOk) return result;
  }
  return ReadAllStrips(record, info);
}

}  // namespace

void TiffReadSetup(FormatExchange* record, void*, int16_t* result) {
  TiffImageInfo info;
  *result = ReadTiffImageInfo(record->fileHandle, &info);
  if (*result != kFormatOk) return;
  record->columns = static_cast<int16_t>(info.width);
  record->rows = static_cast<int16_t>(info.height);
  record->depth = info.bitsPerSample;
  record->planes = static_cast<int16_t>(info.samplesPerPixel);
  record->resolutionH = info.xResolution;
  record->resolutionV = info.yResolution;
  if (info.photometric == kPhotometricRgb || info.photometric == kPhotometricPalette) {
    record->imageKind = kImageRgb;  // palette rows are delivered as RGB
  } else {
    record->imageKind = info.bitsPerSample == 1 ? kImageBitmap : kImageGrey;
  }
  FreeTiffInfo(&info);
}

void TiffReadStep(FormatExchange* record, void*, int16_t* result) {
  TiffImageInfo info;
  int16_t status = SetFilePosition(record->fileHandle, kFromStart, 0);
  if (status == kFormatOk) status = ReadTiffImageInfo(record->fileHandle, &info);
  if (status == kFormatOk) {
    if (info.stripOffsets == nullptr) {
      status = kTiffNoStrips;
    } else if (info.compression == kCompressionNone) {
      status = ReadUncompressedChunks(record, &info);
    } else {
      status = ReadAllStrips(record, &info);
    }
    FreeTiffInfo(&info);
  }
  record->area = Rect{0, 0, 0, 0};
  record->pixels = nullptr;
  *result = status;
}
