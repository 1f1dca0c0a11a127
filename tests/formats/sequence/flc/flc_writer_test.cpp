// The FLC/FLI writer through the stand-in's sequence host: random animations written and
// read back by the module's reader and decoded by ffmpeg and Pillow, the header after
// closing, the chunks of the worked examples, and every failure on the way (writes,
// buffers, a missing state, frames of the wrong size) reported and leaving nothing.
#include "flic_builder.h"
#include "sequence_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using flic::Bytes;
using standin::FormatImage;

// The cube level of a component: the nearest of 0, 51, ... 255 (ties upward).
uint8_t CubeLevel(uint8_t v) { return uint8_t(51 * ((v * 10 + 255) / 510)); }

// An RGB frame of random colours, runs and flat areas, and what the writer keeps of it.
FormatImage RandomFrame(int width, int height, uint32_t seed) {
  FormatImage image(kImageRgb, width, height, 4, 255);
  uint32_t state = seed * 747796405u + 2891336453u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      bool flat = ((x / 3 + y + int(seed)) % 4) == 0;
      for (int c = 0; c < 3; ++c) image.At(x, y, c) = flat ? uint8_t(seed * 40 + c * 90) : uint8_t(state >> (8 + 5 * c));
    }
  }
  return image;
}

FormatImage CubeMapped(const FormatImage& frame) {
  FormatImage image = frame;
  for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = i % 4 == 3 ? 255 : CubeLevel(image.bytes[i]);
  return image;
}

// The cube index of an RGB colour: 36 r + 6 g + b over the cube levels.
uint8_t CubeIndex(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t(36 * (CubeLevel(r) / 51) + 6 * (CubeLevel(g) / 51) + CubeLevel(b) / 51);
}
uint8_t CubeIndexAt(const FormatImage& image, int x, int y) {
  return CubeIndex(image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2));
}
void SetColour(FormatImage* image, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  image->At(x, y, 0) = r, image->At(x, y, 1) = g, image->At(x, y, 2) = b;
}

// Four 320 × 200 frames (an FLI) of which each differs from the one before in a few rows
// only, so that every delta, the ring frame's too, is a DELTA_FLI chunk. Frame 1 changes
// row 150 to red × 4, blue at x = 0..4 and green × 11 at x = 300..310 against a grey
// background, and the last pixel of row 152 from grey to white; frames 2 and 3 replace
// whole rows at the top, the bottom and in the middle.
std::vector<FormatImage> FewRowsAnimation() {
  FormatImage first = RandomFrame(320, 200, 5);
  for (int x : {0, 1, 2, 3, 4, 5}) SetColour(&first, x, 150, 102, 102, 102);
  for (int x = 300; x <= 311; ++x) SetColour(&first, x, 150, 102, 102, 102);
  SetColour(&first, 319, 152, 102, 102, 102);
  FormatImage second = first;
  for (int x : {0, 1, 2, 3}) SetColour(&second, x, 150, 255, 0, 0);
  SetColour(&second, 4, 150, 0, 0, 255);
  for (int x = 300; x <= 310; ++x) SetColour(&second, x, 150, 0, 255, 0);
  SetColour(&second, 319, 152, 255, 255, 255);
  FormatImage third = second, other = RandomFrame(320, 200, 9);
  for (int y : {0, 1, 199}) {
    for (int x = 0; x < 320; ++x) SetColour(&third, x, y, other.At(x, y, 0), other.At(x, y, 1), other.At(x, y, 2));
  }
  FormatImage fourth = third;
  for (int y = 60; y <= 63; ++y) {
    for (int x = 0; x < 320; ++x) SetColour(&fourth, x, y, 204, 51, uint8_t(x < 160 ? 0 : 255));
  }
  for (int x = 0; x < 320; ++x) SetColour(&fourth, x, 64, other.At(x, 9, 0), other.At(x, 9, 1), other.At(x, 9, 2));
  return {first, second, third, fourth};
}

