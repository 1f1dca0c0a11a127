// The FLC/FLI reader through the stand-in host: files made by the tests' own builder,
// decoded frame by frame and compared with the frames the builder was given and with
// what ffmpeg and Pillow decode from the same files; the timing it reports and the
// frame it picks for a time; palettes, opcodes and blocks that are stepped over; and
// damaged files, each failing with its code and leaving nothing allocated.
#include "flic_builder.h"
#include "sequence_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using flic::Bytes;
using flic::Chunk;
using standin::FormatImage;

// Indices with runs and noise, different for every seed.
Bytes PatternFrame(int width, int height, uint32_t seed) {
  Bytes frame(size_t(width) * height);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < frame.size(); ++i) {
    state = state * 1103515245u + 12345u;
    bool run = (i / 5 + seed) % 3 == 0;
    frame[i] = run ? uint8_t(seed * 17 + i / 5) : uint8_t(state >> 16);
  }
  return frame;
}

// `frame` with a few scattered pixels and one horizontal run changed.
Bytes Touched(const Bytes& frame, int width, int height, uint32_t seed) {
  Bytes out = frame;
  for (int k = 0; k < 6; ++k) out[(seed * 7 + size_t(k) * 13) % out.size()] ^= uint8_t(0x5A + k);
  int y = int(seed % uint32_t(height));
  for (int x = width / 4; x < width / 2; ++x) out[size_t(y) * width + x] = uint8_t(seed);
  return out;
}

Bytes Palette(uint32_t seed) {
  Bytes rgb(768);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * (seed + 3) + seed * 41);
  return rgb;
}

// An animation and what each of its frames shows: the indices and the palette in force.
struct Animation {
  Bytes file;
  int width, height;
  std::vector<Bytes> frames;
  std::vector<Bytes> palettes;
};

// Six frames that use every chunk kind a writer produces: a palette with a BYTE_RUN
// frame, deltas of the file's kind (one with a palette change), a BLACK frame, an
// FLI_COPY frame, and a frame without chunks.
Animation MakeAnimation(bool flc, int width, int height) {
  Animation a{{}, width, height, {}, {}};
  uint16_t delta = flc ? flic::kDeltaFlc : flic::kDeltaFli;
  auto deltaPayload = [&](const Bytes& before, const Bytes& now) {
    return flc ? flic::WordDeltaPayload(before, now, width, height) : flic::ByteDeltaPayload(before, now, width, height);
  };
  flic::FileBuilder file(flc, uint16_t(width), uint16_t(height), flc ? 100 : 7);
  Bytes f0 = PatternFrame(width, height, 1), f1 = Touched(f0, width, height, 2), black(f0.size(), 0);
  Bytes f4 = PatternFrame(width, height, 4), f5 = Touched(f4, width, height, 5);
  Bytes p0 = Palette(1), p1 = p0;
  for (int i = 30; i < 40; ++i) p1[3 * i] = uint8_t(255 - i), p1[3 * i + 1] = uint8_t(i), p1[3 * i + 2] = 7;
  file.Frame({Chunk(flic::kColour256, flic::FullPalettePayload(p0)), Chunk(flic::kByteRun, flic::ByteRunPayload(f0, width, height))});
  file.Frame({Chunk(flic::kColour256, flic::PalettePayload({{30, Bytes(p1.begin() + 90, p1.begin() + 120)}})),
              Chunk(delta, deltaPayload(f0, f1))});
  file.Frame({Chunk(flic::kBlack, {})});
  file.Frame({Chunk(flic::kCopy, f4)});
  file.Frame({Chunk(delta, deltaPayload(f4, f5))});
  file.Frame({});
  a.file = file.Finish();
  a.frames = {f0, f1, black, f4, f5, f5};
  a.palettes = {p0, p1, p1, p1, p1, p1};
  return a;
}

