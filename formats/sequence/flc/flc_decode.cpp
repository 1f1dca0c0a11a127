// The chunks of one frame: palettes into the record's colour tables, the deltas, runs,
// black and raw copies into the frame buffer. Every payload is read through a bounded
// reader, and every run, copy and line is checked against the frame before it is
// written: a damaged chunk is -30501, never a write outside the frame.
#include "flc_format.h"

#include <cstdint>
#include <cstring>

namespace {

// COLOR_64 components: entry i = trunc(i x 255 / 63 + 0.5).
struct Colour64Table {
  uint8_t level[64];
  constexpr Colour64Table() : level() {
    for (int i = 0; i < 64; ++i) level[i] = static_cast<uint8_t>((i * 255 * 2 + 63) / 126);
  }
};
constexpr Colour64Table kColour64;

// A 6-bit component; values above 63, which the format does not define, count as 63.
uint8_t ScaleColour64(uint8_t value) { return kColour64.level[value < 63 ? value : 63]; }

// Fills `bytes` bytes at `out` with the 8-byte `pattern` repeated (a byte or a pair of
// bytes spread over eight): eight bytes a store, the rest from the pattern's start.
// Runs are short, where a general fill costs more than the stores themselves.
void FillRepeating(uint8_t* out, uint64_t pattern, int32_t bytes) {
  int32_t at = 0;
  for (; at + 8 <= bytes; at += 8) std::memcpy(out + at, &pattern, 8);
  if (at < bytes) std::memcpy(out + at, &pattern, static_cast<size_t>(bytes - at));
}

uint64_t BytePattern(uint8_t value) { return value * UINT64_C(0x0101010101010101); }

// The two bytes at `pair`, in their order, four times over.
uint64_t PairPattern(const uint8_t* pair) {
  uint16_t word;
  std::memcpy(&word, pair, 2);
  return word * UINT64_C(0x0001000100010001);
}

// Reads the payload that follows the chunk header just read into the chunk buffer.
int16_t ReadChunkPayload(FlicDecodeContext* context, uint32_t payloadSize) {
  if (payloadSize > static_cast<uint32_t>(context->chunkSize)) return kFormatBadFile;
  return ReadBytes(context->file, static_cast<int32_t>(payloadSize), context->chunk);
}

// Whether `count` bytes from column x of line y lie inside the frame.
bool InsideFrame(const FlicDecodeContext* context, int32_t y, int32_t x, int32_t count) {
  return y >= 0 && y < context->height && x >= 0 && count <= context->width - x;
}

int16_t DecodePaletteChunk(FormatExchange* record, FlicDecodeContext* context, uint32_t payloadSize,
                           bool eightBit) {
  int16_t result = ReadChunkPayload(context, payloadSize);
  if (result != kFormatOk) return result;
  BoundedReader in(context->chunk, payloadSize);
  uint32_t packets = in.U16();
  uint32_t index = 0;
  // Once past entry 255 nothing more can be set: the rest of the chunk is left unread.
  for (uint32_t packet = 0; packet < packets && index < kColourTableSize; ++packet) {
    index += in.U8();
    uint32_t count = in.U8();
    if (count == 0) count = 256;
    for (uint32_t i = 0; i < count && index < kColourTableSize; ++i, ++index) {
      const uint8_t* rgb = in.Bytes(3);
      if (rgb == nullptr) return kFormatBadFile;
      record->redTable[index] = eightBit ? rgb[0] : ScaleColour64(rgb[0]);
      record->greenTable[index] = eightBit ? rgb[1] : ScaleColour64(rgb[1]);
      record->blueTable[index] = eightBit ? rgb[2] : ScaleColour64(rgb[2]);
    }
    if (!in.ok()) return kFormatBadFile;
  }
  return in.ok() ? kFormatOk : kFormatBadFile;
}

// DELTA_FLC: lines of packets of 16-bit words; words with both top bits set skip lines,
// a word with only bit 15 set gives the last pixel of an odd-width line.
int16_t DecodeWordDeltaChunk(FlicDecodeContext* context, uint32_t payloadSize) {
  int16_t result = ReadChunkPayload(context, payloadSize);
  if (result != kFormatOk) return result;
  BoundedReader in(context->chunk, payloadSize);
  uint32_t lines = in.U16();
  int32_t y = 0;
  for (uint32_t done = 0; done < lines; ++done, ++y) {
    uint16_t word = in.U16();
    // Skips and last pixels until the word that starts the line's packets.
    while (in.ok() && (word & 0x8000) != 0) {
      if ((word & 0x4000) != 0) {
        y += -static_cast<int16_t>(word);
        if (y > context->height) y = context->height;  // further lines can only fail
      } else {
        if (!InsideFrame(context, y, context->width - 1, 1)) return kFormatBadFile;
        context->frame[y * context->width + context->width - 1] = static_cast<uint8_t>(word);
      }
      word = in.U16();
    }
    if (!in.ok()) return kFormatBadFile;
    int32_t x = 0;
    for (uint32_t packet = 0; packet < word; ++packet) {
      x += in.U8();
      int32_t count = in.S8();
      if (!in.ok() || count == 0) return kFormatBadFile;
      int32_t bytes = 2 * (count > 0 ? count : -count);
      const uint8_t* data = in.Bytes(count > 0 ? static_cast<uint32_t>(bytes) : 2);
      if (data == nullptr || !InsideFrame(context, y, x, bytes)) return kFormatBadFile;
      uint8_t* out = context->frame + y * context->width + x;
      if (count > 0) {
        std::memcpy(out, data, static_cast<size_t>(bytes));
      } else {
        FillRepeating(out, PairPattern(data), bytes);
      }
      x += bytes;
    }
  }
  return kFormatOk;
}

// DELTA_FLI: lines to skip, a line count, then per line packets of bytes.
int16_t DecodeByteDeltaChunk(FlicDecodeContext* context, uint32_t payloadSize) {
  int16_t result = ReadChunkPayload(context, payloadSize);
  if (result != kFormatOk) return result;
  BoundedReader in(context->chunk, payloadSize);
  int32_t y = in.U16();
  uint32_t lines = in.U16();
  for (uint32_t line = 0; line < lines; ++line, ++y) {
    uint32_t packets = in.U8();
    int32_t x = 0;
    for (uint32_t packet = 0; packet < packets; ++packet) {
      x += in.U8();
      int32_t count = in.S8();
      if (!in.ok() || count == 0) return kFormatBadFile;
      int32_t bytes = count > 0 ? count : -count;
      const uint8_t* data = in.Bytes(count > 0 ? static_cast<uint32_t>(bytes) : 1);
      if (data == nullptr || !InsideFrame(context, y, x, bytes)) return kFormatBadFile;
      uint8_t* out = context->frame + y * context->width + x;
      if (count > 0) {
        std::memcpy(out, data, static_cast<size_t>(bytes));
      } else {
        FillRepeating(out, BytePattern(data[0]), bytes);
      }
      x += bytes;
    }
    if (!in.ok()) return kFormatBadFile;
  }
  return kFormatOk;
}

// BYTE_RUN: every line of the frame as packets until the line's width is reached; the
// packet count byte of each line is not used. A line continues from where the previous
// line's packets ended.
int16_t DecodeByteRunChunk(FlicDecodeContext* context, uint32_t payloadSize) {
  int16_t result = ReadChunkPayload(context, payloadSize);
  if (result != kFormatOk) return result;
  BoundedReader in(context->chunk, payloadSize);
  int32_t at = 0;
  for (int32_t y = 0; y < context->height; ++y) {
    in.U8();
    for (int32_t written = 0; written < context->width;) {
      int32_t count = in.S8();
      if (!in.ok() || count == 0) return kFormatBadFile;
      int32_t bytes = count < 0 ? -count : count;
      const uint8_t* data = in.Bytes(count < 0 ? static_cast<uint32_t>(bytes) : 1);
      if (data == nullptr || bytes > context->frameSize - at) return kFormatBadFile;
      if (count < 0) {
        std::memcpy(context->frame + at, data, static_cast<size_t>(bytes));
      } else {
        FillRepeating(context->frame + at, BytePattern(data[0]), bytes);
      }
      at += bytes;
      written += bytes;
    }
  }
  return kFormatOk;
}

// FLI_COPY: exactly one frame of indices, read straight into the frame buffer.
int16_t ReadCopyChunk(FlicDecodeContext* context, uint32_t payloadSize) {
  if (payloadSize != static_cast<uint32_t>(context->frameSize)) return kFormatBadFile;
  return ReadBytes(context->file, static_cast<int32_t>(payloadSize), context->frame);
}

}  // namespace

