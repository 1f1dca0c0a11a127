// The Filmstrip module through the stand-in's sequence host: sequences written and read
// back, the file's exact layout (frames, label rows, pattern rows, trailer) checked
// against the tests' own reading of it, the frame picked for a time, the chunking of
// the rows, and damaged files and failures.
#include "sequence_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using standin::FormatImage;
using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector rather
// than an error.
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The trailer as the tests read it: big-endian fields at the end of the file.
struct Trailer {
  // The 36-byte trailer puts this field at offset 0, the two 32-bit counts at 4 and 8, and the
  // four 16-bit fields at 12 to 19. The tests expect the last 16 bytes to be zero.
  uint32_t signature;
  int32_t numFrames, length;
  int16_t width, height, leading, framesPerSec;
};
// The file must be at least 36 bytes long, because the trailer is taken from its last 36 bytes
// wherever the body ends.
Trailer TrailerOf(const Bytes& file) {
  const uint8_t* t = file.data() + file.size() - 36;
  // Assembles four bytes most significant first. For example, bytes 00 00 00 19 give 25.
  auto u32 = [&](int at) { return uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | t[at + 3]; };
  auto s16 = [&](int at) { return int16_t(t[at] << 8 | t[at + 1]); };
  // The counts and sizes are reinterpreted as signed, so a stored 0xFFFF comes back as -1 rather
  // than 65535.
  return Trailer{u32(0), int32_t(u32(4)), int32_t(u32(8)), s16(12), s16(14), s16(16), s16(18)};
}
// The inverse of TrailerOf. It lets the tests build trailers the module never writes, such as a
// zero width or a negative rate.
Bytes TrailerBytes(const Trailer& t) {
  // Bytes 20 to 35 stay zero, which matches what a written file carries there.
  Bytes bytes(36, 0);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[size_t(at + i)] = uint8_t(v >> (24 - 8 * i));
  };
  auto put16 = [&](int at, int16_t v) { bytes[size_t(at)] = uint8_t(uint16_t(v) >> 8), bytes[size_t(at + 1)] = uint8_t(v); };
  put32(0, t.signature);
  put32(4, uint32_t(t.numFrames));
  put32(8, uint32_t(t.length));
  put16(12, t.width);
  put16(14, t.height);
  put16(16, t.leading);
  put16(18, t.framesPerSec);
  return bytes;
}
// The signature every trailer must carry. The bad-signature case below changes only its low byte.
constexpr uint32_t kRand = 0x52616E64;

// A deterministic pseudo-random 4-plane RGB frame. The same seed always gives equal bytes, so a
// test can rebuild an expected frame instead of storing it, as the sub-one-frame-rate test does.
FormatImage Frame(int width, int height, uint32_t seed) {
  FormatImage image(kImageRgb, width, height, 4);
  // Spreads small seeds such as 1, 2 and 3 apart before the generator runs, so neighbouring frames
  // do not share their byte streams.
  uint32_t state = seed * 2654435761u + 7;
  for (uint8_t& byte : image.bytes) {
    // A linear congruential step. Only bits 16 to 23 become the byte, because the low bits of such
    // a generator repeat with short periods.
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 16);
  }
  return image;
}

class FilmTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    // Every test here talks to the Film module, so it is loaded before each one.
    LoadSequence("Film");
  }

  // Writes a whole sequence and checks that closing leaves no saved options and no live blocks.
  // The frames must be non-empty, because the size comes from the first frame. The rate is 16.16
  // fixed point, so 3 << 16 is 3 frames per second.
  std::string Write(const std::vector<FormatImage>& frames, Fixed rate, const std::string& name = "film.flm") {
    std::string path = TempPath(name);
    EXPECT_EQ(sequence().OpenForWriting(path, int16_t(frames[0].width), int16_t(frames[0].height), rate), kFormatOk);
    for (const FormatImage& frame : frames) EXPECT_EQ(sequence().WriteFrame(frame), kFormatOk);
    EXPECT_EQ(sequence().CloseWriting(), kFormatOk);
    EXPECT_EQ(record().savedOptions, nullptr);
    EXPECT_EQ(LiveBlocks(), 0);
    return path;
  }

  // One frame read at time / scale; nothing is left behind.
  int16_t ReadAt(int32_t time, uint32_t scale, FormatImage* frame) {
    // Time is time / scale seconds. Both helpers' checks run after every read, including failed
    // ones.
    int16_t result = sequence().ReadFrame(time, scale, frame);
    EXPECT_EQ(LiveBlocks(), 0);
    EXPECT_EQ(record().pixels, nullptr);
    return result;
  }
};

