// LZW as TIFF stores it: codes of 9 to 12 bits, most significant bit first, clear code
// 256, end code 256 + 1, the width growing one code early. The string table is the
// caller's block: the encoder finds strings by hashing (prefix, byte), the decoder
// keeps where each entry's string lies in the output already decoded.
#include <cstring>

#include "tiff_codecs.h"

namespace {

constexpr int16_t kClearCode = 256;
constexpr int16_t kEndCode = 257;
constexpr int16_t kFirstFreeCode = 258;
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
  uint8_t* next;         // where the next whole byte of codes goes
  uint64_t pending;      // codes not yet stored: the low `pendingBits` bits count
  int32_t pendingBits;   // fewer than 32 between codes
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
    // An empty slot's top 20 bits name no string (prefixes stay below 4093).
    if (*slot >> 12 == key || *slot == kEmptySlot) return slot;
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

// Appends the code's bits, most significant first. They gather in a 64-bit word that
// is stored four bytes at a time; LzwFlushCodes stores the rest, the last byte filled
// with zero bits.
void LzwPutCode(LzwState* s, int16_t code) {
  s->pending = s->pending << s->codeWidth | uint32_t(code);
  s->pendingBits += s->codeWidth;
  s->bitPosition += s->codeWidth;
  if (s->pendingBits >= 32) {
    s->pendingBits -= 32;
    const uint32_t word = uint32_t(s->pending >> s->pendingBits);
    s->next[0] = uint8_t(word >> 24);
    s->next[1] = uint8_t(word >> 16);
    s->next[2] = uint8_t(word >> 8);
    s->next[3] = uint8_t(word);
    s->next += 4;
  }
}

void LzwFlushCodes(LzwState* s) {
  for (; s->pendingBits > 0; s->pendingBits -= 8) {
    *s->next++ = s->pendingBits >= 8 ? uint8_t(s->pending >> (s->pendingBits - 8))
                                     : uint8_t(s->pending << (8 - s->pendingBits));
  }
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
  LzwFlushCodes(s);
}

// The decoder's view of the same table block: where each entry's string starts in the
// output decoded so far, and its length. Every string the table defines has already been
// written out whole (the previous string followed by the first byte of the one after
// it), so a code is decoded by copying bytes from earlier in the output.
struct LzwDecodeEntry {
  int32_t start;
  uint16_t length;
  uint16_t unused;
};
static_assert(sizeof(LzwDecodeEntry) * kTableEntries == kLzwTableBytes, "the table block holds 4096 entries");

// Eight bytes of the input as one big-endian number.
inline uint64_t LoadBigEndian64(const uint8_t* at) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t value;
  memcpy(&value, at, 8);
  return __builtin_bswap64(value);
#else
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | at[i];
  return value;
#endif
}

// Reads codes most significant bit first through a 64-bit accumulator whose top `count`
// bits are the next bits of the stream; below them it holds either zeros or the stream's
// following bits (an eight-byte load takes more than the whole bytes it counts, and a
// later load puts the same bits in the same places). Eight bytes are loaded at a time
// while the input holds them, then one byte at a time.
struct LzwCodeReader {
  const uint8_t* input;
  int64_t inputLength;
  int64_t nextByte;  // the first byte not yet counted in the accumulator
  uint64_t bits;
  int32_t count;

  // The next code of `width` bits; false when its last bit lies beyond the input.
  bool Next(int32_t width, int32_t* code) {
    if (count < width) {
      if (nextByte + 8 <= inputLength) {
        bits |= LoadBigEndian64(input + nextByte) >> count;
        nextByte += (63 - count) >> 3;
        count |= 56;
      } else {
        for (; count <= 56 && nextByte < inputLength; count += 8) bits |= uint64_t(input[nextByte++]) << (56 - count);
        if (count < width) return false;
      }
    }
    *code = int32_t(bits >> (64 - width));
    bits <<= width;
    count -= width;
    return true;
  }
};

// Copies `length` bytes from `from` to `to`, which lies at or after the end of the
// source. Up to 16 bytes go as two 8-byte moves when `slack` (the bytes writable from
// `to`) allows: the bytes past `length` are written over by the strings that follow.
inline void LzwCopyString(uint8_t* to, const uint8_t* from, int32_t length, int32_t slack) {
  if (length <= 16 && slack >= 16) {
    uint64_t chunk[2];
    memcpy(chunk, from, 16);
    memcpy(to, chunk, 16);
  } else {
    memcpy(to, from, size_t(length));
  }
}

bool LzwDecode(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t outputLength, void* block) {
  LzwDecodeEntry* table = static_cast<LzwDecodeEntry*>(block);
  LzwCodeReader reader{input, inputLength, 0, 0, 0};
  uint8_t* out = output;
  uint8_t* const end = output + outputLength;
  for (;;) {
    int32_t nextCode = kFirstFreeCode;
    int32_t width = kMinCodeWidth;
    int32_t code;
    do {
      if (!reader.Next(width, &code)) return false;
    } while (code == kClearCode);
    if (code == kEndCode) break;
    if (code > kEndCode) return false;
    // The previous string: where it starts in the output, and its length.
    uint8_t* previous = out;
    int32_t previousLength = 1;
    *out++ = uint8_t(code);
    if (out == end) return true;

    for (;;) {
      if (!reader.Next(width, &code)) return false;
      const int32_t room = int32_t(end - out);
      int32_t length;
      if (code < 256) {
        length = 1;
        *out = uint8_t(code);
      } else if (code < nextCode && code > kEndCode) {
        length = table[code].length;
        if (length >= room) {
          memcpy(out, output + table[code].start, size_t(room));  // only what fits
          return true;
        }
        LzwCopyString(out, output + table[code].start, length, room);
      } else if (code == nextCode) {
        // The string being defined: the previous string followed by its own first byte,
        // which a forward copy from the previous string's start produces.
        length = previousLength + 1;
        const int32_t copied = length < room ? length : room;
        for (int32_t i = 0; i < copied; ++i) out[i] = previous[i];
        if (length >= room) return true;
      } else if (code == kClearCode) {
        break;
      } else if (code == kEndCode) {
        memset(out, 0, size_t(room));  // clear what the strip did not reach
        return true;
      } else {
        return false;  // names no entry yet
      }
      if (length == room) return true;
      if (nextCode < kTableEntries) {
        table[nextCode] = LzwDecodeEntry{int32_t(previous - output), uint16_t(previousLength + 1), 0};
        // The decoder adds each entry one code after the encoder: its width grows one
        // entry early.
        if (nextCode + 2 == (1 << width) && width < kMaxCodeWidth) ++width;
        ++nextCode;
      }
      previous = out;
      previousLength = length;
      out += length;
    }
  }
  memset(out, 0, size_t(end - out));  // an end code came first: clear what the strip did not reach
  return true;
}

}  // namespace

void LzwEncodeBuffer(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength,
                     void* table) {
  LzwState s{};
  s.input = input;
  s.output = output;
  s.next = output;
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
