// The modified Huffman run-length decoder against strips that libtiff wrote (through
// Pillow and tiffcp) and against hand-made rows; and the bit-order reversal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tiff_codecs.h"
#include "tiff_fixture_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes from an input of exactly the given bytes into an output of exactly
// rows x ceil(width / 8) bytes, so that the sanitizer sees any access past either.
bool DecodeRuns(const Bytes& input, int32_t rows, int32_t width, Bytes* output) {
  Bytes exact(input);
  output->assign(size_t(rows) * ((width + 7) / 8), 0xCD);
  return DecodeBilevelRuns(exact.data(), output->data(), int32_t(exact.size()), rows, width);
}

// Codes written as strings of '0' and '1'; each row padded to a byte.
Bytes Bits(std::initializer_list<const char*> rows) {
  Bytes bytes;
  for (const char* row : rows) {
    int bit = 0;
    for (const char* c = row; *c != '\0'; ++c) {
      if (*c == ' ') continue;
      if (bit % 8 == 0) bytes.push_back(0);
      if (*c == '1') bytes.back() |= uint8_t(0x80 >> (bit % 8));
      ++bit;
    }
  }
  return bytes;
}

// The rows of ccitt_runs.tif as make_fixtures.py built them: a row that starts black,
// then for every L from 0 to 2560 white L, black L, white the rest of 5122.
constexpr int32_t kRunsWidth = 5122;