std::string ToolPath(const char* tool) { return std::string("/usr/bin/") + tool; }
bool HaveTool(const char* tool) { return access(ToolPath(tool).c_str(), X_OK) == 0; }
bool HavePillow() {
  return HaveTool("python3") && std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

class FlcWriterTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    LoadSequence("flc");
  }

  // Writes `frames` as one sequence at `rate` (16.16) and closes it; the path.
  std::string WriteSequence(const std::vector<FormatImage>& frames, Fixed rate, const std::string& name) {
    std::string path = TempPath(name);
    EXPECT_EQ(sequence().OpenForWriting(path, int16_t(frames[0].width), int16_t(frames[0].height), rate), kFormatOk);
    for (const FormatImage& frame : frames) EXPECT_EQ(sequence().WriteFrame(frame), kFormatOk);
    EXPECT_EQ(sequence().CloseWriting(), kFormatOk);
    EXPECT_EQ(record().savedOptions, nullptr);
    EXPECT_EQ(LiveBlocks(), 0) << "the writer keeps nothing after closing";
    return path;
  }

  // Every frame of a file, read back by the module, as RGB.
  std::vector<FormatImage> ReadBack(const std::string& path, int frames, double fps) {
    std::vector<FormatImage> read;
    EXPECT_EQ(sequence().OpenForReading(path), kFormatOk);
    for (int k = 0; k < frames; ++k) {
      FormatImage frame;
      EXPECT_EQ(sequence().ReadFrame(int32_t(k * 1000000 / fps), 1000000, &frame), kFormatOk) << k;
      read.push_back(sequence().ToRgb(frame));
    }
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);
    return read;
  }
};

// The chunks of a file: per frame block, the types of its chunks and their sizes.
struct Block {
  uint32_t size;
  uint16_t type;
  std::vector<std::pair<uint16_t, uint32_t>> chunks;
};
std::vector<Block> Blocks(const Bytes& file) {
  std::vector<Block> blocks;
  for (size_t at = 128; at + 16 <= file.size();) {
    Block block{flic::Get32(file, at), flic::Get16(file, at + 4), {}};
    size_t chunk = at + 16;
    for (int i = 0; i < flic::Get16(file, at + 6) && chunk + 6 <= file.size(); ++i) {
      block.chunks.push_back({flic::Get16(file, chunk + 4), flic::Get32(file, chunk)});
      chunk += flic::Get32(file, chunk);
    }
    blocks.push_back(block);
    if (block.size < 16) break;
    at += block.size;
  }
  return blocks;
}