TEST_F(FilmTest, FramesReadBackAsWritten) {
  std::vector<FormatImage> frames = {Frame(5, 3, 1), Frame(5, 3, 2), Frame(5, 3, 3)};
  std::string path = Write(frames, 3 << 16);
  ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
  EXPECT_EQ(record().imageKind, kImageRgb);
  EXPECT_EQ(record().planes, 4);
  EXPECT_EQ(record().columns, 5);
  EXPECT_EQ(record().rows, 3);
  for (int k = 0; k < 3; ++k) {
    FormatImage frame;
    // At 3 frames per second, time k at scale 3 is k/3 seconds, which is frame k.
    ASSERT_EQ(ReadAt(k, 3, &frame), kFormatOk);
    EXPECT_EQ(frame, frames[size_t(k)]) << "frame " << k;
  }
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FilmTest, TheFileHasItsExactLayout) {
  const int w = 7, h = 3;
  std::vector<FormatImage> frames = {Frame(w, h, 4), Frame(w, h, 5)};
  Bytes file = FileBytes(Write(frames, 25 << 16));
  const size_t rowBytes = size_t(w) * 4;
  // Each frame is its h image rows plus 16 label rows, followed by 16 pattern rows. Here that is
  // (2 × 19 + 16) rows × 28 bytes = 1512 bytes.
  ASSERT_EQ(file.size(), (2 * (h + 16) + 16) * rowBytes);
  for (int k = 0; k < 2; ++k) {
    // Frame k begins after k blocks of h + 16 rows. Its image rows come first and are stored
    // exactly as the frame's bytes.
    size_t start = size_t(k) * (h + 16) * rowBytes;
    EXPECT_EQ(Bytes(file.begin() + ptrdiff_t(start), file.begin() + ptrdiff_t(start + h * rowBytes)), frames[size_t(k)].bytes);
  }
  // The pattern rows: pixel i of the pattern clear when bit 2 of i is set, else magenta;
  // row k starts at pattern pixel k. The trailer covers the last 36 bytes.
  size_t patternStart = 2 * (h + 16) * rowBytes;
  for (size_t at = patternStart; at < file.size() - 36; ++at) {
    // patternStart and rowBytes are multiples of 4, so at % 4 is the plane within the pixel.
    size_t row = (at - patternStart) / rowBytes, x = (at - patternStart) % rowBytes / 4, byte = at % 4;
    size_t i = row + x;
    // Pixels 4 to 7 of each run of 8 are clear. For example, row 1 pixel 3 gives i = 4, which is
    // all zero, while row 0 pixel 3 gives i = 3, which is magenta: plane 1 is 0 and the others are
    // 255.
    uint8_t expected = (i & 4) ? 0 : (byte == 1 ? 0 : 255);
    ASSERT_EQ(file[at], expected) << "pattern row " << row << " pixel " << x;
  }
  Trailer t = TrailerOf(file);
  EXPECT_EQ(t.signature, kRand);
  EXPECT_EQ(t.numFrames, 2);
  EXPECT_EQ(t.length, 2);  // trunc(2 / 25 x 30)
  EXPECT_EQ(t.width, w);
  EXPECT_EQ(t.height, h);
  EXPECT_EQ(t.leading, 16);
  EXPECT_EQ(t.framesPerSec, 25);
  // Only the first 20 trailer bytes carry fields. The rest must be zero.
  EXPECT_EQ(Bytes(file.end() - 16, file.end()), Bytes(16, 0));
}

TEST_F(FilmTest, ThreeFramesOf640x480) {
  std::vector<FormatImage> frames(3, FormatImage(kImageRgb, 640, 480, 4, 90));
  Bytes file = FileBytes(Write(frames, 30 << 16));
  EXPECT_EQ(file.size(), 3850240u);  // 3 x 496 rows and 16 pattern rows of 2,560 bytes
  Trailer t = TrailerOf(file);
  EXPECT_EQ(t.numFrames, 3);
  EXPECT_EQ(t.length, 3);
}

