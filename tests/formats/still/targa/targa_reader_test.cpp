// The Targa reader through the stand-in host: the files that Pillow, ImageMagick and
// ffmpeg wrote, read and compared with another program's decode; hand-made files for
// right-to-left rows, packets that cross rows, colour maps that start late and 16-bit
// widening; chunks of bottom-up and top-down files; the footer, its developer data and
// the record the reader fills.
#include "targa_module_fixture.h"

namespace {

using standin::FormatImage;

// The pieces the host took, as "top,left,bottom,right planes first-last".
std::vector<std::string> Pieces(const std::vector<std::string>& log) {
  std::vector<std::string> pieces;
  const std::string prefix = "piece take after ReadStep ";
  for (const std::string& entry : log) {
    if (entry.compare(0, prefix.size(), prefix) == 0) pieces.push_back(entry.substr(prefix.size()));
  }
  return pieces;
}

TEST_F(TargaTest, ReadsEveryFixtureAsAnotherProgramDecodesIt) {
  const struct {
    const char* file;
    int16_t kind;
    int16_t planes;
    bool footer;
  } files[] = {
      {"pil_rgb24.tga", kImageRgb, 3, true},           {"pil_rgb24_rle_topdown.tga", kImageRgb, 3, true},
      {"pil_rgba32.tga", kImageRgb, 4, true},          {"pil_rgba32_rle.tga", kImageRgb, 4, true},
      {"pil_grey.tga", kImageGrey, 1, true},           {"pil_grey_rle_topdown.tga", kImageGrey, 1, true},
      {"pil_palette.tga", kImageIndexed, 1, true},     {"pil_palette_rle.tga", kImageIndexed, 1, true},
      {"pil_wide_rle.tga", kImageRgb, 3, true},        {"im_rgb24.tga", kImageRgb, 3, false},
      {"im_rgb24_rle.tga", kImageRgb, 3, false},       {"im_rgb24_topdown.tga", kImageRgb, 3, false},
      {"im_rgba32.tga", kImageRgb, 4, false},          {"im_grey.tga", kImageGrey, 1, false},
      {"im_palette.tga", kImageIndexed, 1, false},     {"im_palette_rle.tga", kImageIndexed, 1, false},
      {"im_wide_rle.tga", kImageRgb, 3, false},        {"ff_rgb16.tga", kImageRgb, 3, true},
      {"ff_rgb16_rle.tga", kImageRgb, 3, true},        {"ff_rgb24_rle.tga", kImageRgb, 3, true},
      {"ff_rgba32.tga", kImageRgb, 4, true},           {"ff_grey_rle.tga", kImageGrey, 1, true},
      {"ff_palette_rle.tga", kImageIndexed, 1, true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string path = TargaFixturePath(f.file);
    std::string name = f.file;
    std::string error;
    auto expected = fixtures::ReadPam(TargaFixturePath(name.substr(0, name.size() - 4) + ".pam"), &error);
    ASSERT_NE(expected, nullptr) << error;
    host().log.Clear();
    FormatImage image;
    ASSERT_EQ(ReadFile(path, &image), kFormatOk);
    EXPECT_EQ(record().imageKind, f.kind);
    EXPECT_EQ(record().planes, f.planes);
    EXPECT_EQ(record().depth, 8);
    EXPECT_EQ(record().resolutionH, 72 << 16);
    auto actual = AsRgba(image);
    EXPECT_TRUE(fixtures::SameImages(expected->world, actual->world, std::string("targa_") + f.file));

    // Small images come in one chunk; progress counts every row.
    EXPECT_EQ(Pieces(host().log.Entries()),
              std::vector<std::string>{"0,0," + std::to_string(image.height) + "," + std::to_string(image.width) +
                                       " planes 0-" + std::to_string(f.kind == kImageRgb ? f.planes - 1 : 0)});
    EXPECT_EQ(Logged("reportProgress").back(),
              "reportProgress " + std::to_string(image.height) + "/" + std::to_string(image.height));

    const FileInfoView info = Info();
    const int32_t length = int32_t(ReadFileBytes(path).size());
    EXPECT_EQ(info.fileLength, length);
    EXPECT_EQ(info.footerOffset, f.footer ? length - 26 : -1);
    EXPECT_EQ(info.extensionOffset, -1);
    EXPECT_EQ(info.developerOffset, -1);
    EXPECT_EQ(info.imageId, -1);
    if (f.kind == kImageRgb) {
      EXPECT_EQ(info.bitsPerPixel, f.planes == 4 ? 32 : name.find("16") != std::string::npos ? 16 : 24);
    }
  }
}

TEST_F(TargaTest, RefusesBilevelAndGreyWithAlpha) {
  for (const char* file : {"refuse_pil_bilevel.tga", "refuse_pil_la.tga"}) {
    SCOPED_TRACE(file);
    host().log.Clear();
    FormatImage image;
    EXPECT_EQ(ReadFile(TargaFixturePath(file), &image), kFormatUnsupported);
    EXPECT_EQ(host().log.Count("format call 3"), 0) << "refused in ReadSetup";
  }
}

// Hand-made files: each is read and the host's image compared with what the file
// plainly says, pixel by pixel.
struct HandMade {
  const char* name;
  TgaFile file;
  FormatImage expected;
};

FormatImage Rgb(int32_t width, int32_t height, const std::vector<std::vector<uint8_t>>& pixels) {
  FormatImage image(kImageRgb, width, height, 4, 255);
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (size_t c = 0; c < pixels[i].size(); ++c) image.bytes[4 * i + c] = pixels[i][c];
  }
  return image;
}

FormatImage OnePlane(int16_t kind, int32_t width, int32_t height, const Bytes& bytes) {
  FormatImage image(kind, width, height, 1);
  image.bytes = bytes;
  return image;
}

std::vector<HandMade> HandMadeFiles() {
  std::vector<HandMade> cases;
  {
    // Right to left, 24 bits: P1 P2 P3 stored as P3 P2 P1, each still blue, green, red
    // in the file (red, green, blue to the host).
    TgaFile f;
    f.width = 3;
    f.descriptor = 0x20 | 0x10;
    f.data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    cases.push_back({"right to left, 24 bits", f, Rgb(3, 1, {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}})});
  }
  {
    // Right to left and bottom-up, 16 bits, through the run-length decoder: the first
    // file row (red, green, blue) is the image's bottom row, reversed; the second (8, 8,
    // 8 then a run of two whites) its top row.
    TgaFile f;
    f.imageType = 10;
    f.depth = 16;
    f.width = 3;
    f.height = 2;
    f.descriptor = 0x10;
    f.data = {0x02, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x21, 0x04, 0x81, 0xFF, 0x7F};
    cases.push_back({"right to left, bottom-up, 16-bit run-length", f,
                     Rgb(3, 2, {{255, 255, 255}, {255, 255, 255}, {8, 8, 8}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}})});
  }
  {
    // 16-bit widening of uncompressed rows, bit 15 ignored.
    TgaFile f;
    f.depth = 16;
    f.width = 4;
    f.data = {0xFF, 0x7F, 0x21, 0x04, 0x00, 0x80, 0x10, 0x42};  // 0x7FFF, 0x0421, 0x8000, 0x4210
    cases.push_back({"16-bit widening", f, Rgb(4, 1, {{255, 255, 255}, {8, 8, 8}, {0, 0, 0}, {132, 132, 132}})});
  }
  {
    // A 24-bit run-length file whose packets cross rows: a run of 3 fills row 0 and the
    // start of row 1, a raw packet of 3 ends row 1 and starts row 2.
    TgaFile f;
    f.imageType = 10;
    f.width = 2;
    f.height = 3;
    f.data = {0x82, 10, 20, 30, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    cases.push_back({"run-length packets crossing rows", f,
                     Rgb(2, 3, {{30, 20, 10}, {30, 20, 10}, {30, 20, 10}, {3, 2, 1}, {6, 5, 4}, {9, 8, 7}})});
  }
  {
    // An 8-bit grey run-length file: one run across every row, then the last pixel.
    TgaFile f;
    f.imageType = 11;
    f.depth = 8;
    f.width = 3;
    f.height = 3;
    f.data = {0x87, 0x42, 0x00, 0x99};
    cases.push_back({"grey run across every row", f, OnePlane(kImageGrey, 3, 3, {0x42, 0x42, 0x42, 0x42, 0x42,
                                                                                 0x42, 0x42, 0x42, 0x99})});
  }
  {
    // Packets that run past the image's end: the image takes what it holds, the rest of
    // the packet is not stored anywhere.
    TgaFile f;
    f.imageType = 11;
    f.depth = 8;
    f.width = 2;
    f.height = 2;
    f.data = {0x01, 7, 8, 0xFF, 0x55};  // two raw pixels, then a run of 128
    cases.push_back({"a run past the image's end", f, OnePlane(kImageGrey, 2, 2, {7, 8, 0x55, 0x55})});
    f.data = {0x81, 0x66, 0x7F};  // a run of two, then a raw packet of 128
    for (int i = 0; i < 128; ++i) f.data.push_back(uint8_t(i));
    cases.push_back({"a raw packet past the image's end", f, OnePlane(kImageGrey, 2, 2, {0x66, 0x66, 0, 1})});
  }
  {
    // An image ID before the data is skipped.
    TgaFile f;
    f.depth = 32;
    f.width = 2;
    f.id = {'h', 'e', 'l', 'l', 'o'};
    f.data = {1, 2, 3, 4, 5, 6, 7, 8};
    cases.push_back({"image ID skipped", f, Rgb(2, 1, {{3, 2, 1, 4}, {7, 6, 5, 8}})});
  }
  {
    // A true-colour file that carries a colour map: the map is skipped.
    TgaFile f;
    f.colourMapType = 1;
    f.mapLength = 2;
    f.mapEntryBits = 24;
    f.map = {1, 1, 1, 2, 2, 2};
    f.width = 1;
    f.data = {50, 60, 70};
    cases.push_back({"true colour with a colour map", f, Rgb(1, 1, {{70, 60, 50}})});
  }
  return cases;
}