std::string ToolPath(const char* tool) { return std::string("/usr/bin/") + tool; }
bool HaveTool(const char* tool) { return access(ToolPath(tool).c_str(), X_OK) == 0; }
bool HavePillow() {
  return HaveTool("python3") && std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// What a command prints.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FlcReaderTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    LoadSequence("flc");
  }

  // Writes the file and runs ReadPlan and ReadSetup on it.
  int16_t Open(const Bytes& file) { return sequence().OpenForReading(WriteTempFile("read.flc", file)); }

  // One ReadStep at `time` / `scale` seconds. Every step leaves nothing behind but the
  // reader state, and returns with pixels NULL.
  int16_t Read(int32_t time, uint32_t scale, FormatImage* frame) {
    int16_t result = sequence().ReadFrame(time, scale, frame);
    EXPECT_EQ(LeftBehind(), 0) << "both buffers are released on every path";
    EXPECT_EQ(record().pixels, nullptr);
    return result;
  }

  // The frame shown at `index` of a file whose speed is 100 ms per frame.
  FormatImage ReadIndexed(int index) {
    FormatImage frame;
    EXPECT_EQ(Read(index * 100, 1000, &frame), kFormatOk) << "frame " << index;
    return frame;
  }

  Bytes TableBytes() const {
    Bytes rgb(768);
    for (int i = 0; i < 256; ++i) {
      rgb[3 * i] = sequence_->record().redTable[i];
      rgb[3 * i + 1] = sequence_->record().greenTable[i];
      rgb[3 * i + 2] = sequence_->record().blueTable[i];
    }
    return rgb;
  }
};

TEST_F(FlcReaderTest, ReportsTheTimingAndSizeOfTheFile) {
  struct Case {
    bool flc;
    uint32_t speed;
    double fps;
    const char* name;
  } cases[] = {
      {false, 5, 14.0, "FLI File"},    // 70 / 5
      {false, 0, 70.0, "FLI File"},    // a speed of 0 counts as 1
      {true, 40, 25.0, "FLC File"},
      {true, 0, 1000.0, "FLC File"},
      {true, 30, 1000.0 / 30, "FLC File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" speed ") + std::to_string(c.speed));
    flic::FileBuilder file(c.flc, 6, 3, c.speed);
    for (int i = 0; i < 3; ++i) file.Frame({Chunk(flic::kBlack, {})});
    info() = SequenceInfo{};
    std::memset(&info(), 0x55, sizeof info());
    ASSERT_EQ(Open(file.Finish()), kFormatOk);
    EXPECT_EQ(info().durationValue, 3 * 32768);
    EXPECT_EQ(info().durationScale, int32_t(c.fps * 32768 + 0.5));
    EXPECT_EQ(info().frameRate, int32_t(c.fps * 65536 + 0.5));
    EXPECT_EQ(info().word140, 0);
    EXPECT_EQ(info().word144, 65536);
    EXPECT_STREQ(info().formatName, c.name);
    EXPECT_EQ(info().byte184, 0);
    EXPECT_EQ(record().imageKind, kImageIndexed);
    EXPECT_EQ(record().depth, 8);
    EXPECT_EQ(record().planes, 1);
    EXPECT_EQ(record().columns, 6);
    EXPECT_EQ(record().rows, 3);
    EXPECT_EQ(record().resolutionH, 72 << 16);
    EXPECT_EQ(record().resolutionV, 72 << 16);
    ASSERT_NE(record().savedOptions, nullptr);
    const uint8_t* state = reinterpret_cast<const uint8_t*>(*record().savedOptions);
    double fps;
    std::memcpy(&fps, state + 128, sizeof fps);
    EXPECT_EQ(fps, c.fps);
    EXPECT_EQ(state[136], c.flc ? 1 : 0);
    EXPECT_EQ(state[137], 1);
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);
    EXPECT_EQ(record().savedOptions, nullptr);
    EXPECT_EQ(LiveBlocks(), 0);
  }
}

