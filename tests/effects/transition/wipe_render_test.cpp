// Radial Wipe, Linear Wipe and Venetian Blinds rendered through the stand-in host: the
// copy and the transparent black at the ends of the completion, the passes with their
// progress, the feather, the shapes the wipes cut (against the geometry they describe,
// not their arithmetic), the blinds' supersampled edges, an output taller than the layer
// (with Gradient Wipe too), and host failures.
#include "effect_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using standin::EffectSession;
using standin::Image;

constexpr Fixed kPercent = 65536;

class WipeRenderTest : public EffectTest {
 protected:
  // Starts `module` on an opaque seeded layer of the given size, draft quality.
  EffectSession& StartOn(const std::string& module, int32_t width, int32_t height) {
    EffectSession& s = Start(module);
    layer_ = fixtures::ImageBuilder(width, height).Pad(1).Seeded(11, 255).Build();
    s.SetInput(layer_.get());
    s.outputRowPad = 2;
    s.outputFill = 0x5A;
    s.in.quality = 0;
    return s;
  }

  // Every pixel either wiped (alpha 0, the input's colour) or the input unchanged, as
  // `wiped` says; pixels for which `skip` is true are not looked at.
  void ExpectShape(EffectSession& s, const std::function<bool(int32_t, int32_t)>& wiped,
                   const std::function<bool(int32_t, int32_t)>& skip = nullptr) {
    const Image& out = *s.output();
    int wrong = 0;
    for (int32_t y = 0; y < out.height(); ++y) {
      for (int32_t x = 0; x < out.width(); ++x) {
        if (skip && skip(x, y)) continue;
        ArgbPixel want = layer_->At(x, y);
        if (wiped(x, y)) want.alpha = 0;
        if (out.At(x, y) != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << fixtures::PixelString(out.At(x, y)) << ", expected "
                        << fixtures::PixelString(want);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(out.PaddingIntact());
  }

  std::unique_ptr<Image> layer_;
};

struct WipeModule {
  const char* module;
  int completionParam;
  int featherParam;
  Fixed lastPartial;  // the largest completion that still runs the passes
  int firstProgress;  // the mask pass reports row index + this
};
const WipeModule kWipes[] = {
    {"clockreveal", 1, 5, 6553598, 0},
    {"edgereveal", 1, 3, 6553549, 1},
    {"Venetian", 1, 4, 0x63FFFF, 1},
};

TEST_F(WipeRenderTest, NoCompletionCopiesAndFullCompletionIsTransparentBlackWithoutProgress) {
  for (const WipeModule& w : kWipes) {
    SCOPED_TRACE(w.module);
    host().Reset();
    EffectSession& s = StartOn(w.module, 9, 7);
    s.Value(w.featherParam).u.slider.value = 3 * kPercent;

    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "wipe-copy"));
    EXPECT_EQ(host().log.EntriesOf("copyWorld"), std::vector<std::string>{"copyWorld NULL -> NULL"});
    EXPECT_EQ(host().log.Count("progress"), 0);

    s.Value(w.completionParam).u.slider.value = w.lastPartial + 1;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    const Image& out = *s.output();
    for (int32_t y = 0; y < out.height(); ++y) {
      for (int32_t x = 0; x < out.width(); ++x) ASSERT_EQ(out.At(x, y), (ArgbPixel{0, 0, 0, 0})) << x << "," << y;
    }
    EXPECT_EQ(host().log.Entries(), std::vector<std::string>{"fillWorld NULL NULL"});

    // One step less still runs the three passes.
    s.Value(w.completionParam).u.slider.value = w.lastPartial;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.Count("fillWorld"), 0);
    EXPECT_EQ(host().log.Count("hostBlur"), 1);
    EXPECT_EQ(host().log.Count("iterate"), 1);
  }
}

