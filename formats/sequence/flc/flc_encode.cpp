// The colour cube and the three frame encoders with their line encoders. Runs and
// literals hold at most 127 units so that every count fits a signed byte; a frame
// whose payload grows past the frame size stops at once (it is stored raw instead).
#include "flc_codec.h"

#include <cstring>

namespace {

// Headroom beyond the frame size in EncodeBufferSize.
constexpr int32_t kEncodeSpare = 4200;
constexpr int32_t kMaxPacketUnits = 127;

// T[v] = trunc(v x 5 / 255 + 0.5), in integers.
struct CubeLevels {
  uint8_t level[256];
  constexpr CubeLevels() : level() {
    // (v × 10 + 255) / 510 equals v × 5 / 255 + 0.5 truncated: v = 25 gives 0, v = 26 gives 1, v =
    // 128 gives 1535 / 510 = 3.
    for (int v = 0; v < 256; ++v) level[v] = static_cast<uint8_t>((v * 10 + 255) / 510);
  }
};
constexpr CubeLevels kCube;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Little-endian 16-bit store.
void PutWord(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

// Literal packets of at most 127 bytes: count byte -k, then the k bytes.
int32_t FlushByteLiteral(uint8_t* out, const uint8_t* bytes, int32_t count, int32_t* packets) {
  int32_t size = 0;
  while (count > 0) {
    int32_t k = Min(count, kMaxPacketUnits);
    out[size++] = static_cast<uint8_t>(-k);
    std::memcpy(out + size, bytes, static_cast<size_t>(k));
    size += k;
    bytes += k;
    count -= k;
    ++*packets;
  }
  return size;
}

}  // namespace

void MakeCubePalette(uint8_t palette[kCubePaletteBytes]) {
  // The zeroing leaves entries 216 to 255 black.
  std::memset(palette, 0, kCubePaletteBytes);
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        uint8_t* entry = palette + 3 * (36 * r + 6 * g + b);
        entry[0] = static_cast<uint8_t>(51 * r);
        entry[1] = static_cast<uint8_t>(51 * g);
        entry[2] = static_cast<uint8_t>(51 * b);
      }
    }
  }
}

void MapRgbToCube(const uint8_t* rgb, int32_t count, uint8_t* indices) {
  for (int32_t i = 0; i < count; ++i, rgb += 3) {
    // (255, 128, 0) gives levels 5, 3 and 0, so 180 + 18 = 198.
    indices[i] = static_cast<uint8_t>(36 * kCube.level[rgb[0]] + 6 * kCube.level[rgb[1]] + kCube.level[rgb[2]]);
  }
}

int32_t EncodeBufferSize(int32_t width, int32_t height) {
  // A line never takes more than twice its width and a few bytes; the encoders stop
  // after the line that passes the frame size, and DELTA_FLI's unchanged lines after its
  // last changed one take a byte each (at most the height, below the spare).
  return width * height + kEncodeSpare + 2 * width + 16;
}

int32_t EncodeByteRunLine(uint8_t* out, const uint8_t* row, int32_t n) {
  // Size starts at 1, which reserves the packet count byte filled in at the end.
  int32_t size = 1, packets = 0, literal = 0, at = 0;
  // Runs are sought only while 3 or more bytes remain; a shorter tail joins the pending literal.
  while (n - at >= 3) {
    int32_t run = MeasureByteRun(row + at, Min(n - at, kMaxPacketUnits));
    // Runs shorter than 3 bytes gain nothing as a run packet, so they grow the literal by one
    // byte.
    if (run < 3) {
      ++literal;
      ++at;
      continue;
    }
    // The pending literal must go out before the run so that the packets keep the row's order; row
    // + at − literal is its first byte.
    size += FlushByteLiteral(out + size, row + at - literal, literal, &packets);
    literal = 0;
    out[size++] = static_cast<uint8_t>(run);
    out[size++] = row[at];
    ++packets;
    at += run;
  }
  literal += n - at;
  size += FlushByteLiteral(out + size, row + n - literal, literal, &packets);
  // The decoder here reads this byte and does not use it.
  out[0] = static_cast<uint8_t>(packets);
  return size;
}