TEST_F(FilmTest, LabelRowsHoldTheTimeCodeAndTheNumber) {
  const int w = 80, h = 2;
  std::vector<FormatImage> frames = {Frame(w, h, 1), Frame(w, h, 2)};
  size_t start = LogSize();
  Bytes file = FileBytes(Write(frames, 30 << 16));
  std::vector<std::string> texts;
  for (const std::string& entry : LogSince(start)) {
    if (entry.compare(0, 9, "TextOutA ") == 0) texts.push_back(entry);
  }
  // The time code at x 6; "000000" (six cells of 6 pixels) 6 pixels from the right edge.
  EXPECT_EQ(texts, (std::vector<std::string>{"TextOutA 6,0 00:00:00", "TextOutA 38,0 000000",
                                             "TextOutA 6,0 00:00:01", "TextOutA 38,0 000000"}));
  const size_t rowBytes = size_t(w) * 4;
  for (int k = 0; k < 2; ++k) {
    // The label rows of frame k follow its h image rows, so with h = 2 they start at row 18k + 2.
    const uint8_t* label = file.data() + (size_t(k) * (h + 16) + h) * rowBytes;
    int inLeft = 0, inRight = 0;
    for (int row = 0; row < 16; ++row) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* pixel = label + size_t(row) * rowBytes + size_t(x) * 4;
        // The label background is 191 in all four planes, and text is 0 in all four, so any
        // blended value fails the check.
        bool grey = pixel[0] == 191 && pixel[1] == 191 && pixel[2] == 191 && pixel[3] == 191;
        bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 0;
        ASSERT_TRUE(grey || black) << "frame " << k << " row " << row << " x " << x;
        if (!black) continue;
        ASSERT_TRUE(row >= 2 && row <= 14) << "rows 0, 1 and 15 are grey";
        // The time code gets 8 cells of 6 pixels from x 6. The number gets 6 cells ending 6 pixels
        // from the right edge, so with w = 80 the boxes are [6, 54) and [38, 74). They overlap, so
        // pixels are split by half-width instead.
        bool left = x >= 6 && x < 6 + 8 * 6, right = x >= w - 6 - 36 && x < w - 6;
        ASSERT_TRUE(left || right) << "text outside its box at row " << row << " x " << x;
        (x < w / 2 ? inLeft : inRight)++;
      }
    }
    EXPECT_GT(inLeft, 20) << "the time code is drawn";
    EXPECT_GT(inRight, 20) << "the number is drawn";
  }
  // Every device context and bitmap made for drawing the labels is released again.
  EXPECT_EQ(Logged("CreateCompatibleDC").size(), Logged("DeleteDC").size());
  EXPECT_EQ(Logged("CreateBitmap").size(), Logged("DeleteObject").size());
}

TEST_F(FilmTest, RowsArriveInChunksTheBudgetHolds) {
  struct Case {
    int width, rows;
    int32_t budget;  // after WritePlan halves it
    std::vector<int> chunks;
  } cases[] = {
      {640, 50, 102400, {40, 10}},
      {8, 50, 16 * 32, {16, 16, 16, 2}},
      {8, 50, 0, {16, 16, 16, 2}},
      {8, 10, 0, {10}},
      {8, 10, 1 << 20, {10}},  // the buffer still holds the 16 label rows
      {4, 200, 1 << 20, {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.rows) + " budget " + std::to_string(c.budget));
    FormatImage frame = Frame(c.width, c.rows, 9);
    std::string path = TempPath("chunks.flm");
    ASSERT_EQ(sequence().OpenForWriting(path, int16_t(c.width), int16_t(c.rows), 25 << 16), kFormatOk);
    // The budget is set after OpenForWriting and before WriteFrame. It is doubled so that the
    // value WritePlan works with is c.budget.
    sequence().budget = 2 * c.budget;
    size_t start = LogSize();
    ASSERT_EQ(sequence().WriteFrame(frame), kFormatOk);
    std::vector<int> chunks;
    // The pieces the host filled: "piece <why> top,left,bottom,right planes ...".
    for (const std::string& entry : LogSince(start)) {
      // Matches only the "piece" entries that carry a rectangle. Other log lines are skipped.
      size_t planes = entry.find(" planes");
      if (entry.compare(0, 6, "piece ") != 0 || planes == std::string::npos) continue;
      // The space just before " planes" is searched backward from planes - 1. This finds the start
      // of "top,left,bottom,right".
      size_t at = entry.rfind(' ', planes - 1) + 1;
      int top, left, bottom, right;
      ASSERT_EQ(std::sscanf(entry.c_str() + at, "%d,%d,%d,%d", &top, &left, &bottom, &right), 4) << entry;
      // Chunk heights in the cases follow the budget. 102400 / 2560 bytes per row gives 40 rows,
      // then the remaining 10. A budget of 0 still yields 16-row chunks.
      chunks.push_back(bottom - top);
    }
    EXPECT_EQ(chunks, c.chunks);
    ASSERT_EQ(sequence().CloseWriting(), kFormatOk);
    // Reads the frame back so that a chunked write is shown to store the same bytes as a whole
    // one.
    ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
    FormatImage back;
    ASSERT_EQ(ReadAt(0, 1, &back), kFormatOk);
    EXPECT_EQ(back, frame);
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);
    EXPECT_EQ(LiveBlocks(), 0);
  }
}