TEST_F(WipeRenderTest, PassesReportProgressOverThreeHeightsAndAWidth) {
  constexpr int32_t kW = 9, kH = 7, kTotal = 3 * kH + kW;
  for (const WipeModule& w : kWipes) {
    for (bool feathered : {false, true}) {
      SCOPED_TRACE(std::string(w.module) + (feathered ? " feathered" : ""));
      host().Reset();
      EffectSession& s = StartOn(w.module, kW, kH);
      s.in.quality = 1;
      s.in.downsampleXDen = 2;
      s.in.downsampleYNum = 3;
      s.in.downsampleYDen = 2;
      s.Value(w.completionParam).u.slider.value = 40 * kPercent;
      s.Value(w.featherParam).u.slider.value = feathered ? 2 * kPercent : 0;
      host().log.Clear();
      ASSERT_EQ(s.Render(), 0);

      std::vector<std::string> expected;
      for (int32_t y = 0; y < kH; ++y) {
        expected.push_back("progress " + std::to_string(y + w.firstProgress) + "/" + std::to_string(kTotal));
      }
      if (feathered) {
        // radius = 2 · (1/2 + 3/2) / 2; the blur is fetched with the render quality.
        expected.push_back("getHostFunction a=1 b=0 selector=-2");
        expected.push_back("hostBlur radius=2 mode=114 span=" + std::to_string(kH) + "/" + std::to_string(kTotal));
        for (int32_t i = 1; i <= kW + kH; ++i) {
          expected.push_back("progress " + std::to_string(kH + i) + "/" + std::to_string(kTotal));
        }
      }
      const int32_t base = kTotal - kH;
      expected.push_back("iterate " + std::to_string(base) + "/" + std::to_string(kTotal) + " 0,0,7,9");
      for (int32_t y = 1; y <= kH; ++y) {
        expected.push_back("progress " + std::to_string(base + y) + "/" + std::to_string(kTotal));
      }
      std::vector<std::string> passes;  // the log without the maths functions
      for (const std::string& entry : host().log.Entries()) {
        if (entry.compare(0, 5, "cosFn") != 0 && entry.compare(0, 5, "sinFn") != 0) passes.push_back(entry);
      }
      EXPECT_EQ(passes, expected);
    }
  }
}

TEST_F(WipeRenderTest, TheFeatherSoftensTheMaskEdge) {
  // Linear Wipe from the left at 50 % on a 16-pixel row: hard at feather 0, a ramp of
  // alphas across the edge with feather, and the far ends unchanged either way.
  EffectSession& s = StartOn("edgereveal", 16, 3);
  s.Value(1).u.slider.value = 50 * kPercent;
  s.Value(3).u.slider.value = 2 * kPercent;
  ASSERT_EQ(s.Render(), 0);
  const Image& out = *s.output();
  EXPECT_EQ(out.At(0, 1).alpha, 0);
  EXPECT_EQ(out.At(15, 1).alpha, 255);
  int previous = -1, between = 0;
  for (int32_t x = 0; x < 16; ++x) {
    const int alpha = out.At(x, 1).alpha;
    EXPECT_GE(alpha, previous) << x;  // rising from the wiped side
    previous = alpha;
    if (alpha > 0 && alpha < 255) ++between;
    EXPECT_EQ(out.At(x, 1).red, layer_->At(x, 1).red);
  }
  EXPECT_GE(between, 2);
}

// The screen angle of a pixel's centre about the wipe centre, clockwise from straight up
// in degrees, with the horizontal offset widened by the pixel aspect ratio.
double ScreenAngle(double sx, double sy) {
  double a = std::atan2(sx, -sy) * 180.0 / M_PI;
  return a < 0 ? a + 360.0 : a;
}

// Whether `angle` lies in the clockwise arc [from, from + sweep].
bool InArc(double angle, double from, double sweep) {
  double d = std::fmod(angle - from, 360.0);
  if (d < 0) d += 360.0;
  return d <= sweep;
}

