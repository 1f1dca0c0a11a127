// Hand-made TIFF files for the reader's tests: a header, the data in the order it was
// added, and the one directory last. Every field can be set to any value, so that
// damaged files are made exactly where a test wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tiffbuild {

enum : uint16_t { kByte = 1, kShort = 3, kLong = 4, kRational = 5, kSShort = 8 };

class TiffBuilder {
 public:
  explicit TiffBuilder(bool littleEndian = true);

  // Appends bytes (at an even offset) and answers their offset.
  uint32_t Append(const std::vector<uint8_t>& bytes);
  // A tag with its values (RATIONAL: numerator, denominator pairs), in the value field
  // when they fit in 4 bytes, else appended.
  TiffBuilder& Set(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values);
  // A tag whose count and value field are given as they are: the value field holds
  // `field` as one 32-bit number, or as a 16-bit number in its first two bytes when
  // `shortField` is set.
  TiffBuilder& SetRaw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field, bool shortField = false);
  TiffBuilder& Remove(uint16_t tag);
  // Appends the strips and points StripOffsets and StripByteCounts (LONG) at them.
  TiffBuilder& Strips(const std::vector<std::vector<uint8_t>>& strips);
  // The file's bytes so far (header and data, without the directory).
  size_t DataSize() const { return data_.size(); }

  std::vector<uint8_t> Bytes() const;

 private:
  struct Entry {
    uint16_t type;
    uint32_t count;
    uint8_t field[4];
  };
  void Put16(std::vector<uint8_t>* out, uint32_t value) const;
  void Put32(std::vector<uint8_t>* out, uint32_t value) const;

  bool littleEndian_;
  std::vector<uint8_t> data_;
  std::map<uint16_t, Entry> entries_;
};

// An 8-bit image of `samples` samples per pixel (photometric 1 grey for 1 sample, 2 RGB
// for 3 or more), uncompressed, in strips of `rowsPerStrip` rows cut from `pixels`.
TiffBuilder RawImage(int32_t width, int32_t height, int32_t samples, int32_t rowsPerStrip,
                     const std::vector<uint8_t>& pixels, bool littleEndian = true);

// Rows of `rowBytes` bytes from `pixels`, `rowsPerStrip` rows per strip.
std::vector<std::vector<uint8_t>> CutStrips(const std::vector<uint8_t>& pixels, int32_t rowBytes,
                                            int32_t rowsPerStrip);

}  // namespace tiffbuild
