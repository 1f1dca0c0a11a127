// A bounded reader over bytes that come from a file (little-endian, and big-endian
// through the *BigEndian reads). A read past the end
// yields zeros and clears ok(), so that a parser checks once after a group of reads and
// never touches memory outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t offset() const { return offset_; }
  size_t size() const { return size_; }
  size_t remaining() const { return offset_ <= size_ ? size_ - offset_ : 0; }

  // Moves to `offset`; an offset past the end fails.
  bool Seek(uint64_t offset) {
    if (offset > size_) return Fail();
    offset_ = static_cast<size_t>(offset);
    return true;
  }
  bool Skip(uint64_t count) { return count <= remaining() ? Seek(offset_ + count) : Fail(); }

  uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
  uint64_t U64() { return Read(8); }
  uint16_t U16BigEndian() { return static_cast<uint16_t>(ReadBigEndian(2)); }
  uint32_t U32BigEndian() { return static_cast<uint32_t>(ReadBigEndian(4)); }

  // The next `count` bytes, or NULL (and not ok) when fewer remain.
  const uint8_t* Bytes(uint64_t count) {
    if (count > remaining()) {
      Fail();
      return nullptr;
    }
    const uint8_t* bytes = data_ + offset_;
    offset_ += static_cast<size_t>(count);
    return bytes;
  }

 private:
  bool Fail() {
    ok_ = false;
    offset_ = size_;
    return false;
  }
  uint64_t Read(int width) {
    if (static_cast<size_t>(width) > remaining()) {
      Fail();
      return 0;
    }
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | data_[offset_ + i];
    offset_ += width;
    return value;
  }

  uint64_t ReadBigEndian(int width) {
    if (static_cast<size_t>(width) > remaining()) {
      Fail();
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | data_[offset_ + i];
    offset_ += width;
    return value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace standin