Bytes RunRows() {
  const size_t rowBytes = (kRunsWidth + 7) / 8;
  Bytes rows;
  auto row = [&](std::initializer_list<int32_t> runs) {
    Bytes bits(rowBytes, 0);
    int32_t x = 0;
    bool black = false;
    for (int32_t run : runs) {
      if (black) {
        for (int32_t i = x; i < x + run; ++i) bits[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
      }
      x += run;
      black = !black;
    }
    rows.insert(rows.end(), bits.begin(), bits.end());
  };
  row({0, 5, kRunsWidth - 5});
  for (int32_t length = 0; length <= 2560; ++length) row({length, length, kRunsWidth - 2 * length});
  return rows;
}

uint64_t Fnv1a64(const Bytes& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
  return hash;
}

uint64_t PillowHashOfRunRows() {
  const Bytes text = ReadFixtureBytes("ccitt_runs.txt");
  std::string content(text.begin(), text.end());
  const size_t line = content.find('\n');
  unsigned long long hash = 0;
  sscanf(content.c_str() + line + 1, "%llx", &hash);
  return hash;
}

TEST(TiffCcitt, DecodesEveryWhiteAndBlackRunFrom0To2560AsLibtiffWroteThem) {
  TiffStrips tiff;
  std::string error;
  ASSERT_TRUE(ReadTiffStrips("ccitt_runs.tif", &tiff, &error)) << error;
  ASSERT_EQ(tiff.compression, 2u);
  ASSERT_EQ(tiff.width, uint32_t(kRunsWidth));
  ASSERT_EQ(tiff.height, 2562u);
  ASSERT_GT(tiff.strips.size(), 1u);
  Bytes decoded;
  for (size_t s = 0; s < tiff.strips.size(); ++s) {
    Bytes rows;
    ASSERT_TRUE(DecodeRuns(tiff.strips[s], int32_t(StripRows(tiff, s)), kRunsWidth, &rows)) << "strip " << s;
    decoded.insert(decoded.end(), rows.begin(), rows.end());
  }
  const Bytes expected = RunRows();
  ASSERT_EQ(decoded.size(), expected.size());
  const size_t rowBytes = (kRunsWidth + 7) / 8;
  for (size_t row = 0; row < 2562; ++row) {
    const bool same = std::equal(decoded.begin() + long(row * rowBytes), decoded.begin() + long((row + 1) * rowBytes),
                                 expected.begin() + long(row * rowBytes));
    EXPECT_TRUE(same) << (row == 0 ? std::string("the row that starts black")
                                   : "white and black runs of " + std::to_string(row - 1));
  }
  // And Pillow's own decode of the same file, kept as a hash beside it.
  EXPECT_EQ(Fnv1a64(decoded), PillowHashOfRunRows());
}

TEST(TiffCcitt, DecodesBothFillOrdersToThePixelsOfAnotherDecoder) {
  for (const char* file : {"ccitt_fill1.tif", "ccitt_fill2.tif"}) {
    SCOPED_TRACE(file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(file, &tiff, &pam, &error)) << error;
    ASSERT_EQ(tiff.compression, 2u);
    ASSERT_EQ(tiff.photometric, 1u);  // min-is-black: a coded black run is a white pixel
    ASSERT_GT(tiff.strips.size(), 1u);
    for (size_t s = 0; s < tiff.strips.size(); ++s) {
      Bytes strip = tiff.strips[s];
      if (tiff.fillOrder == 2) ReverseBitOrder(strip.data(), int32_t(strip.size()));
      Bytes rows;
      EXPECT_TRUE(DecodeRuns(strip, int32_t(StripRows(tiff, s)), int32_t(tiff.width), &rows)) << "strip " << s;
      EXPECT_EQ(rows, ExpectedStripBytes(tiff, pam, s)) << "strip " << s;
    }
  }
}

TEST(TiffCcitt, DecodesHandMadeRows) {
  const struct {
    const char* name;
    Bytes input;
    int32_t rows, width;
    Bytes expected;
  } cases[] = {
      {"white 3, black 7", Bits({"1000 00011"}), 1, 10, {0x1F, 0xC0}},
      {"a row that starts black: white 0, black 10", Bits({"00110101 0000100"}), 1, 10, {0xFF, 0xC0}},
      {"black 0 between two white runs", Bits({"1000 0000110111 1111"}), 1, 10, {0x00, 0x00}},
      {"make-up and terminating code: white 64 + 0, black 64 + 2", Bits({"11011 00110101 0000001111 11"}), 1, 130,
       {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0}},
      {"two extended make-up codes: white 2560 + 2560 + 0",
       Bits({"000000011111 000000011111 00110101"}), 1, 5120, Bytes(640, 0)},
      {"each row starts on a byte boundary", Bits({"00111", "00110101 0000100"}), 2, 10, {0, 0, 0xFF, 0xC0}},
      {"nothing to decode in rows of width 0", {}, 3, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes output;
    EXPECT_TRUE(DecodeRuns(c.input, c.rows, c.width, &output));
    EXPECT_EQ(output, c.expected);
  }
}

TEST(TiffCcitt, RefusesDamagedRowsWithoutReadingPastTheInput) {
  const struct {
    const char* name;
    Bytes input;
    int32_t rows, width;
  } cases[] = {
      {"an end-of-line code, which no table holds", Bits({"000000000001 1000"}), 1, 10},
      {"a terminating run past the row's end", Bits({"01000"}), 1, 10},
      {"a make-up run past the row's end", Bits({"10010 00110101"}), 1, 100},
      {"the input ends inside a row", Bits({"1000"}), 1, 10},
      {"the input ends before the last row", Bits({"00111"}), 2, 10},
      {"no input at all", {}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes output;
    EXPECT_FALSE(DecodeRuns(c.input, c.rows, c.width, &output));
  }
  // Every shortened strip of a real file fails (its last byte always holds code bits),
  // and noise of any length decodes or fails inside its buffers.
  TiffStrips tiff;
  std::string error;
  ASSERT_TRUE(ReadTiffStrips("ccitt_fill1.tif", &tiff, &error)) << error;
  const Bytes& strip = tiff.strips[0];
  for (size_t length = 0; length < strip.size(); ++length) {
    Bytes output;
    EXPECT_FALSE(DecodeRuns(Bytes(strip.begin(), strip.begin() + long(length)), int32_t(StripRows(tiff, 0)),
                            int32_t(tiff.width), &output))
        << "cut at " << length;
  }
  for (int32_t trial = 0; trial < 300; ++trial) {
    Bytes output;
    DecodeRuns(NoiseBytes(size_t(trial % 40), uint32_t(trial)), 1 + trial % 4, 1 + trial % 37, &output);
  }
}

TEST(TiffBitReversal, ReversesTheBitsOfEveryByte) {
  for (int value = 0; value < 256; ++value) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((value >> bit) & 1) << (7 - bit);
    EXPECT_EQ(kBitReversal[value], reversed) << value;
  }
  Bytes bytes = {0x01, 0x80, 0x35, 0xF0};
  ReverseBitOrder(bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(bytes, (Bytes{0x80, 0x01, 0xAC, 0x0F}));
}

}  // namespace
