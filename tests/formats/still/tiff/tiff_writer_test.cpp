// The TIFF writer: the golden bytes of a small file, strip layouts, tables and padding,
// files read back by the module's reader, by libtiff's tools and by Pillow, LZW
// strips equal to tiffcp's, the handle rules, and every failure reaching the host.
#include "tiff_build.h"
#include "tiff_module_fixture.h"
#include "toolbox.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using standin::FailFileCallAt;
using standin::FormatImage;
using standin::ShortTransferAt;
using Bytes = std::vector<uint8_t>;

// An RGB image the host holds: distinct values in every plane, alpha included.
FormatImage Pattern(int32_t width, int32_t height, uint32_t seed = 1) {
  // Every pixel is 4 bytes, the fourth being alpha, so Samples and ReadBackOf step through the
  // image by 4.
  FormatImage image(kImageRgb, width, height, 4);
  image.bytes = NoiseBytes(image.bytes.size(), seed);
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    // Smooth bands with noise between, so that LZW both compresses and meets new strings.
    if ((i / 4 / size_t(width)) % 3 != 0) image.bytes[i] = uint8_t(i / 4 % size_t(width) / 5 * 7 + i % 4 * 50);
  }
  return image;
}

// The image as read back from a file of `channels` samples: 3-sample files read as opaque.
FormatImage ReadBackOf(const FormatImage& image, int channels) {
  FormatImage expected = image;
  if (channels == 3) {
    // Bytes 3, 7, 11 and so on are the alpha samples; a file of 3 samples reads back with alpha
    // 255.
    for (size_t i = 3; i < expected.bytes.size(); i += 4) expected.bytes[i] = 255;
  }
  return expected;
}

// The samples of a file's pixels in file order (3 or 4 per pixel).
Bytes Samples(const FormatImage& image, int channels) {
  Bytes samples;
  for (size_t i = 0; i < image.bytes.size(); i += 4) {
    // Only the first `channels` bytes of each 4-byte pixel are kept, which drops alpha for
    // 3-channel files.
    samples.insert(samples.end(), &image.bytes[i], &image.bytes[i] + channels);
  }
  return samples;
}

Bytes OptionsRecord(int16_t channels, uint8_t littleEndian, uint8_t lzw) {
  // The 8-byte record is four fixed bytes, the channel count as 16 bits with its low byte first,
  // then the byte-order and LZW flags.
  return {'q', 'r', 'o', 'V', uint8_t(channels), uint8_t(channels >> 8), littleEndian, lzw};
}

// The eight choices of the options record: 3 or 4 channels, byte order, LZW.
struct WriteChoice {
  int16_t channels;
  uint8_t littleEndian;
  uint8_t lzw;
};

std::vector<WriteChoice> EveryOption() {
  std::vector<WriteChoice> options;
  // The order is channels, then byte order, then LZW, giving 2 x 2 x 2 = 8 choices.
  for (int16_t channels : {3, 4}) {
    for (uint8_t littleEndian : {0, 1}) {
      for (uint8_t lzw : {0, 1}) options.push_back(WriteChoice{channels, littleEndian, lzw});
    }
  }
  return options;
}

std::string Describe(const WriteChoice& o) {
  return std::to_string(o.channels) + " channels, " + (o.littleEndian ? "II" : "MM") + (o.lzw ? ", LZW" : "");
}

std::string ToolPath(const char* tool) { return std::string("/usr/bin/") + tool; }
// Tools are looked for only under /usr/bin and must be executable there.
bool HaveTool(const char* tool) { return access(ToolPath(tool).c_str(), X_OK) == 0; }
bool HavePillow() {
  // std::system returns 0 only if python3 ran and the import of PIL succeeded.
  return HaveTool("python3") && std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}
// Output is discarded; the exit status that std::system reports is returned.
int RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class TiffWriterTest : public TiffTest {
 protected:
  void SetOptions(int16_t channels, uint8_t littleEndian, uint8_t lzw) {
    // Any earlier record is released before a new one replaces it.
    if (record().savedOptions != nullptr) record().releaseHandle(record().savedOptions);
    const Bytes bytes = OptionsRecord(channels, littleEndian, lzw);
    record().savedOptions = record().allocateHandle(8);
    // allocateHandle returns a handle; dereferencing it gives the block that the 8 bytes are
    // copied into.
    std::memcpy(*record().savedOptions, bytes.data(), 8);
  }

  // Writes `image` with the options given; the file's path.
  std::string Write(const FormatImage& image, int16_t channels, uint8_t littleEndian, uint8_t lzw,
                    const std::string& name = "written.tif") {
    SetOptions(channels, littleEndian, lzw);
    std::string path = TempPath(name);
    EXPECT_EQ(session().Write(path, image), kFormatOk);
    // After every write nothing the module allocated may remain, and the pixel pointer must be
    // cleared.
    EXPECT_EQ(LeftBehind(), 0);
    EXPECT_EQ(record().pixels, nullptr);
    return path;
  }

};

