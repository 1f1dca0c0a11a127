// The TIFF LZW codec against libtiff's strips (tiffcp), a plainly written reference
// decoder and hand-made code streams; and the horizontal predictor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tiff_codecs.h"
#include "tiff_fixture_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A plain LZW decoder for TIFF code streams: strings in a vector, widths by the rule
// that the width grows once the table holds 2^width - 1 entries.
struct ReferenceResult {
  bool ok = false;
  Bytes bytes;
  std::vector<int> widths;  // width of every code read, clear and end codes included
  int clears = 0;           // clear codes after the first code
};

ReferenceResult ReferenceDecode(const Bytes& stream) {
  ReferenceResult result;
  std::vector<std::string> table;
  int width = 9;
  size_t bit = 0;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i) table.push_back(std::string(1, char(i)));
    table.push_back("");  // clear
    table.push_back("");  // end
    width = 9;
  };
  reset();
  std::string previous;
  bool first = true;
  for (;;) {
    if (bit + width > stream.size() * 8) return result;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code = (code << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    result.widths.push_back(width);
    if (code == 256) {
      if (!first) ++result.clears;
      reset();
      previous.clear();
      first = false;
      continue;
    }
    first = false;
    if (code == 257) break;
    std::string entry;
    if (code < int(table.size())) {
      entry = table[code];
    } else if (code == int(table.size()) && !previous.empty()) {
      entry = previous + previous[0];
    } else {
      return result;
    }
    result.bytes.insert(result.bytes.end(), entry.begin(), entry.end());
    if (!previous.empty() && table.size() < 4096) table.push_back(previous + entry[0]);
    if (int(table.size()) + 1 == (1 << width) && width < 12) ++width;
    previous = entry;
  }
  result.ok = true;
  return result;
}

Bytes Encode(const Bytes& input) {
  Bytes table(kLzwTableBytes);
  Bytes output(size_t(LzwEncodedBound(int32_t(input.size()))));
  int32_t length = -1;
  LzwEncodeBuffer(input.data(), int32_t(input.size()), output.data(), &length, table.data());
  EXPECT_GE(length, 0);
  EXPECT_LE(length, int32_t(output.size()));
  output.resize(size_t(length));
  return output;
}

// Decodes into an output of exactly `outputLength` bytes (so that the sanitizer sees
// any write past it) from an input of exactly the stream's length.
bool Decode(const Bytes& stream, size_t outputLength, Bytes* output, uint8_t prefill = 0xCD) {
  Bytes table(kLzwTableBytes);
  Bytes input(stream);
  output->assign(outputLength, prefill);
  return LzwDecodeBuffer(input.data(), output->data(), int32_t(input.size()), int32_t(outputLength), table.data());
}

