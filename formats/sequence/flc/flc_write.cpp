// Writing: SeqOpenSetup writes the provisional header and makes the writer state; each
// frame is mapped to the colour cube and appended, the first run-length coded with the
// cube palette, the others as deltas against their predecessor; SeqCloseSetup appends
// the ring frame (from the last frame back to the first) and rewrites the header.
#include "flc_codec.h"
#include "flc_format.h"

#include <cstring>

namespace {

constexpr double kDefaultFramesPerSecond = 10.0;  // for an output rate of 0
constexpr int32_t kCubeColours = 216;
constexpr int32_t kPaletteChunkSize = kChunkHeaderSize + 4 + 3 * kCubeColours;  // 658
constexpr uint16_t kFlcFlagsClosed = 3;

// A chunk as encoded: its size with the header (0: no chunk) and type (-1: none yet).
struct ChunkRecord {
  uint32_t size;
  int16_t type;
};

int16_t SaveFlicWriterState(FormatExchange* record, const FlicWriterState& state) {
  if (record->savedOptions == nullptr) return kFlicNoState;
  std::memcpy(*record->savedOptions, &state, sizeof state);
  return kFormatOk;
}

int16_t LoadFlicWriterState(const FormatExchange* record, FlicWriterState* state) {
  if (record->savedOptions == nullptr) return kFlicNoState;
  std::memcpy(state, *record->savedOptions, sizeof *state);
  return kFormatOk;
}

// Disposes of a handle that is set; NULL, for the slot that held it. (The state's slots
// are packed: they are assigned, never reached through a pointer.)
Handle Released(const HandleCallbacks* table, Handle handle) {
  if (handle != nullptr) DisposeHostHandle(table, handle);
  return nullptr;
}

// The frame handles of the state, and an RGB buffer a failed step left behind.
void FreeFlicWriterHandles(const HandleCallbacks* table, FlicWriterState* state) {
  state->firstFrame = Released(table, state->firstFrame);
  state->previousFrame = Released(table, state->previousFrame);
  state->rgbBuffer = Released(table, state->rgbBuffer);
}

int16_t WriteFlicHeader(void* file, const FlicWriterState& state) {
  int16_t result = SetFilePosition(file, kFromStart, 0);
  return result != kFormatOk ? result : SequenceWriteBytes(file, kFlicHeaderSize, state.header);
}

// trunc(ticksPerSecond / fps + 0.5), kept inside the header field in floating point
// (a negative or tiny rate would not fit it).
uint32_t SpeedFor(double ticksPerSecond, double fps, double largest) {
  double speed = ticksPerSecond / fps + 0.5;
  if (!(speed >= 0.0)) return 0;
  return static_cast<uint32_t>(speed < largest ? speed : largest);
}

int16_t WriteFrameHeader(void* file, uint32_t size, uint16_t chunks) {
  uint8_t header[kFrameHeaderSize] = {};
  PutLittle32(header, size);
  PutLittle16(header + 4, kFrameType);
  PutLittle16(header + 6, chunks);
  return SequenceWriteBytes(file, kFrameHeaderSize, header);
}

// COLOR_256 with one packet of the cube's 216 colours.
int16_t WritePaletteChunk(void* file, const uint8_t* palette) {
  uint8_t chunk[kPaletteChunkSize];
  PutLittle32(chunk, kPaletteChunkSize);
  PutLittle16(chunk + 4, kChunkColour256);
  PutLittle16(chunk + 6, 1);  // packets
  chunk[8] = 0;               // skip
  chunk[9] = kCubeColours;    // count
  std::memcpy(chunk + 10, palette, 3 * kCubeColours);
  return SequenceWriteBytes(file, kPaletteChunkSize, chunk);
}

int16_t WriteImageChunk(void* file, const ChunkRecord& chunk, const uint8_t* payload) {
  if (chunk.size == 0) return kFormatOk;
  uint8_t header[kChunkHeaderSize];
  PutLittle32(header, chunk.size);
  PutLittle16(header + 4, static_cast<uint16_t>(chunk.type));
  int16_t result = SequenceWriteBytes(file, kChunkHeaderSize, header);
  if (result == kFormatOk && chunk.size > kChunkHeaderSize) {
    result = SequenceWriteBytes(file, static_cast<int32_t>(chunk.size - kChunkHeaderSize), payload);
  }
  return result;
}

// BLACK for an all-zero frame; otherwise the encoder of `type`, or FLI_COPY when its
// payload would be larger than the frame.
ChunkRecord EncodeChunkOfType(uint16_t type, int32_t width, int32_t height, const uint8_t* current,
                              const uint8_t* previous, uint8_t* encoded) {
  int32_t frameSize = width * height;
  if (IsAllZero(current, frameSize)) return ChunkRecord{kChunkHeaderSize, kChunkBlack};
  int32_t size = 0;
  switch (type) {
    case kChunkByteRun: size = EncodeByteRunFrame(encoded, current, width, height); break;
    case kChunkDeltaFli: size = EncodeByteDeltaFrame(encoded, current, previous, width, height); break;
    default: size = EncodeWordDeltaFrame(encoded, current, previous, width, height); break;
  }
  if (size == kEncodeTooLarge) {
    std::memcpy(encoded, current, static_cast<size_t>(frameSize));
    return ChunkRecord{static_cast<uint32_t>(frameSize + kChunkHeaderSize), kChunkCopy};
  }
  if (size == 0) return ChunkRecord{0, -1};
  return ChunkRecord{static_cast<uint32_t>(size + kChunkHeaderSize), static_cast<int16_t>(type)};
}

// A first frame is run-length coded; a later one is a delta of the file's kind.
ChunkRecord EncodeFrameChunk(const FlicWriterState& state, const uint8_t* previous, const uint8_t* current,
                             uint8_t* encoded) {
  uint16_t type = previous == nullptr ? kChunkByteRun : state.isFlc ? kChunkDeltaFlc : kChunkDeltaFli;
  return EncodeChunkOfType(type, GetLittle16(state.header + kHeaderWidth), GetLittle16(state.header + kHeaderHeight),
                           current, previous, encoded);
}

// A frame of one delta chunk (or of none when nothing changed).
int16_t WriteDeltaFrame(void* file, const FlicWriterState& state, const uint8_t* previous, const uint8_t* current,
                        uint8_t* encoded) {
  ChunkRecord chunk = EncodeFrameChunk(state, previous, current, encoded);
  int16_t result = WriteFrameHeader(file, kFrameHeaderSize + chunk.size, chunk.size != 0 ? 1 : 0);
  return result != kFormatOk ? result : WriteImageChunk(file, chunk, encoded);
}

// The first frame: the palette chunk and the image chunk; the state keeps its indices
// as the first and the previous frame.
int16_t WriteFirstFrame(void* file, FlicWriterState* state, const uint8_t* current, uint8_t* encoded,
                        uint32_t* frameBytes) {
  ChunkRecord chunk = EncodeFrameChunk(*state, nullptr, current, encoded);
  *frameBytes = kFrameHeaderSize + kPaletteChunkSize + chunk.size;
  int16_t result = WriteFrameHeader(file, *frameBytes, 2);
  if (result == kFormatOk) result = WritePaletteChunk(file, state->writtenPalette);
  if (result == kFormatOk) result = WriteImageChunk(file, chunk, encoded);
  return result;
}

int16_t WriteFlicFrame(FormatExchange* record, FlicWriterState* state, const uint8_t* rgb) {
  const HandleCallbacks* table = record->handleCallbacks;
  int32_t width = GetLittle16(state->header + kHeaderWidth), height = GetLittle16(state->header + kHeaderHeight);
  Handle currentHandle = NewHostHandle(table, state->frameSize);
  Handle encodedHandle = NewHostHandle(table, EncodeBufferSize(width, height));
  // A frame whose writing fails still counts: the host decides whether to go on.
  PutLittle16(state->header + kHeaderFrames, static_cast<uint16_t>(GetLittle16(state->header + kHeaderFrames) + 1));
  if (currentHandle == nullptr || encodedHandle == nullptr) {
    Released(table, currentHandle);
    Released(table, encodedHandle);
    return kFormatNoMemory;
  }
  uint8_t* current = reinterpret_cast<uint8_t*>(LockHostHandle(table, currentHandle, 0));
  uint8_t* encoded = reinterpret_cast<uint8_t*>(LockHostHandle(table, encodedHandle, 0));
  uint8_t* previous = reinterpret_cast<uint8_t*>(LockHostHandle(table, state->previousFrame, 0));
  MapRgbToCube(rgb, state->frameSize, current);

  int16_t result;
  bool kept = false;
  // A frame counts as the first until one has been written: later frames are deltas
  // against it, and the ring frame ends at it.
  if (state->firstFrame == nullptr) {
    uint32_t frameBytes = 0;
    result = WriteFirstFrame(record->fileHandle, state, current, encoded, &frameBytes);
    if (result == kFormatOk) {
      std::memcpy(previous, current, static_cast<size_t>(state->frameSize));
      UnlockHostHandle(table, currentHandle);
      state->firstFrame = currentHandle;
      kept = true;
      if (state->isFlc) {
        PutLittle32(state->header + kHeaderFrame1, kFlicHeaderSize);
        PutLittle16(state->header + kHeaderAspectX, 1);
        PutLittle16(state->header + kHeaderAspectY, 1);
        PutLittle32(state->header + kHeaderFrame2, kFlicHeaderSize + frameBytes);
      }
    }
  } else {
    result = WriteDeltaFrame(record->fileHandle, *state, previous, current, encoded);
    if (result == kFormatOk) {
      DisposeHostHandle(table, state->previousFrame);
      state->previousFrame = currentHandle;
      kept = true;
    }
  }
  UnlockHostHandle(table, state->previousFrame);
  DisposeHostHandle(table, encodedHandle);
  if (!kept) DisposeHostHandle(table, currentHandle);
  return result;
}

}  // namespace

