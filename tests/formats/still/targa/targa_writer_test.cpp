// The Targa writer: the golden bytes of small files, run-length packets against a
// plainly written reference encoder, files read back by the module's reader and by
// ImageMagick, Pillow and ffmpeg, progress, and every failure reaching the host with
// nothing left behind.
#include "targa_module_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

using standin::FailFileCallAt;
using standin::FormatImage;
using standin::ShortTransferAt;

// An RGB image the host holds: a row of equal pixels, a row of all different ones,
// then rows of short runs between noise.
FormatImage Pattern(int32_t width, int32_t height, int32_t planes = 4) {
  FormatImage image(kImageRgb, width, height, planes);
  uint32_t state = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < planes; ++c) {
        state = state * 1103515245u + 12345u;
        uint8_t noise = uint8_t(state >> 16);
        uint8_t value = y == 0 ? uint8_t(40 + 50 * c)
                        : y == 1 ? uint8_t(x * 3 + c * 85 + x / 86)
                                 : ((x / 7) % 2 ? noise : uint8_t(y * 20 + (x / 7) * 3 + c));
        image.At(x, y, c) = value;
      }
    }
  }
  return image;
}

// The pixel bytes a file of `bytes` bytes per pixel holds for pixel (x, y).
Bytes FilePixel(const FormatImage& image, int32_t x, int32_t y, int32_t bytes) {
  const uint8_t r = image.At(x, y, 0), g = image.At(x, y, 1), b = image.At(x, y, 2);
  if (bytes == 2) {
    const uint32_t value = uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
    return {uint8_t(value), uint8_t(value >> 8)};
  }
  if (bytes == 3) return {b, g, r};
  return {b, g, r, uint8_t(image.planes == 4 ? image.At(x, y, 3) : 0)};
}

// Run packets of up to 120 equal pixels; when they take more than n x b + n / 127
// bytes, raw packets of up to 128 pixels instead.
Bytes ReferenceRleRow(const std::vector<Bytes>& pixels) {
  const size_t n = pixels.size(), b = pixels[0].size();
  Bytes runs;
  for (size_t i = 0; i < n;) {
    size_t k = 1;
    while (i + k < n && k < 120 && pixels[i + k] == pixels[i]) ++k;
    runs.push_back(uint8_t(k == 1 ? 0 : 0x80 + k - 1));
    runs.insert(runs.end(), pixels[i].begin(), pixels[i].end());
    i += k;
  }
  if (runs.size() <= n * b + n / 127) return runs;
  Bytes raw;
  for (size_t i = 0; i < n;) {
    const size_t k = std::min<size_t>(128, n - i);
    raw.push_back(uint8_t(k - 1));
    for (size_t j = i; j < i + k; ++j) raw.insert(raw.end(), pixels[j].begin(), pixels[j].end());
    i += k;
  }
  return raw;
}

