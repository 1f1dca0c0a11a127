// The TIFF reader through the stand-in host: every fixture that real tools wrote, read
// and compared with the pixels another program decodes from it; the files it refuses,
// with their codes; strip layouts, resolutions and colour maps; progress and
// cancelling.
#include "tiff_build.h"
#include "tiff_module_fixture.h"

namespace {

using standin::FormatImage;
using tiffbuild::kLong;
using tiffbuild::kRational;
using tiffbuild::kShort;
using tiffbuild::RawImage;
using tiffbuild::TiffBuilder;

std::vector<uint8_t> Ramp(size_t count, uint8_t step = 7) {
  std::vector<uint8_t> bytes(count);
  // Each byte rises by `step` and gains one more every 251 bytes; with step 7, byte 2 is 14 and
  // byte 251 is 251 x 7 + 1 = 1758, truncated to 222.
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * step + i / 251);
  return bytes;
}

// The pieces the host was handed, as "top,left,bottom,right planes first-last".
std::vector<std::string> Pieces(const std::vector<std::string>& log) {
  std::vector<std::string> pieces;
  // Only log entries that begin with this exact prefix count as pieces, and what follows the
  // prefix is kept.
  const std::string prefix = "piece exchangePixels ";
  for (const std::string& entry : log) {
    // compare returns 0 only when the entry's first prefix.size() characters equal the prefix; a
    // shorter entry compares unequal and is skipped.
    if (entry.compare(0, prefix.size(), prefix) == 0) pieces.push_back(entry.substr(prefix.size()));
  }
  return pieces;
}

TEST_F(TiffTest, ReadsEveryFixtureAsAnotherProgramDecodesIt) {
  const char* const files[] = {
      "rgb_raw_le.tif",        "rgb_raw_be.tif",         "rgb_raw_one_strip.tif",
      "rgb_lzw.tif",           "rgb_lzw_predictor.tif",  "rgb_lzw_predictor_be.tif",
      "rgb_packbits.tif",      "rgb_planar_raw.tif",     "rgba_raw.tif",
      "rgba_lzw_predictor.tif", "rgba_planar_raw.tif",   "grey_raw.tif",
      "grey_lzw.tif",          "grey_lzw_predictor.tif", "grey_packbits.tif",
      "grey_min_is_white.tif", "grey_min_is_white_lzw_predictor.tif", "palette_256.tif", "palette_257.tif",
      "palette_257_packbits_be.tif", "palette_256_lzw_predictor.tif", "bilevel_raw.tif",
      "bilevel_lzw.tif",       "bilevel_packbits.tif",   "bilevel_min_is_white.tif",
      "ccitt_fill1.tif",       "ccitt_fill2.tif",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(file, &tiff, &pam, &error)) << error;
    // The log is cleared after the reference decode, so Pieces and Logged see only the calls of
    // this read.
    host().log.Clear();
    FormatImage image;
    ASSERT_EQ(ReadFile(TiffFixturePath(file), &image), kFormatOk);
    // HostImageOf lays out the other program's pixels the way the host holds them, so a plain
    // equality compares every sample.
    const FormatImage expected = HostImageOf(pam);
    EXPECT_TRUE(image == expected) << "the pixels differ from the other program's decode";

    // A 1-bit sample makes a bitmap whatever the photometric value; values 2 and 3 (RGB and
    // palette) make an RGB image, and every other value makes grey.
    const bool bilevel = tiff.bitsPerSample == 1;
    const bool colour = tiff.photometric == 2 || tiff.photometric == 3;
    EXPECT_EQ(record().imageKind, bilevel ? kImageBitmap : colour ? kImageRgb : kImageGrey);
    EXPECT_EQ(record().columns, 37);
    EXPECT_EQ(record().rows, 23);
    EXPECT_EQ(record().depth, bilevel ? 1 : 8);
    EXPECT_EQ(record().planes, int16_t(tiff.samplesPerPixel)) << "palette images keep their one sample";
    // One piece per strip, each of the strip's rows, in the host's pixel layout.
    const uint32_t rowsPerStrip = std::min(tiff.rowsPerStrip, tiff.height);
    // Ceiling division: 23 rows at 5 per strip gives (23 + 4) / 5 = 5 strips, the last covering
    // rows 20 to 23.
    const uint32_t strips = (tiff.height + rowsPerStrip - 1) / rowsPerStrip;
    const std::vector<std::string> pieces = Pieces(host().log.Entries());
    ASSERT_EQ(pieces.size(), strips);
    // Grey and bilevel images end at plane 0; palette images, with one sample, and RGB end at
    // plane 2; RGBA ends at plane 3.
    const int lastPlane = !colour ? 0 : tiff.samplesPerPixel > 3 ? 3 : 2;
    for (uint32_t s = 0; s < strips; ++s) {
      // The last strip's bottom is cut to the height, so a short final strip reports its real row
      // count.
      const uint32_t bottom = std::min((s + 1) * rowsPerStrip, tiff.height);
      EXPECT_EQ(pieces[s], std::to_string(s * rowsPerStrip) + ",0," + std::to_string(bottom) + ",37 planes 0-" +
                               std::to_string(lastPlane));
    }
    // Progress is reported once before the first strip and once after each strip, so 5 strips give
    // 6 reports, 0/5 to 5/5.
    EXPECT_EQ(Logged("reportProgress").size(), strips + 1);
  }
}

