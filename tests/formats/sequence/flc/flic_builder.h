// FLC and FLI files made in the tests (no Debian tool writes them): a header, frames of
// chunks, and plainly written encoders for every chunk type the reader decodes. The
// encoders are the tests' own, written from the file format, not from the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flic {

using Bytes = std::vector<uint8_t>;

// Chunk and block types of the file format.
enum : uint16_t {
  kColour256 = 4,
  kDeltaFlc = 7,
  kColour64 = 11,
  kDeltaFli = 12,
  kBlack = 13,
  kByteRun = 15,
  kCopy = 16,
  kFrameBlock = 0xF1FA,
  kPrefixBlock = 0xF100,
};

void Put16(Bytes* out, uint16_t value);
void Put32(Bytes* out, uint32_t value);
uint16_t Get16(const Bytes& bytes, size_t at);
uint32_t Get32(const Bytes& bytes, size_t at);

// A chunk: its 6-byte header (size = 6 + payload) and the payload.
Bytes Chunk(uint16_t type, const Bytes& payload);

// One palette packet: skip entries, then the colours (3 bytes each; 256 colours are
// stored with count byte 0).
struct PalettePacket {
  uint8_t skip;
  Bytes rgb;
};
Bytes PalettePayload(const std::vector<PalettePacket>& packets);
// A whole palette of 256 entries as one packet.
Bytes FullPalettePayload(const Bytes& rgb768);

// BYTE_RUN of a whole frame: runs of 3 or more equal bytes become run packets, the rest
// literal packets, at most 127 bytes each; every line starts with its packet count.
Bytes ByteRunPayload(const Bytes& frame, int width, int height);
// DELTA_FLI against `previous`: unchanged lines at the top are skipped, changed spans are
// literal packets (unchanged bytes between them are skipped).
Bytes ByteDeltaPayload(const Bytes& previous, const Bytes& frame, int width, int height);
// DELTA_FLC against `previous`: unchanged lines become skip words, an odd width's last
// pixel is the 0x8000 word, changed word spans literal packets.
Bytes WordDeltaPayload(const Bytes& previous, const Bytes& frame, int width, int height);

// A file being built: the header first, then frames and other blocks.
class FileBuilder {
 public:
  // FLC (magic 0xAF12, 32-bit speed in milliseconds) or FLI (0xAF11, 16-bit speed in
  // 1/70 s).
  FileBuilder(bool flc, uint16_t width, uint16_t height, uint32_t speed);

  // A frame block (type 0xF1FA) holding `chunks`; counted in the header's frames.
  FileBuilder& Frame(const std::vector<Bytes>& chunks);
  // A block of another type, stepped over by readers.
  FileBuilder& Block(uint16_t type, const Bytes& body);
  // Raw bytes at the end of the file.
  FileBuilder& Raw(const Bytes& bytes);

  // The file: the header with its size, frames and (FLC) first and second frame offsets.
  Bytes Finish() const;

 private:
  bool flc_;
  uint16_t width_, height_;
  uint32_t speed_;
  Bytes body_;                       // everything after the 128-byte header
  std::vector<uint32_t> frameStarts_;  // offsets of the frame blocks in the file
};

}  // namespace flic