TEST_F(FlcWriterTest, RandomAnimationsReadBackAsTheirCubeColours) {
  struct Case {
    int width, height, frames;
  } cases[] = {{1, 1, 3}, {7, 5, 6}, {33, 4, 5}, {320, 200, 3}, {64, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<FormatImage> frames;
    for (int k = 0; k < c.frames; ++k) {
      // Repeat a frame and move back to an earlier one, so that deltas of every size occur.
      frames.push_back(k == 2 ? frames[1] : RandomFrame(c.width, c.height, uint32_t(k == 3 ? 0 : k + 1)));
    }
    std::string path = WriteSequence(frames, 25 << 16, "random.flc");
    std::vector<FormatImage> read = ReadBack(path, c.frames, 25.0);
    for (int k = 0; k < c.frames; ++k) EXPECT_EQ(read[size_t(k)], CubeMapped(frames[size_t(k)])) << "frame " << k;
    Bytes file = FileBytes(path);
    EXPECT_EQ(flic::Get16(file, 4), c.width == 320 && c.height == 200 ? 0xAF11 : 0xAF12);
    EXPECT_EQ(flic::Get16(file, 6), c.frames);
    EXPECT_EQ(Blocks(file).size(), size_t(c.frames + 1)) << "the frames and the ring frame";
  }
}

TEST_F(FlcWriterTest, ToolsDecodeTheFilesAsTheReaderDoes) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HavePillow()) {
    GTEST_SKIP() << "ffmpeg and Pillow (python3-pil) are needed; ./kmx installs them";
  }
  struct Case {
    int width, height;
    Fixed rate;
    const char* rateText;  // ffprobe's frame rate: from the header's speed
    bool fewRows;          // FewRowsAnimation (line deltas) instead of random frames (raw copies)
  } cases[] = {{12, 6, 25 << 16, "25/1", false}, {320, 200, 10 << 16, "10/1", false}, {320, 200, 10 << 16, "10/1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.fewRows ? " few rows" : ""));
    std::vector<FormatImage> frames;
    if (c.fewRows) frames = FewRowsAnimation();
    for (int k = 0; !c.fewRows && k < 4; ++k) frames.push_back(RandomFrame(c.width, c.height, uint32_t(k + 7)));
    std::string path = WriteSequence(frames, c.rate, "tools.flc");

    std::string probe = Output(ToolPath("ffprobe") + " -v error -select_streams v -count_frames -show_entries " +
                               "stream=nb_read_frames,r_frame_rate -of default=nw=1 " + path);
    EXPECT_NE(probe.find("nb_read_frames=5"), std::string::npos) << probe << " (four frames and the ring frame)";
    EXPECT_NE(probe.find(std::string("r_frame_rate=") + c.rateText), std::string::npos) << probe;

    std::string raw = TempPath("ffmpeg.rgb");
    std::string command = ToolPath("ffmpeg") + " -v error -y -i " + path +
                          " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough " + raw;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bytes decoded = FileBytes(raw);
    size_t frameBytes = size_t(c.width) * c.height * 3;
    ASSERT_EQ(decoded.size(), frameBytes * 5);
    for (int k = 0; k < 5; ++k) {
      FormatImage expected = CubeMapped(frames[size_t(k % 4)]);  // the ring frame shows the first again
      for (size_t i = 0; i < size_t(c.width) * c.height; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          ASSERT_EQ(decoded[size_t(k) * frameBytes + 3 * i + size_t(ch)], expected.bytes[4 * i + size_t(ch)])
              << "ffmpeg frame " << k << " pixel " << i;
        }
      }
    }

    std::string rgb = TempPath("pillow.rgb");
    std::string scriptPath = TempPath("pillow.py");
    std::ofstream(scriptPath) << "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                 "out = open(sys.argv[2], 'wb')\nprint(im.n_frames)\n"
                                 "for k in range(im.n_frames):\n    im.seek(k)\n"
                                 "    out.write(im.convert('RGB').tobytes())\n";
    std::string count = Output(ToolPath("python3") + " " + scriptPath + " " + path + " " + rgb);
    EXPECT_EQ(std::atoi(count.c_str()), 4) << "Pillow counts the header's frames";
    Bytes pillow = FileBytes(rgb);
    ASSERT_EQ(pillow.size(), frameBytes * 4);
    for (int k = 0; k < 4; ++k) {
      Bytes frame(pillow.begin() + ptrdiff_t(size_t(k) * frameBytes), pillow.begin() + ptrdiff_t(size_t(k + 1) * frameBytes));
      Bytes ffmpegFrame(decoded.begin() + ptrdiff_t(size_t(k) * frameBytes), decoded.begin() + ptrdiff_t(size_t(k + 1) * frameBytes));
      EXPECT_EQ(frame, ffmpegFrame) << "Pillow frame " << k;
    }
  }
}

