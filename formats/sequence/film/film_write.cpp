// Writing: SeqOpenSetup makes the writer state with the trailer and an off-screen world;
// each frame is written chunk by chunk as the host fills the chunk buffer, followed by
// its 16 label rows; SeqCloseSetup adds the 16 pattern rows and writes the trailer over
// their end.
#include "film_format.h"

#include <cstring>

namespace {

constexpr int32_t kMinimumChunkRows = 16;  // the label rows are drawn in the chunk buffer
constexpr int16_t kWorldDepth = 32;
constexpr int32_t kWorldFlags = 8;

int16_t LoadState(const FormatExchange* record, FilmstripWriterState* state) {
  if (record->savedOptions == nullptr) return kFormatUnsupported;
  std::memcpy(state, *record->savedOptions, sizeof *state);
  return kFormatOk;
}

void SaveState(FormatExchange* record, const FilmstripWriterState& state) {
  std::memcpy(*record->savedOptions, &state, sizeof state);
}

// Sizes whose rows and chunks the module can lay out (no division by zero, no size
// beyond 32 bits).
bool SizeTaken(int32_t columns, int32_t rows) {
  return columns >= 1 && rows >= 1 && columns <= kFilmMaxDimension && rows <= kFilmMaxDimension;
}

// Pattern pixel i: clear when bit 2 of i is set, else opaque magenta.
void FillPattern(uint8_t* pixels, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    static const uint8_t kMagenta[4] = {255, 0, 255, 255};
    static const uint8_t kClear[4] = {0, 0, 0, 0};
    std::memcpy(pixels + 4 * i, (i & 4) != 0 ? kClear : kMagenta, 4);
  }
}

int16_t WritePatternRows(FormatExchange* record, int32_t columns) {
  const HandleCallbacks* table = record->handleCallbacks;
  Handle buffer = NewHostHandle(table, 4 * columns + 64);
  if (buffer == nullptr) return kFormatNoMemory;
  uint8_t* pixels = reinterpret_cast<uint8_t*>(LockHostHandle(table, buffer, 0));
  FillPattern(pixels, columns + kFilmPatternRows);
  int16_t result = kFormatOk;
  for (int32_t k = 0; k < kFilmPatternRows && result == kFormatOk; ++k) {
    result = SequenceWriteBytes(record->fileHandle, 4 * columns, pixels + 4 * k);
  }
  DisposeHostHandle(table, buffer);
  return result;
}

}  // namespace

void FilmFormatAbout(FormatExchange*, void*, int16_t* result) {
  SysBeep(1);
  SysBeep(1);
  *result = kFormatOk;
}

void FilmSeqOpenSetup(FormatExchange* record, void*, int16_t* result) {
  if (!SizeTaken(record->columns, record->rows)) {
    *result = kFormatUnsupported;
    return;
  }
  const HandleCallbacks* table = record->handleCallbacks;
  Handle handle = NewHostHandle(table, static_cast<int32_t>(sizeof(FilmstripWriterState)));
  if (handle == nullptr) {
    *result = kFormatNoMemory;
    return;
  }
  record->savedOptions = handle;
  FilmstripWriterState state;
  std::memset(&state, 0, sizeof state);
  state.trailer.signature = kFilmSignature;
  state.trailer.width = record->columns;
  state.trailer.height = record->rows;
  state.trailer.leading = kFilmLeading;
  state.trailer.framesPerSec = static_cast<int16_t>(SequenceInfoOf(record)->outputRate >> 16);
  GWorldPtr world = nullptr;
  Rect bounds = {0, 0, kFilmLeading, record->columns};
  OSErr error = NewGWorld(&world, kWorldDepth, &bounds, nullptr, nullptr, kWorldFlags);
  if (error != 0) {
    DisposeHostHandle(table, handle);
    record->savedOptions = nullptr;
    if (world != nullptr) DisposeGWorld(world);
    *result = error;
    return;
  }
  state.world = world;
  SaveState(record, state);
  *result = kFormatOk;
}

