// The bounded PackBits decoder against strips that tiffcp wrote and against damaged
// runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiff_codecs.h"
#include "tiff_fixture_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// From a source of exactly its bytes into a destination of exactly `length` bytes
// followed by guard bytes that must stay untouched.
bool Unpack(const Bytes& source, size_t length, Bytes* output) {
  // A fresh copy holds exactly the source bytes, so the decoder is handed a pointer and a count
  // with nothing lying after them in the same block.
  Bytes exact(source);
  // Four guard bytes of 0xEE follow the `length` bytes the decoder may fill; a destination of 7
  // bytes gets a buffer of 11.
  Bytes buffer(length + 4, 0xEE);
  const bool ok = UnpackBitsBounded(exact.data(), int32_t(exact.size()), buffer.data(), int32_t(length));
  // A byte written at or past `length` changes a guard and fails here, whatever the decoder
  // returns, so the noise trials below need no check of their own.
  EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0xEE)) << "written past the destination";
  // Only the first `length` bytes are handed back; the guards are dropped.
  output->assign(buffer.begin(), buffer.begin() + long(length));
  return ok;
}

TEST(TiffPackBits, DecodesLibtiffStripsToThePixelsOfAnotherDecoder) {
  for (const char* file : {"rgb_packbits.tif", "grey_packbits.tif", "bilevel_packbits.tif"}) {
    SCOPED_TRACE(file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(file, &tiff, &pam, &error)) << error;
    ASSERT_EQ(tiff.compression, 32773u);
    // Each strip is decoded on its own into exactly the byte count the other decoder's pixels give
    // for it, so a strip that decodes short or long fails.
    for (size_t s = 0; s < tiff.strips.size(); ++s) {
      const Bytes expected = ExpectedStripBytes(tiff, pam, s);
      Bytes rows;
      EXPECT_TRUE(Unpack(tiff.strips[s], expected.size(), &rows)) << "strip " << s;
      EXPECT_EQ(rows, expected) << "strip " << s;
    }
  }
}

TEST(TiffPackBits, DecodesRunsAndRefusesSourcesThatEndTooSoon) {
  // Each case gives the source, the destination size, whether decoding must succeed, and the
  // destination expected then.
  const struct {
    const char* name;
    Bytes source;
    size_t length;
    bool ok;
    Bytes expected;  // the destination when ok
  } cases[] = {
      {"a literal and a repeat", {2, 'a', 'b', 'c', 0xFD, 'z'}, 7, true, {'a', 'b', 'c', 'z', 'z', 'z', 'z'}},
      {"-128 is skipped", {0x80, 0x80, 0, 'q', 0x80}, 1, true, {'q'}},
      {"the longest runs", {0x81, 7, 0x81, 8}, 256, true, [] {
         // 0x81 is the header -127, a repeat of 1 - (-127) = 128 copies, so the two runs fill
         // exactly 256 bytes: 128 sevens, then 128 eights.
         Bytes b(128, 7);
         b.insert(b.end(), 128, 8);
         return b;
       }()},
      {"a repeat past the end is cut", {0x81, 9}, 5, true, Bytes(5, 9)},
      {"a literal past the end is cut", {5, 1, 2, 3, 4, 5, 6}, 3, true, {1, 2, 3}},
      {"a cut literal needs only the bytes it delivers", {5, 1, 2}, 2, true, {1, 2}},
      {"source bytes after a full destination are ignored", {0, 4, 0x80, 0xFF}, 1, true, {4}},
      {"nothing to fill", {}, 0, true, {}},
      {"the source ends before the destination is full", {1, 'x', 'y'}, 3, false, {}},
      {"a repeat header without its byte", {0, 'x', 0xFE}, 3, false, {}},
      {"a literal shorter than it says", {3, 'x', 'y'}, 4, false, {}},
      {"only no-op headers", {0x80, 0x80}, 1, false, {}},
      {"an empty source", {}, 1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes output;
    // On failure the destination is not compared; only the result and the guard bytes inside
    // Unpack are checked.
    EXPECT_EQ(Unpack(c.source, c.length, &output), c.ok);
    if (c.ok) {
      EXPECT_EQ(output, c.expected);
    }
  }
  // Noise of any length as PackBits, into destinations small and large.
  for (uint32_t trial = 0; trial < 300; ++trial) {
    Bytes output;
    // Sources of 0 to 49 noise bytes go into destinations of 0 to 399 bytes, for example 7 bytes
    // into 21 at trial 7; the result is ignored, and only the guard check in Unpack can fail.
    Unpack(NoiseBytes(trial % 50, trial), trial * 3 % 400, &output);
  }
}

}  // namespace
