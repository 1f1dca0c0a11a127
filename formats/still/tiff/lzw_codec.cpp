// LZW as TIFF stores it: codes of 9 to 12 bits, most significant bit first, clear code
// 256, end code 256 + 1, the width growing one code early. The string table is the
// caller's block: the encoder finds strings by hashing (prefix, byte), the decoder
// keeps each entry's length and first byte.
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

// The encoder's view of the table block: an open-addressed hash of the strings defined
// so far, one 32-bit slot each: the string's prefix code (12 bits) and last byte (8
// bits) above its own code (12 bits). At most 4093 - 258 strings share 8192 slots.
constexpr int32_t kHashSlots = 8192;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;  // prefix 4095 never occurs: tables end at 4093
static_assert(kHashSlots * sizeof(uint32_t) == kLzwTableBytes, "the table block holds the hash slots");

// The encoder's state.
struct LzwState {
  const uint8_t* input;  // the next input byte
  uint8_t* output;       // the start of the output
  int32_t inputLength;   // bytes left
  int64_t bitPosition;   // bits written so far (64 bits: no overflow on any length)
  uint32_t* slots;
  int16_t nextCode;
  int16_t codeWidth;
};

void LzwBindTable(LzwState* s, void* table) { s->slots = static_cast<uint32_t*>(table); }

void LzwResetTable(LzwState* s) {
  memset(s->slots, 0xFF, kLzwTableBytes);
  s->nextCode = kFirstFreeCode;
  s->codeWidth = kMinCodeWidth;
}

// The slot of the string `prefix` followed by `byte`: the slot that holds it, or the
// empty slot where it would go.
uint32_t* LzwSlot(const LzwState* s, int16_t prefix, uint8_t byte) {
  const uint32_t key = uint32_t(prefix) << 8 | byte;
  uint32_t at = (key * 2654435761u) >> 19;  // the top 13 bits of the key's multiplicative hash
  for (;;) {
    uint32_t* slot = &s->slots[at];
    if (*slot == kEmptySlot || *slot >> 12 == key) return slot;
    at = (at + 1) & (kHashSlots - 1);
  }
}

