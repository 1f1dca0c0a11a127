// What both sequence modules carry besides the format support routines: the selector
// of a sequence call, the plan handler that halves the budget, the two file routines
// they share, and the bounded reader through which every byte of a file is parsed.
#pragma once

#include "format_support.h"
#include "sequence_files.h"
#include "sequence_host.h"

#include <cstdint>

// The selector a sequence call runs: the prefix's extended selector when it is nonzero,
// else `argument`. False when it is above 32 (negative selectors included).
bool ResolveSequenceSelector(FormatExchange* record, int16_t argument, int16_t* selector);

// memoryBudget / 2, signed, toward zero.
void HalveMemoryBudget(FormatExchange* record, void* context, int16_t* result);

// Little-endian numbers in memory.
inline uint16_t GetLittle16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t GetLittle32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline void PutLittle16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutLittle32(uint8_t* bytes, uint32_t value) {
  PutLittle16(bytes, static_cast<uint16_t>(value));
  PutLittle16(bytes + 2, static_cast<uint16_t>(value >> 16));
}

// A cursor over bytes read from a file. A read past the end yields zeros and clears
// ok(), so a decoder checks once after a group of reads and never reads outside the
// bytes it was given.
class BoundedReader {
 public:
  BoundedReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  uint32_t remaining() const { return size_ - offset_; }

  uint8_t U8() { return Take(1) ? data_[offset_ - 1] : 0; }
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() { return Take(2) ? GetLittle16(data_ + offset_ - 2) : 0; }
  // The next `count` bytes, or NULL (and not ok) when fewer remain.
  const uint8_t* Bytes(uint32_t count) { return Take(count) ? data_ + offset_ - count : nullptr; }

 private:
  bool Take(uint32_t count) {
    if (!ok_ || count > remaining()) {
      ok_ = false;
      offset_ = size_;
      return false;
    }
    offset_ += count;
    return true;
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t offset_ = 0;
  bool ok_ = true;
};