TEST_F(TargaTest, ReadsHandMadeFilesAsTheyAreStored) {
  for (const HandMade& c : HandMadeFiles()) {
    SCOPED_TRACE(c.name);
    FormatImage image;
    ASSERT_EQ(ReadTga(c.file.Build(), &image), kFormatOk);
    EXPECT_TRUE(image == c.expected);
  }
}

// Run-length data of more than one read buffer, in runs and raw packets of every
// length that cross rows and the buffer's refills, at each pixel size and direction:
// the image is the stream of packets plainly expanded and cut into rows.
TEST_F(TargaTest, RunLengthPacketsAcrossRowsAndRefills) {
  const struct {
    uint8_t imageType, depth, descriptor;
    uint16_t width;
  } cases[] = {
      {10, 24, 0x20, 301}, {10, 32, 0x00, 97}, {10, 16, 0x30, 123}, {11, 8, 0x10, 5}, {11, 8, 0x20, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.imageType) << ", " << int(c.depth) << " bits, "
                                      << c.width << " columns, descriptor " << int(c.descriptor));
    const int32_t pixelBytes = c.depth / 8;
    const int32_t rowBytes = pixelBytes * c.width;
    TgaFile f;
    f.imageType = c.imageType;
    f.depth = c.depth;
    f.descriptor = c.descriptor;
    f.width = c.width;
    // The file's pixels, expanded, and the packets that carry them; the last packet
    // may run past the image.
    Bytes stream;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    while (stream.size() < 70000u + size_t(rowBytes)) {
      const int32_t pixels = 1 + int32_t(next() % 128);
      const bool run = (next() & 1) != 0;
      f.data.push_back(uint8_t((run ? 0x80 : 0) | (pixels - 1)));
      Bytes pixel(size_t(pixelBytes), 0);
      for (int32_t i = 0; i < pixels; ++i) {
        if (i == 0 || !run) {
          for (uint8_t& b : pixel) b = uint8_t(next());
          f.data.insert(f.data.end(), pixel.begin(), pixel.end());
        }
        stream.insert(stream.end(), pixel.begin(), pixel.end());
      }
    }
    f.height = uint16_t(stream.size() / size_t(rowBytes));
    FormatImage expected = c.depth == 8 ? FormatImage(kImageGrey, c.width, f.height, 1)
                                        : FormatImage(kImageRgb, c.width, f.height, 4, 255);
    for (int32_t fileRow = 0; fileRow < f.height; ++fileRow) {
      const int32_t y = (c.descriptor & 0x20) != 0 ? fileRow : f.height - 1 - fileRow;
      for (int32_t k = 0; k < c.width; ++k) {
        const int32_t x = (c.descriptor & 0x10) != 0 ? c.width - 1 - k : k;
        const uint8_t* p = &stream[size_t(fileRow) * size_t(rowBytes) + size_t(k * pixelBytes)];
        if (c.depth == 8) {
          expected.At(x, y, 0) = p[0];
        } else if (c.depth == 16) {
          const uint32_t v = uint32_t(p[0] | p[1] << 8);
          for (int ch = 0; ch < 3; ++ch) {
            const uint32_t five = (v >> (10 - 5 * ch)) & 0x1F;
            expected.At(x, y, ch) = uint8_t(five << 3 | five >> 2);
          }
        } else {
          for (int ch = 0; ch < pixelBytes; ++ch) expected.At(x, y, ch < 3 ? 2 - ch : 3) = p[ch];
        }
      }
    }
    FormatImage image;
    ASSERT_EQ(ReadTga(f.Build(), &image), kFormatOk);
    EXPECT_TRUE(image == expected);
  }
}