void FlicSeqOpenSetup(FormatExchange* record, void*, int16_t* result) {
  FlicWriterState state;
  std::memset(&state, 0, sizeof state);
  int32_t columns = record->columns, rows = record->rows;
  // Frames the module could not read back (and sizes whose buffers would not fit).
  if (columns < 1 || rows < 1 || columns > kFlicMaxDimension || rows > kFlicMaxDimension) {
    *result = kFormatUnsupported;
    return;
  }
  bool fli = columns == 320 && rows == 200;
  state.isFlc = fli ? 0 : 1;
  PutLittle16(state.header + kHeaderMagic, fli ? kFliMagic : kFlcMagic);
  PutLittle16(state.header + kHeaderDepth, 8);
  PutLittle16(state.header + kHeaderWidth, static_cast<uint16_t>(columns));
  PutLittle16(state.header + kHeaderHeight, static_cast<uint16_t>(rows));
  Fixed rate = SequenceInfoOf(record)->outputRate;
  double fps = rate == 0 ? kDefaultFramesPerSecond : rate / 65536.0;
  state.framesPerSecond = fps;
  if (state.isFlc) {
    PutLittle32(state.header + kHeaderSpeed, SpeedFor(1000.0, fps, 4294967295.0));
    PutLittle32(state.header + kHeaderCreator, kCreatorKinemix);
  } else {
    PutLittle16(state.header + kHeaderSpeed, static_cast<uint16_t>(SpeedFor(70.0, fps, 65535.0)));
  }
  state.valid = 1;
  state.frameSize = columns * rows;

  const HandleCallbacks* table = record->handleCallbacks;
  state.previousFrame = NewHostHandle(table, state.frameSize);
  int16_t status = state.previousFrame != nullptr ? kFormatOk : kFormatNoMemory;
  if (status == kFormatOk) {
    MakeCubePalette(state.cubePalette);
    MakeCubePalette(state.writtenPalette);
    state.ready = 1;
    status = WriteFlicHeader(record->fileHandle, state);
  }
  if (status == kFormatOk) {
    Handle saved = record->allocateHandle(static_cast<int32_t>(sizeof state));
    if (saved == nullptr) {
      status = kFormatNoMemory;
    } else {
      record->savedOptions = saved;
      status = SaveFlicWriterState(record, state);
    }
  }
  if (status != kFormatOk) FreeFlicWriterHandles(table, &state);
  *result = status;
}