TEST_F(FlcWriterTest, TheHeaderIsCompletedAtClosing) {
  struct Case {
    int width, height;
    Fixed rate;
    uint32_t speed;
  } cases[] = {
      {320, 240, 25 << 16, 40},       // FLC: milliseconds
      {320, 200, 25 << 16, 3},        // FLI: 1/70 s
      {320, 240, 1964113, 33},        // 29.97
      {320, 200, 1964113, 2},
      {320, 240, 0, 100},             // a rate of 0 counts as 10
      {320, 200, 0, 7},
      {320, 200, 1, 65535},           // 1/65536 frames per second: the longest speed the field holds
      {320, 240, -(25 << 16), 0},     // a negative rate gives no negative speed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rate " + std::to_string(c.rate));
    std::string path = TempPath("header.flc");
    ASSERT_EQ(sequence().OpenForWriting(path, int16_t(c.width), int16_t(c.height), c.rate), kFormatOk);
    Bytes open = FileBytes(path);
    ASSERT_EQ(open.size(), 128u);
    EXPECT_EQ(flic::Get32(open, 0), 0u) << "provisional until closing";
    EXPECT_EQ(flic::Get16(open, 6), 0);
    FormatImage frame = RandomFrame(c.width, c.height, 3);
    ASSERT_EQ(sequence().WriteFrame(frame), kFormatOk);
    ASSERT_EQ(sequence().WriteFrame(RandomFrame(c.width, c.height, 4)), kFormatOk);
    ASSERT_EQ(sequence().CloseWriting(), kFormatOk);
    Bytes file = FileBytes(path);
    bool fli = c.width == 320 && c.height == 200;
    Bytes expected(128, 0);
    auto set16 = [&](size_t at, uint32_t v) { expected[at] = uint8_t(v), expected[at + 1] = uint8_t(v >> 8); };
    auto set32 = [&](size_t at, uint32_t v) { set16(at, v & 0xFFFF), set16(at + 2, v >> 16); };
    std::vector<Block> blocks = Blocks(file);
    ASSERT_EQ(blocks.size(), 3u);
    set32(0, uint32_t(file.size()));
    set16(4, fli ? 0xAF11 : 0xAF12);
    set16(6, 2);
    set16(8, uint32_t(c.width));
    set16(10, uint32_t(c.height));
    set16(12, 8);
    if (fli) {
      set16(16, c.speed);
    } else {
      set16(14, 3);
      set32(16, c.speed);
      set32(26, 0x4B4E5443);  // KNTC
      set16(38, 1);
      set16(40, 1);
      set32(80, 128);
      set32(84, 128 + blocks[0].size);
    }
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 128), expected);
  }
}

