// Ramp through the stand-in host: ramp colours against a plainly written projection,
// the degenerate ramps, the requested area, and scatter (its boundaries, tables that stay
// permutations, every allocation failing, a stop during the shuffles).
#include "effect_fixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum Params { kStart = 1, kStartColor = 2, kEnd = 3, kEndColor = 4, kShape = 5, kScatter = 6, kBlend = 7 };
enum { kLinear = 1, kRadial = 2 };

const ArgbPixel kFrom = {255, 10, 200, 40};
const ArgbPixel kTo = {255, 250, 20, 140};

class RampTest : public EffectTest {
 protected:
  // A session on a layer of `width` × `height` whose alpha varies, ramping between
  // (x0, y0) and (x1, y1) buffer pixels.
  EffectSession& StartRamp(int32_t width, int32_t height, double x0, double y0, double x1, double y1) {
    layer_ = ImageBuilder(width, height).Seeded(17, 30).Build();
    EffectSession& s = Start("Ramp");
    s.SetInput(layer_.get());
    SetPoints(s, x0, y0, x1, y1);
    s.Value(kStartColor).u.color.value = kFrom;
    s.Value(kEndColor).u.color.value = kTo;
    return s;
  }
  void SetPoints(EffectSession& s, double x0, double y0, double x1, double y1) {
    s.Value(kStart).u.point.x = static_cast<Fixed>(x0 * 65536);
    s.Value(kStart).u.point.y = static_cast<Fixed>(y0 * 65536);
    s.Value(kEnd).u.point.x = static_cast<Fixed>(x1 * 65536);
    s.Value(kEnd).u.point.y = static_cast<Fixed>(y1 * 65536);
  }
  // The ramp colour at position t (0..1) with the layer's alpha.
  ArgbPixel Expected(double t, int32_t x, int32_t y) const {
    t = std::min(1.0, std::max(0.0, t));
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    return ArgbPixel{layer_->At(x, y).alpha, mix(kFrom.red, kTo.red), mix(kFrom.green, kTo.green),
                     mix(kFrom.blue, kTo.blue)};
  }
  std::unique_ptr<Image> layer_;
};

::testing::AssertionResult WithinOneLevel(ArgbPixel want, ArgbPixel got) {
  if (want.alpha == got.alpha && std::abs(want.red - got.red) <= 1 && std::abs(want.green - got.green) <= 1 &&
      std::abs(want.blue - got.blue) <= 1) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "want " << fixtures::PixelString(want) << " got "
                                       << fixtures::PixelString(got);
}