TEST_F(WipeRenderTest, RadialWipeCutsItsWedgeOnTheScreenAtPixelAspectTwo) {
  // 20 × 40 wide pixels make a square picture; the wedge starts at 3 o'clock (90).
  constexpr double kStart = 90.0;
  struct Case {
    int32_t direction;  // 1 clockwise, 2 counterclockwise, 3 both
    int percent;
    double from, sweep;  // the wiped arc, clockwise
  };
  const Case cases[] = {
      {1, 25, kStart, 90},        {1, 50, kStart, 180},        {1, 75, kStart, 270},
      {2, 25, kStart - 90, 90},   {2, 50, kStart - 180, 180},  {2, 75, kStart - 270, 270},
      {3, 25, kStart - 45, 90},   {3, 50, kStart - 90, 180},   {3, 75, kStart - 135, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction) + " at " + std::to_string(c.percent) + "%");
    host().Reset();
    EffectSession& s = StartOn("clockreveal", 20, 40);
    s.in.pixelAspectNum = 2;
    s.Value(1).u.slider.value = c.percent * kPercent;
    s.Value(2).u.angle.value = static_cast<Fixed>(kStart * 65536);
    s.Value(4).u.popup.value = c.direction;
    ASSERT_EQ(s.Render(), 0);
    auto screen = [](int32_t x, int32_t y, double* sx, double* sy) {
      *sx = 2.0 * (x + 0.5 - 10.0);
      *sy = y + 0.5 - 20.0;
    };
    const double edges[2] = {c.from * M_PI / 180.0, (c.from + c.sweep) * M_PI / 180.0};
    ExpectShape(
        s,
        [&](int32_t x, int32_t y) {
          double sx, sy;
          screen(x, y, &sx, &sy);
          return InArc(ScreenAngle(sx, sy), c.from, c.sweep);
        },
        [&](int32_t x, int32_t y) {  // centres within a quarter pixel of an edge's line
          double sx, sy;
          screen(x, y, &sx, &sy);
          for (double e : edges) {
            if (std::fabs(sx * std::cos(e) + sy * std::sin(e)) < 0.25) return true;
          }
          return false;
        });
  }
}

