// Brush Strokes through the stand-in host: the surfaces, the grid read from the host's
// log of samples, the painting order, repeatable strokes, the kernel's room, and a stop.
#include "param_checks.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

enum { kAngle = 1, kSize = 2, kLength = 3, kDensity = 4, kRandomness = 5, kSurface = 6, kBlend = 7 };

class BrushStrokesTest : public ConstantsTest {
 protected:
  EffectSession& StartOn(int32_t width, int32_t height) {
    EffectSession& s = Start("painterly");
    layer_ = fixtures::ImageBuilder(width, height).Pad(1).Seeded(5, 255).Build();
    s.SetInput(layer_.get());
    return s;
  }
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

TEST_F(BrushStrokesTest, WithoutLengthTheOutputIsTheSurface) {
  struct Case {
    int32_t surface;
    bool copy;
    ArgbPixel fill;
  };
  const Case cases[] = {{1, true, {}}, {2, false, {0, 0, 0, 0}}, {3, false, {255, 255, 255, 255}}, {4, false, {255, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface);
    host().Reset();
    EffectSession& s = StartOn(6, 5);
    s.Value(kLength).u.slider.value = 0;
    s.Value(kSurface).u.popup.value = c.surface;
    s.Value(kBlend).u.slider.value = 32768;  // not applied
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(s.output()->At(x, y), c.copy ? layer_->At(x, y) : c.fill);
    }
    EXPECT_EQ(host().log.Count("blendWorlds"), 0);
    EXPECT_EQ(host().log.Count("makeKernel"), 0);
  }
}

TEST_F(BrushStrokesTest, TheGridStepFollowsSizeAndDensityAndHoldsTheCentre) {
  struct Case {
    double size, density;
    int64_t step;  // pixels
  };
  // Below a pixel the half step is raised to one pixel when the brush is larger (1.5 at
  // density 2), not when it is smaller (0 at density 2: a step of one pixel).
  const Case cases[] = {{2, 1, 4}, {2, 0, 10}, {2, 2, 2}, {0, 1, 2}, {5, 1, 7}, {1.5, 2, 2}, {0, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " density " << c.density);
    host().Reset();
    EffectSession& s = StartOn(31, 21);  // odd sizes: the centre is (15.5, 10.5)
    s.Value(kSize).u.slider.value = static_cast<Fixed>(c.size * 65536);
    s.Value(kDensity).u.slider.value = static_cast<Fixed>(c.density * 65536);
    s.Value(kRandomness).u.slider.value = 0;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    const std::vector<std::pair<int64_t, int64_t>> samples = Samples();
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(std::llabs(samples[1].first - samples[0].first), c.step * 65536);
    bool centre = false;
    for (const auto& p : samples) centre = centre || (p.first == 15 * 65536 + 32768 && p.second == 10 * 65536 + 32768);
    EXPECT_TRUE(centre);
  }
}

TEST_F(BrushStrokesTest, OppositeAnglesPaintTheSameGridInTheOppositeOrder) {
  std::vector<std::pair<int64_t, int64_t>> orders[2];
  const int angles[2] = {135, -45};
  for (int i = 0; i < 2; ++i) {
    host().Reset();
    EffectSession& s = StartOn(13, 11);
    s.Value(kAngle).u.angle.value = angles[i] * 65536;
    s.Value(kRandomness).u.slider.value = 0;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    orders[i] = Samples();
  }
  std::vector<std::pair<int64_t, int64_t>> reversed(orders[1].rbegin(), orders[1].rend());
  EXPECT_EQ(orders[0], reversed);
}

TEST_F(BrushStrokesTest, TheSameTimePaintsTheSameStrokes) {
  std::unique_ptr<Image> first;
  for (int32_t time : {40, 40, 41}) {
    host().Reset();
    EffectSession& s = StartOn(16, 12);
    s.in.currentTime = time;
    ASSERT_EQ(s.Render(), 0);
    if (!first) {
      first = fixtures::ImageBuilder(16, 12).Build();
      for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) first->At(x, y) = s.output()->At(x, y);
      }
      continue;
    }
    bool same = true;
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 16; ++x) same = same && first->At(x, y) == s.output()->At(x, y);
    }
    EXPECT_EQ(same, time == 40) << time;
  }
}

TEST_F(BrushStrokesTest, AStopMidWayAndABrushTooLargeForItsRoom) {
  EffectSession& s = StartOn(16, 16);
  host().faults.FailAt("progress", 2, 517);
  EXPECT_EQ(s.Render(), 517);
  EXPECT_EQ(host().log.Count("progress"), 2);
  EXPECT_EQ(host().log.Count("blendWorlds"), 0);

  // A size beyond the slider's 5.0 would need more than 11 × 11 weights: refused
  // before the host is asked.
  host().log.Clear();
  s.Value(kSize).u.slider.value = 6 << 16;
  EXPECT_EQ(s.Render(), 4);
  EXPECT_EQ(host().log.Count("makeKernel"), 0);
}

}  // namespace