// Linear: the pixel's projection onto the start-to-end line over its length. Radial: the
// distance from the start over the start-to-end distance, horizontal distances scaled
// by the pixel aspect ratio.
TEST_F(RampTest, ColoursFollowTheProjection) {
  struct Case {
    const char* what;
    int shape;
    double x0, y0, x1, y1;
    int32_t aspectNum;
    uint32_t aspectDen;
  };
  const Case cases[] = {
      {"linear, slanted", kLinear, 2, 3, 17.5, 11, 1, 1},
      {"linear, upward to the left", kLinear, 15, 12, 1.25, 0.5, 1, 1},
      {"linear, vertical", kLinear, 8, 0, 8, 13, 1, 1},
      {"radial", kRadial, 9, 6, 16, 9, 1, 1},
      {"radial, wide pixels", kRadial, 9, 6, 9, 12, 2, 1},
      // The centre three quarters into its pixel: column 12, the last of the box that
      // skips the distance, lies 4.5 wide-pixel widths out, inside the radius of 5.
      {"radial, wide pixels, centre between pixels", kRadial, 9.75, 6, 9.75, 11, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartRamp(20, 14, c.x0, c.y0, c.x1, c.y1);
    s.Value(kShape).u.popup.value = c.shape;
    s.in.pixelAspectNum = c.aspectNum;
    s.in.pixelAspectDen = c.aspectDen;
    ASSERT_EQ(s.Render(), 0);
    const double dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    for (int32_t y = 0; y < 14; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        double t;
        if (c.shape == kLinear) {
          t = ((x - c.x0) * dx + (y - c.y0) * dy) / (dx * dx + dy * dy);
        } else {
          const double aspect = static_cast<double>(c.aspectNum) / c.aspectDen;
          t = std::hypot((x - c.x0) * aspect, y - c.y0) / std::hypot(dx, dy);
        }
        ASSERT_TRUE(WithinOneLevel(Expected(t, x, y), s.output()->At(x, y))) << x << "," << y;
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Exact bytes where the mix lands on a half level: the colour at ramp position t is
// start + (end − start) · t rounded to the nearest level with halves going up, on a
// rising and on a falling channel alike, and the blend toward the layer rounds the same
// way. A horizontal ramp 8 pixels long puts pixel x at t = x / 8 exactly.
TEST_F(RampTest, MixesRoundHalvesUpward) {
  struct Case {
    const char* what;
    ArgbPixel from, to;
    Fixed blend;
  };
  const Case cases[] = {
      // Red rises by 4 (halves at odd x), green falls by 4, blue rises by 255 (127.5 at x = 4).
      {"steps of 4 and 255", {255, 10, 100, 0}, {255, 14, 96, 255}, 0},
      // Red falls by 3 (−1.125 at x = 3), green falls by 12 and blue rises by 12
      // (halves at x = 1, 3, 5, 7).
      {"steps of 3 and 12", {255, 50, 200, 7}, {255, 47, 188, 19}, 0},
      {"half blended with the layer", {255, 10, 100, 0}, {255, 14, 96, 255}, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartRamp(9, 2, 0, 0, 8, 0);
    s.Value(kStartColor).u.color.value = c.from;
    s.Value(kEndColor).u.color.value = c.to;
    s.Value(kBlend).u.slider.value = c.blend;
    ASSERT_EQ(s.Render(), 0);
    auto halfUp = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 9; ++x) {
        const ArgbPixel layer = layer_->At(x, y);
        auto channel = [&](uint8_t from, uint8_t to, uint8_t original) {
          const int colour = halfUp(from + (to - from) * (x / 8.0));
          return static_cast<uint8_t>(halfUp(colour + (original - colour) * (c.blend / 65536.0)));
        };
        const ArgbPixel want = {layer.alpha, channel(c.from.red, c.to.red, layer.red),
                                channel(c.from.green, c.to.green, layer.green),
                                channel(c.from.blue, c.to.blue, layer.blue)};
        ASSERT_EQ(fixtures::PixelString(s.output()->At(x, y)), fixtures::PixelString(want)) << x << "," << y;
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(RampTest, DegenerateRampsAndTheBlend) {
  EffectSession& s = StartRamp(9, 7, 4, 3, 4, 3);
  // Equal points, linear: every pixel ahead of the start (here, to its right along the
  // x axis) is at the end, the others at the start.
  ASSERT_EQ(s.Render(), 0);
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 9; ++x) ASSERT_TRUE(WithinOneLevel(Expected(x > 4 ? 1 : 0, x, y), s.output()->At(x, y)));
  }
  // Radial with radius 0: only the pixel on the centre is at the start.
  s.Value(kShape).u.popup.value = kRadial;
  ASSERT_EQ(s.Render(), 0);
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 9; ++x) {
      ASSERT_TRUE(WithinOneLevel(Expected(x == 4 && y == 3 ? 0 : 1, x, y), s.output()->At(x, y)));
    }
  }

  // Equal colours: a solid fill with that colour's own alpha.
  SetPoints(s, 0, 0, 8, 6);
  const ArgbPixel same = {100, 1, 2, 3};
  s.Value(kStartColor).u.color.value = same;
  s.Value(kEndColor).u.color.value = same;
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_EQ(host().log.Count("iterate"), 0);
  std::unique_ptr<Image> solid = ImageBuilder(9, 7).Fill(same).Build();
  EXPECT_TRUE(fixtures::SameImages(solid->world, s.output()->world, "ramp-solid"));

  // Blend 1.0: the layer unchanged.
  s.Value(kStartColor).u.color.value = kFrom;
  s.Value(kBlend).u.slider.value = 0x10000;
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "ramp-blend-1"));
  EXPECT_EQ(s.ShutDown(), 0);
}

// Outside the requested area the ramp value stays 0 (cleared), so the start colour.
TEST_F(RampTest, ARequestedAreaSmallerThanTheExtent) {
  EffectSession& s = StartRamp(12, 8, 0, 0, 11, 0);
  const Rect update = {2, 3, 6, 9};
  s.SetUpdateArea(update);
  s.outputFill = 0x6B;
  ASSERT_EQ(s.Render(), 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      const bool inside = y >= update.top && y < update.bottom && x >= update.left && x < update.right;
      ASSERT_TRUE(WithinOneLevel(Expected(inside ? x / 11.0 : 0, x, y), s.output()->At(x, y))) << x << "," << y;
    }
  }
  EXPECT_EQ(host().log.EntriesOf("fillWorld"), std::vector<std::string>{"fillWorld NULL 0,0,8,12"});
  EXPECT_EQ(s.ShutDown(), 0);
}

