// Minimax through the stand-in host: every radius, direction, operation and channel
// against a brute-force window, one channel against ImageMagick's morphology, the
// downsampled radius, progress, and the scratch line on every path.
#include "effect_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using standin::EffectSession;
using standin::Image;

enum Operation { kMinimum = 1, kMaximum, kMinimumThenMaximum, kMaximumThenMinimum };
enum Channel { kColor = 1, kAlphaAndColor, kRed, kGreen, kBlue, kAlpha };
enum Direction { kBoth = 1, kJustHorizontal, kJustVertical };
// Operation, Channel and Direction values are written straight into popup values, counting from 1.
// Params are the parameter indices handed to Value.
enum Params { kOperation = 1, kRadius = 2, kChannel = 3, kDirection = 4 };

// ----- The reference: the extreme over the clipped window, pixel by pixel -----

struct Plain {
  int width, height;
  std::vector<ArgbPixel> pixels;
  // Row-major with no row padding: pixel (x, y) is element y × width + x.
  ArgbPixel& At(int x, int y) { return pixels[y * width + x]; }
  const ArgbPixel& At(int x, int y) const { return pixels[y * width + x]; }
};

Plain FromImage(const Image& image) {
  // Starts with no pixels and appends row by row, so the Image's row padding is left behind.
  Plain p{image.width(), image.height(), {}};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.pixels.push_back(image.At(x, y));
  }
  return p;
}

// Which bytes (alpha, red, green, blue) a Channel choice changes.
bool Changes(int channel, int byte) {
  switch (channel) {
    case kAlphaAndColor: return true;
    case kRed: return byte == 1;
    case kGreen: return byte == 2;
    case kBlue: return byte == 3;
    case kAlpha: return byte == 0;
    // kColor lands here: red, green and blue change while alpha keeps its input value.
    default: return byte != 0;
  }
}

// One minimum or maximum: every changed byte becomes the extreme of that byte over the
// pixels within `radius` horizontally (unless just vertical) and vertically (unless just
// horizontal), inside the layer.
Plain Extreme(const Plain& in, bool maximum, int radius, int direction, int channel) {
  // Starting from a copy keeps unchanged bytes as they were. Reading only from `in` means every
  // window sees unfiltered input, unlike an in-place pass.
  Plain out = in;
  // A one-way direction zeroes the other axis, so kJustVertical with radius 2 gives a 1 × 5
  // window.
  const int rx = direction == kJustVertical ? 0 : radius;
  const int ry = direction == kJustHorizontal ? 0 : radius;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      // Treats the pixel as four bytes starting at alpha, indexed 0 to 3 as in Changes.
      uint8_t* result = &out.At(x, y).alpha;
      for (int b = 0; b < 4; ++b) {
        if (!Changes(channel, b)) continue;
        // The start value can never beat a real byte: 0 for a maximum, 255 for a minimum.
        int best = maximum ? 0 : 255;
        // Clipped rather than padded: at y = 0 with radius 2 only rows 0 to 2 take part.
        for (int v = std::max(0, y - ry); v <= std::min(in.height - 1, y + ry); ++v) {
          for (int u = std::max(0, x - rx); u <= std::min(in.width - 1, x + rx); ++u) {
            const int value = (&in.At(u, v).alpha)[b];
            best = maximum ? std::max(best, value) : std::min(best, value);
          }
        }
        result[b] = static_cast<uint8_t>(best);
      }
    }
  }
  return out;
}

Plain ExpectedMinimax(const Plain& in, int operation, int radius, int direction, int channel) {
  // Radius 0 expects a plain copy of the layer.
  if (radius == 0) return in;
  const bool firstMaximum = operation == kMaximum || operation == kMaximumThenMinimum;
  Plain out = Extreme(in, firstMaximum, radius, direction, channel);
  // The second pass reads the first pass's result and takes the opposite extreme, which makes an
  // opening or a closing.
  if (operation == kMinimumThenMaximum || operation == kMaximumThenMinimum) {
    out = Extreme(out, !firstMaximum, radius, direction, channel);
  }
  return out;
}