TEST_F(FlcWriterTest, ChunksOfTheWorkedExamples) {
  const int w = 40, h = 6;
  FormatImage black(kImageRgb, w, h, 4, 0);
  FormatImage flat(kImageRgb, w, h, 4, 255);
  FormatImage noise = RandomFrame(w, h, 11);
  for (size_t i = 0; i < noise.bytes.size(); ++i) noise.bytes[i] = uint8_t((i * 2654435761u) >> 13);
  struct Case {
    const char* what;
    std::vector<FormatImage> frames;
    // Per frame block: its size, and the types and sizes of its chunks.
    std::vector<Block> blocks;
  } cases[] = {
      {"a black first frame is BLACK, with the palette, and so is a black frame after it",
       {black, black},
       {{16 + 658 + 6, 0xF1FA, {{4, 658}, {13, 6}}}, {16 + 6, 0xF1FA, {{13, 6}}}, {16 + 6, 0xF1FA, {{13, 6}}}}},
      {"an unchanged frame is a header without chunks; one frame's ring frame too",
       {flat, flat},
       {{16 + 658 + 24, 0xF1FA, {{4, 658}, {15, 6 + 6 * 3}}}, {16, 0xF1FA, {}}, {16, 0xF1FA, {}}}},
      {"noise is stored raw", {noise}, {{16 + 658 + 6 + w * h, 0xF1FA, {{4, 658}, {16, 6 + w * h}}}, {16, 0xF1FA, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = FileBytes(WriteSequence(c.frames, 25 << 16, "examples.flc"));
    std::vector<Block> blocks = Blocks(file);
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(blocks[b].type, c.blocks[b].type) << b;
      ASSERT_EQ(blocks[b].chunks.size(), c.blocks[b].chunks.size()) << b;
      for (size_t i = 0; i < blocks[b].chunks.size(); ++i) {
        EXPECT_EQ(blocks[b].chunks[i].first, c.blocks[b].chunks[i].first) << b << "/" << i;
        if (c.blocks[b].chunks[i].second != 0) {
          EXPECT_EQ(blocks[b].chunks[i].second, c.blocks[b].chunks[i].second) << b << "/" << i;
        }
      }
    }
    EXPECT_EQ(flic::Get16(file, 6), c.frames.size()) << "the ring frame is not counted";
  }
}

TEST_F(FlcWriterTest, FewChangedRowsOfAnFliAreWrittenAsLineDeltas) {
  std::vector<FormatImage> frames = FewRowsAnimation();
  std::string path = WriteSequence(frames, 25 << 16, "rows.fli");
  Bytes file = FileBytes(path);
  EXPECT_EQ(flic::Get16(file, 4), 0xAF11);
  std::vector<Block> blocks = Blocks(file);
  ASSERT_EQ(blocks.size(), 5u);
  for (size_t b = 1; b < blocks.size(); ++b) {  // the three deltas and the ring frame
    ASSERT_EQ(blocks[b].chunks.size(), 1u) << "block " << b;
    EXPECT_EQ(blocks[b].chunks[0].first, flic::kDeltaFli) << "block " << b;
  }

  // Frame 1, worked by hand: 150 rows skipped, 3 lines. Row 150: a run of four reds, a
  // literal blue, a skip of 255 with the unchanged pixel 260 as a literal (the largest
  // skip a byte holds), then a skip of 39 to x = 300 and a run of eleven greens. Row 151:
  // no packets. Row 152: the same long skip, then a skip of 63 and a literal white.
  const FormatImage& before = frames[0];
  const Bytes payload = {150, 0, 3, 0,
                         4, 0, uint8_t(-4), CubeIndex(255, 0, 0), 0, 1, CubeIndex(0, 0, 255),
                         255, 1, CubeIndexAt(before, 260, 150), 39, uint8_t(-11), CubeIndex(0, 255, 0),
                         0,
                         2, 255, 1, CubeIndexAt(before, 255, 152), 63, 1, CubeIndex(255, 255, 255)};
  const size_t block1 = 128 + blocks[0].size;
  ASSERT_EQ(blocks[1].size, 16 + 6 + payload.size());
  EXPECT_EQ(blocks[1].chunks[0].second, 6 + payload.size());
  EXPECT_EQ(Bytes(file.begin() + ptrdiff_t(block1 + 22), file.begin() + ptrdiff_t(block1 + 22 + payload.size())), payload);

  std::vector<FormatImage> read = ReadBack(path, 4, 25.0);
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(read[k], CubeMapped(frames[k])) << "frame " << k;
}

TEST_F(FlcWriterTest, WorstCaseFramesFallBackToARawCopy) {
  // Patterns whose deltas outgrow the frame: in bytes a literal of one and a run of four
  // (six fifths), in words a literal of one and a run of two (four thirds), every pixel
  // changed against a black first frame.
  struct Case {
    int width, height;
    bool words;
  } cases[] = {{320, 200, false}, {4000, 2, true}, {3999, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    FormatImage black(kImageRgb, c.width, c.height, 4, 0), pattern = black, shifted = black;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        bool first = c.words ? (x / 2) % 3 == 0 : x % 5 == 0;
        bool firstShifted = c.words ? (x / 2 + 1) % 3 == 0 : (x + 2) % 5 == 0;
        pattern.At(x, y, first ? 0 : 1) = 51;
        shifted.At(x, y, firstShifted ? 0 : 2) = 102;
      }
    }
    std::string path = WriteSequence({black, pattern, shifted}, 25 << 16, "worst.flc");
    std::vector<Block> blocks = Blocks(FileBytes(path));
    ASSERT_EQ(blocks.size(), 4u);
    for (int b : {1, 2}) {
      ASSERT_EQ(blocks[size_t(b)].chunks.size(), 1u);
      EXPECT_EQ(blocks[size_t(b)].chunks[0].first, 16) << "frame " << b;
      EXPECT_EQ(blocks[size_t(b)].chunks[0].second, uint32_t(c.width * c.height + 6));
    }
    std::vector<FormatImage> read = ReadBack(path, 3, 25.0);
    EXPECT_EQ(read[1], CubeMapped(pattern));
    EXPECT_EQ(read[2], CubeMapped(shifted));
  }
}

TEST_F(FlcWriterTest, EveryFailedWriteIsReportedAndNothingIsLeft) {
  std::vector<FormatImage> frames = {RandomFrame(9, 4, 1), RandomFrame(9, 4, 2), RandomFrame(9, 4, 3)};
  host().faults.Clear();
  WriteSequence(frames, 25 << 16, "clean.flc");
  int writes = host().faults.Calls("WriteFile");
  ASSERT_GT(writes, 8);
  for (int failing = 1; failing <= writes; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing));
    host().faults.Clear();
    standin::FailFileCallAt("WriteFile", failing);
    std::vector<int16_t> results;
    results.push_back(sequence().OpenForWriting(TempPath("fail.flc"), 9, 4, 25 << 16));
    for (const FormatImage& frame : frames) results.push_back(sequence().WriteFrame(frame));
    results.push_back(sequence().CloseWriting());
    int16_t first = 0;
    for (int16_t r : results) {
      if (first == 0) first = r;
    }
    EXPECT_EQ(first, kFormatSystemCallFailed);
    EXPECT_EQ(record().savedOptions, nullptr);
    EXPECT_EQ(LiveBlocks(), 0);
  }
}

