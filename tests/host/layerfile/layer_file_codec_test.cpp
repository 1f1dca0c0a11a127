// The stand-in's layered-file codec: the layout at the positions the export patches,
// the step-by-step writer, whole files back and forth, and damaged files.
#include "layer_file_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

namespace {

using namespace standin::layerfile;

// Reads four bytes most significant first, the order in which every multi-byte field of the file
// is stored.
uint32_t Be32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
}
// The result is signed, so a stored 0xFFFF reads as -1, the id that the first channel entry
// carries.
int16_t Be16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int16_t>(bytes[at] << 8 | bytes[at + 1]);
}
// Byte i takes bits 24 − 8i of the value, so 0x01020304 is written as 01 02 03 04.
void PutBe32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void PutBe16(std::vector<uint8_t>* bytes, size_t at, uint16_t value) {
  (*bytes)[at] = static_cast<uint8_t>(value >> 8);
  (*bytes)[at + 1] = static_cast<uint8_t>(value);
}

// width·height pixels whose bytes tell the layer, the channel and the position.
std::vector<uint8_t> Pattern(int32_t width, int32_t height, int seed) {
  // The size is taken in size_t before multiplying, with four ARGB bytes per pixel.
  std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
  // Each byte mixes its index, the seed and the index's 32-byte block. Bytes 0 and 1 are 31 and 38
  // for seed 1, so no two seeds give the same pattern.
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<uint8_t>(i * 7 + seed * 31 + (i >> 5));
  return argb;
}

LayerImage MakeLayer(int32_t top, int32_t left, int32_t bottom, int32_t right, const char* key, const std::string& name,
                     int seed) {
  LayerImage layer;
  layer.top = top;
  layer.left = left;
  layer.bottom = bottom;
  layer.right = right;
  layer.blendKey = FourCharCode(key[0], key[1], key[2], key[3]);
  layer.name = name;
  // The pixels follow the rectangle, not the canvas: Shadow's −2, 3, 4, 9 gives 6 by 6 pixels,
  // which is 144 bytes.
  layer.argb = Pattern(right - left, bottom - top, seed);
  return layer;
}

// Three layers (one reaching outside the canvas, one hidden and clipped, one with an
// empty name) on a 7 by 5 canvas.
LayeredImage Sample() {
  LayeredImage image;
  image.width = 7;
  image.height = 5;
  image.layers.push_back(MakeLayer(0, 0, 5, 7, "norm", "Background", 1));
  // Top −2 and right 9 put part of this layer outside the 7 by 5 canvas.
  image.layers.push_back(MakeLayer(-2, 3, 4, 9, "mul ", "Shadow", 2));
  image.layers.back().opacity = 84;
  image.layers.back().clipping = 1;
  image.layers.back().flags = kLayerFlagHidden;
  image.layers.push_back(MakeLayer(1, 1, 2, 2, "scrn", "", 3));
  image.merged = Pattern(7, 5, 9);
  return image;
}

void ExpectSameImages(const LayeredImage& expected, const LayeredImage& actual) {
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.layers.size(), expected.layers.size());
  for (size_t i = 0; i < expected.layers.size(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    const LayerImage& e = expected.layers[i];
    const LayerImage& a = actual.layers[i];
    // The four edges are compared as one vector, so a failure prints the whole rectangle.
    EXPECT_EQ(std::vector<int32_t>({a.top, a.left, a.bottom, a.right}),
              std::vector<int32_t>({e.top, e.left, e.bottom, e.right}));
    EXPECT_EQ(a.blendKey, e.blendKey);
    EXPECT_EQ(a.opacity, e.opacity);
    EXPECT_EQ(a.clipping, e.clipping);
    EXPECT_EQ(a.flags, e.flags);
    EXPECT_EQ(a.name, e.name);
    EXPECT_TRUE(a.argb == e.argb);
  }
  EXPECT_TRUE(actual.merged == expected.merged);
}