TEST_F(WipeRenderTest, LinearWipeTravelsInTheCompassDirectionOfItsAngle) {
  constexpr int32_t kSide = 16;
  struct Case {
    int angle;
    int percent;
    std::function<bool(int32_t, int32_t)> wiped;  // by the pixel centre
  };
  const Case cases[] = {
      {90, 25, [](int32_t x, int32_t) { return x + 0.5 < 0.25 * kSide; }},   // from the left
      {0, 25, [](int32_t, int32_t y) { return y + 0.5 > 0.75 * kSide; }},    // from the bottom
      {180, 25, [](int32_t, int32_t y) { return y + 0.5 < 0.25 * kSide; }},  // from the top
      {270, 25, [](int32_t x, int32_t) { return x + 0.5 > 0.75 * kSide; }},  // from the right
      {450, 25, [](int32_t x, int32_t) { return x + 0.5 < 0.25 * kSide; }},
      {-90, 25, [](int32_t x, int32_t) { return x + 0.5 > 0.75 * kSide; }},
      // From the bottom left corner: the edge at 45 degrees has moved 30 % of the way to
      // the top right one, through (0.3, 0.7) of the layer.
      {45, 30, [](int32_t x, int32_t y) { return (x + 0.5) - (y + 0.5) < 0.3 * kSide - 0.7 * kSide; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    host().Reset();
    EffectSession& s = StartOn("edgereveal", kSide, kSide);
    s.Value(1).u.slider.value = c.percent * kPercent;
    s.Value(2).u.angle.value = c.angle * 65536;
    ASSERT_EQ(s.Render(), 0);
    ExpectShape(s, c.wiped);
  }
}

TEST_F(WipeRenderTest, PhaseValuesDoNotWrapOnWideLayersOfWidePixels) {
  // 20000 pixels of aspect 2: x · gx passes 2^31 in the right half.
  constexpr int32_t kWidth = 20000;
  struct Case {
    const char* module;
    std::function<void(EffectSession&)> set;
  };
  const Case cases[] = {
      {"edgereveal", [](EffectSession& s) { s.Value(2).u.angle.value = 270 << 16; }},  // from the right
      {"clockreveal", [](EffectSession&) {}},  // clockwise from 12 o'clock: the right half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    host().Reset();
    EffectSession& s = StartOn(c.module, kWidth, 2);
    s.in.pixelAspectNum = 2;
    s.Value(1).u.slider.value = 50 * kPercent;
    c.set(s);
    ASSERT_EQ(s.Render(), 0);
    ExpectShape(s, [](int32_t x, int32_t) { return x >= kWidth / 2; });
  }
}

TEST_F(WipeRenderTest, VenetianBlindsCutBandsAndSupersampleTheirEdges) {
  // Width 16 at 50 %: gx = −4096, so relative to the middle column the band phase falls
  // 1/16 band per pixel. Columns d = 1..8 are wiped, 9..16 keep their alpha, every 16.
  // At best quality the pixel at d = 0 is cut 9/16 visible (mask 143) and the one at
  // d = 8 7/16 visible (mask 112).
  struct Case {
    int direction;
    int32_t quality;
    uint32_t downsample;  // denominator of both factors
  };
  const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {90, 0, 1}, {90, 1, 1}, {0, 0, 2}, {90, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.direction) + " quality " + std::to_string(c.quality) +
                 " downsample 1/" + std::to_string(c.downsample));
    host().Reset();
    EffectSession& s = StartOn("Venetian", 40, 36);
    s.in.quality = c.quality;
    s.in.downsampleXDen = s.in.downsampleYDen = c.downsample;
    s.Value(1).u.slider.value = 50 * kPercent;
    s.Value(2).u.angle.value = c.direction << 16;
    s.Value(3).u.slider.value = 16 << 16;
    ASSERT_EQ(s.Render(), 0);
    // Bands of 16 pixels of the full-resolution layer: 8 buffer pixels at half resolution.
    const int32_t band = 16 / static_cast<int32_t>(c.downsample);
    const Image& out = *s.output();
    for (int32_t y = 0; y < out.height(); ++y) {
      for (int32_t x = 0; x < out.width(); ++x) {
        const int32_t d = c.direction == 0 ? x - out.width() / 2 : y - out.height() / 2;
        const int32_t inBand = ((d % band) + band) % band;  // 0 at a band boundary
        int alpha = (inBand >= 1 && inBand <= band / 2) ? 0 : 255;
        if (c.quality == 1 && inBand == 0) alpha = 143;
        if (c.quality == 1 && inBand == band / 2) alpha = 112;
        ArgbPixel want = layer_->At(x, y);
        want.alpha = static_cast<uint8_t>(alpha);
        ASSERT_EQ(out.At(x, y), want) << x << "," << y << ": " << fixtures::PixelString(out.At(x, y)) << ", expected "
                                      << fixtures::PixelString(want);
      }
    }
  }
}

TEST_F(WipeRenderTest, VenetianBlindsOneStepBeforeFullKeepOnlyTheBandBoundaries) {
  EffectSession& s = StartOn("Venetian", 40, 4);
  s.Value(1).u.slider.value = 0x63FFFF;
  s.Value(3).u.slider.value = 16 << 16;
  ASSERT_EQ(s.Render(), 0);
  ExpectShape(s, [](int32_t x, int32_t) { return (x - 20) % 16 != 0; });
}