int32_t EncodeByteRunFrame(uint8_t* out, const uint8_t* frame, int32_t width, int32_t height) {
  int32_t total = 0, limit = width * height;
  for (int32_t y = 0; y < height; ++y) {
    total += EncodeByteRunLine(out + total, frame + y * width, width);
    if (total > limit) return kEncodeTooLarge;
  }
  return total;
}

int32_t EncodeByteDeltaLine(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t n) {
  int32_t size = 1, packets = 0, at = 0;
  for (;;) {
    // A line that ends unchanged ends without another packet.
    int32_t skip = CountEqualBytes(current + at, previous + at, n - at);
    at += skip;
    if (at == n) break;
    // An unchanged stretch longer than a skip byte: 255 skipped and one byte rewritten.
    for (int32_t stretch = at - skip; skip >= 256; stretch += 256, skip -= 256, ++packets) {
      out[size++] = 255;
      out[size++] = 1;
      out[size++] = current[stretch + 255];
    }
    int32_t left = n - at;
    out[size++] = static_cast<uint8_t>(skip);
    ++packets;
    // Four or fewer bytes left are sent as a single literal, changed or not, and this ends the
    // line.
    if (left <= 4) {
      out[size++] = static_cast<uint8_t>(left);
      std::memcpy(out + size, current + at, static_cast<size_t>(left));
      size += left;
      break;
    }
    int32_t most = Min(left, kMaxPacketUnits);
    int32_t run = MeasureByteRun(current + at, most);
    if (run >= 4) {
      // The run is cut where 4 unchanged bytes begin, so they can be skipped instead; the first
      // byte differs, so the cut is at least 1.
      run = Min(run, ByteSkipSpan(current + at, previous + at, run, 4));
      out[size++] = static_cast<uint8_t>(-run);
      out[size++] = current[at];
      at += run;
    } else {
      // The literal stops before 3 unchanged bytes or before a run of 4 or more.
      int32_t span = ByteSkipSpan(current + at, previous + at, most, 3);
      int32_t literal = LiteralByteSpan(current + at, span, 4);
      out[size++] = static_cast<uint8_t>(literal);
      std::memcpy(out + size, current + at, static_cast<size_t>(literal));
      size += literal;
      at += literal;
    }
  }
  out[0] = static_cast<uint8_t>(packets);
  return size;
}

int32_t EncodeByteDeltaFrame(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t width,
                             int32_t height) {
  // `skipped` counts the leading unchanged lines; `remembered` is the size up to the last changed
  // line, so trailing unchanged lines are dropped.
  int32_t skipped = 0, lastChanged = -1, total = 0, remembered = 0, limit = width * height;
  // The first 4 bytes are kept for the skip and line-count words.
  uint8_t* lines = out + 4;
  for (int32_t y = 0; y < height; ++y) {
    int32_t size = EncodeByteDeltaLine(lines + total, current + y * width, previous + y * width, width);
    // A size of 1 is the count byte alone, meaning no packets.
    if (size == 1) {
      // A line without packets: skipped while nothing is written, else its zero count.
      if (lastChanged < 0) {
        ++skipped;
      } else {
        ++total;
      }
      continue;
    }
    total += size;
    remembered = total;
    lastChanged = y;
    if (remembered > limit) return kEncodeTooLarge;
  }
  // With no changed line, 0 means nothing changed.
  if (remembered == 0) return 0;
  PutWord(out, static_cast<uint16_t>(skipped));
  PutWord(out + 2, static_cast<uint16_t>(lastChanged - skipped + 1));
  return remembered + 4;
}

