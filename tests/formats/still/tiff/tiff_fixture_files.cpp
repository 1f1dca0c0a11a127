// A deliberately small TIFF reader for the tests: first directory, the handful of tags
// the codec tests need, every offset and count checked against the file.
#include "tiff_fixture_files.h"

#include <cstdio>
#include <cstring>

#ifndef KMX_FIXTURE_DIR
#error "KMX_FIXTURE_DIR must name tests/fixtures"
#endif

namespace {

// Borrows the file's bytes without copying them, so it must not outlive the vector. U16 and U32 do
// no bounds checks of their own; callers first prove the range with Has.
struct ByteView {
  const std::vector<uint8_t>& bytes;
  bool bigEndian;

  // Compares count against the bytes left after offset instead of adding the two, so a huge offset
  // plus count cannot wrap. An offset equal to the size with a count of 0 passes.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= bytes.size() && count <= bytes.size() - offset; }
  uint32_t U16(uint64_t at) const {
    return bigEndian ? uint32_t(bytes[at] << 8 | bytes[at + 1]) : uint32_t(bytes[at + 1] << 8 | bytes[at]);
  }
  uint32_t U32(uint64_t at) const {
    // Joins two 16-bit halves in the file's byte order. For example, little-endian bytes 08 00 00
    // 00 give U16(at + 2) = 0 and U16(at) = 8, so the result is 8.
    return bigEndian ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
  }
};

// The values of one SHORT or LONG entry, inline or at its offset.
bool EntryValues(const ByteView& file, uint64_t entry, std::vector<uint32_t>* values, std::string* error) {
  // The 12-byte entry holds the tag, type, count and a 4-byte value-or-offset field. Only type 3
  // (SHORT, 2 bytes) and type 4 (LONG, 4 bytes) are accepted.
  const uint32_t type = file.U16(entry + 2);
  const uint32_t count = file.U32(entry + 4);
  const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
  if (size == 0) {
    *error = "tag " + std::to_string(file.U16(entry)) + " is neither SHORT nor LONG";
    return false;
  }
  uint64_t at = entry + 8;
  // Values are inline only when they fit in 4 bytes. Two SHORTs stay inline, while three SHORTs (6
  // bytes) are read at the stored offset. The product is taken in 64 bits, so a count of 2^32 - 1
  // LONGs cannot overflow.
  if (uint64_t(count) * size > 4) at = file.U32(entry + 8);
  if (!file.Has(at, uint64_t(count) * size)) {
    *error = "tag " + std::to_string(file.U16(entry)) + " lies outside the file";
    return false;
  }
  // Cleared first because the caller reuses one vector for many tags.
  values->clear();
  for (uint32_t i = 0; i < count; ++i) values->push_back(size == 2 ? file.U16(at + 2 * i) : file.U32(at + 4 * i));
  return true;
}

}  // namespace

std::string TiffFixturePath(const std::string& name) { return std::string(KMX_FIXTURE_DIR) + "/tiff/" + name; }

std::vector<uint8_t> ReadFixtureBytes(const std::string& name) { return ReadBytesAt(TiffFixturePath(name)); }

// A file that cannot be opened yields an empty vector, which ReadTiffStripsAt then refuses as too
// short for a header.
std::vector<uint8_t> ReadBytesAt(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  fclose(f);
  return bytes;
}

bool ReadTiffStrips(const std::string& name, TiffStrips* out, std::string* error) {
  return ReadTiffStripsAt(TiffFixturePath(name), out, error);
}

bool ReadTiffStripsAt(const std::string& name, TiffStrips* out, std::string* error) {
  const std::vector<uint8_t> bytes = ReadBytesAt(name);
  if (bytes.size() < 8 || !(memcmp(bytes.data(), "II", 2) == 0 || memcmp(bytes.data(), "MM", 2) == 0)) {
    *error = name + ": no TIFF header";
    return false;
  }
  *out = TiffStrips{};
  out->bigEndian = bytes[0] == 'M';
  const ByteView file{bytes, out->bigEndian};
  // Only version 42 is read.
  if (file.U16(2) != 42) {
    *error = name + ": not a classic TIFF";
    return false;
  }
  const uint64_t directory = file.U32(4);
  // The directory must hold its 2-byte entry count plus 12 bytes for each entry before any entry
  // is read.
  if (!file.Has(directory, 2) || !file.Has(directory + 2, uint64_t(file.U16(directory)) * 12)) {
    *error = name + ": directory outside the file";
    return false;
  }
  std::vector<uint32_t> offsets, counts, values;
  const uint32_t entries = file.U16(directory);
  out->entries = entries;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = directory + 2 + 12 * uint64_t(i);
    const uint32_t tag = file.U16(entry);
    uint32_t* field = nullptr;
    // Of the scalar tags, only the first value is kept. Tags not listed leave the freshly reset
    // TiffStrips untouched, and the two strip tables are kept whole.
    switch (tag) {
      case 256: field = &out->width; break;
      case 257: field = &out->height; break;
      case 258: field = &out->bitsPerSample; break;
      case 259: field = &out->compression; break;
      case 262: field = &out->photometric; break;
      case 266: field = &out->fillOrder; break;
      case 277: field = &out->samplesPerPixel; break;
      case 278: field = &out->rowsPerStrip; break;
      case 284: field = &out->planarConfig; break;
      case 317: field = &out->predictor; break;
      case 273:
        if (!EntryValues(file, entry, &offsets, error)) return false;
        continue;
      case 279:
        if (!EntryValues(file, entry, &counts, error)) return false;
        continue;
      default:
        continue;
    }
    if (!EntryValues(file, entry, &values, error) || values.empty()) return false;
    *field = values[0];
  }
  // Both strip tables must be present and of equal length, so every offset is paired with a count.
  if (offsets.empty() || offsets.size() != counts.size()) {
    *error = name + ": strip tables missing or of different lengths";
    return false;
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (!file.Has(offsets[i], counts[i])) {
      *error = name + ": strip " + std::to_string(i) + " outside the file";
      return false;
    }
    // Each strip is copied out of the file only after its whole range has passed Has.
    out->strips.emplace_back(bytes.begin() + offsets[i], bytes.begin() + offsets[i] + counts[i]);
  }
  out->offsets = offsets;
  out->counts = counts;
  return true;
}