TEST(LayerFileCodecTest, WholeFilesComeBackAsWritten) {
  LayeredImage image = Sample();
  std::vector<uint8_t> bytes = Encode(image);
  ASSERT_FALSE(bytes.empty());
  LayeredImage back;
  // Decode answers 0 on success and an error code otherwise, as the damaged-file test checks.
  ASSERT_EQ(Decode(bytes.data(), bytes.size(), &back), 0);
  ExpectSameImages(image, back);
  EXPECT_EQ(back.storedLayerCount, 3);

  // A stored count of -3 is three layers; a file without layers has only its merged image.
  image.storedLayerCount = -3;
  // The negative count is written as it stands, while all three layers are still written and read
  // back.
  bytes = Encode(image);
  ASSERT_EQ(Decode(bytes.data(), bytes.size(), &back), 0);
  EXPECT_EQ(back.storedLayerCount, -3);
  EXPECT_EQ(back.layers.size(), 3u);
  image.layers.clear();
  // With no layers and a count of 0, the file still carries the merged image, which
  // ExpectSameImages compares.
  image.storedLayerCount = 0;
  bytes = Encode(image);
  ASSERT_EQ(Decode(bytes.data(), bytes.size(), &back), 0);
  ExpectSameImages(image, back);

  // Names longer than the record holds are cut to 59 characters.
  image = Sample();
  image.layers[0].name = std::string(70, 'n');
  bytes = Encode(image);
  ASSERT_EQ(Decode(bytes.data(), bytes.size(), &back), 0);
  EXPECT_EQ(back.layers[0].name, std::string(59, 'n'));
}

TEST(LayerFileCodecTest, RecordsLieAtTheFixedPositions) {
  LayeredImage image = Sample();
  std::vector<uint8_t> bytes = Encode(image);
  // The header holds the signature at 0, then the height at 14 before the width at 18.
  EXPECT_EQ(Be32(bytes, 0), kSignature);
  EXPECT_EQ(static_cast<int32_t>(Be32(bytes, 14)), 5) << "height";
  EXPECT_EQ(static_cast<int32_t>(Be32(bytes, 18)), 7) << "width";
  // The 16-bit layer count at 42 directly follows the 32-bit layer information length at 38.
  EXPECT_EQ(Be16(bytes, 42), 3) << "layer count";
  uint32_t layerInfo = Be32(bytes, 38);
  // The section length at 34 also counts the 4-byte layer information length, so it is exactly 4
  // more.
  EXPECT_EQ(Be32(bytes, 34), layerInfo + 4);
  // First record at 44: rectangle, four channels -1, 0, 1, 2, their lengths 6 bytes apart
  // from byte 64.
  EXPECT_EQ(std::vector<uint32_t>({Be32(bytes, 44), Be32(bytes, 48), Be32(bytes, 52), Be32(bytes, 56)}),
            std::vector<uint32_t>({0, 0, 5, 7}));
  // The channel count follows the first record's 16-byte rectangle.
  EXPECT_EQ(Be16(bytes, 60), 4);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Be16(bytes, 62 + 6 * c), kLayerChannelIds[c]);
    // Each channel of the 7 by 5 background holds a 2-byte compression code and 35 raw bytes, one
    // per pixel.
    EXPECT_EQ(Be32(bytes, 64 + 6 * c), 2u + 35u);
  }
  // The blend key follows the last of the four 6-byte channel entries, at 62 + 24 = 86, and the
  // opacity byte comes straight after it.
  EXPECT_EQ(Be32(bytes, 86), FourCharCode('n', 'o', 'r', 'm'));
  EXPECT_EQ(bytes[90], 255) << "opacity";

  ParsedFile file;
  ASSERT_EQ(ReadLayeredFile(bytes.data(), bytes.size(), &file), 0);
  // (Packed fields are copied before they are compared.)
  int32_t recordOffset = file.layers[0].recordOffset;
  int32_t layerInfoLength = file.info.layerInfoLength;
  EXPECT_EQ(recordOffset, kFirstLayerRecord);
  EXPECT_EQ(layerInfoLength, static_cast<int32_t>(layerInfo));
  // The merged image is the last part of the file and reaches exactly its end.
  EXPECT_EQ(file.info.mergedOffset + file.info.mergedLength, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(file.layers[1].opacity, 84);
  EXPECT_EQ(file.layers[1].flags, kLayerFlagHidden);
  EXPECT_EQ(file.layers[1].clipping, 1);
}