// Each column's values come from a shuffle of its rows: on a vertical ramp every column
// holds the same values as without scatter, in another order somewhere.
TEST_F(RampTest, ScatterTablesStayPermutations) {
  EffectSession& s = StartRamp(10, 24, 5, 0, 5, 23);
  ASSERT_EQ(s.Render(), 0);
  std::unique_ptr<Image> plain = std::make_unique<Image>(10, 24);
  ASSERT_EQ(s.utils.copyWorld(s.in.effectRef, &s.output()->world, &plain->world, nullptr, nullptr), 0);
  s.Value(kScatter).u.slider.value = 30 << 16;
  ASSERT_EQ(s.Render(), 0);
  bool moved = false;
  for (int32_t x = 0; x < 10; ++x) {
    std::vector<int> want, got;
    for (int32_t y = 0; y < 24; ++y) {
      want.push_back(plain->At(x, y).red);
      got.push_back(s.output()->At(x, y).red);
      moved = moved || want.back() != got.back();
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "column " << x;
  }
  EXPECT_TRUE(moved);
  // The pattern is seeded alike on every frame.
  std::unique_ptr<Image> first = std::make_unique<Image>(10, 24);
  ASSERT_EQ(s.utils.copyWorld(s.in.effectRef, &s.output()->world, &first->world, nullptr, nullptr), 0);
  s.in.currentTime = 17;
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(first->world, s.output()->world, "ramp-scatter-again"));
  EXPECT_EQ(host().handles.Live(), 1) << "only the effect's global handle";
  EXPECT_EQ(s.ShutDown(), 0);
}

// Scatter 6.0 swaps each table's length less one times, counted in progress units of 256
// swaps; a raw value under 6 swaps nothing; a one-pixel-wide layer keeps its column
// tables as they are.
TEST_F(RampTest, ScatterBoundaries) {
  struct Case {
    int32_t width, height;
    Fixed scatter;
    int32_t total;  // of the progress reports
  };
  const Case cases[] = {
      {256, 4, 6 << 16, 4 + 4},       // 255 swaps: no whole unit
      {257, 4, 6 << 16, 4 + 32 + 4},  // 256 swaps: one unit for each of 32 tables
      {8, 4, 5, 4 + 4},               // s = 0: no swaps at all
      {1, 8, 50 << 16, 8 + 8},        // no column swaps; 136 row swaps, under a unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scatter " << c.scatter);
    host().Reset();
    EffectSession& s = StartRamp(c.width, c.height, 0, 0, c.width - 1, c.height - 1);
    ASSERT_EQ(s.Render(), 0);
    std::unique_ptr<Image> plain = std::make_unique<Image>(c.width, c.height);
    ASSERT_EQ(s.utils.copyWorld(s.in.effectRef, &s.output()->world, &plain->world, nullptr, nullptr), 0);
    s.Value(kScatter).u.slider.value = c.scatter;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.Count("newHandle"), 4);
    EXPECT_EQ(host().log.EntriesOf("progress").back(),
              "progress " + std::to_string(c.total) + "/" + std::to_string(c.total));
    if (c.scatter < 6) {
      EXPECT_TRUE(fixtures::SameImages(plain->world, s.output()->world, "ramp-no-swaps"));
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(RampTest, ScatterFailuresDisposeEveryTable) {
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(testing::Message() << "handle " << failing << " missing");
    host().Reset();
    EffectSession& s = StartRamp(8, 6, 0, 0, 7, 5);
    s.Value(kScatter).u.slider.value = 10 << 16;
    const int before = host().handles.Live();
    host().faults.FailAt("newHandle", host().faults.Calls("newHandle") + failing, -1);
    s.out.flags = 0;
    EXPECT_EQ(s.Render(), -108);
    EXPECT_NE(s.out.flags & kFlagShowMessage, 0u);
    EXPECT_STREQ(s.out.message, "Couldn't allocate ramp scatter tables");
    EXPECT_EQ(host().handles.Live(), before);
    EXPECT_EQ(host().log.Count("disposeHandle"), 3);
    EXPECT_EQ(s.ShutDown(), 0);
  }

  // A stop during the shuffles (the largest scatter swaps over 2048 times per table).
  host().Reset();
  EffectSession& s = StartRamp(8, 6, 0, 0, 7, 5);
  s.Value(kScatter).u.slider.value = 512 << 16;
  const int before = host().handles.Live();
  host().faults.FailAt("progress", 1, 517);
  EXPECT_EQ(s.Render(), 517);
  EXPECT_EQ(host().log.Count("iterate"), 0);
  EXPECT_EQ(host().handles.Live(), before);
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