// Codes of given widths, most significant bit first.
class CodeWriter {
 public:
  CodeWriter& Put(int code, int width = 9) {
    for (int i = width - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
      ++bits_;
    }
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

Bytes Text(const char* text) { return Bytes(text, text + strlen(text)); }

TEST(TiffLzw, RoundTripsAndAgreesWithTheReferenceDecoder) {
  Bytes allValues(256);
  for (int i = 0; i < 256; ++i) allValues[i] = uint8_t(i);
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"string followed by its own first byte", Text("abababa")},
      {"one value repeated", Bytes(70000, 0x00)},
      {"every byte value", allValues},
      {"text", Text("The quick brown fox jumps over the lazy dog; the lazy dog sleeps on.")},
      {"noise: several full tables", NoiseBytes(100000, 7)},
      {"low-entropy noise", NoiseBytes(60000, 11, 0x03)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Encode(c.input);
    const ReferenceResult reference = ReferenceDecode(stream);
    ASSERT_TRUE(reference.ok);
    EXPECT_EQ(reference.bytes, c.input);
    Bytes decoded;
    EXPECT_TRUE(Decode(stream, c.input.size(), &decoded));
    EXPECT_EQ(decoded, c.input);
  }
  // The empty input writes just the clear and end codes.
  EXPECT_EQ(Encode({}), (Bytes{0x80, 0x40, 0x40}));
}

TEST(TiffLzw, WidensAfterEntry511AndStartsANewTableBeforeCode4093) {
  const Bytes noise = NoiseBytes(20000, 3);
  const ReferenceResult reference = ReferenceDecode(Encode(noise));
  ASSERT_TRUE(reference.ok);
  // Data code i (from 1) adds entry 257 + i: codes after entry 511 are 10 bits wide.
  ASSERT_GT(reference.widths.size(), 300u);
  EXPECT_EQ(reference.widths[254], 9);
  EXPECT_EQ(reference.widths[255], 10);
  EXPECT_EQ(reference.widths[255 + 512], 11);
  EXPECT_EQ(reference.widths[255 + 512 + 1024], 12);
  EXPECT_GE(reference.clears, 3);
  // A table never gets past entry 4092: data code 4093 - 257 is followed by a clear.
  EXPECT_EQ(reference.widths[4093 - 257 + 1], 12);
  EXPECT_EQ(reference.widths[4093 - 257 + 2], 9);

  // Bytes 0..253 add entries 258..510, and the last code takes entry 511: the end code
  // that follows is 10 bits wide, as a decoder expects it.
  Bytes ramp(254);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
  const Bytes stream = Encode(ramp);
  const ReferenceResult rampReference = ReferenceDecode(stream);
  ASSERT_TRUE(rampReference.ok);
  EXPECT_EQ(rampReference.widths.back(), 10);
  Bytes decoded;
  EXPECT_TRUE(Decode(stream, 300, &decoded));  // room left over: the end code must be read
  EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + 254), ramp);
}

TEST(TiffLzw, DecodesHandMadeStreams) {
  const struct {
    const char* name;
    Bytes stream;
    size_t outputLength;
    bool ok;
    Bytes expected;  // the whole output when ok
  } cases[] = {
      {"a code equal to the next code: the previous string and its first byte",
       CodeWriter().Put(256).Put('a').Put('b').Put(258).Put(260).Put(257).bytes(), 7, true, Text("abababa")},
      {"no end code, output filled first", CodeWriter().Put(256).Put('x').Put('y').Put(258).bytes(), 4, true,
       Text("xyxy")},
      {"a first code of 300 after a clear code", CodeWriter().Put(256).Put(300).Put(257).bytes(), 4, false, {}},
      {"a code beyond the next free entry", CodeWriter().Put(256).Put('a').Put('b').Put(261).Put(257).bytes(), 8,
       false, {}},
      {"the stream ends before the output is full", CodeWriter().Put(256).Put('a').Put('b').bytes(), 3, false, {}},
      {"an end code before the output is full clears the rest",
       CodeWriter().Put(256).Put('a').Put('b').Put(257).bytes(), 5, true, Bytes{'a', 'b', 0, 0, 0}},
      {"clear codes in a row, then data", CodeWriter().Put(256).Put(256).Put(256).Put('q').Put(257).bytes(), 1,
       true, Text("q")},
      {"a stream without the leading clear code", CodeWriter().Put('r').Put('s').Put(257).bytes(), 2, true,
       Text("rs")},
      {"a clear code inside a string resets the table",
       CodeWriter().Put(256).Put('a').Put('b').Put(256).Put('c').Put(259).Put(257).bytes(), 5, false, {}},
      {"an end code at once", CodeWriter().Put(257).bytes(), 2, true, Bytes{0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes output;
    EXPECT_EQ(Decode(c.stream, c.outputLength, &output), c.ok);
    if (c.ok) {
      EXPECT_EQ(output, c.expected);
    }
  }
  // A table that fills without a clear code goes on decoding with its 4096 entries:
  // codes after that add nothing and stay 12 bits wide (a width that grows one step
  // before the table does, as every writer of the format sets it).
  CodeWriter full;
  full.Put(256).Put('a');
  int next = 258, width = 9;
  for (int i = 1; i < 5000; ++i) {
    full.Put('a', width);
    if (next < 4096) {
      if (next + 2 == (1 << width) && width < 12) ++width;
      ++next;
    }
  }
  full.Put(257, width);
  Bytes fullOutput;
  EXPECT_TRUE(Decode(full.bytes(), 5000, &fullOutput));
  EXPECT_EQ(fullOutput, Bytes(5000, 'a'));

  // Nothing to fill: not a byte is written, whatever the stream holds.
  uint8_t untouched = 0x5A;
  Bytes table(kLzwTableBytes);
  const Bytes stream = CodeWriter().Put(256).Put('a').Put(257).bytes();
  EXPECT_TRUE(LzwDecodeBuffer(stream.data(), &untouched, int32_t(stream.size()), 0, table.data()));
  EXPECT_EQ(untouched, 0x5A);
}

TEST(TiffLzw, LibtiffStripsDecodeAndReEncodeToTheSameBytes) {
  for (const char* file : {"rgb_lzw.tif", "grey_lzw.tif", "bilevel_lzw.tif"}) {
    SCOPED_TRACE(file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(file, &tiff, &pam, &error)) << error;
    ASSERT_EQ(tiff.compression, 5u);
    ASSERT_EQ(tiff.predictor, 1u);
    for (size_t s = 0; s < tiff.strips.size(); ++s) {
      const Bytes expected = ExpectedStripBytes(tiff, pam, s);
      Bytes decoded;
      EXPECT_TRUE(Decode(tiff.strips[s], expected.size(), &decoded));
      EXPECT_EQ(decoded, expected) << "strip " << s;
      EXPECT_EQ(Encode(expected), tiff.strips[s]) << "strip " << s;
    }
  }
}

// The image that make_fixtures.py wrote with `tiffcp -c lzw -r 27`: 100 x 60 RGB, rows
// 0-15 and 56-59 noise, the rest bands of 10 equal pixels.
Bytes LzwStripsImage() {
  Bytes image;
  uint32_t state = 12345;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (y < 16 || y >= 56) {
          state = state * 1103515245u + 12345u;
          image.push_back(uint8_t(state >> 16));
        } else {
          image.push_back(uint8_t(y * 5 + c * 40 + x / 10));
        }
      }
    }
  }
  return image;
}

