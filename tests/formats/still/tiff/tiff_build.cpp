/*
 * Builds TIFF files in memory for tests. The constructor writes the byte-order mark, 42 and a
 * zeroed directory offset; Append and Strips add data, while Set and SetRaw record directory
 * entries in a map keyed by tag. Bytes then copies the data, patches the header offset and writes
 * the entries last. Put16 and Put32 encode every number in the byte order chosen at construction.
 * RawImage chains these calls for a plain 8-bit image.
 */
#include "tiff_build.h"

#include <cstring>

namespace tiffbuild {

namespace {

// Any type not listed, BYTE included, counts as 1 byte; Set writes a RATIONAL as two separate
// 4-byte numbers.
uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case kShort: case kSShort: return 2;
    case kLong: return 4;
    case kRational: return 8;
    default: return 1;
  }
}

}  // namespace

TiffBuilder::TiffBuilder(bool littleEndian) : littleEndian_(littleEndian) {
  data_ = {uint8_t(littleEndian ? 'I' : 'M'), uint8_t(littleEndian ? 'I' : 'M')};
  Put16(&data_, 42);
  Put32(&data_, 0);  // directory offset, set by Bytes()
}

void TiffBuilder::Put16(std::vector<uint8_t>* out, uint32_t value) const {
  uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
  // The low byte is built first and swapped for big-endian, so 0x1234 becomes 12 34.
  if (!littleEndian_) std::swap(b[0], b[1]);
  out->insert(out->end(), b, b + 2);
}

void TiffBuilder::Put32(std::vector<uint8_t>* out, uint32_t value) const {
  if (littleEndian_) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
  } else {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
  }
}

uint32_t TiffBuilder::Append(const std::vector<uint8_t>& bytes) {
  // Pads to an even offset: with 5 bytes so far, a zero is added and the block starts at 6.
  if (data_.size() & 1) data_.push_back(0);
  uint32_t offset = uint32_t(data_.size());
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return offset;
}

TiffBuilder& TiffBuilder::Set(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> encoded;
  // RATIONAL values come in pairs, so {1, 2, 3, 4} gives a count of 2.
  uint32_t count = type == kRational ? uint32_t(values.size() / 2) : uint32_t(values.size());
  for (uint32_t value : values) {
    if (TypeSize(type) == 2) {
      Put16(&encoded, value);
    } else if (TypeSize(type) == 1) {
      encoded.push_back(uint8_t(value));
    } else {
      Put32(&encoded, value);
    }
  }
  Entry entry = {type, count, {0, 0, 0, 0}};
  // Up to 4 bytes sit left-justified in the field with zeros after; longer data is appended at
  // once, so it stays in the file even if the tag is later replaced.
  if (encoded.size() <= 4) {
    std::memcpy(entry.field, encoded.data(), encoded.size());
  } else {
    std::vector<uint8_t> offset;
    Put32(&offset, Append(encoded));
    std::memcpy(entry.field, offset.data(), 4);
  }
  // Setting a tag again replaces its entry.
  entries_[tag] = entry;
  return *this;
}

TiffBuilder& TiffBuilder::SetRaw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field, bool shortField) {
  std::vector<uint8_t> encoded;
  if (shortField) {
    Put16(&encoded, field);
    encoded.push_back(0);
    encoded.push_back(0);
  } else {
    Put32(&encoded, field);
  }
  Entry entry = {type, count, {0, 0, 0, 0}};
  std::memcpy(entry.field, encoded.data(), 4);
  entries_[tag] = entry;
  return *this;
}

TiffBuilder& TiffBuilder::Remove(uint16_t tag) {
  entries_.erase(tag);
  return *this;
}

TiffBuilder& TiffBuilder::Strips(const std::vector<std::vector<uint8_t>>& strips) {
  std::vector<uint32_t> offsets, counts;
  for (const auto& strip : strips) {
    offsets.push_back(Append(strip));
    counts.push_back(uint32_t(strip.size()));
  }
  Set(273, kLong, offsets);
  Set(279, kLong, counts);
  return *this;
}

std::vector<uint8_t> TiffBuilder::Bytes() const {
  std::vector<uint8_t> file = data_;
  // Same even padding as Append, so the directory starts at an even offset.
  if (file.size() & 1) file.push_back(0);
  uint32_t directory = uint32_t(file.size());
  std::vector<uint8_t> offset;
  Put32(&offset, directory);
  // The header's offset is patched in the copy only, so Bytes can be called again after more
  // changes.
  std::memcpy(&file[4], offset.data(), 4);
  // std::map walks tags in ascending order, so the entries come out sorted.
  Put16(&file, uint32_t(entries_.size()));
  for (const auto& [tag, entry] : entries_) {
    Put16(&file, tag);
    Put16(&file, entry.type);
    Put32(&file, entry.count);
    file.insert(file.end(), entry.field, entry.field + 4);
  }
  // A next-directory offset of 0 ends the file after this one directory.
  Put32(&file, 0);
  return file;
}

std::vector<std::vector<uint8_t>> CutStrips(const std::vector<uint8_t>& pixels, int32_t rowBytes,
                                            int32_t rowsPerStrip) {
  std::vector<std::vector<uint8_t>> strips;
  size_t stripBytes = size_t(rowBytes) * size_t(rowsPerStrip);
  for (size_t at = 0; at < pixels.size(); at += stripBytes) {
    // The last strip may be shorter: 10 rows of 6 bytes at 4 rows per strip gives 24, 24 and 12
    // bytes.
    size_t end = at + stripBytes < pixels.size() ? at + stripBytes : pixels.size();
    strips.emplace_back(pixels.begin() + long(at), pixels.begin() + long(end));
  }
  return strips;
}

TiffBuilder RawImage(int32_t width, int32_t height, int32_t samples, int32_t rowsPerStrip,
                     const std::vector<uint8_t>& pixels, bool littleEndian) {
  TiffBuilder tiff(littleEndian);
  tiff.Set(256, kLong, {uint32_t(width)});
  tiff.Set(257, kLong, {uint32_t(height)});
  // One 8 per sample; three samples take 6 bytes and are appended.
  tiff.Set(258, kShort, std::vector<uint32_t>(size_t(samples), 8));
  tiff.Set(259, kShort, {1});
  tiff.Set(262, kShort, {samples == 1 ? 1u : 2u});
  tiff.Set(277, kShort, {uint32_t(samples)});
  tiff.Set(278, kLong, {uint32_t(rowsPerStrip)});
  tiff.Strips(CutStrips(pixels, width * samples, rowsPerStrip));
  return tiff;
}

}  // namespace tiffbuild