// Defines the next code as `prefix` followed by `byte` (a NULL slot defines none: the
// last code of a strip only moves the width), and widens the codes when the next one
// needs another bit.
void LzwAddEntry(LzwState* s, uint32_t* slot, int16_t prefix, uint8_t byte) {
  if (slot != nullptr) *slot = (uint32_t(prefix) << 8 | byte) << 12 | uint32_t(s->nextCode);
  if (s->nextCode + 1 == (1 << s->codeWidth) && s->codeWidth < kMaxCodeWidth) ++s->codeWidth;
  ++s->nextCode;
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

void LzwEncode(LzwState* s) {
  LzwResetTable(s);
  LzwPutCode(s, kClearCode);
  if (s->inputLength > 0) {
    int16_t current = *s->input++;
    --s->inputLength;
    for (; s->inputLength > 0; --s->inputLength) {
      const uint8_t byte = *s->input++;
      uint32_t* slot = LzwSlot(s, current, byte);
      if (*slot != kEmptySlot) {
        current = int16_t(*slot & 0xFFF);
        continue;
      }
      LzwPutCode(s, current);
      if (s->nextCode >= kEncoderTableLimit) {
        LzwPutCode(s, kClearCode);
        LzwResetTable(s);
      } else {
        LzwAddEntry(s, slot, current, byte);
      }
      current = byte;
    }
    LzwPutCode(s, current);
    LzwAddEntry(s, nullptr, current, 0);  // moves the width exactly as the decoder will move it
  }
  LzwPutCode(s, kEndCode);
}

// The decoder's view of the same table block: each entry's prefix and last byte, and
// the length and first byte of its whole string, so that a string is written straight
// into the output from its end, and the string being defined needs no walk at all.
struct LzwDecodeEntry {
  int16_t prefix;
  uint16_t length;
  uint8_t value;
  uint8_t first;
  uint16_t unused;
};
static_assert(sizeof(LzwDecodeEntry) * kTableEntries == kLzwTableBytes, "the table block holds 4096 entries");

// Reads codes most significant bit first: four bytes at a time where the input holds
// them, byte by byte over its last three bytes.
struct LzwCodeReader {
  const uint8_t* input;
  int64_t inputLength;
  int64_t bitPosition;

  // The next code of `width` bits; false when its last bit lies beyond the input.
  bool Next(int32_t width, int32_t* code) {
    const int64_t first = bitPosition >> 3;
    uint32_t window;
    if (first + 4 <= inputLength) {
      window = uint32_t(input[first]) << 24 | uint32_t(input[first + 1]) << 16 | uint32_t(input[first + 2]) << 8 |
               input[first + 3];
    } else {
      if (((bitPosition + width - 1) >> 3) >= inputLength) return false;
      window = 0;
      for (int64_t i = 0; i < 4; ++i) window = (window << 8) | (first + i < inputLength ? input[first + i] : 0);
    }
    *code = int32_t((window << (bitPosition & 7)) >> (32 - width));
    bitPosition += width;
    return true;
  }
};

// Writes the string of `code` into out[0, length): its bytes from the last back to the
// first, which every walk reaches after exactly length - 1 steps.
inline void LzwWriteString(const LzwDecodeEntry* table, int32_t code, uint8_t* out, int32_t length) {
  uint8_t* at = out + length - 1;
  while (code > 255) {
    *at-- = table[code].value;
    code = table[code].prefix;
  }
  *at = uint8_t(code);
}

bool LzwDecode(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t outputLength, void* block) {
  LzwDecodeEntry* table = static_cast<LzwDecodeEntry*>(block);
  for (int32_t code = 0; code < 256; ++code) table[code] = LzwDecodeEntry{kNoCode, 1, uint8_t(code), uint8_t(code), 0};
  LzwCodeReader reader{input, inputLength, 0};
  uint8_t* out = output;
  int32_t room = outputLength;
  for (;;) {
    int32_t nextCode = kFirstFreeCode;
    int32_t width = kMinCodeWidth;
    int32_t code;
    do {
      if (!reader.Next(width, &code)) return false;
    } while (code == kClearCode);
    if (code == kEndCode) break;
    if (code > kEndCode) return false;
    *out++ = uint8_t(code);
    if (--room == 0) return true;
    int32_t previous = code;

    for (;;) {
      if (!reader.Next(width, &code)) return false;
      if (code == kClearCode) break;
      if (code == kEndCode) {
        memset(out, 0, size_t(room));  // clear what the strip did not reach
        return true;
      }
      if (code > nextCode) return false;  // names no entry yet
      // The string being defined is the previous string followed by its own first byte.
      const bool defining = code == nextCode;
      const int32_t length = defining ? table[previous].length + 1 : table[code].length;
      const uint8_t firstByte = defining ? table[previous].first : table[code].first;
      if (length >= room) {
        // The string fills the output: only its first `room` bytes are kept.
        uint8_t whole[kTableEntries + 1];
        if (defining) {
          LzwWriteString(table, previous, whole, length - 1);
          whole[length - 1] = firstByte;
        } else {
          LzwWriteString(table, code, whole, length);
        }
        memcpy(out, whole, size_t(room));
        return true;
      }
      if (defining) {
        LzwWriteString(table, previous, out, length - 1);
        out[length - 1] = firstByte;
      } else {
        LzwWriteString(table, code, out, length);
      }
      out += length;
      room -= length;
      if (nextCode < kTableEntries) {
        table[nextCode] = LzwDecodeEntry{int16_t(previous), uint16_t(table[previous].length + 1), firstByte,
                                         table[previous].first, 0};
        // The decoder adds each entry one code after the encoder: its width grows one
        // entry early.
        if (nextCode + 2 == (1 << width) && width < kMaxCodeWidth) ++width;
        ++nextCode;
      }
      previous = code;
    }
  }
  memset(out, 0, size_t(room));  // an end code came first: clear what the strip did not reach
  return true;
}

}  // namespace

void LzwEncodeBuffer(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     void* table) {
  LzwState s{};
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
  return LzwDecode(input, inputLength > 0 ? inputLength : 0, output, outputLength, table);
}