TEST_F(TargaTest, ColourMapsReachTheHostThroughComplementedIndices) {
  // First index 2, length 3, 16-bit entries: indices 2, 3 and 4 are filled, at table
  // positions 253, 252 and 251; the pixels 2, 3, 4, 4 reach the host as 253 ... 251.
  TgaFile f;
  f.colourMapType = 1;
  f.imageType = 1;
  f.mapFirst = 2;
  f.mapLength = 3;
  f.mapEntryBits = 16;
  f.map = {0x00, 0x7C, 0xE0, 0x03, 0x21, 0x04};  // red, green, (8, 8, 8)
  f.depth = 8;
  f.width = 4;
  f.data = {2, 3, 4, 4};
  std::memset(record().redTable, 0x11, 256);
  FormatImage image;
  ASSERT_EQ(ReadTga(f.Build(), &image), kFormatOk);
  EXPECT_EQ(image.bytes, (Bytes{253, 252, 251, 251}));
  uint8_t rgb[3];
  const uint8_t expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {8, 8, 8}};
  for (int i = 0; i < 3; ++i) {
    TableColour(uint8_t(253 - i), rgb);
    EXPECT_EQ(Bytes(rgb, rgb + 3), Bytes(expected[i], expected[i] + 3)) << "index " << i + 2;
  }
  EXPECT_EQ(record().redTable[254], 0x11) << "index 1 is not in the map";
  EXPECT_EQ(record().redTable[250], 0x11) << "index 5 is not in the map";

  // Entries of index 256 and beyond are read past, not stored; 32-bit entries drop
  // their fourth byte; a right-to-left colour-mapped row is complemented too.
  f.mapFirst = 254;
  f.mapLength = 4;
  f.mapEntryBits = 32;
  f.map = {1, 2, 3, 9, 4, 5, 6, 9, 7, 7, 7, 7, 8, 8, 8, 8};
  f.width = 2;
  f.descriptor = 0x30;
  f.data = {254, 255};
  std::memset(record().redTable, 0x11, 256);
  ASSERT_EQ(ReadTga(f.Build(), &image), kFormatOk);
  EXPECT_EQ(image.bytes, (Bytes{0, 1}));
  TableColour(1, rgb);
  EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{3, 2, 1}));
  TableColour(0, rgb);
  EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{6, 5, 4}));
}