class MinimaxTest : public EffectTest {
 protected:
  EffectSession& StartWith(Image* layer) {
    EffectSession& s = Start("Minimax");
    s.SetInput(layer);
    // Two bytes of padding per output row let PaddingIntact catch writes past a row's end.
    s.outputRowPad = 2;
    return s;
  }
  void Set(EffectSession& s, int operation, int radius, int channel, int direction) {
    s.Value(kOperation).u.popup.value = operation;
    // The radius goes into the slider as a plain integer.
    s.Value(kRadius).u.slider.value = radius;
    s.Value(kChannel).u.popup.value = channel;
    s.Value(kDirection).u.popup.value = direction;
  }
  void ExpectOutput(EffectSession& s, const Plain& want) {
    const Image& out = *s.output();
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        ASSERT_EQ(out.At(x, y), want.At(x, y)) << "at " << x << "," << y;
      }
    }
    EXPECT_TRUE(fixtures::PaddingIntact(out));
  }
};

TEST_F(MinimaxTest, EveryChoiceEqualsTheExtremeOverTheClippedWindow) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(13, 9).Pad(1).Seeded(31).Build();
  const Plain plain = FromImage(*layer);
  EffectSession& s = StartWith(layer.get());
  // At 40 the window spans every row and column of the 13 × 9 layer.
  for (int radius : {1, 2, 5, 40}) {  // 40: larger than the layer
    for (int direction = kBoth; direction <= kJustVertical; ++direction) {
      for (int operation = kMinimum; operation <= kMaximumThenMinimum; ++operation) {
        for (int channel = kColor; channel <= kAlpha; ++channel) {
          SCOPED_TRACE(testing::Message() << "radius " << radius << " direction " << direction << " operation "
                                          << operation << " channel " << channel);
          Set(s, operation, radius, channel, direction);
          ASSERT_EQ(s.Render(), 0);
          ExpectOutput(s, ExpectedMinimax(plain, operation, radius, direction, channel));
        }
      }
    }
  }
  // All 288 renders share one session, and none may leave a world alive.
  EXPECT_EQ(host().Live().worlds, 0) << "every scratch line is disposed of";
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MinimaxTest, TheRadiusScalesWithTheMeanDownsampleFactor) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(12, 10).Seeded(32).Build();
  const Plain plain = FromImage(*layer);
  struct Case {
    int radius;
    int32_t xNum;
    uint32_t xDen;
    int32_t yNum;
    uint32_t yDen;
    int scaled;  // trunc((x + y) / 2 × radius)
  };
  // Trace {5, 1/3, 2/3}: the mean factor is 1/2, 1/2 × 5 = 2.5, truncated to 2. For {1, 1/4, 1/4}:
  // 0.25 truncates to 0, so the render is a copy.
  const Case cases[] = {
      {10, 1, 2, 1, 2, 5}, {1, 1, 4, 1, 4, 0}, {3, 1, 1, 1, 2, 2}, {5, 1, 3, 2, 3, 2}, {2, 1, 1, 1, 1, 2},
  };
  EffectSession& s = StartWith(layer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " at " << c.xNum << "/" << c.xDen << ", " << c.yNum
                                    << "/" << c.yDen);
    // These fields stay set on the session between cases, so each case writes all four.
    s.in.downsampleXNum = c.xNum;
    s.in.downsampleXDen = c.xDen;
    s.in.downsampleYNum = c.yNum;
    s.in.downsampleYDen = c.yDen;
    Set(s, kMaximum, c.radius, kAlphaAndColor, kBoth);
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    ExpectOutput(s, ExpectedMinimax(plain, kMaximum, c.scaled, kBoth, kAlphaAndColor));
    EXPECT_EQ(host().log.Count("newWorld"), c.scaled == 0 ? 0 : 1) << "a radius of 0 is a plain copy";
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MinimaxTest, ProgressRunsOverBothPassesOfBothOperations) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(7, 4).Seeded(33).Build();
  struct Case {
    int operation, direction;
    std::vector<std::pair<int, int>> spans;  // done from .. to, in order
    int total;
  };
  // One call per line: 7 columns then 4 rows make 11 per operation, and two operations make 22.
  // The count runs on across passes and operations instead of restarting.
  const Case cases[] = {
      {kMaximumThenMinimum, kBoth, {{0, 6}, {7, 10}, {11, 17}, {18, 21}}, 22},
      {kMinimum, kBoth, {{0, 6}, {7, 10}}, 11},
      {kMinimumThenMaximum, kJustHorizontal, {{0, 3}, {4, 7}}, 8},
      {kMaximum, kJustVertical, {{0, 6}}, 7},
  };
  EffectSession& s = StartWith(layer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.operation << " direction " << c.direction);
    Set(s, c.operation, 2, kColor, c.direction);
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    std::vector<std::string> want;
    for (const auto& span : c.spans) {
      for (int done = span.first; done <= span.second; ++done) {
        want.push_back("progress " + std::to_string(done) + "/" + std::to_string(c.total));
      }
    }
    EXPECT_EQ(host().log.EntriesOf("progress"), want);
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MinimaxTest, TheScratchLineIsDisposedOfOnEveryPath) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(6, 5).Seeded(34).Build();
  const Plain plain = FromImage(*layer);
  struct Case {
    const char* name;
    const char* service;
    int call;
    int32_t code;
    int32_t result;
    int scratchLines;  // newWorld calls
  };
  // On 6 × 5 with radius 1, calls 1–6 are the first column pass and 7–11 its rows, while 12–22
  // belong to the second operation. A stop at call 14 sees two newWorld calls, so each operation
  // takes its own scratch line. A failing copyWorld comes before any scratch line.
  const Case cases[] = {
      {"a stop in the first column pass", "progress", 2, 517, 517, 1},
      {"a stop in the first row pass", "progress", 8, 517, 517, 1},
      {"a stop in the second operation", "progress", 14, 517, 517, 2},
      {"no scratch line", "newWorld", 1, -108, -108, 1},
      {"no second scratch line", "newWorld", 2, -108, -108, 2},
      {"a scratch line without pixels", "newWorld without pixels", 1, 1, 4, 1},
      {"the copy", "copyWorld", 1, 7, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    EffectSession& s = StartWith(layer.get());
    Set(s, kMinimumThenMaximum, 1, kColor, kBoth);
    const standin::LiveCounts before = host().Live();
    host().log.Clear();
    host().faults.FailAt(c.service, c.call, c.code);
    EXPECT_EQ(s.Render(), c.result);
    EXPECT_EQ(host().log.Count("newWorld"), c.scratchLines);
    // Equal live counts mean every scratch line made on the way was released, whatever the
    // failure.
    EXPECT_EQ(host().Live(), before);
    host().faults.Clear();
    EXPECT_EQ(s.ShutDown(), 0);
  }
  // After a stop the lines finished so far hold their minimum: here the first column.
  host().Reset();
  EffectSession& s = StartWith(layer.get());
  Set(s, kMinimum, 1, kColor, kBoth);
  host().faults.FailAt("progress", 1, 517);
  ASSERT_EQ(s.Render(), 517);
  // The column pass alone is what the kJustVertical reference computes.
  const Plain columns = ExpectedMinimax(plain, kMinimum, 1, kJustVertical, kColor);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(s.output()->At(0, y), columns.At(0, y)) << "row " << y;
    for (int x = 1; x < 6; ++x) EXPECT_EQ(s.output()->At(x, y), plain.At(x, y)) << "at " << x << "," << y;
  }
  host().faults.Clear();
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MinimaxTest, ARandomSweepEqualsTheExtremeOverTheClippedWindow) {
  // Layers from 1 × 1 to odd widths past a strip of 16 columns, radii on both sides of
  // each change of method (direct, doubled spans, blocks) and far past the layer, with
  // every operation, channel and direction drawn at random.
  const int kRadii[] = {1, 2, 3, 4, 6, 11, 16, 17, 25, 60, 32000};
  uint32_t seed = 41;
  // A linear congruential generator using the widely known rand constants. Its bits from 16 up,
  // reduced modulo `below`, give each draw.
  auto next = [&seed](int below) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % below);
  };
  for (int round = 0; round < 80; ++round) {
    // Round 0 forces 1 × 1. The other rounds draw widths 1–41, past two strips of 16 columns, and
    // heights 1–29.
    const int width = round == 0 ? 1 : 1 + next(41), height = round == 0 ? 1 : 1 + next(29);
    const int radius = kRadii[next(sizeof kRadii / sizeof kRadii[0])];
    const int operation = 1 + next(4), channel = 1 + next(6), direction = 1 + next(3);
    SCOPED_TRACE(testing::Message() << width << " x " << height << " radius " << radius << " operation "
                                    << operation << " channel " << channel << " direction " << direction);
    // Row padding of 0–2 pixels, with the current seed also seeding the layer's contents.
    std::unique_ptr<Image> layer = fixtures::ImageBuilder(width, height).Pad(next(3)).Seeded(seed).Build();
    host().Reset();
    EffectSession& s = StartWith(layer.get());
    Set(s, operation, radius, channel, direction);
    ASSERT_EQ(s.Render(), 0);
    ExpectOutput(s, ExpectedMinimax(FromImage(*layer), operation, radius, direction, channel));
    EXPECT_EQ(host().Live().worlds, 0) << "the scratch line is disposed of";
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(MinimaxTest, TallLayersTakeNarrowerStripsOrOneColumnAtATime) {
  // The column pass copies a strip of up to 16 columns on its stack (96 KiB): narrower
  // strips on taller layers, and beyond about 20000 rows one column at a time through
  // the scratch line.
  struct Case {
    int width, height, radius, operation, direction;
  };
  // Widths 37, 9 and 3 at heights 1600, 5000 and 24600 put the column pass into each strip width
  // the comment above names.
  const Case cases[] = {
      {37, 1600, 2, kMaximum, kJustVertical},  {37, 1600, 5, kMinimumThenMaximum, kBoth},
      {9, 5000, 1, kMinimum, kJustVertical},   {9, 5000, 30, kMaximum, kJustVertical},
      {3, 24600, 1, kMaximum, kBoth},          {3, 24600, 4, kMaximumThenMinimum, kJustVertical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " radius " << c.radius);
    std::unique_ptr<Image> layer = fixtures::ImageBuilder(c.width, c.height).Pad(1).Seeded(36).Build();
    host().Reset();
    EffectSession& s = StartWith(layer.get());
    Set(s, c.operation, c.radius, kAlphaAndColor, c.direction);
    ASSERT_EQ(s.Render(), 0);
    ExpectOutput(s, ExpectedMinimax(FromImage(*layer), c.operation, c.radius, c.direction, kAlphaAndColor));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(MinimaxTest, AStopLeavesTheLinesAfterItUnfiltered) {
  // 37 × 11: the columns go in strips of 16, 16 and 5, reported one by one. A stop
  // after column i leaves every later column as it was, also those of the same strip;
  // a stop after row j leaves the later rows with the column pass alone.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(37, 11).Pad(1).Seeded(37).Build();
  const Plain plain = FromImage(*layer);
  for (int radius : {1, 5, 8}) {  // direct; blocks down the columns; blocks along the rows too
    const Plain columns = ExpectedMinimax(plain, kMinimum, radius, kJustVertical, kColor);
    const Plain both = ExpectedMinimax(plain, kMinimum, radius, kBoth, kColor);
    // Calls 16/17 and 32/33 straddle the strip boundaries, 37/38 the switch from columns to rows,
    // and 48 is the last row.
    for (int call : {1, 6, 16, 17, 30, 32, 33, 37, 38, 43, 48}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << ", a stop at progress call " << call);
      host().Reset();
      EffectSession& s = StartWith(layer.get());
      Set(s, kMinimum, radius, kColor, kBoth);
      host().faults.FailAt("progress", call, 517);
      ASSERT_EQ(s.Render(), 517);
      // No further progress call follows the failing one.
      EXPECT_EQ(host().log.Count("progress"), call);
      for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 37; ++x) {
          // Worked cases: call 20 leaves columns 0–19 filtered vertically and columns 20–36 plain.
          // Call 43 gives rows 0–5 both passes and rows 6–10 the column pass only.
          const Plain& want = call <= 37 ? (x < call ? columns : plain) : (y < call - 37 ? both : columns);
          ASSERT_EQ(s.output()->At(x, y), want.At(x, y)) << "at " << x << "," << y;
        }
      }
      EXPECT_EQ(host().Live().worlds, 0);
      host().faults.Clear();
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

// ----- Against ImageMagick's morphology -----

void WritePgm(const std::string& path, const Plain& p, int byte) {
  std::ofstream file(path, std::ios::binary);
  // Binary greymap header, maxval 255, then one byte per pixel with no padding.
  file << "P5\n" << p.width << " " << p.height << "\n255\n";
  // The byte index counts from alpha as in Extreme, so 2 writes the green bytes.
  for (const ArgbPixel& pixel : p.pixels) file.put(static_cast<char>((&pixel.alpha)[byte]));
}

// The bytes of a binary PGM with maxval 255 and no comments; empty when it is not one.
std::vector<uint8_t> ReadPgm(const std::string& path, int width, int height) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  // The single whitespace byte after maxval must be consumed before the raster begins.
  file >> magic >> w >> h >> maxval;
  file.get();
  if (magic != "P5" || w != width || h != height || maxval != 255) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Keeps exactly width × height bytes: trailing bytes are dropped and a short raster is
  // zero-filled.
  bytes.resize(static_cast<size_t>(width) * height);
  return bytes;
}

TEST_F(MinimaxTest, OneChannelAgreesWithImageMagicksDilateAndErode) {
  if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/convert (imagemagick)";
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(17, 11).Seeded(35).Build();
  const Plain plain = FromImage(*layer);
  // Named after the process: other builds may run this test at the same time.
  const std::string dir = testing::TempDir() + "minimax-" + std::to_string(getpid());
  const std::string in = dir + "-green.pgm", out = dir + "-morphology.pgm";
  WritePgm(in, plain, 2);
  EffectSession& s = StartWith(layer.get());
  // At 12 the 25-wide square is wider than both sides of the 17 × 11 layer.
  for (int radius : {1, 3, 12}) {
    for (int operation : {kMaximum, kMinimum}) {
      const char* method = operation == kMaximum ? "Dilate" : "Erode";
      SCOPED_TRACE(testing::Message() << method << " radius " << radius);
      std::remove(out.c_str());
      // Edge virtual pixels only repeat values already inside the window, so dilate and erode
      // match the clipped window. Square:r is a (2r + 1)-wide square, the window of radius r in
      // both directions.
      const std::string command = "/usr/bin/convert " + in + " -virtual-pixel edge -morphology " + method +
                                  " Square:" + std::to_string(radius) + " -depth 8 " + out;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const std::vector<uint8_t> want = ReadPgm(out, 17, 11);
      ASSERT_EQ(want.size(), 17u * 11u) << "not an 8-bit PGM of the layer's size";
      // kGreen changes only green, so only the green byte is compared.
      Set(s, operation, radius, kGreen, kBoth);
      ASSERT_EQ(s.Render(), 0);
      for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 17; ++x) ASSERT_EQ(s.output()->At(x, y).green, want[y * 17 + x]) << "at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