uint32_t StripRows(const TiffStrips& tiff, size_t index) {
  // Clamps rows per strip to the height, so a strip of more rows than the image is one strip.
  // Height 5 with 2 rows per strip gives 3 strips per plane; index 2 starts at row 4 and holds 5 -
  // 4 = 1 row.
  const uint64_t perStrip = tiff.rowsPerStrip < tiff.height ? tiff.rowsPerStrip : tiff.height;
  const uint64_t stripsPerPlane = (tiff.height + perStrip - 1) / perStrip;
  // The index is taken modulo the strips of one plane, so the later planes of a planar file, whose
  // strips follow the first plane's, repeat the same row counts.
  const uint64_t top = (index % stripsPerPlane) * perStrip;
  return uint32_t(top + perStrip <= tiff.height ? perStrip : tiff.height - top);
}

bool ReadPam(const std::string& name, PamImage* out, std::string* error) {
  const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
  const char kEnd[] = "ENDHDR\n";
  size_t headerEnd = 0;
  // The loop stops at the first "ENDHDR\n" because headerEnd becomes nonzero.
  for (size_t i = 0; i + sizeof kEnd - 1 <= bytes.size() && headerEnd == 0; ++i) {
    if (memcmp(&bytes[i], kEnd, sizeof kEnd - 1) == 0) headerEnd = i + sizeof kEnd - 1;
  }
  if (bytes.size() < 3 || memcmp(bytes.data(), "P7\n", 3) != 0 || headerEnd == 0) {
    *error = name + ": not a PAM file";
    return false;
  }
  *out = PamImage{};
  // The header text lies between "P7\n" and the end of ENDHDR. Each line splits at its first space
  // into a key and a value.
  const std::string header(bytes.begin() + 3, bytes.begin() + long(headerEnd));
  size_t at = 0;
  while (at < header.size()) {
    const size_t lineEnd = header.find('\n', at);
    const std::string line = header.substr(at, lineEnd - at);
    at = lineEnd + 1;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "WIDTH") out->width = uint32_t(std::stoul(value));
    if (key == "HEIGHT") out->height = uint32_t(std::stoul(value));
    if (key == "DEPTH") out->depth = uint32_t(std::stoul(value));
    if (key == "MAXVAL") out->maxval = uint32_t(std::stoul(value));
    if (key == "TUPLTYPE") out->tupleType = value;
  }
  out->samples.assign(bytes.begin() + long(headerEnd), bytes.end());
  // With maxval at most 255, every sample is one byte, so the data must be exactly width x height
  // x depth bytes.
  if (out->samples.size() != uint64_t(out->width) * out->height * out->depth || out->maxval > 255) {
    *error = name + ": PAM size does not match its header";
    return false;
  }
  return true;
}

std::string PamNameFor(const std::string& tiffName) {
  // Swaps the extension: "ccitt_fill1.tif" becomes "ccitt_fill1.pam".
  return tiffName.substr(0, tiffName.rfind('.')) + ".pam";
}

// Packs one sample per pixel, most significant bit first, with each row padded to a whole byte. A
// sample equal to oneValue sets its bit.
std::vector<uint8_t> PackPamBits(const PamImage& pam, uint8_t oneValue) {
  const size_t rowBytes = (pam.width + 7) / 8;
  std::vector<uint8_t> packed(rowBytes * pam.height, 0);
  for (uint32_t y = 0; y < pam.height; ++y) {
    for (uint32_t x = 0; x < pam.width; ++x) {
      if (pam.samples[size_t(y) * pam.width + x] == oneValue) packed[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return packed;
}

bool ReadTiffAndPixels(const std::string& name, TiffStrips* tiff, PamImage* pam, std::string* error) {
  return ReadTiffStrips(name, tiff, error) && ReadPam(PamNameFor(name), pam, error);
}

std::vector<uint8_t> ExpectedStripBytes(const TiffStrips& tiff, const PamImage& pam, size_t index) {
  const bool bilevel = tiff.bitsPerSample == 1;
  const size_t rowBytes = bilevel ? (tiff.width + 7) / 8 : size_t(tiff.width) * tiff.samplesPerPixel;
  // Bilevel pixels are compared as packed bits, where a PAM sample of 1 gives a set bit. Other
  // images use the PAM samples as they stand.
  const std::vector<uint8_t> all = bilevel ? PackPamBits(pam, 1) : pam.samples;
  const size_t top = index * tiff.rowsPerStrip;
  return std::vector<uint8_t>(all.begin() + long(top * rowBytes),
                              all.begin() + long((top + StripRows(tiff, index)) * rowBytes));
}

// A linear congruential generator keeps the bytes repeatable for a given seed. Each byte is bits
// 16 and up of the state, masked.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed, uint32_t mask) {
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t((seed >> 16) & mask);
  }
  return bytes;
}