TEST_F(FlcWriterTest, EveryFailedBufferIsReportedAndNothingIsLeft) {
  std::vector<FormatImage> frames = {RandomFrame(6, 3, 1), RandomFrame(6, 3, 2)};
  for (const char* service : {"handleNew", "allocateHandle"}) {
    host().faults.Clear();
    WriteSequence(frames, 25 << 16, "clean.flc");
    int calls = host().faults.Calls(service);
    for (int failing = 1; failing <= calls; ++failing) {
      SCOPED_TRACE(std::string(service) + " " + std::to_string(failing));
      host().faults.Clear();
      host().faults.FailAt(service, failing, 1);
      std::vector<int16_t> results;
      results.push_back(sequence().OpenForWriting(TempPath("fail.flc"), 6, 3, 25 << 16));
      for (const FormatImage& frame : frames) results.push_back(sequence().WriteFrame(frame));
      results.push_back(sequence().CloseWriting());
      int16_t first = 0;
      for (int16_t r : results) {
        if (first == 0) first = r;
      }
      EXPECT_EQ(first, kFormatNoMemory);
      EXPECT_EQ(LiveBlocks(), 0);
    }
  }
}

TEST_F(FlcWriterTest, AFrameIsTheFirstUntilOneIsWritten) {
  std::vector<FormatImage> frames = {RandomFrame(10, 4, 1), RandomFrame(10, 4, 2), RandomFrame(10, 4, 3)};
  std::string path = TempPath("late_first.flc");
  ASSERT_EQ(sequence().OpenForWriting(path, 10, 4, 25 << 16), kFormatOk);
  // handleNew in a frame: 1 the RGB buffer, 2 the frame's indices, 3 the encode buffer.
  host().faults.Clear();
  host().faults.FailAt("handleNew", 2, 1);
  EXPECT_EQ(sequence().WriteFrame(frames[0]), kFormatNoMemory);
  host().faults.Clear();
  host().faults.FailAt("handleNew", 2, 1);
  EXPECT_EQ(sequence().WriteFrame(frames[0]), kFormatNoMemory);
  host().faults.Clear();
  EXPECT_EQ(sequence().WriteFrame(frames[1]), kFormatOk);
  EXPECT_EQ(sequence().WriteFrame(frames[2]), kFormatOk);
  EXPECT_EQ(sequence().CloseWriting(), kFormatOk);
  EXPECT_EQ(LiveBlocks(), 0);
  Bytes file = FileBytes(path);
  EXPECT_EQ(flic::Get16(file, 6), 4) << "failed frames still count";
  std::vector<Block> blocks = Blocks(file);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].chunks[0].first, 4) << "the first frame written carries the palette";
  ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
  for (int k : {0, 1, 2}) {
    FormatImage frame;
    ASSERT_EQ(sequence().ReadFrame(k * 40, 1000, &frame), kFormatOk);
    EXPECT_EQ(sequence().ToRgb(frame), CubeMapped(frames[size_t(k == 2 ? 1 : k + 1)])) << "frame " << k;
  }
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FlcWriterTest, ClosingWithoutAWrittenFrameRewritesOnlyTheHeader) {
  for (bool attempted : {false, true}) {
    SCOPED_TRACE(attempted ? "every frame failed" : "no frames");
    std::string path = TempPath("empty.flc");
    ASSERT_EQ(sequence().OpenForWriting(path, 8, 2, 25 << 16), kFormatOk);
    if (attempted) {
      host().faults.Clear();
      host().faults.FailFrom("handleNew", 2, 1);
      EXPECT_EQ(sequence().WriteFrame(RandomFrame(8, 2, 1)), kFormatNoMemory);
      host().faults.Clear();
      record().rows = 3;  // and a frame of another size than the header's
      EXPECT_EQ(sequence().Call(kWriteSetup), kFormatUnsupported);
      record().rows = 2;
    }
    EXPECT_EQ(sequence().CloseWriting(), kFormatOk);
    Bytes file = FileBytes(path);
    ASSERT_EQ(file.size(), 128u) << "no ring frame";
    EXPECT_EQ(flic::Get32(file, 0), 128u);
    EXPECT_EQ(flic::Get16(file, 6), attempted ? 1 : 0);
    EXPECT_EQ(flic::Get16(file, 14), 3);
    EXPECT_EQ(LiveBlocks(), 0);
  }
}

