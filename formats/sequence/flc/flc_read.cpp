// Reading: ReadSetup checks the header and describes the frames; ReadStep decodes every
// frame from the first up to the one asked for by time and hands it to the host;
// ReadEnd releases the reader state.
#include "flc_format.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kFlcTicksPerSecond = 1000.0;  // FLC speed: milliseconds per frame
constexpr double kFliTicksPerSecond = 70.0;    // FLI speed: 1/70 s per frame
constexpr int32_t kChunkSpare = 1024;          // the chunk buffer holds a frame and this much

int16_t SaveFlicReaderState(FormatExchange* record, const FlicReaderState& state) {
  if (record->savedOptions == nullptr) return kFlicNoState;
  std::memcpy(*record->savedOptions, &state, sizeof state);
  return kFormatOk;
}

int16_t LoadFlicReaderState(const FormatExchange* record, FlicReaderState* state) {
  if (record->savedOptions == nullptr) return kFlicNoState;
  std::memcpy(state, *record->savedOptions, sizeof *state);
  return kFormatOk;
}

int32_t HeaderWidth(const FlicReaderState& state) { return GetLittle16(state.header + kHeaderWidth); }
int32_t HeaderHeight(const FlicReaderState& state) { return GetLittle16(state.header + kHeaderHeight); }
int32_t HeaderFrames(const FlicReaderState& state) { return GetLittle16(state.header + kHeaderFrames); }

bool DimensionsTaken(const FlicReaderState& state) {
  int32_t width = HeaderWidth(state), height = HeaderHeight(state);
  return width >= 1 && width <= kFlicMaxDimension && height >= 1 && height <= kFlicMaxDimension;
}

// Reads the 128-byte header into the state and checks it: the magic, and a frame size
// the module takes.
int16_t ReadFlicHeader(void* file, FlicReaderState* state) {
  int16_t result = SeekAndRead(file, 0, kFlicHeaderSize, state->header);
  if (result != kFormatOk) return result;
  uint16_t magic = GetLittle16(state->header + kHeaderMagic);
  if (magic != kFliMagic && magic != kFlcMagic) return kFormatBadFile;
  state->isFlc = magic == kFlcMagic ? 1 : 0;
  return DimensionsTaken(*state) ? kFormatOk : kFormatBadFile;
}

double FramesPerSecond(const FlicReaderState& state) {
  double base = state.isFlc ? kFlcTicksPerSecond : kFliTicksPerSecond;
  uint32_t speed = state.isFlc ? GetLittle32(state.header + kHeaderSpeed) : GetLittle16(state.header + kHeaderSpeed);
  if (speed == 0) speed = 1;
  return base / speed;
}

// The frame whose time is requestTime / requestScale seconds, rounded to the nearest
// frame and kept inside the file. The clamping happens in floating point, so that a
// scale of 0 (an infinite or undefined time) never reaches an integer conversion. A
// header announcing 0 frames asks for frame 0 (the walk then ends at the end of the file).
int32_t RequestedFrame(const SequenceInfo& info, double framesPerSecond, int32_t frames) {
  double seconds = static_cast<double>(info.requestTime) / static_cast<double>(info.requestScale);
  double frame = seconds * framesPerSecond + 0.5;
  if (!(frame >= 0.0)) return 0;  // negative, or NaN (0 / 0)
  if (frame >= static_cast<double>(frames)) return frames > 0 ? frames - 1 : 0;
  return static_cast<int32_t>(frame);
}

// Walks the frames from `position` and decodes `wanted` frames of type 0xF1FA; other
// blocks are stepped over. Positions only move forward and stay inside the file, so
// every walk ends.
int16_t DecodeFrames(FormatExchange* record, FlicDecodeContext* context, uint32_t position, int32_t wanted) {
  int32_t left = wanted;
  for (;;) {
    uint8_t header[kFrameHeaderSize];
    int16_t result = SeekAndRead(context->file, static_cast<int32_t>(position), kFrameHeaderSize, header);
    if (result != kFormatOk) return result;
    uint32_t size = GetLittle32(header);
    if (GetLittle16(header + 4) == kFrameType) {
      --left;
      result = DecodeFlicFrame(record, context, position, GetLittle16(header + 6));
      if (result != kFormatOk) return result;
    }
    if (left == 0) return kFormatOk;
    uint64_t next = static_cast<uint64_t>(position) + size;
    if (size < kFrameHeaderSize || next > context->fileLength) return kFormatBadFile;
    position = static_cast<uint32_t>(next);
  }
}