TEST(TiffLzw, StripsOfTheWritersSizeEqualWhatTiffcpWrites) {
  TiffStrips tiff;
  std::string error;
  ASSERT_TRUE(ReadTiffStrips("lzw_strips.tif", &tiff, &error)) << error;
  ASSERT_EQ(tiff.rowsPerStrip, 27u);  // 8192 / (3 x 100)
  ASSERT_EQ(tiff.strips.size(), 3u);
  const Bytes image = LzwStripsImage();
  const size_t rowBytes = 300;
  for (size_t s = 0; s < tiff.strips.size(); ++s) {
    SCOPED_TRACE("strip " + std::to_string(s));
    const size_t top = s * 27;
    const Bytes rows(image.begin() + long(top * rowBytes),
                     image.begin() + long((top + StripRows(tiff, s)) * rowBytes));
    EXPECT_EQ(Encode(rows), tiff.strips[s]);
    Bytes decoded;
    EXPECT_TRUE(Decode(tiff.strips[s], rows.size(), &decoded));
    EXPECT_EQ(decoded, rows);
    const ReferenceResult reference = ReferenceDecode(tiff.strips[s]);
    EXPECT_TRUE(reference.ok);
    EXPECT_EQ(reference.bytes, rows);
  }
  // The first strip's noise fills a table: tiffcp's stream starts a new one inside it.
  EXPECT_GE(ReferenceDecode(tiff.strips[0]).clears, 1);
}

TEST(TiffLzw, PredictorStripsDecodeToThePixelsOfAnotherDecoder) {
  const struct {
    const char* file;
    int32_t predictorStride;  // bytes from a sample to the same sample of the next pixel
  } cases[] = {
      {"rgb_lzw_predictor.tif", 3},
      {"rgb_lzw_predictor_be.tif", 3},
      {"rgba_lzw_predictor.tif", 4},
      {"grey_lzw_predictor.tif", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(c.file, &tiff, &pam, &error)) << error;
    ASSERT_EQ(tiff.predictor, 2u);
    for (size_t s = 0; s < tiff.strips.size(); ++s) {
      const Bytes expected = ExpectedStripBytes(tiff, pam, s);
      Bytes decoded;
      EXPECT_TRUE(Decode(tiff.strips[s], expected.size(), &decoded));
      const int32_t rowBytes = int32_t(tiff.width * tiff.samplesPerPixel);
      UndoHorizontalPredictor(decoded.data(), int32_t(StripRows(tiff, s)), rowBytes, c.predictorStride);
      EXPECT_EQ(decoded, expected) << "strip " << s;
    }
  }
}