TEST_F(TiffWriterTest, GoldenBytesOfASmallFile) {
  FormatImage image(kImageRgb, 2, 2, 4);
  // Four pixels of 4 bytes each, with alpha 9; a 3-channel write drops the alpha, which leaves the
  // samples 1 to 12.
  const uint8_t pixels[] = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9};
  image.bytes.assign(pixels, pixels + sizeof pixels);
  record().resolutionH = 72 << 16;
  // 150.5 in 16.16 is 150 x 65536 + 32768 = 9863168.
  record().resolutionV = (150 << 16) + 0x8000;
  // The offsets follow from the layout: 8 header bytes, a 2-byte count, 15 entries of 12 bytes and
  // a 4-byte link give 8 + 2 + 180 + 4 = 194, then 6 bytes of BitsPerSample, two 8-byte rationals
  // at 200 and 208, the 16-byte block at 216, and the pixels at 232.
  const Bytes expected = {
      'M', 'M', 0, 42, 0, 0, 0, 8,  // header: big-endian, directory at 8
      0, 15,                         // 15 entries
      0x00, 0xFE, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0,       // NewSubfileType LONG 0
      0x01, 0x00, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0,       // ImageWidth SHORT 2
      0x01, 0x01, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0,       // ImageLength SHORT 2
      0x01, 0x02, 0, 3, 0, 0, 0, 3, 0, 0, 0, 194,     // BitsPerSample SHORT x 3 at 194
      0x01, 0x03, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,       // Compression 1
      0x01, 0x06, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0,       // PhotometricInterpretation RGB
      0x01, 0x11, 0, 4, 0, 0, 0, 1, 0, 0, 0, 232,     // StripOffsets: the image data at 232
      0x01, 0x15, 0, 3, 0, 0, 0, 1, 0, 3, 0, 0,       // SamplesPerPixel 3
      0x01, 0x16, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0,       // RowsPerStrip 2
      0x01, 0x17, 0, 4, 0, 0, 0, 1, 0, 0, 0, 12,      // StripByteCounts 12
      0x01, 0x1A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 200,     // XResolution at 200
      0x01, 0x1B, 0, 5, 0, 0, 0, 1, 0, 0, 0, 208,     // YResolution at 208
      0x01, 0x1C, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,       // PlanarConfiguration 1
      0x01, 0x28, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0,       // ResolutionUnit inch
      0x86, 0x49, 0, 1, 0, 0, 0, 16, 0, 0, 0, 216,    // 34377 BYTE x 16 at 216
      0, 0, 0, 0,                                     // no next directory
      0, 8, 0, 8, 0, 8,                               // 194: BitsPerSample
      0, 0, 0, 72, 0, 0, 0, 1,                        // 200: 72 / 1
      0, 0, 0, 72, 0, 0, 0, 1,                        // 208: the horizontal resolution again
      0x00, 0x00, 0x48, 0x00, 1, 0, 1, 0,             // 216: the resolution block, little-endian:
      0x00, 0x80, 0x96, 0x00, 1, 0, 1, 0,             //      72.0 and 150.5 as 16.16
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,          // 232: the pixels, 3 samples each
  };
  // The options chosen are 3 channels, big-endian and no LZW.
  EXPECT_EQ(ReadFileBytes(Write(image, 3, 0, 0)), expected);
  EXPECT_EQ(session().exchangeCalls, 1) << "one strip";
  // A single strip gives a single progress report, of all 2 rows.
  EXPECT_EQ(Logged("reportProgress"), (std::vector<std::string>{"reportProgress 2/2"}));
}