TEST_F(TiffTest, RefusesWhatItDoesNotRead) {
  const struct {
    const char* file;
    int16_t expected;
  } cases[] = {
      {"refuse_zip.tif", kFormatBadFile},
      {"refuse_jpeg.tif", kFormatBadFile},
      {"refuse_bigtiff.tif", kFormatBadFile},
      {"refuse_planar_lzw.tif", -16018},
      {"refuse_planar_packbits.tif", kFormatBadFile},
      {"refuse_fill2_grey.tif", -16025},
      {"refuse_grey_16bit.tif", kFormatBadFile},
      {"refuse_grey_4bit.tif", kFormatBadFile},
      {"refuse_palette_4bit.tif", kFormatBadFile},
      {"refuse_cmyk.tif", kFormatBadFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    host().log.Clear();
    FormatImage image;
    EXPECT_EQ(ReadFile(TiffFixturePath(c.file), &image), c.expected);
    // No "format call 3" entry shows that the read stopped before its third phase, so no strip was
    // ever asked for.
    EXPECT_EQ(host().log.Count("format call 3"), 0) << "refused in ReadSetup";
  }

  // A tiled file is described, then refused when its strips are asked for.
  host().log.Clear();
  FormatImage image;
  // Unlike the files above, the tiled file passes setup: the record gets its 37 columns and the
  // third phase runs once, but no pixels are exchanged before -16014.
  EXPECT_EQ(ReadFile(TiffFixturePath("refuse_tiled.tif"), &image), -16014);
  EXPECT_EQ(host().log.Count("format call 3"), 1);
  EXPECT_EQ(record().columns, 37);
  EXPECT_EQ(session().exchangeCalls, 0);
}

// A grey image of 6 x 5, two rows per strip, as the damaged files below start from.
TiffBuilder SmallGrey() { return RawImage(6, 5, 1, 2, Ramp(30)); }

TEST_F(TiffTest, RefusesUnsupportedTagCombinationsWithTheirOwnCodes) {
  // Each case edits a valid image by TIFF tag number: 258 BitsPerSample, 259 Compression, 262
  // PhotometricInterpretation, 266 FillOrder, 273 StripOffsets, 279 StripByteCounts, 320 ColorMap
  // and 324 TileOffsets.
  const struct {
    const char* name;
    TiffBuilder tiff;
    int16_t expected;
  } cases[] = {
      {"BitsPerSample values differ", RawImage(4, 3, 3, 3, Ramp(36)).Set(258, kShort, {8, 8, 4}), -16010},
      {"several strips without byte counts", SmallGrey().Remove(279), -16011},
      {"tiles without byte counts", SmallGrey().Remove(273).Remove(279).Set(324, kLong, {8}), -16012},
      {"CCITT on RGB", RawImage(4, 3, 3, 3, Ramp(36)).Set(259, kShort, {2}), -16016},
      {"CCITT on grey", SmallGrey().Set(259, kShort, {2}), -16016},
      {"bilevel Group 4", SmallGrey().Set(258, kShort, {1}).Set(259, kShort, {4}), -16017},
      {"FillOrder 2 on raw bilevel", SmallGrey().Set(258, kShort, {1}).Set(266, kShort, {2}), -16025},
      {"no Compression tag", SmallGrey().Remove(259), kFormatBadFile},
      {"no PhotometricInterpretation", SmallGrey().Remove(262), kFormatBadFile},
      {"1-bit palette", SmallGrey().Set(258, kShort, {1}).Set(262, kShort, {3}), kFormatBadFile},
      {"1-bit RGB", SmallGrey().Set(258, kShort, {1}).Set(262, kShort, {2}), kFormatBadFile},
      {"ColorMap of 765 values", SmallGrey().Set(262, kShort, {3}).Set(320, kShort, std::vector<uint32_t>(765, 0)),
       kFormatBadFile},
      {"ColorMap of LONG values",
       SmallGrey().Set(262, kShort, {3}).Set(320, kLong, std::vector<uint32_t>(768, 0)), kFormatBadFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormatImage image;
    // ReadTiff reads the builder's bytes directly, with no fixture file on disk.
    EXPECT_EQ(ReadTiff(c.tiff.Bytes(), &image), c.expected);
  }
}

TEST_F(TiffTest, StripLayoutsAndRowsPerStrip) {
  // 800 bytes are 8 columns x 100 rows of one sample.
  const std::vector<uint8_t> pixels = Ramp(8 * 100);
  const struct {
    const char* name;
    uint32_t rowsPerStrip;
    std::vector<std::string> pieces;
    bool tagPresent = true;
  } cases[] = {
      {"30 rows per strip", 30,
       {"0,0,30,8 planes 0-0", "30,0,60,8 planes 0-0", "60,0,90,8 planes 0-0", "90,0,100,8 planes 0-0"}},
      {"more rows per strip than rows", 1000, {"0,0,100,8 planes 0-0"}},
      {"RowsPerStrip 0: one strip for the whole image", 0, {"0,0,100,8 planes 0-0"}},
      {"RowsPerStrip 2^32 - 1: one strip", 0xFFFFFFFFu, {"0,0,100,8 planes 0-0"}},
      {"no RowsPerStrip: one strip", 0, {"0,0,100,8 planes 0-0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder tiff = RawImage(8, 100, 1, 30, pixels);
    // Set replaces the RowsPerStrip tag (278); only the 30-row case keeps the four strips the
    // builder laid out.
    tiff.Set(278, kLong, {c.rowsPerStrip});
    if (!c.tagPresent) tiff.Remove(278);
    // A tag of 1000, 0 or 2^32 - 1, or no tag at all, means one strip of all 100 rows, so the file
    // is rebuilt with all 800 bytes as a single strip.
    if (c.rowsPerStrip != 30) tiff.Strips({pixels});
    host().log.Clear();
    FormatImage image;
    ASSERT_EQ(ReadTiff(tiff.Bytes(), &image), kFormatOk);
    EXPECT_EQ(Pieces(host().log.Entries()), c.pieces);
    // Whatever the strip layout, the host must end up with the same 800 bytes.
    EXPECT_EQ(image.bytes, pixels);
  }
}

TEST_F(TiffTest, OneStripWithoutByteCountsReadsToTheEndOfTheFile) {
  // The strip holds what lies between its offset and the end of the file, up to the
  // image's 20 bytes; here the last 7 bytes of the file, and zeros for the rest.
  TiffBuilder tiff = RawImage(5, 4, 1, 4, Ramp(20)).Remove(279);
  size_t size = tiff.Bytes().size();
  // The new offset has the same size as the old one, so the file does not grow, and the strip now
  // starts 7 bytes before its end; the ASSERT confirms the size did not change.
  tiff.Set(273, kLong, {uint32_t(size - 7)});
  const std::vector<uint8_t> bytes = tiff.Bytes();
  ASSERT_EQ(bytes.size(), size);
  FormatImage image;
  ASSERT_EQ(ReadTiff(bytes, &image), kFormatOk);
  std::vector<uint8_t> expected(bytes.end() - 7, bytes.end());
  // The image needs 5 x 4 = 20 bytes; the file holds only 7 of them, and the other 13 read as
  // zeros.
  expected.resize(20, 0);
  EXPECT_EQ(image.bytes, expected);

  // With the strip well inside a longer file, exactly the image's bytes.
  FormatImage whole;
  // Here the file goes on past the strip, so without byte counts the read still stops after the
  // image's 20 bytes.
  ASSERT_EQ(ReadTiff(RawImage(5, 4, 1, 4, Ramp(20)).Remove(279).Bytes(), &whole), kFormatOk);
  EXPECT_EQ(whole.bytes, Ramp(20));
}

TEST_F(TiffTest, ResolutionsAreWholeDotsPerInchOrTheDefault) {
  // Each rational becomes whole dots per inch shifted into 16.16; 1000 / 3 truncates to 333, which
  // gives 333 << 16.
  const struct {
    uint32_t numerator, denominator;
    Fixed expected;
  } cases[] = {
      {300, 1, 300 << 16},
      {1, 3, 72 << 16},            // 0 becomes the default
      {600, 0, 72 << 16},          // no division by zero
      {0x7FFFFFFF, 1, 72 << 16},   // a quotient no 16.16 value holds
      {0x80000000u, 0xFFFFFFFFu, 72 << 16},  // the one signed quotient that overflows 32 bits
      {7200, 100, 72 << 16},
      {1000, 3, 333 << 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    TiffBuilder tiff = SmallGrey();
    tiff.Set(282, kRational, {c.numerator, c.denominator});
    // YResolution stays at 150 / 1, so each case changes only the horizontal value.
    tiff.Set(283, kRational, {150, 1});
    FormatImage image;
    ASSERT_EQ(ReadTiff(tiff.Bytes(), &image), kFormatOk);
    EXPECT_EQ(record().resolutionH, c.expected);
    EXPECT_EQ(record().resolutionV, 150 << 16);
  }
  FormatImage image;
  ASSERT_EQ(ReadTiff(SmallGrey().Bytes(), &image), kFormatOk);
  // Without the tags, both directions default to 72 << 16 = 4718592.
  EXPECT_EQ(record().resolutionH, 72 << 16) << "without resolution tags";
  EXPECT_EQ(record().resolutionV, 72 << 16);
}

TEST_F(TiffTest, ColourMapsOfBothScalingsAndByteOrdersGiveThePalette) {
  // A palette image through every scaling of the colour map: v x 256 keeps the high
  // bytes (all low bytes are 0), v x 257 and plain 8-bit values keep the low bytes.
  const std::vector<uint8_t> indices = {0, 1, 2, 3, 255, 128};
  for (bool littleEndian : {true, false}) {
    for (uint32_t scale : {256u, 257u, 1u}) {
      SCOPED_TRACE(std::to_string(scale) + (littleEndian ? " II" : " MM"));
      std::vector<uint32_t> map(768);
      for (uint32_t i = 0; i < 256; ++i) {
        // The red, green and blue tables use different functions of the index, so a channel read
        // from the wrong table shows up.
        map[i] = ((i * 3) & 255) * scale;
        map[256 + i] = ((i * 5 + 1) & 255) * scale;
        map[512 + i] = (255 - i) * scale;
      }
      TiffBuilder tiff = RawImage(3, 2, 1, 2, indices, littleEndian);
      // PhotometricInterpretation 3 turns the grey builder image into a palette image whose one
      // sample is the index.
      tiff.Set(262, kShort, {3}).Set(320, kShort, map);
      FormatImage image;
      ASSERT_EQ(ReadTiff(tiff.Bytes(), &image), kFormatOk);
      EXPECT_EQ(record().imageKind, kImageRgb);
      // The record keeps the file's one sample as its plane count even though the image kind is
      // RGB.
      EXPECT_EQ(record().planes, 1);
      for (int32_t i = 0; i < 6; ++i) {
        const uint32_t index = indices[size_t(i)];
        // Pixel i of the 3 x 2 image sits at column i % 3 and row i / 3.
        EXPECT_EQ(image.At(i % 3, i / 3, 0), (index * 3) & 255);
        EXPECT_EQ(image.At(i % 3, i / 3, 1), (index * 5 + 1) & 255);
        EXPECT_EQ(image.At(i % 3, i / 3, 2), 255 - index);
        EXPECT_EQ(image.At(i % 3, i / 3, 3), 255) << "3-byte pixels: the host keeps its opaque alpha";
      }
    }
  }
  // The last palette read hands its single 2-row strip to the host as three planes, 0 to 2.
  EXPECT_EQ(Pieces(host().log.Entries()).back(), "0,0,2,3 planes 0-2");
}

TEST_F(TiffTest, ProgressAndCancelling) {
  FormatImage image;
  ASSERT_EQ(ReadFile(TiffFixturePath("rgb_raw_le.tif"), &image), kFormatOk);  // 5 strips
  EXPECT_EQ(Logged("reportProgress"),
            (std::vector<std::string>{"reportProgress 0/5", "reportProgress 1/5", "reportProgress 2/5",
                                      "reportProgress 3/5", "reportProgress 4/5", "reportProgress 5/5"}));

  // Cancelling after the second of five strips: two strips were handed over.
  const struct {
    int32_t answer;
    int16_t expected;
    int exchanges;
  } cases[] = {{1, kFormatCancelled, 2}, {2, kFormatOk, 5}, {0xFF, kFormatOk, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    host().faults.Clear();
    // Only the second abort check gives `answer`; an answer of 1 stops the read there, after two
    // strips were exchanged.
    host().faults.FailAt("abortCheck", 2, c.answer);
    // The exchange count is reset, so each case counts only its own read.
    session().exchangeCalls = 0;
    EXPECT_EQ(ReadFile(TiffFixturePath("rgb_raw_le.tif"), &image), c.expected) << "only an answer of 1 cancels";
    EXPECT_EQ(session().exchangeCalls, c.exchanges);
  }

  // The host's refusal of a piece ends the reading with its code.
  host().faults.Clear();
  // The third exchange answers -9, and ReadFile returns that code as it is.
  host().faults.FailAt("exchangePixels", 3, -9);
  EXPECT_EQ(ReadFile(TiffFixturePath("rgb_lzw.tif"), &image), -9);
}

TEST_F(TiffTest, SelectorsOutsideTheRangeAndThePhasesThatDoNothing) {
  for (int16_t selector : {int16_t(-1), int16_t(17), int16_t(32), int16_t(INT16_MIN)}) {
    // Every selector outside the range, negative or not, is answered with kFormatNoMemory.
    EXPECT_EQ(session().Call(selector), kFormatNoMemory) << selector;
  }
  EXPECT_EQ(session().About(), kFormatOk);
  EXPECT_EQ(toolbox().OpenDialogs(), 0);
  record().memoryBudget = 1000;
  // The read-plan phase zeroes the memory budget, while the phases in the loop below leave it at
  // 77.
  EXPECT_EQ(session().Call(kReadPlan), kFormatOk);
  EXPECT_EQ(record().memoryBudget, 0);
  for (int16_t selector : {kReadEnd, kOptionsPlan, kOptionsStep, kOptionsEnd, kSizeStep, kSizeEnd, kWritePlan}) {
    record().memoryBudget = 77;
    EXPECT_EQ(session().Call(selector), kFormatOk) << selector;
    EXPECT_EQ(record().memoryBudget, 77) << selector;
  }
  record().rows = 480;
  record().columns = 640;
  record().memoryBudget = 99;
  EXPECT_EQ(session().EstimateSize(), kFormatOk);
  EXPECT_EQ(record().memoryBudget, 0);
  // The estimate is 4 bytes a pixel for both bounds: 640 x 480 x 4 = 1228800.
  EXPECT_EQ(record().sizeEstimateLow, 640 * 480 * 4);
  EXPECT_EQ(record().sizeEstimateHigh, 640 * 480 * 4);
  EXPECT_EQ(session().slot, 0) << "the module keeps nothing in its slot";
}

}  // namespace