// The writer as the export drives it: provisional records at the composition's size,
// images of other sizes, the rectangles and lengths patched afterwards.
TEST(LayerFileCodecTest, StepWriterWithPatchedRecords) {
  MemorySink sink;
  const int32_t width = 6, height = 4;
  ASSERT_EQ(WriteHeader(sink, width, height, kBitsPerPixel), 0);
  // Both section lengths are written as 0x40404040 for now, and EndLayerWrites replaces them.
  ASSERT_EQ(BeginLayerWrites(sink, 2, 0x40404040), 0);
  // Counts the layer information: 2 for the 16-bit count, then each record and each image as it is
  // appended.
  int32_t running = 2;
  // Each entry is where a record's first channel length lies. The next entry lies that record's
  // size further on, the size AppendLayerHeader reports.
  std::vector<int32_t> positions = {kFirstLayerRecord + kFirstChannelLengthInRecord};
  const char* names[] = {"bottom", "top layer"};
  for (int i = 0; i < 2; ++i) {
    int32_t bytes = 0;
    // The records are provisional, at the 6 by 4 composition size. The first layer passes true and
    // reads back with no flags; the second passes false and reads back hidden.
    ASSERT_EQ(AppendLayerHeader(sink, width, height, FourCharCode('d', 'i', 'f', 'f'), 127, i == 0, names[i], &bytes), 0);
    running += bytes;
    positions.push_back(positions.back() + bytes);
  }
  // An unfinished file is recognisably so.
  {
    ParsedFile file;
    // The placeholder lengths still stand, so the reader reports the file as damaged.
    EXPECT_EQ(ReadLayeredFile(sink.bytes.data(), sink.bytes.size(), &file), kLayerFileDamaged);
  }
  struct Piece {
    int32_t top, left, bottom, right;
  };
  // The images differ from the records: the first is 3 wide and 2 high at top 1, left 2, and the
  // second is 1 by 1 at the corner.
  const Piece pieces[] = {{1, 2, 3, 5}, {0, 0, 1, 1}};
  std::vector<std::vector<uint8_t>> pixels;
  for (int i = 0; i < 2; ++i) {
    const Piece& p = pieces[i];
    pixels.push_back(Pattern(p.right - p.left, p.bottom - p.top, i));
    PixelRows rows = {pixels.back().data(), p.right - p.left, p.bottom - p.top, (p.right - p.left) * 4};
    int32_t lengths[4];
    // Adds the image's bytes to running and reports the four channel lengths, which the record
    // does not yet hold.
    ASSERT_EQ(AppendLayerImage(sink, rows, kLayerImageRaw, &running, lengths), 0);
    int32_t end = 0;
    // The end is remembered so that, after patching, writing resumes past the image.
    sink.Tell(&end);
    std::vector<uint8_t> rect(16);
    PutBe32(&rect, 0, p.top);
    PutBe32(&rect, 4, p.left);
    PutBe32(&rect, 8, p.bottom);
    PutBe32(&rect, 12, p.right);
    // The rectangle's 16 bytes lie 20 bytes before the first channel length, as at 44 and 64 in
    // the fixed layout.
    sink.Seek(positions[i] - 20);
    sink.Write(rect.data(), 16);
    for (int c = 0; c < 4; ++c) {
      std::vector<uint8_t> length(4);
      PutBe32(&length, 0, lengths[c]);
      sink.Seek(positions[i] + 6 * c);
      sink.Write(length.data(), 4);
    }
    sink.Seek(end);
  }
  // The section length is the layer information length plus its own 4-byte length field.
  ASSERT_EQ(EndLayerWrites(sink, running + 4, running), 0);
  std::vector<uint8_t> merged = Pattern(width, height, 5);
  PixelRows flat = {merged.data(), width, height, width * 4};
  int32_t before = running;
  ASSERT_EQ(WriteFlatImage(sink, flat, kBitsPerPixel, &running), 0);
  // The flat image adds a 2-byte code and 4 channels of 6 by 4 pixels: 2 + 96 = 98 bytes.
  EXPECT_EQ(running - before, 2 + 4 * width * height);

  LayeredImage back;
  ASSERT_EQ(Decode(sink.bytes.data(), sink.bytes.size(), &back), 0);
  ASSERT_EQ(back.layers.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back.layers[i].top, pieces[i].top);
    EXPECT_EQ(back.layers[i].right, pieces[i].right);
    EXPECT_EQ(back.layers[i].name, names[i]);
    EXPECT_EQ(back.layers[i].flags, i == 0 ? 0 : kLayerFlagHidden);
    EXPECT_EQ(back.layers[i].opacity, 127);
    EXPECT_TRUE(back.layers[i].argb == pixels[i]);
  }
  EXPECT_TRUE(back.merged == merged);

  // Padded rows are read without their padding; calls the writer cannot honour fail.
  int32_t lengths[4];
  // Two by two pixels read with the merged image's 24-byte rows, so 16 bytes of each row are
  // skipped.
  PixelRows padded = {merged.data(), 2, 2, width * 4};
  MemorySink other;
  int32_t length = 0;
  EXPECT_EQ(AppendLayerImage(other, padded, kLayerImageRaw, &length, lengths), 0);
  // The alpha plane starts after the 2-byte code. Bytes 2 and 3 are the first row, and byte 4 is
  // the second row's first pixel, which lies at merged[24].
  EXPECT_EQ(other.bytes[2 + 2], merged[width * 4]) << "second row's alpha comes from the second row";
  EXPECT_EQ(AppendLayerImage(other, padded, 37, &length, lengths), kLayerFileBadParameter);
  EXPECT_EQ(WriteHeader(other, 0, 5, kBitsPerPixel), kLayerFileBadParameter);
  EXPECT_EQ(WriteHeader(other, 5, 5, 24), kLayerFileBadParameter);
}