TEST_F(WipeRenderTest, AnOutputTallerThanTheLayerIsTransparentBlackBelowIt) {
  // A 40 × 6 layer in an output of 40 × 30, each wipe at 50 % cutting off one set of
  // columns. The rows of the layer show its cut; below it there is no input pixel: the
  // host hands transparent black as the source there, so whatever the mask, the final
  // pass (the input's alpha times the mask, the input's colour) leaves four 0 bytes.
  constexpr int32_t kW = 40, kLayerH = 6, kOutputH = 30;
  // Gradient Wipe's gradient: black in the left half, white in the right, one gradient
  // row per output row when stretched.
  std::unique_ptr<Image> gradient = fixtures::ImageBuilder(kW, kOutputH).Build();
  for (int32_t y = 0; y < kOutputH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t v = x < kW / 2 ? 0 : 255;
      gradient->At(x, y) = ArgbPixel{255, v, v, v};
    }
  }
  struct Case {
    const char* module;
    std::function<void(EffectSession&)> set;
    std::function<bool(int32_t)> wiped;  // by the column
  };
  const Case cases[] = {
      // Clockwise from 12 o'clock round the layer's centre: the right half.
      {"clockreveal", [](EffectSession& s) { s.Value(1).u.slider.value = 50 * kPercent; },
       [](int32_t x) { return x >= kW / 2; }},
      // Wipe Angle 90: from the left, the columns whose centres lie left of the middle.
      {"edgereveal", [](EffectSession& s) { s.Value(1).u.slider.value = 50 * kPercent; },
       [](int32_t x) { return x < kW / 2; }},
      // Width 16, Direction 0: columns 1..8 of every band from the middle column.
      {"Venetian",
       [](EffectSession& s) {
         s.Value(1).u.slider.value = 50 * kPercent;
         s.Value(3).u.slider.value = 16 << 16;
       },
       [](int32_t x) {
         const int32_t inBand = ((x - kW / 2) % 16 + 16) % 16;
         return inBand >= 1 && inBand <= 8;
       }},
      // Completion 0.5: gradient level 0 wipes, 255 keeps.
      {"lumareveal",
       [&gradient](EffectSession& s) {
         s.Value(1).u.slider.value = 32768;
         s.SetLayer(3, gradient.get());
       },
       [](int32_t x) { return x < kW / 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    host().Reset();
    EffectSession& s = StartOn(c.module, kW, kLayerH);
    s.SetOutputSize(kW, kOutputH);
    c.set(s);
    ASSERT_EQ(s.Render(), 0);
    const Image& out = *s.output();
    ASSERT_EQ(out.height(), kOutputH);
    int wrong = 0;
    for (int32_t y = 0; y < kOutputH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        ArgbPixel want = {0, 0, 0, 0};
        if (y < kLayerH) {
          want = layer_->At(x, y);
          if (c.wiped(x)) want.alpha = 0;
        }
        if (out.At(x, y) != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << fixtures::PixelString(out.At(x, y)) << ", expected "
                        << fixtures::PixelString(want);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(out.PaddingIntact());
  }
}

TEST_F(WipeRenderTest, HostFailuresEndTheRenderWithTheirCode) {
  struct Case {
    const char* service;
    int call;
    Fixed completion;
    int progressCalls;  // made before the failure
  };
  const Case cases[] = {
      {"copyWorld", 1, 0, 0},
      {"fillWorld", 1, 100 * kPercent, 0},
      {"progress", 3, 30 * kPercent, 3},  // the third row of the mask pass
      {"getHostFunction", 1, 30 * kPercent, 5},
      {"hostBlur", 1, 30 * kPercent, 5},
      {"progress", 8, 30 * kPercent, 8},  // inside the blur
      {"iterate", 1, 30 * kPercent, 5 + 5 + 4},
      {"progress", 16, 30 * kPercent, 16},  // inside the final pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.call));
    host().Reset();
    EffectSession& s = StartOn("clockreveal", 4, 5);
    s.Value(1).u.slider.value = c.completion;
    s.Value(5).u.slider.value = kPercent;
    host().log.Clear();
    host().faults.FailAt(c.service, c.call, 517);
    EXPECT_EQ(s.Render(), 517);
    EXPECT_EQ(host().log.Count("progress"), c.progressCalls);
  }
}

}  // namespace