TEST_F(FlcWriterTest, HandlersWithoutAStateOrPixelsWriteNothing) {
  std::string path = TempPath("misuse.flc");
  ASSERT_TRUE(sequence().OpenFile(path, true));
  record().columns = 4;
  record().rows = 2;
  size_t start = LogSize();
  for (int16_t selector : {int16_t(kWriteSetup), int16_t(kWriteStep), int16_t(kSeqCloseSetup)}) EXPECT_EQ(sequence().Call(selector), 3);
  for (const std::string& entry : LogSince(start)) EXPECT_EQ(entry.find("WriteFile"), std::string::npos) << entry;
  sequence().CloseFile();
  // WriteStep without pixels: -30500, and the RGB buffer is released all the same.
  ASSERT_EQ(sequence().OpenForWriting(path, 4, 2, 25 << 16), kFormatOk);
  int before = LiveBlocks();
  ASSERT_EQ(sequence().Call(kWriteSetup), kFormatOk);
  EXPECT_EQ(LiveBlocks(), before + 1);
  record().pixels = nullptr;
  EXPECT_EQ(sequence().Call(kWriteStep), kFormatUnsupported);
  EXPECT_EQ(LiveBlocks(), before);
  EXPECT_EQ(sequence().CloseWriting(), kFormatOk);
  EXPECT_EQ(LiveBlocks(), 0);
  // Sizes no FLC/FLI file can hold are refused before anything is written.
  for (int16_t width : {0, -3, 4001}) {
    EXPECT_EQ(sequence().OpenForWriting(path, width, 2, 25 << 16), kFormatUnsupported) << width;
    EXPECT_EQ(FileBytes(path).size(), 0u);
    sequence().CloseFile();
  }
  EXPECT_EQ(LiveBlocks(), 0);
}

}  // namespace
