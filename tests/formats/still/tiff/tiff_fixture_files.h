// Reading the committed TIFF fixtures in tests: the strips of a file, taken out by a
// small bounded reader of the test's own, and the pixels another program decoded
// from it (PAM files beside it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Full path of a file in tests/fixtures/tiff.
std::string TiffFixturePath(const std::string& name);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFixtureBytes(const std::string& name);
std::vector<uint8_t> ReadBytesAt(const std::string& path);

// The first directory's layout tags and the bytes of every strip, in table order.
struct TiffStrips {
  bool bigEndian = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerSample = 1;
  uint32_t samplesPerPixel = 1;
  uint32_t compression = 1;
  uint32_t photometric = 0;
  uint32_t predictor = 1;
  uint32_t fillOrder = 1;
  uint32_t planarConfig = 1;
  uint32_t rowsPerStrip = 0xFFFFFFFF;
  uint32_t entries = 0;  // of the directory
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;
  std::vector<std::vector<uint8_t>> strips;
};

// False, with the reason, when the file is not a classic TIFF whose strips all lie
// inside it.
bool ReadTiffStrips(const std::string& name, TiffStrips* out, std::string* error);
// The same for a file anywhere.
bool ReadTiffStripsAt(const std::string& path, TiffStrips* out, std::string* error);

// Rows of strip `index` (the last strip may be short).
uint32_t StripRows(const TiffStrips& tiff, size_t index);

// A PAM file with 8-bit samples: WIDTH x HEIGHT tuples of DEPTH bytes.
struct PamImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t maxval = 0;
  std::string tupleType;
  std::vector<uint8_t> samples;
};

bool ReadPam(const std::string& name, PamImage* out, std::string* error);

// "name.tif" -> "name.pam", the expected pixels of a fixture.
std::string PamNameFor(const std::string& tiffName);

// A fixture and its expected pixels (<name>.pam).
bool ReadTiffAndPixels(const std::string& name, TiffStrips* tiff, PamImage* pam, std::string* error);

// The bytes strip `index` of an interleaved file holds once decoded, taken from the
// expected pixels: the samples of 8-bit images, packed rows of bilevel ones (written
// min-is-black by Pillow and tiffcp: bit 1 is white).
std::vector<uint8_t> ExpectedStripBytes(const TiffStrips& tiff, const PamImage& pam, size_t index);

// Reproducible noise: bytes of a 32-bit linear congruential generator.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed, uint32_t mask = 0xFF);

// A BLACKANDWHITE PAM (0 black, 1 white) as packed rows, most significant bit first,
// with bit 1 for the pixels whose value equals `oneValue`.
std::vector<uint8_t> PackPamBits(const PamImage& pam, uint8_t oneValue);