// The decoded frame to the host, in one exchange.
int16_t DeliverFrame(FormatExchange* record, const FlicDecodeContext& context) {
  record->imageKind = kImageIndexed;
  record->depth = 8;
  record->planes = 1;
  record->area = Rect{0, 0, static_cast<int16_t>(context.height), static_cast<int16_t>(context.width)};
  record->firstPlane = 0;
  record->lastPlane = 0;
  record->pixelStride = 1;
  record->rowStride = context.width;
  record->planeStride = 1;
  record->pixels = context.frame;
  if (record->exchangePixels == nullptr) return kFormatNoExchange;
  record->exchangePixels();  // the host's answer is not examined
  return kFormatOk;
}

}  // namespace

void FlicReadSetup(FormatExchange* record, void*, int16_t* result) {
  FlicReaderState state;
  std::memset(&state, 0, sizeof state);
  *result = ReadFlicHeader(record->fileHandle, &state);
  if (*result != kFormatOk) return;
  double fps = FramesPerSecond(state);
  state.framesPerSecond = fps;

  SequenceInfo* info = SequenceInfoOf(record);
  info->durationValue = HeaderFrames(state) * 32768;
  info->durationScale = static_cast<int32_t>(fps * 32768.0 + 0.5);
  info->word140 = 0;
  info->word144 = 65536;
  info->frameRate = static_cast<Fixed>(fps * 65536.0 + 0.5);
  std::strcpy(info->formatName, state.isFlc ? "FLC File" : "FLI File");
  info->byte184 = 0;

  record->imageKind = kImageIndexed;
  record->depth = 8;
  record->planes = 1;
  record->resolutionH = record->resolutionV = 72 << 16;
  record->planeOrder[0] = 0;
  record->columns = static_cast<int16_t>(HeaderWidth(state));
  record->rows = static_cast<int16_t>(HeaderHeight(state));
  state.valid = 1;

  // An earlier handle is the host's to have released with ReadEnd.
  record->savedOptions = record->allocateHandle(static_cast<int32_t>(sizeof state));
  *result = record->savedOptions == nullptr ? static_cast<int16_t>(kFormatNoMemory) : SaveFlicReaderState(record, state);
}

void FlicReadStep(FormatExchange* record, void*, int16_t* result) {
  FlicReaderState state;
  *result = LoadFlicReaderState(record, &state);
  if (*result != kFormatOk) return;
  if (!DimensionsTaken(state)) {
    *result = kFormatBadFile;
    return;
  }
  for (int i = 0; i < kColourTableSize; ++i) {
    record->redTable[i] = record->greenTable[i] = record->blueTable[i] = static_cast<uint8_t>(i);
  }
  int32_t frame = RequestedFrame(*SequenceInfoOf(record), state.framesPerSecond, HeaderFrames(state));

  FlicDecodeContext context = {};
  context.file = record->fileHandle;
  context.width = HeaderWidth(state);
  context.height = HeaderHeight(state);
  context.frameSize = context.width * context.height;
  context.chunkSize = context.frameSize + kChunkSpare;
  const HandleCallbacks* table = record->handleCallbacks;
  Handle frameHandle = NewHostHandle(table, context.frameSize);
  Handle chunkHandle = NewHostHandle(table, context.chunkSize);
  int16_t status = frameHandle != nullptr && chunkHandle != nullptr ? kFormatOk : kFormatNoMemory;
  if (status == kFormatOk) {
    context.frame = reinterpret_cast<uint8_t*>(LockHostHandle(table, frameHandle, 0));
    context.chunk = reinterpret_cast<uint8_t*>(LockHostHandle(table, chunkHandle, 0));
    std::memset(context.frame, 0, static_cast<size_t>(context.frameSize));
    status = GetFileLength(context.file, &context.fileLength);
  }
  if (status == kFormatOk) {
    uint32_t first = state.isFlc ? GetLittle32(state.header + kHeaderFrame1) : uint32_t{kFliFirstFrame};
    status = first <= context.fileLength ? DecodeFrames(record, &context, first, frame + 1)
                                          : static_cast<int16_t>(kFormatBadFile);
  }
  if (status == kFormatOk) status = DeliverFrame(record, context);
  record->pixels = nullptr;
  if (frameHandle != nullptr) DisposeHostHandle(table, frameHandle);
  if (chunkHandle != nullptr) DisposeHostHandle(table, chunkHandle);
  *result = status;
}

void FlicReadEnd(FormatExchange* record, void*, int16_t* result) {
  if (record->savedOptions != nullptr) record->releaseHandle(record->savedOptions);
  record->savedOptions = nullptr;
  *result = kFormatOk;
}