TEST_F(TiffWriterTest, StripLayoutsTablesAndPadding) {
  const FormatImage image = Pattern(640, 480);
  const struct {
    const char* name;
    int16_t channels;
    uint8_t littleEndian, lzw;
    // The expected counts agree with strips of whole rows up to 8192 bytes: a row of 640 x 3 =
    // 1920 bytes gives 4 rows (7680) and 120 strips, and 640 x 4 = 2560 gives 3 rows (7680) and
    // 160 strips; LZW adds one entry, 16 against 15.
    uint32_t entries, rowsPerStrip, strips;
  } cases[] = {
      {"uncompressed: one strip", 3, 0, 0, 15, 480, 1},
      {"LZW, 3 channels of 640: 4 rows per strip", 3, 1, 1, 16, 4, 120},
      {"LZW, 4 channels of 640: 3 rows per strip", 4, 0, 1, 16, 3, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().log.Clear();
    session().exchangeCalls = 0;
    const std::string path = Write(image, c.channels, c.littleEndian, c.lzw);
    const Bytes file = ReadBytesAt(path);
    TiffStrips tiff;
    std::string error;
    ASSERT_TRUE(ReadTiffStripsAt(path, &tiff, &error)) << error;
    EXPECT_EQ(tiff.bigEndian, !c.littleEndian);
    EXPECT_EQ(tiff.entries, c.entries);
    EXPECT_EQ(tiff.rowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(tiff.samplesPerPixel, uint32_t(c.channels));
    EXPECT_EQ(tiff.compression, c.lzw ? 5u : 1u);
    EXPECT_EQ(tiff.predictor, 1u) << "written only with LZW, as 1";
    ASSERT_EQ(tiff.strips.size(), c.strips);
    if (!c.lzw) {
      // The image data begins at the end of the data area: 14 + 15 x 12 + 6 + 8 + 8 + 16.
      EXPECT_EQ(tiff.offsets[0], 232u);
      EXPECT_EQ(tiff.counts[0], 640u * 480 * 3);
      EXPECT_EQ(file.size(), 232u + 640 * 480 * 3);
    }
    for (size_t s = 0; s < tiff.strips.size(); ++s) {
      // Every strip starts at an even offset.
      EXPECT_EQ(tiff.offsets[s] % 2, 0u) << "strip " << s;
      // An encoded strip of odd length is followed by a zero byte that its count leaves out.
      if (tiff.counts[s] % 2 == 1) {
        EXPECT_EQ(file[tiff.offsets[s] + tiff.counts[s]], 0) << "strip " << s;
      }
      if (s + 1 < tiff.strips.size()) {
        // The next strip starts right after this one, plus one pad byte when the count is odd; a
        // strip of 1001 bytes at offset 232 is followed by a strip at 1234.
        EXPECT_EQ(tiff.offsets[s + 1], tiff.offsets[s] + tiff.counts[s] + tiff.counts[s] % 2);
      }
    }
    EXPECT_EQ(session().exchangeCalls, int(c.strips)) << "one exchange per strip";
    // After each strip, the rows done by the end of the following strip.
    const std::vector<std::string> progress = Logged("reportProgress");
    ASSERT_EQ(progress.size(), c.strips);
    // Uncompressed, the single strip gives min(960, 480) = 480 at once; with LZW and 4 rows per
    // strip, the first report is 8/480.
    EXPECT_EQ(progress[0], "reportProgress " + std::to_string(std::min(2 * c.rowsPerStrip, 480u)) + "/480");
    EXPECT_EQ(progress.back(), "reportProgress 480/480");
    // The first strip is asked for with the whole image, the others with their rows.
    const std::vector<std::string> pieces = Logged("piece");
    // There is one extra piece: the single pixel that WriteSetup asks the host to fill.
    ASSERT_EQ(pieces.size(), c.strips + 1);
    EXPECT_EQ(pieces[0], "piece fill after WriteSetup 0,0,1,1 planes 0-" + std::to_string(c.channels - 1));
    EXPECT_EQ(pieces[1], "piece exchangePixels 0,0,480,640 planes 0-" + std::to_string(c.channels - 1));
    if (c.strips > 1) {
      EXPECT_EQ(pieces[2], "piece exchangePixels " + std::to_string(c.rowsPerStrip) + ",0," +
                               std::to_string(2 * c.rowsPerStrip) + ",640 planes 0-" + std::to_string(c.channels - 1));
    }
  }
}

TEST_F(TiffWriterTest, BigEndianEverywhereButTheResolutionBlock) {
  FormatImage image = Pattern(3, 1);
  record().resolutionH = 0x01020304;
  record().resolutionV = 0x05060708;
  const Bytes big = ReadFileBytes(Write(image, 3, 0, 0, "big.tif"));
  const Bytes little = ReadFileBytes(Write(image, 3, 1, 0, "little.tif"));
  ASSERT_EQ(big.size(), little.size());
  const Bytes block = {4, 3, 2, 1, 1, 0, 1, 0, 8, 7, 6, 5, 1, 0, 1, 0};
  // The resolution block is little-endian in both byte orders: 0x01020304 is stored as 4, 3, 2, 1.
  EXPECT_TRUE(std::equal(block.begin(), block.end(), big.begin() + 216));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), little.begin() + 216));
  // 0x0102.0304 has the integer part 258.
  EXPECT_EQ(Bytes(big.begin() + 200, big.begin() + 208), (Bytes{0, 0, 1, 2, 0, 0, 0, 1}));
  EXPECT_EQ(Bytes(little.begin() + 200, little.begin() + 208), (Bytes{2, 1, 0, 0, 1, 0, 0, 0}));
}