TEST_F(FlcReaderTest, PicksTheFrameNearestTheRequestedTime) {
  // Ten frames at 14 frames per second (FLI speed 5); frame k is filled with k + 1.
  flic::FileBuilder file(false, 4, 2, 5);
  for (int k = 0; k < 10; ++k) file.Frame({Chunk(flic::kCopy, Bytes(8, uint8_t(k + 1)))});
  ASSERT_EQ(Open(file.Finish()), kFormatOk);
  struct Case {
    int32_t time;
    uint32_t scale;
    int frame;
  } cases[] = {
      {500, 1000, 7},       // 0.5 s x 14 = 7.0
      {1, 28, 1},           // 0.5 frames rounds up
      {1, 29, 0},           // 0.48 frames rounds down
      {0, 1, 0},
      {-5, 1, 0},           // before the start: the first frame
      {INT32_MIN, 1, 0},
      {100, 1, 9},          // past the end: the last frame
      {INT32_MAX, 1, 9},
      {INT32_MAX, 1000000000, 9},
      {1, 0, 9},            // a scale of 0: +infinity
      {-1, 0, 0},           // -infinity
      {0, 0, 0},            // 0 / 0
  };
  for (const Case& c : cases) {
    FormatImage frame;
    ASSERT_EQ(Read(c.time, c.scale, &frame), kFormatOk) << c.time << "/" << c.scale;
    EXPECT_EQ(frame.bytes, Bytes(8, uint8_t(c.frame + 1))) << c.time << "/" << c.scale;
  }
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FlcReaderTest, DecodesEveryFrameOfBothKinds) {
  for (bool flc : {false, true}) {
    for (int width : {1, 5, 12, 33}) {
      SCOPED_TRACE(std::string(flc ? "FLC" : "FLI") + " width " + std::to_string(width));
      Animation a = MakeAnimation(flc, width, 7);
      ASSERT_EQ(Open(a.file), kFormatOk);
      for (size_t k = 0; k < a.frames.size(); ++k) {
        FormatImage frame = ReadIndexed(int(k));
        EXPECT_EQ(frame.bytes, a.frames[k]) << "frame " << k;
        EXPECT_EQ(TableBytes(), a.palettes[k]) << "palette of frame " << k;
      }
      EXPECT_EQ(sequence().CloseReading(), kFormatOk);
    }
  }
}

TEST_F(FlcReaderTest, AgreesWithFfmpegAndPillow) {
  bool ffmpeg = HaveTool("ffmpeg"), pillow = HavePillow();
  if (!ffmpeg || !pillow) GTEST_SKIP() << "ffmpeg and Pillow (python3-pil) are needed; ./kmx installs them";
  for (bool flc : {false, true}) {
    SCOPED_TRACE(flc ? "FLC" : "FLI");
    const int width = 12, height = 7;  // ffmpeg decodes widths that are multiples of 4
    Animation a = MakeAnimation(flc, width, height);
    std::string path = WriteTempFile(flc ? "tools.flc" : "tools.fli", a.file);
    ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
    std::vector<FormatImage> ours;
    std::vector<Bytes> ourIndices;
    for (size_t k = 0; k < a.frames.size(); ++k) {
      FormatImage frame = ReadIndexed(int(k));
      ourIndices.push_back(frame.bytes);
      ours.push_back(sequence().ToRgb(frame));
    }
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);

    // ffmpeg: every frame as RGB, palette changes included.
    std::string raw = TempPath("ffmpeg.rgb");
    std::string command = ToolPath("ffmpeg") + " -v error -y -i " + path +
                          " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough " + raw;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bytes decoded = FileBytes(raw);
    size_t frameBytes = size_t(width) * height * 3;
    ASSERT_EQ(decoded.size(), frameBytes * a.frames.size());
    for (size_t k = 0; k < a.frames.size(); ++k) {
      for (size_t i = 0; i < size_t(width) * height; ++i) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(decoded[k * frameBytes + 3 * i + c], ours[k].bytes[4 * i + c]) << "ffmpeg frame " << k << " pixel " << i;
        }
      }
    }

    // Pillow: the indices of every frame (it keeps the first frame's palette). It wants
    // at least 10 bytes for every chunk, so it cannot decode a frame that is one 6-byte
    // BLACK chunk; it leaves that frame out.
    std::string indices = TempPath("pillow.idx");
    std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nout = open(sys.argv[2], 'wb')\n"
        "for k in range(im.n_frames):\n    im.seek(k)\n    try:\n        out.write(im.tobytes())\n"
        "    except OSError:\n        out.write(bytes(im.size[0] * im.size[1]))\n"
        "        print(k)\n";
    std::string scriptPath = TempPath("pillow.py");
    std::ofstream(scriptPath) << script;
    command = ToolPath("python3") + " " + scriptPath + " " + path + " " + indices;
    EXPECT_EQ(Output(command), "2\n") << "Pillow fails on the BLACK frame only";
    Bytes pillowIndices = FileBytes(indices);
    ASSERT_EQ(pillowIndices.size(), size_t(width) * height * a.frames.size());
    for (size_t k = 0; k < a.frames.size(); ++k) {
      if (k == 2) continue;
      Bytes frame(pillowIndices.begin() + ptrdiff_t(k * width * height),
                  pillowIndices.begin() + ptrdiff_t((k + 1) * width * height));
      EXPECT_EQ(frame, ourIndices[k]) << "Pillow frame " << k;
    }
  }
}