// A stream that fills the string table to its last entry (4095) without a clear code,
// then goes on with codes that add nothing: the table ends where it ends, the codes stay
// 12 bits wide, and the bytes are the reference decoder's.
TEST(TiffLzw, AStreamThatFillsTheTableWithoutAClearCode) {
  CodeWriter writer;
  writer.Put(256);
  int width = 9;
  int entries = 258;
  const int codes = 1 + (4096 - 258) + 20;  // the first adds nothing, the last 20 find the table full
  for (int i = 0; i < codes; ++i) {
    writer.Put('a' + i % 3, width);
    if (i > 0 && entries < 4096) ++entries;
    if (entries + 1 == (1 << width) && width < 12) ++width;
  }
  writer.Put(257, width);
  const Bytes stream = writer.bytes();
  const ReferenceResult reference = ReferenceDecode(stream);
  ASSERT_TRUE(reference.ok);
  ASSERT_EQ(reference.bytes.size(), size_t(codes));
  EXPECT_EQ(reference.widths.back(), 12);
  Bytes output;
  EXPECT_TRUE(Decode(stream, reference.bytes.size(), &output));
  EXPECT_EQ(output, reference.bytes);
}

TEST(TiffLzw, DamagedStreamsStayInsideTheirBuffers) {
  // Every truncation of a real strip: either a clean failure or the full, right bytes.
  TiffStrips tiff;
  std::string error;
  ASSERT_TRUE(ReadTiffStrips("rgb_lzw.tif", &tiff, &error)) << error;
  const Bytes& strip = tiff.strips[0];
  Bytes full;
  ASSERT_TRUE(Decode(strip, size_t(tiff.width) * 3 * tiff.rowsPerStrip, &full));
  for (size_t length = 0; length < strip.size(); ++length) {
    Bytes decoded;
    if (Decode(Bytes(strip.begin(), strip.begin() + long(length)), full.size(), &decoded)) {
      EXPECT_EQ(decoded, full) << "cut at " << length;
    }
  }
  // Single flipped bits and plain noise as code streams, into outputs small and large.
  for (size_t bit = 0; bit < strip.size() * 8; bit += 7) {
    Bytes damaged = strip;
    damaged[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
    Bytes decoded;
    Decode(damaged, full.size(), &decoded);
  }
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    Bytes decoded;
    Decode(NoiseBytes(seed * 13, seed), seed % 7 == 0 ? 1 : seed * 40, &decoded);
  }
}

TEST(TiffPredictor, AddsEachSampleToTheSameSampleOfThePixelBefore) {
  const struct {
    const char* name;
    Bytes rows;
    int32_t rowCount, rowBytes, stride;
    Bytes expected;
  } cases[] = {
      {"grey, modulo 256", {10, 1, 1, 250, 0, 5, 0xFF, 2}, 2, 4, 1, {10, 11, 12, 6, 0, 5, 4, 6}},
      {"RGB pixels", {1, 2, 3, 1, 1, 1, 2, 2, 2}, 1, 9, 3, {1, 2, 3, 2, 3, 4, 4, 5, 6}},
      {"RGBA pixels, two rows",
       {0, 0, 0, 9, 1, 2, 3, 1, 5, 5, 5, 5, 1, 1, 1, 1},
       2,
       8,
       4,
       {0, 0, 0, 9, 1, 2, 3, 10, 5, 5, 5, 5, 6, 6, 6, 6}},
      {"a row of one pixel is left alone", {7, 8, 9}, 1, 3, 3, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rows = c.rows;
    UndoHorizontalPredictor(rows.data(), c.rowCount, c.rowBytes, c.stride);
    EXPECT_EQ(rows, c.expected);
  }
}

}  // namespace
