// Scribe rendering through the stand-in host: when the brush path is sampled, which
// records go out and come back in which order, every failure path handing everything
// back, and the dabs themselves (one for a still brush, max against over, clipping at
// the edges, the sub-pixel centre, the guarded brush sizes).
#include "effect_fixture.h"
#include "platform_state.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum Params {
  kPosition = 1,
  kColor = 2,
  kSize = 3,
  kHardness = 4,
  kOpacity = 5,
  kLength = 6,
  kSpacing = 7,
  kPaintTime = 8,
  kBrushTime = 9,
  kPaintOn = 10,
};
enum { kPaintNone = 1, kPaintOpacity = 2, kPaintColor = 3 };
enum { kBrushNone = 1, kBrushSize = 2, kBrushHardness = 3, kBrushBoth = 4 };
enum { kOnOriginal = 1, kOnTransparent = 2 };

struct Point {
  double x, y;  // buffer pixels
};
typedef std::function<Point(double seconds)> Path;

class ScribeTest : public EffectTest {
 protected:
  // A session on a 16 × 16 grey layer, painting on transparency, the brush at `path`.
  // (A side of 16 makes every whole or quarter pixel an exact 16.16 fraction of it.)
  EffectSession& StartScribe(const Path& path) {
    layer_ = ImageBuilder(16, 16).Fill({255, 60, 60, 60}).Build();
    EffectSession& s = Start("Scribe");
    s.SetInput(layer_.get());
    s.outputRowPad = 2;
    s.Value(kPaintOn).u.popup.value = kOnTransparent;
    SetPath(s, path);
    return s;
  }

  void SetPath(EffectSession& s, const Path& path) {
    s.SetValueSource(kPosition, [path](double seconds, ParamRecord* value) {
      const Point p = path(seconds);
      value->u.point.x = static_cast<Fixed>(std::lround(p.x * 65536));
      value->u.point.y = static_cast<Fixed>(std::lround(p.y * 65536));
    });
  }

  // Renders the frame at `time` / `scale` seconds with the runtime's random numbers
  // started afresh, so that equal brushes get equal masks.
  int32_t RenderAt(EffectSession& s, int32_t time, uint32_t scale = 600) {
    s.in.currentTime = time;
    s.in.timeScale = scale;
    standin::Platform::Get().SeedCrtRand(1);
    return s.Render();
  }

  // The checkouts and check-ins of the log, as "out <index> t=<time>" and "in <index>".
  std::vector<std::string> RecordTraffic() {
    std::vector<std::string> traffic;
    for (const std::string& entry : host().log.Entries()) {
      std::istringstream words(entry);
      std::string service, index, time;
      words >> service >> index >> time;
      if (service == "checkoutParam") traffic.push_back("out " + index + " " + time);
      if (service == "checkinParam") traffic.push_back("in " + index);
    }
    return traffic;
  }

  std::unique_ptr<Image> layer_;
};

Path Still(double x, double y) {
  return [x, y](double) { return Point{x, y}; };
}

// The output's alpha channel as rows of numbers, for messages.
std::string Alphas(const Image& image) {
  std::ostringstream text;
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) text << static_cast<int>(image.At(x, y).alpha) << ' ';
    text << '\n';
  }
  return text.str();
}

std::unique_ptr<Image> Copy(const Image& image) {
  auto copy = std::make_unique<Image>(image.width(), image.height());
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) copy->At(x, y) = image.At(x, y);
  }
  return copy;
}