int32_t EncodeWordDeltaLine(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t leadingEqual,
                            int32_t width) {
  const int32_t words = width / 2;
  int32_t size = 2, packets = 0, at = 0;
  // An odd leadingEqual rounds down, so a partly changed word is still coded.
  int32_t skip = leadingEqual / 2;
  for (;;) {
    at += skip;
    if (at >= words) break;
    // An unchanged stretch longer than a skip byte: 127 words skipped and one rewritten.
    for (int32_t stretch = at - skip; skip >= 128; stretch += 128, skip -= 128, ++packets) {
      out[size++] = 254;
      out[size++] = 1;
      out[size++] = current[2 * (stretch + 127)];
      out[size++] = current[2 * (stretch + 127) + 1];
    }
    int32_t left = words - at;
    out[size++] = static_cast<uint8_t>(2 * skip);
    ++packets;
    const uint8_t* now = current + 2 * at;
    const uint8_t* before = previous + 2 * at;
    int32_t advance;
    // Two or fewer words left are sent as a literal.
    if (left <= 2) {
      out[size++] = static_cast<uint8_t>(left);
      advance = left;
      std::memcpy(out + size, now, static_cast<size_t>(2 * advance));
      size += 2 * advance;
    } else {
      int32_t most = Min(left, kMaxPacketUnits);
      int32_t run = MeasureWordRun(now, most);
      // Two or more equal words become a fill packet, cut where 2 unchanged words begin.
      if (run >= 2) {
        advance = Min(run, WordSkipSpan(now, before, run, 2));
        out[size++] = static_cast<uint8_t>(-advance);
        out[size++] = now[0];
        out[size++] = now[1];
      } else {
        // The literal stops before an unchanged word or before a run of 2 equal words.
        int32_t span = WordSkipSpan(now, before, most, 1);
        advance = LiteralWordSpan(now, span, 2);
        out[size++] = static_cast<uint8_t>(advance);
        std::memcpy(out + size, now, static_cast<size_t>(2 * advance));
        size += 2 * advance;
      }
    }
    at += advance;
    if (at >= words) break;
    skip = CountEqualWords(current + 2 * at, previous + 2 * at, words - at);
  }
  PutWord(out, static_cast<uint16_t>(packets));
  return size;
}

int32_t EncodeWordDeltaFrame(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t width,
                             int32_t height) {
  // `size` counts the bytes after the 2-byte line count.
  int32_t size = 0, lines = 0, limit = width * height;
  uint8_t* coded = out + 2;
  for (int32_t y = 0; y < height; ++y) {
    int32_t unchanged = 0;
    while (y + unchanged < height &&
           CountEqualBytes(current + (y + unchanged) * width, previous + (y + unchanged) * width, width) == width) {
      ++unchanged;
    }
    if (y + unchanged >= height) break;  // unchanged rows at the bottom are not coded
    if (unchanged > 0) {
      // Negated, any count up to 16384 has bits 15 and 14 set, which the decoder reads as a line
      // skip: 3 becomes 0xFFFD.
      PutWord(coded + size, static_cast<uint16_t>(-unchanged));
      size += 2;
      y += unchanged;
    }
    const uint8_t* now = current + y * width;
    const uint8_t* before = previous + y * width;
    // The odd last pixel goes in a word with only bit 15 set, ahead of the line's packet count,
    // where the decoder expects it.
    if (width % 2 == 1 && now[width - 1] != before[width - 1]) {
      PutWord(coded + size, static_cast<uint16_t>(0x8000 | now[width - 1]));
      size += 2;
    }
    size += EncodeWordDeltaLine(coded + size, now, before, CountEqualBytes(now, before, width), width);
    // Only lines with a packet count are counted, matching the decoder's loop; skip and last-pixel
    // words are not counted.
    ++lines;
    if (size > limit) return kEncodeTooLarge;
  }
  // No coded line means the frame is unchanged.
  if (size == 0) return 0;
  PutWord(out, static_cast<uint16_t>(lines));
  // Two more bytes for the line count.
  return size + 2;
}