// Every damage gives its error code and nothing is read outside the file (the address
// sanitizer watches the native build).
TEST(LayerFileCodecTest, DamagedFilesGiveClearErrors) {
  const std::vector<uint8_t> good = Encode(Sample());
  ParsedFile parsed;
  ASSERT_EQ(ReadLayeredFile(good.data(), good.size(), &parsed), 0);
  // The offsets come from a good parse, so the damage lands on the second record and on the first
  // channel's compression code.
  const size_t second = parsed.layers[1].recordOffset;
  const size_t channelData = parsed.layers[0].channels[0].offset;

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
    int32_t expected;
  };
  // The cases hit these fields by position: version 4, channels 12, height 14, width 18, depth 22
  // and colour data length 26. In the first record they hit bottom 52, right 56, the second
  // channel length 70, the extra data length 94 and the name length 98.
  const Case cases[] = {
      {"signature", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }, kLayerFileNotLayered},
      {"version", [](std::vector<uint8_t>* b) { PutBe16(b, 4, 2); }, kLayerFileNotLayered},
      {"depth 16", [](std::vector<uint8_t>* b) { PutBe16(b, 22, 16); }, kLayerFileNotLayered},
      {"five channels", [](std::vector<uint8_t>* b) { PutBe16(b, 12, 5); }, kLayerFileUnsupported},
      {"width 0", [](std::vector<uint8_t>* b) { PutBe32(b, 18, 0); }, kLayerFileDamaged},
      {"huge height", [](std::vector<uint8_t>* b) { PutBe32(b, 14, 0x7FFFFFFF); }, kLayerFileTooLarge},
      {"colour data past the end", [](std::vector<uint8_t>* b) { PutBe32(b, 26, 0x7FFFFFF0); }, kLayerFileDamaged},
      {"section past the end", [](std::vector<uint8_t>* b) { PutBe32(b, 34, 0x40404040); }, kLayerFileDamaged},
      {"layer information longer than its section", [](std::vector<uint8_t>* b) { PutBe32(b, 38, Be32(*b, 34)); },
       kLayerFileDamaged},
      {"32767 layers", [](std::vector<uint8_t>* b) { PutBe16(b, 42, 0x7FFF); }, kLayerFileDamaged},
      {"inverted rectangle", [](std::vector<uint8_t>* b) { PutBe32(b, 52, 0xFFFFFFFF); }, kLayerFileDamaged},
      {"rectangle beyond 16 bits", [](std::vector<uint8_t>* b) { PutBe32(b, 56, 0x10000); }, kLayerFileDamaged},
      {"no channels", [](std::vector<uint8_t>* b) { PutBe16(b, 60, 0); }, kLayerFileUnsupported},
      {"seventeen channels", [](std::vector<uint8_t>* b) { PutBe16(b, 60, 17); }, kLayerFileUnsupported},
      {"channel length of another size", [](std::vector<uint8_t>* b) { PutBe32(b, 70, 36); }, kLayerFileDamaged},
      {"extra data past the section", [](std::vector<uint8_t>* b) { PutBe32(b, 94, 0x7FFFFFF0); }, kLayerFileDamaged},
      {"name longer than its block", [](std::vector<uint8_t>* b) { (*b)[98] = 200; }, kLayerFileDamaged},
      {"second record's huge rectangle",
       [second](std::vector<uint8_t>* b) {
         // Top −32767 and bottom 32767 each fit in 16 bits, yet the record is still reported as
         // damaged.
         PutBe32(b, second, 0xFFFF8001);
         PutBe32(b, second + 8, 0x7FFF);
       },
       kLayerFileDamaged},
      {"compressed channel", [channelData](std::vector<uint8_t>* b) { PutBe16(b, channelData, 1); },
       kLayerFileUnsupported},
      {"merged image cut short", [](std::vector<uint8_t>* b) { b->pop_back(); }, kLayerFileDamaged},
  };
  // Each case damages a fresh copy of the good file, and both readers must give the same code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(&bytes);
    ParsedFile file;
    EXPECT_EQ(ReadLayeredFile(bytes.data(), bytes.size(), &file), c.expected);
    // A failing read leaves no layers behind.
    EXPECT_TRUE(file.layers.empty());
    LayeredImage image;
    EXPECT_EQ(Decode(bytes.data(), bytes.size(), &image), c.expected);
  }

  // Every shorter file fails; every single byte changed either reads or fails cleanly.
  const std::set<int32_t> codes = {0, kLayerFileNotLayered, kLayerFileDamaged, kLayerFileUnsupported,
                                   kLayerFileTooLarge};
  // Every prefix fails, from the empty file up to one byte short.
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    LayeredImage image;
    EXPECT_NE(Decode(cut.data(), cut.size(), &image), 0) << size;
  }
  // Every byte of the header, of each record and of the first four bytes of channel data is set to
  // 0, 0x80 and 0xFF in turn. Success is allowed, since not every byte's value matters.
  for (size_t at = 0; at < channelData + 4; ++at) {
    for (uint8_t value : {uint8_t{0}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] = value;
      LayeredImage image;
      int32_t error = Decode(bytes.data(), bytes.size(), &image);
      EXPECT_EQ(codes.count(error), 1u) << "byte " << at << " = " << int(value) << " gave " << error;
    }
  }
}

}  // namespace