TEST_F(ScribeTest, SamplesThePathAtTheSpacingBackOverTheStrokeLength) {
  struct Case {
    const char* what;
    int32_t time;
    uint32_t scale;
    Fixed length, spacing;
    std::vector<int32_t> ticks;  // sample times in 1/65536 s
    int32_t total;               // of the progress reports
  };
  const Case cases[] = {
      {"the last half second", 600, 600, 0x8000, 0x4000, {32768, 49152, 65536}, 4},
      {"length 0: from time 0", 600, 600, 0, 0x4000, {0, 16384, 32768, 49152, 65536}, 4},
      {"2 s at 5 s: from 3 s", 3000, 600, 2 << 16, 0x8000, {196608, 229376, 262144, 294912, 327680}, 10},
      {"2 s at 1 s: from 0", 600, 600, 2 << 16, 0x8000, {0, 32768, 65536}, 2},
      {"a spacing just over 0.1 s", 15, 30, 0, 6554, {0, 6554, 13108, 19662, 26216}, 4},
      {"a spacing longer than the stroke", 600, 600, 0, 2 << 16, {0}, 0},
      {"a frame before time 0", -30, 30, 0, 0x4000, {}, 0},
  };
  EffectSession& s = StartScribe(Still(4, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Value(kLength).u.slider.value = c.length;
    s.Value(kSpacing).u.slider.value = c.spacing;
    host().log.Clear();
    ASSERT_EQ(RenderAt(s, c.time, c.scale), 0);
    // Paint Time Properties "Color" (the default) takes the colour with every position.
    std::vector<std::string> expected, progress;
    for (size_t k = 0; k < c.ticks.size(); ++k) {
      const std::string t = "t=" + std::to_string(c.ticks[k]);
      expected.insert(expected.end(), {"out 1 " + t, "out 2 " + t, "in 2", "in 1"});
      progress.push_back("progress " + std::to_string(k) + "/" + std::to_string(c.total));
    }
    EXPECT_EQ(RecordTraffic(), expected);
    EXPECT_EQ(host().log.EntriesOf("progress"), progress);
    for (const std::string& entry : host().log.EntriesOf("checkoutParam")) {
      EXPECT_NE(entry.find(" step=1 scale=65536 "), std::string::npos) << entry;
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// Each choice takes its records at the sample's time in the order position, opacity,
// size, hardness, colour, and hands them back in the reverse order.
TEST_F(ScribeTest, TakesTheChosenRecordsAndHandsThemBackInReverse) {
  struct Case {
    int32_t paintTime, brushTime;
    std::vector<int> order;
  };
  const Case cases[] = {
      {kPaintNone, kBrushNone, {1}},           {kPaintOpacity, kBrushNone, {1, 5}},
      {kPaintColor, kBrushNone, {1, 2}},       {kPaintNone, kBrushSize, {1, 3}},
      {kPaintNone, kBrushHardness, {1, 4}},    {kPaintOpacity, kBrushBoth, {1, 5, 3, 4}},
      {kPaintColor, kBrushBoth, {1, 3, 4, 2}},
  };
  EffectSession& s = StartScribe(Still(5, 5));
  s.Value(kSpacing).u.slider.value = 2 << 16;  // one sample, at time 0
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "paint " << c.paintTime << " brush " << c.brushTime);
    s.Value(kPaintTime).u.popup.value = c.paintTime;
    s.Value(kBrushTime).u.popup.value = c.brushTime;
    host().log.Clear();
    ASSERT_EQ(RenderAt(s, 300), 0);
    std::vector<std::string> expected;
    for (int index : c.order) expected.push_back("out " + std::to_string(index) + " t=0");
    for (auto it = c.order.rbegin(); it != c.order.rend(); ++it) expected.push_back("in " + std::to_string(*it));
    EXPECT_EQ(RecordTraffic(), expected);
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// Every failure comes back as it came, with the records of the sample handed back, the
// host's tables returned, and the first failure winning over a failed return.
TEST_F(ScribeTest, FailuresHandEverythingBack) {
  struct Case {
    const char* service;
    int call;
    int32_t code;
    int32_t expected;
    bool finished;  // the walk ran to its end and the layer was laid under the strokes
    int loansLeft;  // a refused return stays on loan
  };
  // Paint Time "Color" and Brush Time "Size & Hardness": four records per sample, three
  // samples (0, 0.5 and 1 s).
  const Case cases[] = {
      {"sharedTables 2", 1, -11, -11, false, 0}, {"fillWorld", 1, -12, -12, false, 0},
      {"checkoutParam", 1, -13, -13, false, 0},  {"checkoutParam", 3, -14, -14, false, 0},
      {"checkoutParam", 4, -15, -15, false, 0},  {"checkoutParam", 6, -16, -16, false, 0},
      {"progress", 1, 517, 517, false, 0},       {"progress", 3, 517, 517, false, 0},
      {"transferWorld", 1, -17, -17, true, 0},   {"sharedTables 6", 1, -18, -18, true, 1},
      {"checkinParam", 2, -19, 0, true, 0},  // check-in answers are not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " call " << c.call);
    host().Reset();
    EffectSession& s = StartScribe([](double t) { return Point{3 + 8 * t, 6}; });
    s.Value(kBrushTime).u.popup.value = kBrushBoth;
    s.Value(kSpacing).u.slider.value = 0x8000;
    s.Value(kPaintOn).u.popup.value = kOnOriginal;
    host().faults.FailAt(c.service, c.call, c.code);
    EXPECT_EQ(RenderAt(s, 600), c.expected);
    const std::string service = c.service;
    EXPECT_EQ(s.outstandingCheckouts(), service == "checkinParam" ? 1 : 0) << "only a refused check-in stays out";
    EXPECT_EQ(host().log.Count("checkoutParam") - (service == "checkoutParam" ? 1 : 0),
              host().log.Count("checkinParam"))
        << "every record taken is handed back";
    EXPECT_EQ(host().log.Count("sharedTables"), service == "sharedTables 2" ? 1 : 2);
    EXPECT_EQ(host().sharedTables.Live(), c.loansLeft);
    EXPECT_EQ(host().log.Count("transferWorld"), c.finished ? 1 : 0);
    EXPECT_EQ(s.ShutDown(), 0);
  }

  // A failed walk wins over a failed return of the tables.
  host().Reset();
  EffectSession& s = StartScribe(Still(4, 4));
  host().faults.FailAt("checkoutParam", 2, -21);
  host().faults.FailAt("sharedTables 6", 1, -22);
  EXPECT_EQ(RenderAt(s, 600), -21);
  EXPECT_EQ(s.ShutDown(), 0);
}

// A brush that never moves paints one dab, however many samples it is taken at.
TEST_F(ScribeTest, AStillBrushLeavesOneDab) {
  EffectSession& s = StartScribe(Still(7.5, 5.25));
  s.Value(kHardness).u.slider.value = 0x4000;  // a wide soft ring: a second dab would show
  s.Value(kSpacing).u.slider.value = 2 << 16;
  ASSERT_EQ(RenderAt(s, 600), 0);
  std::unique_ptr<Image> one = Copy(*s.output());
  EXPECT_GT(one->At(7, 5).alpha, 200);

  s.Value(kSpacing).u.slider.value = 0x1000;  // 17 samples
  host().log.Clear();
  ASSERT_EQ(RenderAt(s, 600), 0);
  EXPECT_TRUE(fixtures::SameImages(one->world, s.output()->world, "scribe-still"));
  EXPECT_EQ(host().log.Count("progress"), 17);

  // Moved once, at 0.5 s, the brush adds a second dab.
  SetPath(s, [](double t) { return t < 0.5 ? Point{7.5, 5.25} : Point{9.5, 5.25}; });
  ASSERT_EQ(RenderAt(s, 600), 0);
  EXPECT_FALSE(fixtures::SameImages(one->world, s.output()->world, "scribe-moved"));
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  EXPECT_EQ(s.ShutDown(), 0);
}

// Two overlapping dabs: with "Opacity" taken per sample the larger coverage wins
// (max), otherwise the second lies over the first (1 − (1 − a)(1 − b) in the host's
// product table).
TEST_F(ScribeTest, MaxAgainstOver) {
  const Point first = {6, 6}, second = {8, 6};
  for (int paintTime : {kPaintOpacity, kPaintColor}) {
    SCOPED_TRACE(paintTime == kPaintOpacity ? "max" : "over");
    host().Reset();
    EffectSession& s = StartScribe(Still(first.x, first.y));
    s.Value(kSize).u.slider.value = 3 << 16;
    s.Value(kHardness).u.slider.value = 0x2000;
    s.Value(kPaintTime).u.popup.value = paintTime;
    s.Value(kSpacing).u.slider.value = 0x8000;
    ASSERT_EQ(RenderAt(s, 0), 0);  // one sample
    std::unique_ptr<Image> a = Copy(*s.output());
    SetPath(s, Still(second.x, second.y));
    ASSERT_EQ(RenderAt(s, 0), 0);
    std::unique_ptr<Image> b = Copy(*s.output());
    SetPath(s, [=](double t) { return t < 0.25 ? first : second; });
    ASSERT_EQ(RenderAt(s, 300), 0);  // samples at 0 and 0.5 s
    const Image& both = *s.output();

    const uint8_t* product = standin::SharedTableLoans::Tables();
    int overlapping = 0;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const int ma = a->At(x, y).alpha, mb = b->At(x, y).alpha;
        if (ma > 0 && mb > 0 && ma < 255 && mb < 255) ++overlapping;
        const int expected = paintTime == kPaintOpacity ? std::max(ma, mb)
                             : ma == 0                  ? mb
                             : mb == 0                  ? ma
                             : mb == 255                ? 255
                                                        : 255 - product[(255 - ma) * 256 + (255 - mb)];
        ASSERT_EQ(both.At(x, y).alpha, expected) << x << "," << y << "\n" << Alphas(both);
      }
    }
    EXPECT_GT(overlapping, 4) << "the dabs overlap in their soft rings";
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// A dab at or beyond any edge paints the part of it that lies in the buffer, the same
// pixels a dab in the middle paints, moved; nothing is written outside.
TEST_F(ScribeTest, DabsAreClippedAtTheFourEdges) {
  for (int32_t quality : {0, 1}) {
    SCOPED_TRACE(quality ? "best" : "draft");
    host().Reset();
    const Point middle = {8, 6};
    EffectSession& s = StartScribe(Still(middle.x, middle.y));
    s.in.quality = quality;
    s.Value(kSize).u.slider.value = 3 << 16;
    s.Value(kPaintTime).u.popup.value = kPaintNone;
    ASSERT_EQ(RenderAt(s, 0), 0);
    std::unique_ptr<Image> centred = Copy(*s.output());
    const Point edges[] = {{0, 6}, {16, 6}, {8, 0}, {8, 16}, {0, 0}, {16, 16}, {-2, 3}, {18, 9}, {5, -3}, {11, 18}};
    for (const Point& at : edges) {
      SCOPED_TRACE(testing::Message() << "at " << at.x << "," << at.y);
      SetPath(s, Still(at.x, at.y));
      ASSERT_EQ(RenderAt(s, 0), 0);
      EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
      const int32_t dx = static_cast<int32_t>(at.x - middle.x), dy = static_cast<int32_t>(at.y - middle.y);
      for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
          const int32_t cx = x - dx, cy = y - dy;
          const ArgbPixel want = cx >= 0 && cx < 16 && cy >= 0 && cy < 16 ? centred->At(cx, cy) : ArgbPixel{0, 0, 0, 0};
          ASSERT_EQ(s.output()->At(x, y).alpha, want.alpha) << x << "," << y << "\n" << Alphas(*s.output());
        }
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// In best quality the dab is centred on its 16.16 position; in draft on the pixel
// corner at or before it.
TEST_F(ScribeTest, DabCentreFollowsTheQuality) {
  EffectSession& s = StartScribe(Still(8, 6));
  s.Value(kSize).u.slider.value = 3 << 16;
  s.Value(kHardness).u.slider.value = 0x8000;
  s.Value(kPaintTime).u.popup.value = kPaintNone;
  for (double fraction : {0.0, 0.25, 0.5, 0.75}) {
    for (int32_t quality : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "x " << 7 + fraction << (quality ? " best" : " draft"));
      s.in.quality = quality;
      SetPath(s, Still(7 + fraction, 6));
      ASSERT_EQ(RenderAt(s, 0), 0);
      double weight = 0, sum = 0;
      for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
          weight += s.output()->At(x, y).alpha;
          sum += s.output()->At(x, y).alpha * (x + 0.5);  // pixel x spans x .. x + 1
        }
      }
      const double centre = quality ? 7 + fraction : 7;
      EXPECT_NEAR(sum / weight, centre, 0.08) << Alphas(*s.output());
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// "Brush Size" 0 paints nothing (and divides by nothing); a radius the buffers cannot
// hold (size 50 at a render scale of 4) is held to 50 pixels.
TEST_F(ScribeTest, BrushSizesAreGuarded) {
  EffectSession& s = StartScribe(Still(8, 6));
  s.Value(kSize).u.slider.value = 0;
  ASSERT_EQ(RenderAt(s, 0), 0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(s.output()->At(x, y).alpha, 0) << x << "," << y;
  }

  s.Value(kSize).u.slider.value = 50 << 16;
  s.Value(kHardness).u.slider.value = 62259;
  s.in.downsampleXNum = s.in.downsampleYNum = 4;
  ASSERT_EQ(RenderAt(s, 0), 0);
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(s.output()->At(x, y).alpha, 255) << "inside a radius of 50";
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// The frame's opacity is applied once at the end unless each dab carried its own; with
// "Original Image" the layer shows under the strokes.
TEST_F(ScribeTest, OpacityAndTheLayerUnderneath) {
  EffectSession& s = StartScribe(Still(8, 6));
  s.Value(kPaintTime).u.popup.value = kPaintNone;
  ASSERT_EQ(RenderAt(s, 0), 0);
  std::unique_ptr<Image> full = Copy(*s.output());

  const uint8_t* product = standin::SharedTableLoans::Tables();
  s.Value(kOpacity).u.slider.value = 0x8000;  // 127 of 255
  ASSERT_EQ(RenderAt(s, 0), 0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(s.output()->At(x, y).alpha, product[127 * 256 + full->At(x, y).alpha]) << x << "," << y;
    }
  }
  s.Value(kPaintTime).u.popup.value = kPaintOpacity;  // max mode, each dab at half opacity
  ASSERT_EQ(RenderAt(s, 0), 0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(s.output()->At(x, y).alpha, (full->At(x, y).alpha * 0x8000) >> 16) << x << "," << y;
    }
  }

  // On the original: strokes over the grey layer, the layer alone before time 0.
  s.Value(kPaintTime).u.popup.value = kPaintNone;
  s.Value(kOpacity).u.slider.value = 0x10000;
  s.Value(kPaintOn).u.popup.value = kOnOriginal;
  host().log.Clear();
  ASSERT_EQ(RenderAt(s, 0), 0);
  EXPECT_EQ(host().log.EntriesOf("transferWorld"),
            std::vector<std::string>{"transferWorld 0,0,16,16 opacity=255 0,0,0,1"});
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const int m = full->At(x, y).alpha;
      const ArgbPixel p = s.output()->At(x, y);
      ASSERT_EQ(p.alpha, 255);
      if (m == 0) {
        ASSERT_EQ(p, layer_->At(x, y));
      }
      if (m == 255) {
        ASSERT_EQ(p, (ArgbPixel{255, 255, 255, 255}));
      }
    }
  }
  ASSERT_EQ(RenderAt(s, -10), 0);
  EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "scribe-before-time-0"));
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