// The whole file the writer should make: the 18-byte header, then the rows top first.
Bytes ReferenceFile(const FormatImage& image, int32_t bytesPerPixel, bool runLength) {
  Bytes file = {0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe16(&file, uint32_t(image.width));
  PutLe16(&file, uint32_t(image.height));
  file.push_back(uint8_t(8 * bytesPerPixel));
  file.push_back(0x20);
  for (int32_t y = 0; y < image.height; ++y) {
    std::vector<Bytes> row;
    for (int32_t x = 0; x < image.width; ++x) row.push_back(FilePixel(image, x, y, bytesPerPixel));
    if (runLength) {
      const Bytes encoded = ReferenceRleRow(row);
      file.insert(file.end(), encoded.begin(), encoded.end());
    } else {
      for (const Bytes& pixel : row) file.insert(file.end(), pixel.begin(), pixel.end());
    }
  }
  return file;
}

struct WriteChoice {
  uint8_t bits;
  uint8_t runLength;
};

const WriteChoice kEveryChoice[] = {{16, 0}, {16, 1}, {24, 0}, {24, 1}, {32, 0}, {32, 1}};

std::string Describe(const WriteChoice& c) {
  return std::to_string(c.bits) + " bits" + (c.runLength ? ", run-length" : "");
}

bool HaveTool(const char* path) { return access(path, X_OK) == 0; }

// Another program's decode of a file as RGBA bytes; empty when it failed.
Bytes Decode(const std::string& command, const std::string& rgbaPath) {
  std::remove(rgbaPath.c_str());
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return {};
  std::FILE* file = std::fopen(rgbaPath.c_str(), "rb");
  if (file == nullptr) return {};
  Bytes bytes;
  uint8_t block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(file);
  return bytes;
}

class TargaWriterTest : public TargaTest {
 protected:
  void SetOptions(uint8_t bits, uint8_t runLength) { SetSaved(TargaOptionsRecord(bits, runLength)); }

  std::string Write(const FormatImage& image, const WriteChoice& choice, const std::string& name = "written.tga") {
    SetOptions(choice.bits, choice.runLength);
    const std::string path = TempPath(name);
    EXPECT_EQ(session().Write(path, image), kFormatOk);
    EXPECT_EQ(LeftBehind(), 0);
    EXPECT_EQ(record().pixels, nullptr);
    return path;
  }
};

TEST_F(TargaWriterTest, GoldenBytesOfSmallFiles) {
  FormatImage image(kImageRgb, 2, 2, 4);
  image.bytes = {1, 2, 3, 9, 4, 5, 6, 10, 7, 8, 9, 11, 255, 255, 255, 12};
  // 24 bits, uncompressed: no ID, no map, top row first, blue, green, red.
  EXPECT_EQ(ReadFileBytes(Write(image, {24, 0})),
            (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20,  //
                   3, 2, 1, 6, 5, 4, 9, 8, 7, 255, 255, 255}));
  EXPECT_EQ(session().exchangeCalls, 1) << "row 0 is filled after WriteSetup, row 1 on request";
  // 16 bits: white is 0x7FFF, (7, 8, 9) is 0 << 10 | 1 << 5 | 1.
  EXPECT_EQ(ReadFileBytes(Write(image, {16, 0})),
            (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 16, 0x20,  //
                   0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xFF, 0x7F}));
  // 32 bits from a 4-plane image keep its alpha; from a 3-plane image alpha is 0.
  EXPECT_EQ(ReadFileBytes(Write(image, {32, 0})),
            (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x20,  //
                   3, 2, 1, 9, 6, 5, 4, 10, 9, 8, 7, 11, 255, 255, 255, 12}));
  FormatImage threePlanes(kImageRgb, 2, 1, 3);
  threePlanes.bytes = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ReadFileBytes(Write(threePlanes, {32, 0})),
            (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x20, 3, 2, 1, 0, 6, 5, 4, 0}));
}

TEST_F(TargaWriterTest, RunLengthPacketsAsTheReferenceEncodesThem) {
  // 300 equal pixels: runs of 120, 120 and 60. 300 different ones: single-pixel packets
  // would take 1200 bytes, over 300 x 3 + 2, so raw packets of 128, 128 and 44.
  const FormatImage image = Pattern(300, 2);
  const Bytes file = ReadFileBytes(Write(image, {24, 1}));
  ASSERT_GE(file.size(), 18u + 12u);
  const Bytes pixel = {140, 90, 40};
  Bytes row0;
  for (uint8_t header : {0xF7, 0xF7, 0xBB}) {
    row0.push_back(header);
    row0.insert(row0.end(), pixel.begin(), pixel.end());
  }
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 30), row0);
  ASSERT_EQ(file.size(), 18u + 12u + 3u + 900u);
  EXPECT_EQ(file[30], 127);
  EXPECT_EQ(file[30 + 1 + 384], 127);
  EXPECT_EQ(file[30 + 2 + 768], 43);

  // Every choice of the options, on rows of runs and noise, byte for byte.
  const FormatImage mixed = Pattern(131, 9);
  for (const WriteChoice& choice : kEveryChoice) {
    SCOPED_TRACE(Describe(choice));
    EXPECT_EQ(ReadFileBytes(Write(mixed, choice)), ReferenceFile(mixed, choice.bits / 8, choice.runLength));
  }
}