void FlicWriteSetup(FormatExchange* record, void*, int16_t* result) {
  FlicWriterState state;
  *result = LoadFlicWriterState(record, &state);
  if (*result != kFormatOk) return;
  const HandleCallbacks* table = record->handleCallbacks;
  int16_t status = kFormatOk;
  // Every frame has the size the header announces.
  if (record->columns != GetLittle16(state.header + kHeaderWidth) ||
      record->rows != GetLittle16(state.header + kHeaderHeight)) {
    status = kFormatUnsupported;
  }
  state.rgbBuffer = Released(table, state.rgbBuffer);  // one a failed step may have left
  if (status == kFormatOk) {
    state.rgbBuffer = NewHostHandle(table, state.frameSize * 3);
    if (state.rgbBuffer == nullptr) status = kFormatNoMemory;
  }
  if (status == kFormatOk) {
    record->pixels = LockHostHandle(table, state.rgbBuffer, 0);
    record->area = Rect{0, 0, record->rows, record->columns};
    record->firstPlane = 0;
    record->lastPlane = 2;
    record->pixelStride = 3;
    record->rowStride = 3 * record->columns;
    record->planeStride = 1;
  }
  int16_t saved = SaveFlicWriterState(record, state);
  *result = status != kFormatOk ? status : saved;
}