TEST_F(FlcReaderTest, StepsOverPrefixBlocksAndUnknownChunks) {
  Bytes f0 = PatternFrame(8, 4, 3), f1 = Touched(f0, 8, 4, 9);
  auto build = [&](bool extras) {
    flic::FileBuilder file(true, 8, 4, 100);
    if (extras) file.Block(flic::kPrefixBlock, Bytes(20, 0xEE));
    std::vector<Bytes> first = {Chunk(flic::kByteRun, flic::ByteRunPayload(f0, 8, 4))};
    if (extras) first.insert(first.begin(), Chunk(18, Bytes(9, 0x11)));  // a postage stamp
    file.Frame(first);
    std::vector<Bytes> second = {Chunk(flic::kDeltaFlc, flic::WordDeltaPayload(f0, f1, 8, 4))};
    if (extras) second.push_back(Chunk(5, Bytes(3, 0x22)));
    file.Frame(second);
    return file.Finish();
  };
  for (bool extras : {false, true}) {
    SCOPED_TRACE(extras ? "with a prefix block and chunks of types 18 and 5" : "plain");
    ASSERT_EQ(Open(build(extras)), kFormatOk);
    EXPECT_EQ(ReadIndexed(0).bytes, f0);
    EXPECT_EQ(ReadIndexed(1).bytes, f1);
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);
  }
}