TEST_F(TargaWriterTest, OurReaderReadsBackWhatWasWritten) {
  const FormatImage image = Pattern(131, 9);
  for (const WriteChoice& choice : kEveryChoice) {
    SCOPED_TRACE(Describe(choice));
    const std::string path = Write(image, choice);
    FormatImage back;
    ASSERT_EQ(ReadFile(path, &back), kFormatOk);
    FormatImage expected = image;
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        for (int32_t c = 0; c < 3 && choice.bits == 16; ++c) {
          const uint32_t five = image.At(x, y, c) >> 3;
          expected.At(x, y, c) = uint8_t(five << 3 | five >> 2);
        }
        if (choice.bits != 32) expected.At(x, y, 3) = 255;
      }
    }
    EXPECT_TRUE(back == expected);
  }
}

// ImageMagick, Pillow and ffmpeg decode every file the writer makes to the image it
// was given: exactly at 24 and 32 bits; at 16 bits each 5-bit value is kept (ffmpeg
// widens as the module's reader does, the others round differently).
TEST_F(TargaWriterTest, OtherProgramsReadBackWhatWasWritten) {
  const bool pillow = HaveTool("/usr/bin/python3") && std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
  const bool magick = HaveTool("/usr/bin/convert");
  const bool ffmpeg = HaveTool("/usr/bin/ffmpeg");
  if (!pillow || !magick || !ffmpeg) GTEST_SKIP() << "needs python3-pil, imagemagick and ffmpeg (./kmx installs them)";
  const FormatImage image = Pattern(131, 9);
  const std::string rgba = TempPath("decoded.rgba");
  for (const WriteChoice& choice : kEveryChoice) {
    const std::string path = Write(image, choice);
    const struct {
      const char* name;
      std::string command;
    } decoders[] = {
        {"ImageMagick", "/usr/bin/convert " + path + " -depth 8 rgba:" + rgba},
        {"Pillow", "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                   "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" " +
                       path + " " + rgba},
        {"ffmpeg", "/usr/bin/ffmpeg -loglevel error -y -i " + path + " -f rawvideo -pix_fmt rgba " + rgba},
    };
    for (const auto& decoder : decoders) {
      SCOPED_TRACE(Describe(choice) + ", " + decoder.name);
      const Bytes decoded = Decode(decoder.command, rgba);
      ASSERT_EQ(decoded.size(), image.bytes.size());
      for (size_t i = 0; i < decoded.size(); ++i) {
        const int c = int(i % 4);
        uint8_t want = image.bytes[i];
        uint8_t got = decoded[i];
        if (c == 3) {
          want = choice.bits == 32 ? want : 255;
        } else if (choice.bits == 16) {
          const uint32_t five = want >> 3;
          if (std::string(decoder.name) == "ffmpeg") {
            want = uint8_t(five << 3 | five >> 2);
          } else {
            want = uint8_t(five);
            got = uint8_t(got >> 3);
          }
        }
        ASSERT_EQ(got, want) << "byte " << i;
      }
    }
  }
}

TEST_F(TargaWriterTest, ReportsProgressEvery32RowsAndStopsOnCancel) {
  const FormatImage image = Pattern(5, 70);
  Write(image, {24, 0});
  EXPECT_EQ(Logged("reportProgress"), (std::vector<std::string>{"reportProgress 6/70", "reportProgress 38/70"}));
  EXPECT_EQ(session().exchangeCalls, 69);

  host().faults.Clear();
  host().faults.FailAt("abortCheck", 3, 1);
  EXPECT_EQ(session().Write(TempPath("cancelled.tga"), image), kFormatCancelled);
  EXPECT_EQ(LeftBehind(), 0);
  EXPECT_EQ(ReadFileBytes(TempPath("cancelled.tga")).size(), 18u + 3u * 5u * 3u) << "the rows written stay";
}