int16_t DecodeFlicFrame(FormatExchange* record, FlicDecodeContext* context, uint32_t framePosition,
                        uint16_t chunkCount) {
  uint64_t position = static_cast<uint64_t>(framePosition) + kFrameHeaderSize;
  for (uint32_t i = 0; i < chunkCount; ++i) {
    // A chunk that starts past the end of the file is missing, as a read there would say.
    if (position > context->fileLength) return kFormatEndOfFile;
    uint8_t header[kChunkHeaderSize];
    int16_t result = SeekAndRead(context->file, static_cast<int32_t>(position), kChunkHeaderSize, header);
    if (result != kFormatOk) return result;
    uint32_t size = GetLittle32(header);
    // A size below the header's own would not move to the next chunk.
    if (size < kChunkHeaderSize) return kFormatBadFile;
    uint32_t payload = size - kChunkHeaderSize;
    switch (GetLittle16(header + 4)) {
      case kChunkColour256: result = DecodePaletteChunk(record, context, payload, true); break;
      case kChunkColour64: result = DecodePaletteChunk(record, context, payload, false); break;
      case kChunkDeltaFlc: result = DecodeWordDeltaChunk(context, payload); break;
      case kChunkDeltaFli: result = DecodeByteDeltaChunk(context, payload); break;
      case kChunkBlack: std::memset(context->frame, 0, static_cast<size_t>(context->frameSize)); break;
      case kChunkByteRun: result = DecodeByteRunChunk(context, payload); break;
      case kChunkCopy: result = ReadCopyChunk(context, payload); break;
      default: break;  // stepped over
    }
    if (result != kFormatOk) return result;
    position += size;
  }
  return kFormatOk;
}