TEST_F(FlcReaderTest, SetsOnlyThePaletteEntriesAPacketNames) {
  Bytes ten;
  for (int i = 0; i < 10; ++i) ten.insert(ten.end(), {uint8_t(200 + i), uint8_t(i), uint8_t(100 + i)});
  flic::FileBuilder file(false, 2, 2, 7);
  // Skip 250 and carry 10 colours: entries 250 to 255 only; the other four are dropped.
  file.Frame({Chunk(flic::kColour256, flic::PalettePayload({{250, ten}}))});
  // Six-bit components: 63 is 255, 32 is 130, 1 is 4; values above 63 count as 63.
  file.Frame({Chunk(flic::kColour64, flic::PalettePayload({{0, {63, 32, 1}}, {1, {64, 0, 255}}}))});
  ASSERT_EQ(Open(file.Finish()), kFormatOk);
  ReadIndexed(0);
  for (int i = 0; i < 256; ++i) {
    if (i < 250) {
      ASSERT_EQ(record().redTable[i], i) << i;  // the grey ramp stays
      ASSERT_EQ(record().greenTable[i], i) << i;
    } else {
      EXPECT_EQ(record().redTable[i], 200 + i - 250) << i;
      EXPECT_EQ(record().greenTable[i], i - 250) << i;
      EXPECT_EQ(record().blueTable[i], 100 + i - 250) << i;
    }
  }
  ReadIndexed(1);
  EXPECT_EQ(record().redTable[0], 255);
  EXPECT_EQ(record().greenTable[0], 130);
  EXPECT_EQ(record().blueTable[0], 4);
  EXPECT_EQ(record().redTable[1], 1);  // skipped by the second packet
  EXPECT_EQ(record().redTable[2], 255);
  EXPECT_EQ(record().greenTable[2], 0);
  EXPECT_EQ(record().blueTable[2], 255);
  EXPECT_EQ(record().redTable[3], 3);
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FlcReaderTest, FollowsTheWordDeltaOpcodes) {
  // Width 5: two words and an odd last pixel per line.
  Bytes payload;
  flic::Put16(&payload, 2);       // two lines with packets
  flic::Put16(&payload, 0xFFFD);  // move down three lines (not counted)
  flic::Put16(&payload, 0x8041);  // last pixel of line 3 = 0x41
  flic::Put16(&payload, 1);       // one packet on line 3:
  payload.insert(payload.end(), {2, 1, 7, 8});        //   skip 2 bytes, one literal word
  flic::Put16(&payload, 2);       // two packets on line 4:
  payload.insert(payload.end(), {0, 0xFF, 9, 6});     //   a run of one word
  payload.insert(payload.end(), {0, 0xFF, 3, 4});     //   and another
  flic::FileBuilder file(true, 5, 6, 100);
  file.Frame({Chunk(flic::kDeltaFlc, payload)});
  ASSERT_EQ(Open(file.Finish()), kFormatOk);
  Bytes expected(30, 0);
  expected[3 * 5 + 4] = 0x41;
  expected[3 * 5 + 2] = 7, expected[3 * 5 + 3] = 8;
  expected[4 * 5 + 0] = 9, expected[4 * 5 + 1] = 6, expected[4 * 5 + 2] = 3, expected[4 * 5 + 3] = 4;
  EXPECT_EQ(ReadIndexed(0).bytes, expected);
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

// Damaged files: the phase that fails, its code, and nothing left behind.
TEST_F(FlcReaderTest, RefusesDamagedFilesCleanly) {
  auto header = [](uint16_t magic, uint16_t width, uint16_t height) {
    flic::FileBuilder file(magic == 0xAF12, width, height, 100);
    file.Frame({Chunk(flic::kBlack, {})});
    Bytes bytes = file.Finish();
    bytes[4] = uint8_t(magic), bytes[5] = uint8_t(magic >> 8);
    return bytes;
  };
  auto oneFrame = [](const std::vector<Bytes>& chunks, int width = 4, int height = 3) {
    return flic::FileBuilder(false, uint16_t(width), uint16_t(height), 7).Frame(chunks).Finish();
  };
  auto rawChunk = [](uint32_t size, uint16_t type, const Bytes& payload) {
    Bytes chunk;
    flic::Put32(&chunk, size);
    flic::Put16(&chunk, type);
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    return chunk;
  };
  auto withFrameSize = [](Bytes file, uint32_t size) {  // the first frame's size field
    file[128] = uint8_t(size), file[129] = uint8_t(size >> 8), file[130] = uint8_t(size >> 16),
    file[131] = uint8_t(size >> 24);
    return file;
  };
  Bytes twoFrames = flic::FileBuilder(false, 4, 3, 7).Frame({Chunk(flic::kBlack, {})}).Frame({Chunk(flic::kCopy, Bytes(12, 9))}).Finish();
  Bytes truncated(twoFrames.begin(), twoFrames.end() - 5);
  Bytes noFrames = flic::FileBuilder(true, 4, 3, 7).Finish();
  Bytes moreChunks = oneFrame({Chunk(flic::kBlack, {})});
  moreChunks[134] = 5;  // the frame counts five chunks and holds one
  Bytes badFrame1 = header(0xAF12, 4, 3);
  badFrame1[80] = 0xFF, badFrame1[81] = 0xFF;  // the first frame far past the end
  Bytes shortRunLine = {0, 0xFF, 1};
  Bytes fullHeader = header(0xAF12, 4, 3);
  Bytes cutHeader(fullHeader.begin(), fullHeader.begin() + 100);           // one line: a literal of one byte (width 4 wants more)

  struct Case {
    const char* what;
    Bytes file;
    bool failsAtSetup;
    int16_t code;
    int frame;  // the frame asked for when the step fails
  } cases[] = {
      {"wrong magic", header(0xAF13, 4, 3), true, kFormatBadFile, 0},
      {"width 0", header(0xAF12, 0, 3), true, kFormatBadFile, 0},
      {"height 65535", header(0xAF11, 4, 65535), true, kFormatBadFile, 0},
      {"width 4001", header(0xAF12, 4001, 3), true, kFormatBadFile, 0},
      {"header cut short", cutHeader, true, kFormatEndOfFile, 0},
      {"chunk size below 6", oneFrame({rawChunk(3, flic::kBlack, {})}), false, kFormatBadFile, 0},
      {"chunk size 0", oneFrame({rawChunk(0, 99, {})}), false, kFormatBadFile, 0},
      {"chunk larger than the chunk buffer", oneFrame({rawChunk(0xFFFFFFFF, flic::kByteRun, {})}), false,
       kFormatBadFile, 0},
      {"chunk past the end of the file", oneFrame({rawChunk(5000, 99, {}), Chunk(flic::kBlack, {})}), false,
       kFormatEndOfFile, 0},
      {"more chunks counted than the file holds", moreChunks, false, kFormatEndOfFile, 0},
      {"frame size 0 loops", withFrameSize(twoFrames, 0), false, kFormatBadFile, 1},
      {"frame size below 16", withFrameSize(twoFrames, 15), false, kFormatBadFile, 1},
      {"frame size wrapping 32 bits", withFrameSize(twoFrames, 0xFFFFFFF0u), false, kFormatBadFile, 1},
      {"frame size past the end", withFrameSize(twoFrames, 100000), false, kFormatBadFile, 1},
      {"first frame past the end", badFrame1, false, kFormatBadFile, 0},
      {"truncated file", truncated, false, kFormatEndOfFile, 1},
      {"no frames at all", noFrames, false, kFormatEndOfFile, 0},
      {"copy of the wrong size", oneFrame({Chunk(flic::kCopy, Bytes(11, 1))}), false, kFormatBadFile, 0},
      {"run packet count 0", oneFrame({Chunk(flic::kByteRun, {0, 0})}), false, kFormatBadFile, 0},
      {"runs past the frame's end", oneFrame({Chunk(flic::kByteRun, {1, 4, 1, 1, 4, 2, 1, 127, 3})}), false,
       kFormatBadFile, 0},
      {"runs cut short", oneFrame({Chunk(flic::kByteRun, shortRunLine)}), false, kFormatBadFile, 0},
      {"byte delta below the frame", oneFrame({Chunk(flic::kDeltaFli, {3, 0, 1, 0, 1, 0, 1, 5})}), false,
       kFormatBadFile, 0},
      {"byte delta past the width", oneFrame({Chunk(flic::kDeltaFli, {0, 0, 1, 0, 1, 3, 2, 5, 5})}), false,
       kFormatBadFile, 0},
      {"byte delta count 0", oneFrame({Chunk(flic::kDeltaFli, {0, 0, 1, 0, 1, 0, 0})}), false, kFormatBadFile, 0},
      {"byte delta cut short", oneFrame({Chunk(flic::kDeltaFli, {0, 0, 2, 0, 1, 0, 1, 5})}), false, kFormatBadFile,
       0},
      {"word delta past the width", oneFrame({Chunk(flic::kDeltaFlc, {1, 0, 1, 0, 3, 0xFF, 1, 1})}), false,
       kFormatBadFile, 0},
      {"word delta below the frame", oneFrame({Chunk(flic::kDeltaFlc, {1, 0, 0xFD, 0xFF, 1, 0, 0, 1, 1, 1})}),
       false, kFormatBadFile, 0},
      {"last pixel below the frame", oneFrame({Chunk(flic::kDeltaFlc, {1, 0, 0xFD, 0xFF, 0x41, 0x80, 0, 0})}),
       false, kFormatBadFile, 0},
      {"many skips", oneFrame({Chunk(flic::kDeltaFlc, {2, 0, 0x00, 0xC0, 0x00, 0xC0, 0x00, 0xC0, 1, 0, 0, 1, 1, 1})}),
       false, kFormatBadFile, 0},
      {"word delta count 0", oneFrame({Chunk(flic::kDeltaFlc, {1, 0, 1, 0, 0, 0})}), false, kFormatBadFile, 0},
      {"palette cut short", oneFrame({Chunk(flic::kColour256, {1, 0, 0, 2, 1, 2, 3, 4})}), false, kFormatBadFile,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t open = Open(c.file);
    if (c.failsAtSetup) {
      EXPECT_EQ(open, c.code);
      EXPECT_EQ(LiveBlocks(), 0);
      sequence().CloseFile();
      continue;
    }
    ASSERT_EQ(open, kFormatOk);
    int exchanges = sequence().exchangeCalls;
    FormatImage frame;
    EXPECT_EQ(Read(c.frame * 100, 1000, &frame), c.code);
    EXPECT_EQ(sequence().exchangeCalls, exchanges) << "nothing is handed over";
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);
    EXPECT_EQ(LiveBlocks(), 0);
  }
}

TEST_F(FlcReaderTest, AHeaderOfNoFramesStillShowsItsFirstFrame) {
  Bytes file = flic::FileBuilder(true, 3, 2, 100).Frame({Chunk(flic::kCopy, Bytes(6, 4))}).Finish();
  file[6] = 0;  // frames 0
  ASSERT_EQ(Open(file), kFormatOk);
  EXPECT_EQ(info().durationValue, 0);
  for (int32_t time : {-1000, 0, 5000}) {
    FormatImage frame;
    ASSERT_EQ(Read(time, 1000, &frame), kFormatOk) << time;
    EXPECT_EQ(frame.bytes, Bytes(6, 4));
  }
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FlcReaderTest, ReleasesEverythingWhenTheHostFails) {
  Bytes file = MakeAnimation(true, 8, 3).file;
  // The reader state cannot be made.
  host().faults.FailAt("allocateHandle", 1, 1);
  EXPECT_EQ(Open(file), kFormatNoMemory);
  EXPECT_EQ(record().savedOptions, nullptr);
  sequence().CloseFile();
  host().faults.Clear();
  ASSERT_EQ(Open(file), kFormatOk);
  // Either buffer of a step cannot be made.
  for (int failing : {1, 2}) {
    host().faults.Clear();
    host().faults.FailAt("handleNew", failing, 1);
    FormatImage frame;
    EXPECT_EQ(Read(300, 1000, &frame), kFormatNoMemory) << "handleNew " << failing;
  }
  host().faults.Clear();
  // The host has no exchangePixels.
  auto exchange = record().exchangePixels;
  record().exchangePixels = nullptr;
  FormatImage frame;
  EXPECT_EQ(Read(300, 1000, &frame), kFormatNoExchange);
  record().exchangePixels = exchange;
  // A file read fails in the middle of the walk.
  host().faults.Clear();
  standin::FailFileCallAt("ReadFile", 4);
  EXPECT_EQ(Read(300, 1000, &frame), kFormatSystemCallFailed);
  host().faults.Clear();
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
  // Without a reader state the step reports 3 and reads nothing; ReadEnd has nothing to do.
  size_t start = LogSize();
  EXPECT_EQ(sequence().Call(kReadStep), 3);
  EXPECT_EQ(sequence().Call(kReadEnd), kFormatOk);
  for (const std::string& entry : LogSince(start)) {
    EXPECT_EQ(entry.find("ReadFile"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("handleNew"), std::string::npos) << entry;
  }
  EXPECT_EQ(LiveBlocks(), 0);
}

}  // namespace