TEST_F(FilmTest, TheFrameForATimeIsExactAtFrameBoundaries) {
  std::vector<FormatImage> frames;
  // Each 2×1 frame is filled with 10 + k, so the first byte of a frame read back names its index.
  for (int k = 0; k < 9; ++k) frames.push_back(FormatImage(kImageRgb, 2, 1, 4, uint8_t(10 + k)));
  std::string path = Write(frames, 3 << 16);
  ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
  EXPECT_EQ(info().frameRate, 3 << 16);
  // 9 frames at 3 per second last 3 s, which is 196608 in a scale of 65536.
  EXPECT_EQ(info().durationValue, 9 * 65536 / 3);
  EXPECT_EQ(info().durationScale, 65536);
  EXPECT_STREQ(info().formatName, "Filmstrip File");
  struct Case {
    int32_t time;
    uint32_t scale;
    int frame;  // -1: the step fails (a position before the file)
  } cases[] = {
      {0, 1, 0},     {1, 3, 1},   {2, 3, 2},       {7, 3, 7},          {1000, 1000, 3},
      {2999, 1000, 8}, {10, 1, 8}, {INT32_MAX, 1, 8}, {1, 0, 8},       {0, 0, 0},
      {3, 1, 8},     {9, 3, 8},   // frame 9 of 9: one past the last, held to it
      {-1, 3, -1},   {-1, 6, 0},   // trunc(-0.5) is 0
  };
  for (const Case& c : cases) {
    FormatImage frame;
    // With 3 frames per second, time/scale seconds × 3 picks the frame. For example, 2999/1000
    // gives 8.997, which reads frame 8. Times past the end are held to frame 8, a scale of 0 with
    // time 1 also reads frame 8, and 0/0 reads frame 0.
    int16_t result = ReadAt(c.time, c.scale, &frame);
    if (c.frame < 0) {
      EXPECT_EQ(result, kFormatSystemCallFailed) << c.time << "/" << c.scale;
      continue;
    }
    ASSERT_EQ(result, kFormatOk) << c.time << "/" << c.scale;
    EXPECT_EQ(frame.bytes[0], 10 + c.frame) << c.time << "/" << c.scale;
  }
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);

  // At 11 frames per second, 15/11 s times 11 computed in floating point is
  // 14.999...: the time of frame 15 must still read frame 15, and likewise 30 and 49.
  frames.clear();
  for (int k = 0; k < 50; ++k) frames.push_back(FormatImage(kImageRgb, 2, 1, 4, uint8_t(10 + k)));
  ASSERT_EQ(sequence().OpenForReading(Write(frames, 11 << 16, "eleven.flm")), kFormatOk);
  // Times are whole frames at scale 11, so each must land exactly on frame k despite rounding.
  for (int k : {15, 30, 49}) {
    FormatImage frame;
    ASSERT_EQ(ReadAt(k, 11, &frame), kFormatOk);
    EXPECT_EQ(frame.bytes[0], 10 + k) << "frame " << k;
  }
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FilmTest, TrailersOfEveryKind) {
  // The tests' own reading of a written file's trailer agrees with the module's.
  std::string path = Write({Frame(3, 2, 1), Frame(3, 2, 2)}, 12 << 16);
  // Parsed before opening so that the module's reported size, rate and duration can be compared
  // field by field.
  Trailer written = TrailerOf(FileBytes(path));
  ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
  EXPECT_EQ(record().columns, written.width);
  EXPECT_EQ(record().rows, written.height);
  EXPECT_EQ(info().frameRate, written.framesPerSec << 16);
  // Integer division as the module reports it. With 2 frames at 12 per second, 131072 / 12 gives
  // 10922.
  EXPECT_EQ(info().durationValue, written.numFrames * 65536 / written.framesPerSec);
  sequence().CloseReading();

  // Two 3×2 frames with 16 label rows each, which is 432 bytes of 7s. The trailer is appended
  // directly after them.
  Bytes body(size_t(4 * 3 * (2 + 16)) * 2, 7);
  auto file = [&](Trailer t) {
    Bytes bytes = body;
    Bytes trailer = TrailerBytes(t);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
  };
  // The trailer fields in order: 2 frames, length 0, 3×2, 16 leading rows, 12 frames per second.
  Trailer good{kRand, 2, 0, 3, 2, 16, 12};
  Trailer badSignature = good, noWidth = good, negativeLeading = good, tooManyFrames = good, noRate = good,
          noFrames = good, negativeRate = good;
  badSignature.signature = 0x52616E65;
  noWidth.width = 0;
  negativeLeading.leading = -20;
  tooManyFrames.numFrames = 1000000;
  noRate.framesPerSec = 0;
  noFrames.numFrames = 0;
  negativeRate.framesPerSec = -32768;  // with a wide frame, far beyond 64 bits of offset
  negativeRate.width = 4000;
  negativeRate.height = 1;
  struct Case {
    const char* what;
    Bytes bytes;
    int16_t setup;
    int16_t step;  // for a read at the latest time there is
  } cases[] = {
      {"a good file", file(good), kFormatOk, kFormatOk},
      {"under 36 bytes", Bytes(20, 1), kFormatSystemCallFailed, 0},
      {"a bad signature", file(badSignature), kFormatBadFile, 0},
      {"width 0", file(noWidth), kFormatBadFile, 0},
      {"negative leading", file(negativeLeading), kFormatBadFile, 0},
      {"frames the file lacks", file(tooManyFrames), kFormatOk, kFormatBadFile},
      {"a rate of 0", file(noRate), kFormatOk, kFormatOk},
      {"no frames", file(noFrames), kFormatOk, kFormatSystemCallFailed},
      {"a negative rate: every time is before the start", file(negativeRate), kFormatOk, kFormatSystemCallFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 0 expected for a step is never compared, because a failed open skips the read.
    int16_t setup = sequence().OpenForReading(WriteTempFile("trailer.flm", c.bytes));
    EXPECT_EQ(setup, c.setup);
    if (setup != kFormatOk) continue;
    FormatImage frame;
    // INT32_MAX at scale 1 asks for the latest time there is. This reaches the last frame's data,
    // or the failure a broken trailer causes.
    EXPECT_EQ(ReadAt(INT32_MAX, 1, &frame), c.step);
    EXPECT_EQ(sequence().CloseReading(), kFormatOk);
  }
}

TEST_F(FilmTest, WritingAtARateBelowOneFramePerSecond) {
  // A rate of 1 << 15 is half a frame per second.
  std::string path = Write({Frame(2, 2, 1), Frame(2, 2, 2)}, 1 << 15);
  Trailer t = TrailerOf(FileBytes(path));
  // The rate is stored as whole frames per second, so 0.5 is truncated to 0. The length, trunc(2 /
  // 0 ...), is written as 0.
  EXPECT_EQ(t.framesPerSec, 0);
  EXPECT_EQ(t.length, 0);
  ASSERT_EQ(sequence().OpenForReading(path), kFormatOk);
  EXPECT_EQ(info().frameRate, 0);
  FormatImage frame;
  // With a rate of 0, a time of 5 s still reads the first frame.
  EXPECT_EQ(ReadAt(5, 1, &frame), kFormatOk);
  EXPECT_EQ(frame, Frame(2, 2, 1));
  EXPECT_EQ(sequence().CloseReading(), kFormatOk);
}

TEST_F(FilmTest, FailuresAreReportedAndLeaveNothing) {
  // The off-screen world cannot be made: its code, and no state.
  host().faults.Clear();
  // The first NewGWorld call fails with -108, which the module reports as out of memory.
  host().faults.FailAt("NewGWorld", 1, -108);
  EXPECT_EQ(sequence().OpenForWriting(TempPath("world.flm"), 4, 2, 25 << 16), kFormatNoMemory);
  EXPECT_EQ(record().savedOptions, nullptr);
  sequence().CloseFile();
  EXPECT_EQ(LiveBlocks(), 0);
  // Sizes the module cannot lay out.
  for (int16_t width : {0, -1, 4001}) {
    // Width 0, a negative width and 4001 are rejected before anything is laid out.
    EXPECT_EQ(sequence().OpenForWriting(TempPath("size.flm"), width, 2, 25 << 16), kFormatUnsupported) << width;
    sequence().CloseFile();
  }
  // Without a state, nothing is written.
  size_t start = LogSize();
  // Write and close selectors sent with no open state are refused, and the log check after them
  // shows no WriteFile happened.
  for (int16_t selector : {int16_t(kWriteSetup), int16_t(kWriteStep), int16_t(kWriteEnd), int16_t(kSeqCloseSetup)}) {
    EXPECT_EQ(sequence().Call(selector), kFormatUnsupported) << selector;
  }
  for (const std::string& entry : LogSince(start)) EXPECT_EQ(entry.find("WriteFile"), std::string::npos) << entry;
  // A failed write at every point: the first error reported, only whole frames counted.
  std::vector<FormatImage> frames = {Frame(4, 20, 1), Frame(4, 20, 2)};
  host().faults.Clear();
  Write(frames, 25 << 16, "clean.flm");
  // Counts the WriteFile calls of a clean two-frame write. Each one is then failed in turn.
  int writes = host().faults.Calls("WriteFile");
  for (int failing = 1; failing <= writes; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing));
    std::string path = TempPath("fail.flm");
    host().faults.Clear();
    // The faults are cleared first, so only the failing call chosen here is armed for this pass.
    standin::FailFileCallAt("WriteFile", failing);
    size_t logStart = LogSize();
    std::vector<int16_t> results = {sequence().OpenForWriting(path, 4, 20, 25 << 16)};
    int written = 0;
    for (const FormatImage& frame : frames) {
      results.push_back(sequence().WriteFrame(frame));
      if (results.back() == kFormatOk) ++written;
    }
    results.push_back(sequence().CloseWriting());
    int16_t first = 0;
    // Keeps the first nonzero result across open, writes and close. That result must be the
    // reported system-call failure.
    for (int16_t r : results) first = first != 0 ? first : r;
    EXPECT_EQ(first, kFormatSystemCallFailed);
    EXPECT_EQ(LiveBlocks(), 0);
    auto count = [&](const std::string& call) {
      int n = 0;
      // Counts entries that are exactly the call or start with it followed by a space, so longer
      // call names do not match.
      for (const std::string& entry : LogSince(logStart)) n += entry.compare(0, call.size() + 1, call + " ") == 0 || entry == call;
      return n;
    };
    EXPECT_EQ(count("NewGWorld"), 1);
    EXPECT_EQ(count("DisposeGWorld"), 1);
    // When closing still succeeds, the trailer counts only the frames whose WriteFrame returned
    // kFormatOk.
    if (results.back() == kFormatOk) {
      EXPECT_EQ(TrailerOf(FileBytes(path)).numFrames, written);
    }
  }
}

TEST_F(FilmTest, AboutBeepsTwice) {
  // The About selector logs two SysBeep 1 entries and succeeds.
  EXPECT_EQ(sequence().Call(kFormatAbout), kFormatOk);
  EXPECT_EQ(Logged("SysBeep"), (std::vector<std::string>{"SysBeep 1", "SysBeep 1"}));
  // With the extended selector set to 65535, selector 0 returns kFormatNoMemory.
  sequence().prefix().extendedSelector = 65535;
  EXPECT_EQ(sequence().Call(0), kFormatNoMemory);
}

}  // namespace
