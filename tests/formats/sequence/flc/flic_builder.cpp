/*
 * Builds FLIC animation files byte by byte for tests, with little-endian writers and readers, a
 * chunk wrapper, and encoders that turn whole 8-bit frames into palette, byte-run, byte-delta and
 * word-delta chunk payloads. Each payload is wrapped with Chunk, and a list of chunks goes to
 * FileBuilder::Frame, which appends a 16-byte frame block header and records where that frame will
 * sit in the file. Block and Raw append other bytes to the same body. Finish comes last and puts
 * the 128-byte header in front of the body, with the total size, frame count and, for FLC, the
 * first and second frame offsets. Frames are row-major buffers of width*height bytes, and the
 * delta encoders compare them against a previous buffer of the same size.
 */
#include "flic_builder.h"

#include <cstdlib>

namespace flic {
namespace {

// Aborts the whole test process instead of returning, so no encoder goes on to write a count or
// length that would wrap in its field.
void Require(bool condition) {
  if (!condition) std::abort();  // a test asked the builder for something the format cannot hold
}

// Packets of one line, with the line's packet count in front.
struct Line {
  Bytes packets;
  // Packets in this line; each encoder writes it in front of the packets, as one byte or as one
  // 16-bit word.
  int count = 0;
};

}  // namespace

// Low byte first: 0x1234 becomes 0x34, 0x12.
void Put16(Bytes* out, uint16_t value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

void Put32(Bytes* out, uint32_t value) {
  Put16(out, uint16_t(value));
  Put16(out, uint16_t(value >> 16));
}

// No bounds check: the caller must keep at + 1 (Get16) or at + 3 (Get32) inside the buffer.
uint16_t Get16(const Bytes& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
uint32_t Get32(const Bytes& bytes, size_t at) { return Get16(bytes, at) | uint32_t(Get16(bytes, at + 2)) << 16; }

// The size field counts the 6 header bytes too, so a 10-byte payload gives size 16.
Bytes Chunk(uint16_t type, const Bytes& payload) {
  Bytes chunk;
  Put32(&chunk, uint32_t(6 + payload.size()));
  Put16(&chunk, type);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  return chunk;
}

Bytes PalettePayload(const std::vector<PalettePacket>& packets) {
  Bytes payload;
  Put16(&payload, uint16_t(packets.size()));
  for (const PalettePacket& packet : packets) {
    size_t colours = packet.rgb.size() / 3;
    // Each packet holds 1 to 256 colours, so rgb must hold 3 to 768 bytes.
    Require(colours >= 1 && colours <= 256);
    payload.push_back(packet.skip);
    // The count field is one byte, so 256 colours (768 rgb bytes) are written as 0.
    payload.push_back(uint8_t(colours == 256 ? 0 : colours));
    payload.insert(payload.end(), packet.rgb.begin(), packet.rgb.end());
  }
  return payload;
}

Bytes FullPalettePayload(const Bytes& rgb768) { return PalettePayload({PalettePacket{0, rgb768}}); }

// Each row is coded on its own, as a packet count byte followed by packets. A run packet is a
// positive count and one byte; a literal packet is a negative count and that many bytes. For the
// row A A A A B, x = 0 gives run 4, so the packets are 4, A; then B is a literal of length 1,
// written as 0xFF, B, and the count is 2.
Bytes ByteRunPayload(const Bytes& frame, int width, int height) {
  Bytes payload;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame.data() + size_t(y) * width;
    Line line;
    int x = 0;
    while (x < width) {
      int run = 1;
      while (x + run < width && run < 127 && row[x + run] == row[x]) ++run;
      if (run >= 3) {
        line.packets.push_back(uint8_t(run));
        line.packets.push_back(row[x]);
        x += run;
      } else {
        // Literal bytes up to the next run of three or the limit of 127.
        int end = x;
        // The literal ends just before three equal bytes, so those become a run packet on the next
        // pass. It also ends at 127 bytes, which keeps -(end - x) inside a signed byte.
        while (end < width && end - x < 127 &&
               !(end + 2 < width && row[end] == row[end + 1] && row[end] == row[end + 2])) {
          ++end;
        }
        line.packets.push_back(uint8_t(-(end - x)));
        line.packets.insert(line.packets.end(), row + x, row + end);
        x = end;
      }
      ++line.count;
    }
    payload.push_back(uint8_t(line.count));
    payload.insert(payload.end(), line.packets.begin(), line.packets.end());
  }
  return payload;
}

// Codes only the rows from the first changed row to the last changed one, after two words holding
// the first row index and the row count. An unchanged row between them finds d == width at once
// and gets packet count 0. Here a positive count means literal bytes and a negative count means a
// run, the reverse of ByteRunPayload.
Bytes ByteDeltaPayload(const Bytes& previous, const Bytes& frame, int width, int height) {
  auto changed = [&](int y) {
    for (int x = 0; x < width; ++x) {
      if (frame[size_t(y) * width + x] != previous[size_t(y) * width + x]) return true;
    }
    return false;
  };
  int first = 0, last = height - 1;
  while (first < height && !changed(first)) ++first;
  while (last >= first && !changed(last)) --last;
  Bytes payload;
  // No row differs: start 0 and count 0, with no row data after them.
  if (first == height) {
    Put16(&payload, 0);
    Put16(&payload, 0);
    return payload;
  }
  Put16(&payload, uint16_t(first));
  Put16(&payload, uint16_t(last - first + 1));
  for (int y = first; y <= last; ++y) {
    const uint8_t* now = frame.data() + size_t(y) * width;
    const uint8_t* before = previous.data() + size_t(y) * width;
    Line line;
    int x = 0;
    for (;;) {
      int d = x;
      while (d < width && now[d] == before[d]) ++d;
      if (d == width) break;
      // A gap longer than a skip byte holds: step over it with a one-byte literal.
      while (d - x > 255) {
        line.packets.push_back(255);
        line.packets.push_back(1);
        line.packets.push_back(now[x + 255]);
        ++line.count;
        x += 256;
      }
      int end = d;
      while (end < width && end - d < 127 && now[end] != before[end]) ++end;
      line.packets.push_back(uint8_t(d - x));
      bool same = true;
      for (int i = d; i < end; ++i) same = same && now[i] == now[d];
      // A run packet is used only when the span holds at least 3 bytes and all of them are equal;
      // shorter or mixed spans are literal.
      if (same && end - d >= 3) {
        line.packets.push_back(uint8_t(-(end - d)));
        line.packets.push_back(now[d]);
      } else {
        line.packets.push_back(uint8_t(end - d));
        line.packets.insert(line.packets.end(), now + d, now + end);
      }
      ++line.count;
      x = end;
    }
    Require(line.count <= 255);
    payload.push_back(uint8_t(line.count));
    payload.insert(payload.end(), line.packets.begin(), line.packets.end());
  }
  return payload;
}

// The payload starts with the number of coded rows. Each changed row is preceded by a negative
// skip word for the unchanged rows above it; for example 3 such rows give 0xFFFD. Unchanged rows
// at the bottom write nothing. Within a row, packets count in 2-byte words, and skips count in
// bytes.
Bytes WordDeltaPayload(const Bytes& previous, const Bytes& frame, int width, int height) {
  Bytes lines;
  int coded = 0, skipped = 0;
  // Integer division leaves out an odd width's last byte, which the 0x8000 word carries.
  int words = width / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* now = frame.data() + size_t(y) * width;
    const uint8_t* before = previous.data() + size_t(y) * width;
    bool rowChanged = false;
    for (int x = 0; x < width; ++x) rowChanged = rowChanged || now[x] != before[x];
    if (!rowChanged) {
      ++skipped;
      continue;
    }
    if (skipped > 0) Put16(&lines, uint16_t(-skipped));
    skipped = 0;
    // The last byte of an odd width goes in this word, before the packet count, and only when that
    // byte changed. A row changed only there ends with a packet count of 0.
    if (width % 2 == 1 && now[width - 1] != before[width - 1]) Put16(&lines, uint16_t(0x8000 | now[width - 1]));
    auto wordDiffers = [&](int w) { return now[2 * w] != before[2 * w] || now[2 * w + 1] != before[2 * w + 1]; };
    auto wordEquals = [&](int a, int b) { return now[2 * a] == now[2 * b] && now[2 * a + 1] == now[2 * b + 1]; };
    Line line;
    int w = 0;
    for (;;) {
      int d = w;
      while (d < words && !wordDiffers(d)) ++d;
      if (d == words) break;
      while (d - w > 127) {  // a skip byte holds at most 254 bytes
        line.packets.push_back(254);
        line.packets.push_back(1);
        line.packets.push_back(now[2 * (w + 127)]);
        line.packets.push_back(now[2 * (w + 127) + 1]);
        ++line.count;
        // The filler packet skips 127 words (254 bytes) and rewrites one unchanged word, which
        // moves w by 128; a gap of 200 words leaves 72 after it.
        w += 128;
      }
      int end = d;
      while (end < words && end - d < 127 && wordDiffers(end)) ++end;
      // Word gap times two: the skip is stored in bytes.
      line.packets.push_back(uint8_t(2 * (d - w)));
      bool same = true;
      for (int i = d; i < end; ++i) same = same && wordEquals(i, d);
      // A span of two or more identical words becomes a negative count and one word; anything else
      // is a positive word count followed by 2 * count bytes.
      if (same && end - d >= 2) {
        line.packets.push_back(uint8_t(-(end - d)));
        line.packets.push_back(now[2 * d]);
        line.packets.push_back(now[2 * d + 1]);
      } else {
        line.packets.push_back(uint8_t(end - d));
        line.packets.insert(line.packets.end(), now + 2 * d, now + 2 * end);
      }
      ++line.count;
      w = end;
    }
    Put16(&lines, uint16_t(line.count));
    lines.insert(lines.end(), line.packets.begin(), line.packets.end());
    ++coded;
  }
  Bytes payload;
  // The coded-row count can only be written once every row has been seen, so it goes in front of
  // the finished lines.
  Put16(&payload, uint16_t(coded));
  payload.insert(payload.end(), lines.begin(), lines.end());
  return payload;
}

FileBuilder::FileBuilder(bool flc, uint16_t width, uint16_t height, uint32_t speed)
    : flc_(flc), width_(width), height_(height), speed_(speed) {}

// The offset is taken before the append, counting the 128-byte header, so it points at this
// frame's block in the finished file. The block header is a size, the type, the chunk count and 8
// zero bytes.
FileBuilder& FileBuilder::Frame(const std::vector<Bytes>& chunks) {
  frameStarts_.push_back(uint32_t(128 + body_.size()));
  Bytes body;
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  // The size includes the 16-byte block header.
  Put32(&body_, uint32_t(16 + body.size()));
  Put16(&body_, kFrameBlock);
  Put16(&body_, uint16_t(chunks.size()));
  body_.insert(body_.end(), 8, 0);
  body_.insert(body_.end(), body.begin(), body.end());
  return *this;
}

FileBuilder& FileBuilder::Block(uint16_t type, const Bytes& body) {
  // Not added to frameStarts_, so the header frame count and the FLC offsets leave these blocks
  // out.
  Put32(&body_, uint32_t(6 + body.size()));
  Put16(&body_, type);
  body_.insert(body_.end(), body.begin(), body.end());
  return *this;
}

// No header and no frame count, so the bytes land exactly as given.
FileBuilder& FileBuilder::Raw(const Bytes& bytes) {
  body_.insert(body_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Const, so Finish can run more than once and gives the same bytes until more is appended.
Bytes FileBuilder::Finish() const {
  Bytes file(128, 0);
  auto set16 = [&](size_t at, uint16_t v) { file[at] = uint8_t(v), file[at + 1] = uint8_t(v >> 8); };
  auto set32 = [&](size_t at, uint32_t v) { set16(at, uint16_t(v)), set16(at + 2, uint16_t(v >> 16)); };
  set32(0, uint32_t(128 + body_.size()));
  set16(4, flc_ ? 0xAF12 : 0xAF11);
  set16(6, uint16_t(frameStarts_.size()));
  set16(8, width_);
  set16(10, height_);
  // Colour depth 8 at offset 12.
  set16(12, 8);
  if (flc_) {
    set32(16, speed_);
    // Offset 80 always holds 128, the position right after the header.
    set32(80, 128);  // the first block, which may be a prefix block
    // Offset 84 holds the second frame's position, or 0 when there are fewer than two frames.
    set32(84, frameStarts_.size() > 1 ? frameStarts_[1] : 0);
  } else {
    // FLI keeps only the low 16 bits of the speed.
    set16(16, uint16_t(speed_));
  }
  file.insert(file.end(), body_.begin(), body_.end());
  return file;
}

}  // namespace flic