// Every call of `service` that a clean write makes, failed in turn: the writing ends
// with the failure's code, and nothing is left behind.
TEST_F(TargaWriterTest, EveryFailureReachesTheHost) {
  const FormatImage image = Pattern(40, 5);
  const struct {
    const char* service;
    std::function<void(int)> plan;
    int16_t expected;
  } faults[] = {
      {"WriteFile", [](int n) { FailFileCallAt("WriteFile", n); }, kFormatSystemCallFailed},
      {"WriteFile", [](int n) { ShortTransferAt("WriteFile", n, 0); }, kFormatIoError},
      {"handleNew", [](int n) { standin::Host::Get().faults.FailAt("handleNew", n, -108); }, kFormatNoMemory},
      {"exchangePixels", [](int n) { standin::Host::Get().faults.FailAt("exchangePixels", n, -9); }, -9},
      {"abortCheck", [](int n) { standin::Host::Get().faults.FailAt("abortCheck", n, 1); }, kFormatCancelled},
  };
  for (const WriteChoice& choice : {WriteChoice{16, 1}, WriteChoice{32, 0}}) {
    for (const auto& fault : faults) {
      host().faults.Clear();
      Write(image, choice, "fault.tga");
      const int calls = host().faults.Calls(fault.service);
      ASSERT_GT(calls, 0) << fault.service;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(Describe(choice) + ", " + fault.service + " call " + std::to_string(n));
        host().faults.Clear();
        fault.plan(n);
        EXPECT_EQ(session().Write(TempPath("fault.tga"), image), fault.expected);
        EXPECT_EQ(record().pixels, nullptr);
        EXPECT_EQ(LeftBehind(), 0);
      }
    }
  }
}

TEST_F(TargaWriterTest, PhasesOutOfOrderLeaveNothingBehind) {
  SetOptions(24, 1);
  record().imageKind = kImageRgb;
  record().rows = 3;
  record().columns = 4;
  record().planes = 3;
  ASSERT_TRUE(session().OpenFile(TempPath("setup.tga"), true));
  // A second WriteSetup without WriteEnd disposes of the first one's handles.
  EXPECT_EQ(session().Call(kWriteSetup), kFormatOk);
  EXPECT_EQ(session().Call(kWriteSetup), kFormatOk);
  EXPECT_EQ(session().Call(kWriteEnd), kFormatOk);
  EXPECT_EQ(session().Call(kWriteEnd), kFormatOk);
  EXPECT_EQ(LeftBehind(), 0);
  EXPECT_EQ(record().pixels, nullptr);

  // Options changed between WriteSetup and WriteStep do not outgrow the row buffer.
  SetOptions(16, 0);
  EXPECT_EQ(session().Call(kWriteSetup), kFormatOk);
  SetOptions(32, 0);
  EXPECT_EQ(session().Call(kWriteStep), kFormatUnsupported);
  EXPECT_EQ(session().Call(kWriteEnd), kFormatOk);
  EXPECT_EQ(LeftBehind(), 0);

  // An empty image has nothing to write.
  for (auto [rows, columns] : {std::pair<int16_t, int16_t>{0, 4}, {3, 0}, {-2, 4}}) {
    record().rows = rows;
    record().columns = columns;
    EXPECT_EQ(session().Call(kWriteSetup), kFormatUnsupported) << rows << " x " << columns;
    EXPECT_EQ(record().pixels, nullptr);
    EXPECT_EQ(LeftBehind(), 0);
  }
  session().CloseFile();
}

TEST_F(TargaWriterTest, WithoutARecordOfItsOwnWrites32BitsUncompressed) {
  const FormatImage image = Pattern(3, 2);
  ForgetSaved();
  std::string path = TempPath("default.tga");
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  EXPECT_EQ(ReadFileBytes(path), ReferenceFile(image, 4, false));
  // Another module's 8-byte record is not ours: the same, and it is left as it was.
  SetSaved({'q', 'r', 'o', 'V', 4, 0, 1, 1});
  ASSERT_EQ(session().Write(path, image), kFormatOk);
  EXPECT_EQ(ReadFileBytes(path), ReferenceFile(image, 4, false));
  EXPECT_EQ(Saved(), (Bytes{'q', 'r', 'o', 'V', 4, 0, 1, 1}));
}

}  // namespace
