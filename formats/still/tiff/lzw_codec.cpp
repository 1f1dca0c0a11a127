// LZW as TIFF stores it: codes of 9 to 12 bits, most significant bit first, clear code
// 256, end code 256 + 1, the width growing one code early. The string table is the
// caller's block; strings are found through each entry's child and sibling lists.
#include <cstring>

#include "tiff_codecs.h"

namespace {

constexpr int16_t kClearCode = 256;
constexpr int16_t kEndCode = 257;
constexpr int16_t kFirstFreeCode = 258;
constexpr int16_t kNoCode = -1;
constexpr int32_t kTableEntries = 4096;
constexpr int16_t kMinCodeWidth = 9;
constexpr int16_t kMaxCodeWidth = 12;
// The encoder starts a new table rather than add entries from here on, as TIFF's
// writers do, so that no code ever needs 13 bits.
constexpr int16_t kEncoderTableLimit = 4093;

struct LzwEntry {
  int16_t prefix;  // kNoCode for the single bytes
  int16_t value;
  int16_t firstChild;
  int16_t nextSibling;
};
static_assert(sizeof(LzwEntry) * kTableEntries == kLzwTableBytes, "the table block holds 4096 entries");

struct LzwState {
  uint8_t decoding;      // enters the widening rule: the decoder adds each entry one code late
  const uint8_t* input;  // encoder: next input byte; decoder: start of the code stream
  uint8_t* output;       // encoder: start of the output; decoder: next output byte
  int32_t inputLength;   // encoder: bytes left; decoder: bytes in total
  int32_t outputRoom;    // bytes the decoder may still write
  int64_t bitPosition;   // bits written or read so far (64 bits: no overflow on any length)
  LzwEntry* table;
  int16_t nextCode;
  int16_t codeWidth;
};

void LzwBindTable(LzwState* s, void* table) { s->table = static_cast<LzwEntry*>(table); }

void LzwResetTable(LzwState* s) {
  for (int16_t code = 0; code < 256; ++code) s->table[code] = LzwEntry{kNoCode, code, kNoCode, kNoCode};
  s->nextCode = kFirstFreeCode;
  s->codeWidth = kMinCodeWidth;
}

void LzwAddEntry(LzwState* s, int16_t prefix, uint8_t byte) {
  LzwEntry& entry = s->table[s->nextCode];
  entry.prefix = prefix;
  entry.value = byte;
  entry.firstChild = kNoCode;
  entry.nextSibling = s->table[prefix].firstChild;
  s->table[prefix].firstChild = s->nextCode;
  if (s->nextCode + s->decoding + 1 == (1 << s->codeWidth) && s->codeWidth < kMaxCodeWidth) ++s->codeWidth;
  ++s->nextCode;
}

int16_t LzwFindChild(const LzwState* s, int16_t prefix, uint8_t byte) {
  for (int16_t child = s->table[prefix].firstChild; child != kNoCode; child = s->table[child].nextSibling) {
    if (s->table[child].value == byte) return child;
  }
  return kNoCode;
}

// Writes the code's bits into the two or three bytes they touch: the first is or-ed
// into when the position is inside a byte, the rest are assigned.
void LzwPutCode(LzwState* s, int16_t code) {
  uint8_t* out = s->output + (s->bitPosition >> 3);
  const int32_t offset = int32_t(s->bitPosition & 7);
  const int32_t used = offset + s->codeWidth;  // 9 to 19 bits from the first byte's top
  const uint32_t window = uint32_t(code) << (24 - used);
  if (offset != 0) {
    out[0] = uint8_t(out[0] | (window >> 16));
  } else {
    out[0] = uint8_t(window >> 16);
  }
  out[1] = uint8_t(window >> 8);
  if (used > 16) out[2] = uint8_t(window);
  s->bitPosition += s->codeWidth;
}

// Reads the next code; false when its last bit lies beyond the input.
bool LzwGetCode(LzwState* s, int16_t* code) {
  const int64_t first = s->bitPosition >> 3;
  const int64_t last = (s->bitPosition + s->codeWidth - 1) >> 3;
  if (last >= s->inputLength) return false;
  uint32_t window = 0;
  for (int64_t i = first; i <= last; ++i) window = (window << 8) | s->input[i];
  const int32_t spare = int32_t((last - first + 1) * 8 - (s->bitPosition & 7) - s->codeWidth);
  *code = int16_t((window >> spare) & ((1u << s->codeWidth) - 1));
  s->bitPosition += s->codeWidth;
  return true;
}

// Stores one decoded byte; true when that filled the output.
bool LzwPutOutputByte(LzwState* s, uint8_t byte) {
  *s->output++ = byte;
  return --s->outputRoom == 0;
}

void LzwEncode(LzwState* s) {
  LzwResetTable(s);
  LzwPutCode(s, kClearCode);
  if (s->inputLength > 0) {
    int16_t current = *s->input++;
    --s->inputLength;
    for (; s->inputLength > 0; --s->inputLength) {
      const uint8_t byte = *s->input++;
      const int16_t child = LzwFindChild(s, current, byte);
      if (child != kNoCode) {
        current = child;
        continue;
      }
      LzwPutCode(s, current);
      if (s->nextCode >= kEncoderTableLimit) {
        LzwPutCode(s, kClearCode);
        LzwResetTable(s);
      } else {
        LzwAddEntry(s, current, byte);
      }
      current = byte;
    }
    LzwPutCode(s, current);
    LzwAddEntry(s, current, 0);  // moves the width exactly as the decoder will move it
  }
  LzwPutCode(s, kEndCode);
}

bool LzwDecode(LzwState* s) {
  uint8_t pushed[kTableEntries];  // a string's bytes, last first; chains are shorter than the table
  for (;;) {
    LzwResetTable(s);
    int16_t code;
    do {
      if (!LzwGetCode(s, &code)) return false;
    } while (code == kClearCode);
    if (code == kEndCode) return true;
    if (code > kEndCode) return false;
    if (LzwPutOutputByte(s, uint8_t(code))) return true;
    int16_t previous = code;
    uint8_t firstByte = uint8_t(code);

    for (;;) {
      if (!LzwGetCode(s, &code)) return false;
      if (code == kClearCode) break;
      if (code == kEndCode) return true;
      if (code > s->nextCode) return false;  // names no entry yet
      int32_t count = 0;
      int16_t walk = code;
      if (code == s->nextCode) {
        // The string being defined: the previous string followed by its own first byte.
        pushed[count++] = firstByte;
        walk = previous;
      }
      // Every entry's prefix is a smaller code, so the walk ends at a single byte.
      while (walk > 255) {
        pushed[count++] = uint8_t(s->table[walk].value);
        walk = s->table[walk].prefix;
      }
      firstByte = uint8_t(walk);
      if (LzwPutOutputByte(s, firstByte)) return true;
      while (count > 0) {
        if (LzwPutOutputByte(s, pushed[--count])) return true;
      }
      if (s->nextCode < kTableEntries) LzwAddEntry(s, previous, firstByte);
      previous = code;
    }
  }
}

}  // namespace

void LzwEncodeBuffer(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     void* table) {
  LzwState s{};
  s.decoding = 0;
  s.input = input;
  s.output = output;
  s.inputLength = inputLength > 0 ? inputLength : 0;
  LzwBindTable(&s, table);
  LzwEncode(&s);
  *outputLength = int32_t((s.bitPosition + 7) >> 3);
}

bool LzwDecodeBuffer(const uint8_t* input, uint8_t* output, int32_t inputLength, int32_t outputLength,
                     void* table) {
  if (outputLength <= 0) return true;  // nothing to fill: not even one byte may be written
  LzwState s{};
  s.decoding = 1;
  s.input = input;
  s.output = output;
  s.inputLength = inputLength > 0 ? inputLength : 0;
  s.outputRoom = outputLength;
  LzwBindTable(&s, table);
  if (!LzwDecode(&s)) return false;
  // An end code before the output was full: clear what the strip did not reach.
  if (s.outputRoom > 0) memset(s.output, 0, size_t(s.outputRoom));
  return true;
}