TEST_F(TiffWriterTest, EveryOptionReadsBackThroughTheModule) {
  const FormatImage image = Pattern(123, 77, 5);
  for (const WriteChoice& o : EveryOption()) {
    SCOPED_TRACE(Describe(o));
    const std::string path = Write(image, o.channels, o.littleEndian, o.lzw);
    FormatImage read;
    ASSERT_EQ(ReadFile(path, &read), kFormatOk);
    // ReadBackOf turns alpha to 255 for 3-channel files, since those carry no alpha to read back.
    EXPECT_TRUE(read == ReadBackOf(image, o.channels));
    // The record's plane count equals the channels written.
    EXPECT_EQ(record().planes, o.channels);
  }
}

TEST_F(TiffWriterTest, LibtiffAndPillowReadOurFilesBack) {
  if (!HaveTool("tiffcp") || !HavePillow()) {
    GTEST_SKIP() << "needs /usr/bin/tiffcp (libtiff-tools) and /usr/bin/python3 with PIL (python3-pil)";
  }
  const FormatImage image = Pattern(211, 67, 9);
  for (const WriteChoice& o : EveryOption()) {
    SCOPED_TRACE(Describe(o));
    const std::string path = Write(image, o.channels, o.littleEndian, o.lzw);
    const Bytes samples = Samples(image, o.channels);
    // libtiff decodes the strips and writes them again uncompressed.
    const std::string copy = TempPath("libtiff.tif");
    // With -r 1000, all 67 rows fit in one uncompressed strip, so libtiff's decode becomes a
    // single run of samples.
    ASSERT_EQ(RunQuietly(ToolPath("tiffcp") + " -c none -r 1000 " + path + " " + copy), 0);
    TiffStrips tiff;
    std::string error;
    ASSERT_TRUE(ReadTiffStripsAt(copy, &tiff, &error)) << error;
    ASSERT_EQ(tiff.strips.size(), 1u);
    EXPECT_EQ(tiff.strips[0], samples) << "libtiff's decode";
    // Pillow decodes it too.
    const std::string raw = TempPath("pillow.raw");
    // The script writes Pillow's mode, a newline, then the raw pixel bytes, so the mode and the
    // samples can be checked apart.
    ASSERT_EQ(RunQuietly("/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                         "im.load(); open(sys.argv[2], \"wb\").write(im.mode.encode() + b\"\\n\" + im.tobytes())' " +
                         path + " " + raw),
              0);
    const Bytes pillow = ReadBytesAt(raw);
    const std::string mode = o.channels == 3 ? "RGB\n" : "RGBA\n";
    ASSERT_GT(pillow.size(), mode.size());
    EXPECT_EQ(std::string(pillow.begin(), pillow.begin() + long(mode.size())), mode);
    EXPECT_TRUE(Bytes(pillow.begin() + long(mode.size()), pillow.end()) == samples) << "Pillow's decode";
  }
}

TEST_F(TiffWriterTest, LzwStripsEqualWhatTiffcpWrites) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "needs /usr/bin/tiffcp (libtiff-tools)";
  const struct {
    const char* name;
    FormatImage image;
    int16_t channels;
  } cases[] = {
      {"noise and bands, 3 channels", Pattern(100, 60, 3), 3},
      {"noise and bands, 4 channels", Pattern(700, 30, 4), 4},
      {"a flat image", FormatImage(kImageRgb, 300, 90, 4, 77), 3},
      {"rows longer than 8 KB: a row per strip", Pattern(3000, 5, 8), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ours = Write(c.image, c.channels, 1, 1);
    TiffStrips mine;
    std::string error;
    ASSERT_TRUE(ReadTiffStripsAt(ours, &mine, &error)) << error;
    const std::string theirs = TempPath("tiffcp.tif");
    const std::string rows = std::to_string(mine.rowsPerStrip);
    // tiffcp gets the same rows per strip, so its strip bounds match ours and the LZW bytes can be
    // compared strip by strip.
    ASSERT_EQ(RunQuietly(ToolPath("tiffcp") + " -c lzw -r " + rows + " " + ours + " " + theirs), 0);
    TiffStrips libtiff;
    ASSERT_TRUE(ReadTiffStripsAt(theirs, &libtiff, &error)) << error;
    ASSERT_EQ(libtiff.strips.size(), mine.strips.size());
    for (size_t s = 0; s < mine.strips.size(); ++s) EXPECT_TRUE(mine.strips[s] == libtiff.strips[s]) << "strip " << s;
  }
}

TEST_F(TiffWriterTest, HandleTablesThatCannotServeAreNotCalled) {
  const FormatImage image = Pattern(50, 40);
  const Bytes expected = ReadFileBytes(Write(image, 4, 1, 1, "table.tif"));
  // The usable table is kept so that each case starts from it.
  const HandleCallbacks usable = session().handleTable;
  const struct {
    const char* name;
    std::function<void()> change;
    int tableNew, tableLock;
  } cases[] = {
      {"usable", [] {}, 1, 1},
      {"four entries: no locking through it", [this] { session().handleTable.count = 4; }, 1, 0},
      {"no lock entry", [this] { session().handleTable.handleLock = nullptr; }, 1, 0},
      {"version 2", [this] { session().handleTable.version = 2; }, 0, 0},
      {"a missing fourth entry", [this] { session().handleTable.fourthEntry = nullptr; }, 0, 0},
      {"no table", [this] { record().handleCallbacks = nullptr; }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session().handleTable = usable;
    record().handleCallbacks = &session().handleTable;
    c.change();
    host().log.Clear();
    // Whichever allocator serves the write, the file must be byte for byte the same.
    EXPECT_EQ(ReadFileBytes(Write(image, 4, 1, 1, "table.tif")), expected);
    // A write takes one handle: through the table's new and dispose entries when the table serves,
    // otherwise through NewHandle and DisposeHandle.
    EXPECT_EQ(host().log.Count("handleNew"), c.tableNew);
    EXPECT_EQ(host().log.Count("handleDispose"), c.tableNew);
    EXPECT_EQ(host().log.Count("NewHandle"), 1 - c.tableNew);
    EXPECT_EQ(host().log.Count("DisposeHandle"), 1 - c.tableNew);
    // Locking goes through the table only when allocation does and the table also has its lock
    // entry; a table of four entries or with no lock entry falls back to HLock and HUnlock.
    EXPECT_EQ(host().log.Count("handleLock"), c.tableLock);
    EXPECT_EQ(host().log.Count("handleUnlock"), c.tableLock);
    EXPECT_EQ(host().log.Count("HLock"), 1 - c.tableLock);
    EXPECT_EQ(host().log.Count("HUnlock"), 1 - c.tableLock);
  }
}

TEST_F(TiffWriterTest, ThePixelOfWriteSetupIsFreedWhenWriteStepNeverComes) {
  SetOptions(4, 0, 0);
  record().rows = 10;
  record().columns = 20;
  record().imageKind = kImageRgb;
  ASSERT_TRUE(session().OpenFile(TempPath("abandoned.tif"), true));
  EXPECT_EQ(session().Call(kWritePlan), kFormatOk);
  EXPECT_EQ(session().Call(kWriteSetup), kFormatOk);
  // WriteSetup asks for a single pixel: a one-row area, planes 0 to 3, 4 bytes per pixel, and rows
  // of 20 x 4 = 80 bytes.
  ASSERT_NE(record().pixels, nullptr);
  EXPECT_EQ(record().area.bottom, 1);
  EXPECT_EQ(record().lastPlane, 3);
  EXPECT_EQ(record().pixelStride, 4);
  EXPECT_EQ(record().rowStride, 80);
  EXPECT_EQ(LeftBehind(), 1) << "the one pixel the host fills";
  // WriteEnd alone releases that pixel when no write step follows.
  EXPECT_EQ(session().Call(kWriteEnd), kFormatOk);
  EXPECT_EQ(LeftBehind(), 0);
  EXPECT_EQ(record().pixels, nullptr);

  // Images the writer cannot lay out are refused before anything is allocated.
  for (auto [rows, columns] : {std::pair<int16_t, int16_t>{0, 20}, {10, 0}, {-3, 20}, {32767, 32767}}) {
    record().rows = rows;
    record().columns = columns;
    EXPECT_EQ(session().Call(kWriteSetup), kFormatUnsupported) << rows << " x " << columns;
    EXPECT_EQ(record().pixels, nullptr);
    EXPECT_EQ(LeftBehind(), 0);
  }
}

// Every call of `service` that a clean write makes, failed in turn: the writing ends
// with the failure's code, and nothing is left behind.
TEST_F(TiffWriterTest, EveryFailureReachesTheHost) {
  // A row of 1000 x 3 = 3000 bytes gives 2 rows (6000 bytes) per strip, since 3 rows would be
  // 9000; 20 rows make 10 strips.
  const FormatImage image = Pattern(1000, 20);  // LZW: 2 rows per strip, 10 strips
  const struct {
    const char* service;
    std::function<void(int)> plan;
    int16_t expected;
  } faults[] = {
      {"WriteFile", [](int n) { FailFileCallAt("WriteFile", n); }, kFormatSystemCallFailed},
      {"WriteFile", [](int n) { ShortTransferAt("WriteFile", n, 0); }, kFormatIoError},
      {"SetFilePointer", [](int n) { FailFileCallAt("SetFilePointer", n); }, 0},  // 1, or -36 for a position
      {"NewPtr", [](int n) { standin::Host::Get().faults.FailAt("NewPtr", n, -108); }, kFormatNoMemory},
      {"handleNew", [](int n) { standin::Host::Get().faults.FailAt("handleNew", n, -108); }, kFormatNoMemory},
      {"exchangePixels", [](int n) { standin::Host::Get().faults.FailAt("exchangePixels", n, -9); }, -9},
      {"abortCheck", [](int n) { standin::Host::Get().faults.FailAt("abortCheck", n, 1); }, kFormatCancelled},
  };
  for (uint8_t lzw : {0, 1}) {
    for (const auto& fault : faults) {
      host().faults.Clear();
      // A clean write first counts how many calls of the service a write makes; each of those
      // calls is then failed in turn.
      Write(image, 3, 0, lzw, "fault.tif");
      const int calls = host().faults.Calls(fault.service);
      ASSERT_GT(calls, 0) << fault.service;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(fault.service) + " call " + std::to_string(n) + (lzw ? ", LZW" : ""));
        host().faults.Clear();
        fault.plan(n);
        int16_t result = session().Write(TempPath("fault.tif"), image);
        if (fault.expected != 0) {
          EXPECT_EQ(result, fault.expected);
        } else {
          EXPECT_TRUE(result == kFormatSystemCallFailed || result == kFormatIoError) << result;
        }
        EXPECT_EQ(record().pixels, nullptr);
        EXPECT_EQ(LeftBehind(), 0);
      }
    }
  }
}

TEST_F(TiffWriterTest, TheOptionsDialogChoosesWhatIsWritten) {
  // The scripted clicks are followed by a read of the file, which shows that they chose
  // little-endian order, 4 channels and LZW.
  toolbox().QueueEvents({standin::ScriptedEvent::Click(5), standin::ScriptedEvent::Click(8),
                         standin::ScriptedEvent::Click(9), standin::ScriptedEvent::Click(1)});
  ASSERT_EQ(session().Options(), kFormatOk);
  const FormatImage image = Pattern(40, 30);
  const std::string path = TempPath("chosen.tif");
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  TiffStrips tiff;
  std::string error;
  ASSERT_TRUE(ReadTiffStripsAt(path, &tiff, &error)) << error;
  EXPECT_FALSE(tiff.bigEndian);
  EXPECT_EQ(tiff.samplesPerPixel, 4u);
  EXPECT_EQ(tiff.compression, 5u);

  // A saved record with another count of channels writes 3.
  SetOptions(7, 0, 0);
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  ASSERT_TRUE(ReadTiffStripsAt(path, &tiff, &error)) << error;
  EXPECT_EQ(tiff.samplesPerPixel, 3u);
}

}  // namespace