// A grey image of 655 columns: 65536 / 655 gives 100 rows per chunk.
TgaFile TallGrey(bool topDown) {
  TgaFile f;
  f.imageType = 3;
  f.depth = 8;
  f.width = 655;
  f.height = 300;
  f.descriptor = topDown ? 0x20 : 0;
  for (uint32_t row = 0; row < 300; ++row) {
    for (uint32_t x = 0; x < 655; ++x) f.data.push_back(uint8_t(row * 7 + x % 5));
  }
  return f;
}

TEST_F(TargaTest, DeliversChunksOfRowsBottomUpOrTopDown) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    host().log.Clear();
    FormatImage image;
    ASSERT_EQ(ReadTga(TallGrey(topDown).Build(), &image), kFormatOk);
    const std::vector<std::string> bottomUp = {"200,0,300,655 planes 0-0", "100,0,200,655 planes 0-0",
                                               "0,0,100,655 planes 0-0"};
    const std::vector<std::string> downward = {"0,0,100,655 planes 0-0", "100,0,200,655 planes 0-0",
                                               "200,0,300,655 planes 0-0"};
    EXPECT_EQ(Pieces(host().log.Entries()), topDown ? downward : bottomUp);
    // File row r is image row r top-down, 299 - r bottom-up: each chunk read at once
    // lands the right way up.
    for (int32_t y = 0; y < 300; ++y) {
      const uint32_t fileRow = topDown ? uint32_t(y) : uint32_t(299 - y);
      for (int32_t x : {0, 1, 654}) {
        ASSERT_EQ(image.At(x, y, 0), uint8_t(fileRow * 7 + uint32_t(x) % 5)) << x << "," << y;
      }
    }
    EXPECT_EQ(Logged("reportProgress"), (std::vector<std::string>{"reportProgress 100/300", "reportProgress 200/300",
                                                                  "reportProgress 300/300"}));
  }
}