void FilmWriteSetup(FormatExchange* record, void*, int16_t* result) {
  FilmstripWriterState state;
  *result = LoadState(record, &state);
  if (*result != kFormatOk) return;
  int32_t columns = record->columns, rows = record->rows;
  if (!SizeTaken(columns, rows) || columns != state.trailer.width || rows != state.trailer.height) {
    *result = kFormatUnsupported;
    return;
  }
  // As many rows as the budget holds, no more than the image; never fewer than the 16
  // label rows drawn into the same buffer.
  int32_t rowsPerChunk = record->memoryBudget / (4 * columns);
  if (rowsPerChunk > rows) rowsPerChunk = rows;
  if (rowsPerChunk < kMinimumChunkRows) rowsPerChunk = kMinimumChunkRows;
  state.rowsPerChunk = rowsPerChunk;
  state.trailer.framesPerSec = static_cast<int16_t>(SequenceInfoOf(record)->outputRate >> 16);
  const HandleCallbacks* table = record->handleCallbacks;
  if (state.chunkBuffer != nullptr) DisposeHostHandle(table, state.chunkBuffer);  // one WriteEnd did not get
  state.chunkBuffer = NewHostHandle(table, columns * rowsPerChunk * 4);
  if (state.chunkBuffer == nullptr) {
    SaveState(record, state);
    *result = kFormatNoMemory;
    return;
  }
  record->pixels = LockHostHandle(table, state.chunkBuffer, 0);
  record->area = Rect{0, 0, static_cast<int16_t>(rowsPerChunk < rows ? rowsPerChunk : rows), static_cast<int16_t>(columns)};
  record->firstPlane = 0;
  record->lastPlane = 3;
  record->pixelStride = 4;
  record->rowStride = 4 * columns;
  record->planeStride = 1;
  SaveState(record, state);
}

void FilmWriteStep(FormatExchange* record, void*, int16_t* result) {
  if (record->exchangePixels == nullptr) {
    *result = kFormatNoExchange;
    return;
  }
  FilmstripWriterState state;
  *result = LoadState(record, &state);
  if (*result != kFormatOk) return;
  int16_t status = SetFilePosition(record->fileHandle, kFromEnd, 0);
  if (status == kFormatOk && (record->pixels == nullptr || state.chunkBuffer == nullptr)) status = kFormatUnsupported;
  int32_t columns = state.trailer.width, rows = state.trailer.height;
  uint8_t* pixels = static_cast<uint8_t*>(record->pixels);
  while (status == kFormatOk) {
    Rect& area = record->area;
    status = SequenceWriteBytes(record->fileHandle, (area.bottom - area.top) * columns * 4, pixels);
    area.top = area.bottom;
    area.bottom = static_cast<int16_t>(area.bottom + state.rowsPerChunk < rows ? area.bottom + state.rowsPerChunk : rows);
    if (status != kFormatOk || area.top >= rows) break;
    record->exchangePixels();  // the host fills the next chunk; its answer is not examined
  }
  if (status == kFormatOk) {
    DrawLeaderRows(state.trailer, columns, pixels);
    status = SequenceWriteBytes(record->fileHandle, columns * 4 * kFilmLeading, pixels);
  }
  record->pixels = nullptr;
  if (state.chunkBuffer != nullptr) DisposeHostHandle(record->handleCallbacks, state.chunkBuffer);
  state.chunkBuffer = nullptr;
  // A frame counts once all its bytes were written, so the trailer never names a frame
  // the file lacks.
  if (status == kFormatOk) ++state.trailer.numFrames;
  SaveState(record, state);
  *result = status;
}

void FilmWriteEnd(FormatExchange* record, void*, int16_t* result) {
  FilmstripWriterState state;
  *result = LoadState(record, &state);
  if (*result != kFormatOk) return;
  if (state.chunkBuffer != nullptr) DisposeHostHandle(record->handleCallbacks, state.chunkBuffer);
  state.chunkBuffer = nullptr;
  record->pixels = nullptr;
  SaveState(record, state);
}

void FilmSeqCloseSetup(FormatExchange* record, void*, int16_t* result) {
  FilmstripWriterState state;
  *result = LoadState(record, &state);
  if (*result != kFormatOk) return;
  int16_t status = SetFilePosition(record->fileHandle, kFromEnd, 0);
  if (status == kFormatOk) status = WritePatternRows(record, state.trailer.width);
  if (status == kFormatOk) {
    FilmstripTrailer trailer = state.trailer;
    // The length in thirtieths of a second; a rate of 0 has none.
    double seconds = trailer.framesPerSec != 0 ? static_cast<double>(trailer.numFrames) / trailer.framesPerSec : 0.0;
    trailer.length = static_cast<int32_t>(seconds * 30.0);
    status = WriteFilmstripTrailer(record->fileHandle, trailer);
  }
  const HandleCallbacks* table = record->handleCallbacks;
  if (state.world != nullptr) DisposeGWorld(static_cast<GWorldPtr>(state.world));
  if (state.chunkBuffer != nullptr) DisposeHostHandle(table, state.chunkBuffer);
  DisposeHostHandle(table, record->savedOptions);
  record->savedOptions = nullptr;
  *result = status;
}