void FlicWriteStep(FormatExchange* record, void*, int16_t* result) {
  FlicWriterState state;
  *result = LoadFlicWriterState(record, &state);
  if (*result != kFormatOk) return;
  int16_t status = SetFilePosition(record->fileHandle, kFromEnd, 0);
  if (status == kFormatOk) {
    status = record->pixels == nullptr || state.rgbBuffer == nullptr
                 ? static_cast<int16_t>(kFormatUnsupported)
                 : WriteFlicFrame(record, &state, static_cast<const uint8_t*>(record->pixels));
  }
  record->pixels = nullptr;
  state.rgbBuffer = Released(record->handleCallbacks, state.rgbBuffer);
  int16_t saved = SaveFlicWriterState(record, state);
  *result = status != kFormatOk ? status : saved;
}

void FlicSeqCloseSetup(FormatExchange* record, void*, int16_t* result) {
  FlicWriterState state;
  *result = LoadFlicWriterState(record, &state);
  if (*result != kFormatOk) return;
  const HandleCallbacks* table = record->handleCallbacks;
  int16_t status = kFormatOk;
  // The ring frame, when a first frame was written.
  if (GetLittle16(state.header + kHeaderFrames) > 0 && state.firstFrame != nullptr) {
    const uint8_t* previous = reinterpret_cast<uint8_t*>(LockHostHandle(table, state.previousFrame, 0));
    const uint8_t* first = reinterpret_cast<uint8_t*>(LockHostHandle(table, state.firstFrame, 0));
    int32_t width = GetLittle16(state.header + kHeaderWidth), height = GetLittle16(state.header + kHeaderHeight);
    Handle encodedHandle = NewHostHandle(table, EncodeBufferSize(width, height));
    status = encodedHandle != nullptr ? SetFilePosition(record->fileHandle, kFromEnd, 0)
                                      : static_cast<int16_t>(kFormatNoMemory);
    if (status == kFormatOk) {
      uint8_t* encoded = reinterpret_cast<uint8_t*>(LockHostHandle(table, encodedHandle, 0));
      status = WriteDeltaFrame(record->fileHandle, state, previous, first, encoded);
    }
    Released(table, encodedHandle);
  }
  if (status == kFormatOk) {
    if (state.isFlc) PutLittle16(state.header + kHeaderFlags, kFlcFlagsClosed);
    uint32_t length = 0;
    status = GetFileLength(record->fileHandle, &length) == kFormatOk ? kFormatOk : kFormatSystemCallFailed;
    if (status == kFormatOk) {
      PutLittle32(state.header + kHeaderFileSize, length);
      status = WriteFlicHeader(record->fileHandle, state);
    }
  }
  FreeFlicWriterHandles(table, &state);
  record->releaseHandle(record->savedOptions);
  record->savedOptions = nullptr;
  *result = status;
}
