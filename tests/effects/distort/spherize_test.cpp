// Spherize through the stand-in host: which pixels are pulled toward the centre and by
// how much (read from the host's log of samples), the copy outside the circle, the
// ellipse of wide pixels, and progress.
#include "param_checks.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

enum { kRadius = 1, kCenter = 2 };

class SpherizeTest : public ConstantsTest {
 protected:
  EffectSession& StartOn(int32_t width, int32_t height, double radius, double cx, double cy) {
    EffectSession& s = Start("Spherize");
    layer_ = fixtures::ImageBuilder(width, height).Pad(3).Seeded(4, 255).Build();
    s.SetInput(layer_.get());
    s.outputRowPad = 1;
    s.Value(kRadius).u.slider.value = static_cast<Fixed>(radius * 65536);
    s.Value(kCenter).u.point.x = static_cast<Fixed>(cx * 65536);
    s.Value(kCenter).u.point.y = static_cast<Fixed>(cy * 65536);
    return s;
  }

  // The positions sampled, in order, as 16.16 pairs.
  std::vector<std::pair<int64_t, int64_t>> Samples() {
    std::vector<std::pair<int64_t, int64_t>> samples;
    for (const std::string& entry : host().log.EntriesOf("samplePixel")) {
      long long x = 0, y = 0;
      EXPECT_EQ(std::sscanf(entry.c_str(), "samplePixel %lld,%lld", &x, &y), 2) << entry;
      samples.emplace_back(x, y);
    }
    return samples;
  }

  std::unique_ptr<Image> layer_;
};

TEST_F(SpherizeTest, Constants) {
  ExpectStartUpAndTexts("Spherize", "Wrap a layer around a sphere.", "2.2", {"Radius", "Center of Sphere"});
  host().Reset();
  EffectSession& s = Start("Spherize");
  EXPECT_EQ(s.out.paramCount, 3);
  ASSERT_EQ(s.definitions().size(), 2u);
  ExpectFixedSlider(s.definitions()[0], "Radius", {0, 2500, 0, 250, 0}, 1, 0);
  ExpectPoint(s.definitions()[1], "Center of Sphere", 50 << 16, 50 << 16);
  EXPECT_EQ(s.definitions()[1].u.point.x, 50 << 16);
  EXPECT_EQ(s.ShutDown(), 0);
  ExpectCountWrittenAfterTheLast("Spherize", 3);
}

TEST_F(SpherizeTest, RadiusZeroLeavesTheLayer) {
  EffectSession& s = StartOn(9, 7, 0, 4, 3);
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "spherize-zero"));
  EXPECT_EQ(host().log.Count("samplePixel"), 0);
  EXPECT_EQ(host().log.Count("progress"), 7);
}

TEST_F(SpherizeTest, PixelsInsideTheCirclePullTowardTheCentre) {
  // Radius 8 round (10, 10) on a 21 × 21 layer whose rows differ in padding from the
  // output's: the pixels outside the circle and the centre itself are copied; every other
  // pixel samples its offset scaled by τ / sin(τ·π/2), τ = distance / radius.
  EffectSession& s = StartOn(21, 21, 8, 10, 10);
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  const std::vector<std::pair<int64_t, int64_t>> samples = Samples();
  size_t next = 0;
  for (int32_t y = 0; y < 21; ++y) {
    for (int32_t x = 0; x < 21; ++x) {
      const double dx = x - 10.0, dy = y - 10.0, d = std::hypot(dx, dy);
      if (d == 0 || d >= 8) {
        ASSERT_EQ(s.output()->At(x, y), layer_->At(x, y)) << x << "," << y;
        continue;
      }
      const double k = (d / 8) / std::sin(d / 8 * M_PI / 2);
      ASSERT_LT(next, samples.size());
      EXPECT_NEAR(samples[next].first / 65536.0, 10 + dx * k, 1e-4) << x << "," << y;
      EXPECT_NEAR(samples[next].second / 65536.0, 10 + dy * k, 1e-4) << x << "," << y;
      ++next;
    }
  }
  EXPECT_EQ(next, samples.size());
  EXPECT_TRUE(s.output()->PaddingIntact());
  // At half the radius the offset is scaled by 0.7071: (14, 10) samples 10 + 4 · 0.7071.
  const double k = 0.5 / std::sin(M_PI / 4);
  EXPECT_NEAR(k, 0.7071, 1e-4);
}

TEST_F(SpherizeTest, WidePixelsMakeAnEllipseAndDownsamplingShrinksTheCircle) {
  struct Case {
    const char* what;
    int32_t aspectNum, aspectDen;
    uint32_t downsample;
    double radius;
    double reachX, reachY;  // half axes of the affected area in buffer pixels
  };
  const Case cases[] = {
      {"aspect 0.9", 9, 10, 1, 6, 6 / 0.9, 6},
      // Wide pixels: R / aspect is below R, so the box of pixels looked at keeps half
      // width R in scaled offsets, and the whole ellipse is reached.
      {"aspect 2", 2, 1, 1, 6, 6 / 2.0, 6},
      {"half resolution", 1, 1, 2, 12, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(25, 17, c.radius, 12, 8);
    s.in.pixelAspectNum = c.aspectNum;
    s.in.pixelAspectDen = c.aspectDen;
    s.in.downsampleXDen = s.in.downsampleYDen = c.downsample;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    int expected = 0;
    for (int32_t y = 0; y < 17; ++y) {
      for (int32_t x = 0; x < 25; ++x) {
        const double u = (x - 12) / c.reachX, v = (y - 8) / c.reachY;
        const double d = u * u + v * v;
        if (d > 0 && d < 1 - 1e-9) ++expected;
      }
    }
    EXPECT_EQ(host().log.Count("samplePixel"), expected);
  }
}

TEST_F(SpherizeTest, AProgressAnswerEndsTheRender) {
  EffectSession& s = StartOn(6, 5, 2, 3, 2);
  host().faults.FailAt("progress", 3, 517);
  EXPECT_EQ(s.Render(), 517);
  EXPECT_EQ(host().log.Count("progress"), 3);
}

}  // namespace