// A footer with a developer directory whose tag 20 holds data for the host, and an
// extension area after it.
TgaFile WithDeveloperArea(const Bytes& developerData) {
  TgaFile f;
  f.width = 2;
  f.data = {1, 2, 3, 4, 5, 6};
  f.footer = true;
  const uint32_t dataAt = f.TrailerOffset();
  f.trailer = developerData;
  f.developerOffset = uint32_t(dataAt + developerData.size());
  PutLe16(&f.trailer, 2);  // two tags: 7 (ignored) and 20
  PutLe16(&f.trailer, 7);
  PutLe32(&f.trailer, dataAt);
  PutLe32(&f.trailer, 1);
  PutLe16(&f.trailer, 20);
  PutLe32(&f.trailer, dataAt);
  PutLe32(&f.trailer, uint32_t(developerData.size()));
  f.extensionOffset = f.TrailerOffset() + uint32_t(f.trailer.size());
  f.trailer.insert(f.trailer.end(), 495, 0);  // a Targa 2.0 extension area
  return f;
}

TEST_F(TargaTest, HandsTheDeveloperDataToTheHostAndFillsTheRecord) {
  const Bytes postage = {'p', 'o', 's', 't', 'a', 'g', 'e', 0, 1, 2, 3};
  const TgaFile f = WithDeveloperArea(postage);
  const Bytes bytes = f.Build();
  FormatImage image;
  ASSERT_EQ(ReadTga(bytes, &image), kFormatOk);
  EXPECT_EQ(session().auxData, postage) << "offered after ReadSetup";
  EXPECT_EQ(record().auxData, nullptr) << "taken back at the first ReadStep";
  EXPECT_EQ(record().auxDataSize, 0);
  EXPECT_TRUE(image == Rgb(2, 1, {{3, 2, 1}, {6, 5, 4}}));

  const FileInfoView info = Info();
  const int32_t length = int32_t(bytes.size());
  EXPECT_EQ(info.fileLength, length);
  EXPECT_EQ(info.footerOffset, length - 26);
  EXPECT_EQ(info.extensionOffset, int32_t(f.extensionOffset));
  EXPECT_EQ(info.extensionSize, 495);
  EXPECT_EQ(info.developerOffset, int32_t(f.developerOffset));
  EXPECT_EQ(info.developerSize, 22) << "the directory, up to the extension area";
  EXPECT_EQ(info.colourMapOffset, -1);
  EXPECT_EQ(info.imageDataOffset, 18);
  EXPECT_EQ(info.imageDataBytes, 6);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.signature, FourCharCode('K', 'e', 'l', 'b'));

  // The next file has neither footer nor developer data: nothing of the first read
  // carries over into the second.
  TgaFile plain;
  plain.width = 2;
  plain.data = {9, 9, 9, 8, 8, 8};
  ASSERT_EQ(ReadTga(plain.Build(), &image), kFormatOk);
  EXPECT_TRUE(session().auxData.empty());
  EXPECT_EQ(Info().developerOffset, -1);
  EXPECT_EQ(Info().footerOffset, -1);
  EXPECT_TRUE(image == Rgb(2, 1, {{9, 9, 9}, {8, 8, 8}}));
}

TEST_F(TargaTest, ReadsAOnePixelFileTooShortForAFooter) {
  // 19 bytes: a header and one grey pixel.
  TgaFile f;
  f.imageType = 3;
  f.depth = 8;
  f.data = {77};
  FormatImage image;
  ASSERT_EQ(ReadTga(f.Build(), &image), kFormatOk);
  EXPECT_EQ(image.bytes, Bytes{77});
  EXPECT_EQ(Info().footerOffset, -1);
}

}  // namespace
