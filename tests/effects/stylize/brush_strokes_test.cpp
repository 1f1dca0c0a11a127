// Brush Strokes through the stand-in host: the surfaces, the grid read from the host's
// log of samples, the painting order, repeatable strokes, the kernel's room, and a stop.
#include "param_checks.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

// Indices passed to `s.Value`; the numbering starts at 1, matching the `Value` slots the other
// effect tests set.
enum { kAngle = 1, kSize = 2, kLength = 3, kDensity = 4, kRandomness = 5, kSurface = 6, kBlend = 7 };

// Fixture that puts a seeded layer in front of the "painterly" effect and reads back the positions
// the effect sampled through the host.
class BrushStrokesTest : public ConstantsTest {
 protected:
  // Only the input is set here, so every parameter keeps its registered default and each test
  // changes just the ones it examines.
  EffectSession& StartOn(int32_t width, int32_t height) {
    EffectSession& s = Start("painterly");
    layer_ = fixtures::ImageBuilder(width, height).Pad(1).Seeded(5, 255).Build();
    s.SetInput(layer_.get());
    return s;
  }
  // Turns each logged "samplePixel x,y" entry into a 16.16 pair, in the order the effect made the
  // calls; a malformed entry fails the test but is still appended, so later positions keep their
  // index.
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

// With "Stroke Length" 0 no stroke is painted: surface 1 copies the layer, and 2, 3 and 4 fill
// with transparent, opaque white and opaque black (alpha first in `ArgbPixel`).
TEST_F(BrushStrokesTest, WithoutLengthTheOutputIsTheSurface) {
  struct Case {
    int32_t surface;
    bool copy;
    ArgbPixel fill;
  };
  const Case cases[] = {
      {1, true, {}}, {2, false, {0, 0, 0, 0}}, {3, false, {255, 255, 255, 255}}, {4, false, {255, 0, 0, 0}}};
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
    // Half blend was requested, yet no blend or kernel is asked of the host when nothing was
    // painted.
    EXPECT_EQ(host().log.Count("blendWorlds"), 0);
    EXPECT_EQ(host().log.Count("makeKernel"), 0);
  }
}

// Each case gives the expected distance in pixels between neighbouring grid points; every grid
// must also pass through the layer centre, 15.5 and 10.5 in 16.16.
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
    // Only x is compared, which assumes the first two samples lie on the same grid row.
    EXPECT_EQ(std::llabs(samples[1].first - samples[0].first), c.step * 65536);
    bool centre = false;
    for (const auto& p : samples) centre = centre || (p.first == 15 * 65536 + 32768 && p.second == 10 * 65536 + 32768);
    EXPECT_TRUE(centre);
  }
}

// 135° and −45° point opposite ways, so the effect must visit the same grid points, with jitter
// off, in exactly reversed order.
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

// Times 40, 40 and 41 with the default randomness: the repeat of 40 must reproduce the first
// picture and 41 must differ somewhere.
TEST_F(BrushStrokesTest, TheSameTimePaintsTheSameStrokes) {
  std::unique_ptr<Image> first;
  for (int32_t time : {40, 40, 41}) {
    host().Reset();
    EffectSession& s = StartOn(16, 12);
    s.in.currentTime = time;
    ASSERT_EQ(s.Render(), 0);
    if (!first) {
      // The time-40 picture is copied into an image the test owns, so later sessions can be
      // compared against it.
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
  // The host answers 517 on the second progress call; the render returns that answer after two
  // calls and never reaches the blend.
  host().faults.FailAt("progress", 2, 517);
  EXPECT_EQ(s.Render(), 517);
  EXPECT_EQ(host().log.Count("progress"), 2);
  EXPECT_EQ(host().log.Count("blendWorlds"), 0);

  // A size beyond the slider's 5.0 would need more than 11 × 11 weights: refused
  // before the host is asked.
  host().log.Clear();
  // Size 6, above the slider's maximum, makes the render return 4 with no `makeKernel` call.
  s.Value(kSize).u.slider.value = 6 << 16;
  EXPECT_EQ(s.Render(), 4);
  EXPECT_EQ(host().log.Count("makeKernel"), 0);
}

// The strokes painted plainly, without jitter ("Stroke Randomness" 0): for every grid
// point the host sampled, in its order, a stroke of 2L + 1 one-pixel steps starting L
// steps back, one dab per new pixel position, each dab mixing the sampled colour into
// the pixels under the host's kernel in straight colour.
void PaintReference(EffectSession& s, Image* canvas, const std::vector<std::pair<int64_t, int64_t>>& grid,
                    Image* layer, double degrees, Fixed size, int32_t length) {
  // Strokes run 90° from the chosen angle, wrapped into (−180, 180]: 135 gives 225, then −135; 0
  // gives 90, a stroke down the rows.
  double theta = degrees + 90;
  while (theta > 180) theta -= 360;
  while (theta <= -180) theta += 360;
  const double radians = theta * 3.141592653589793 / 180.0;
  // The host's own cosine and sine are used and rounded half away from zero to 16.16, so every
  // step matches the effect's to the last bit.
  const double c = s.utils.cosFn(radians) * 65536, sn = s.utils.sinFn(radians) * 65536;
  const int64_t cosQ = static_cast<int64_t>(c < 0 ? c - 0.5 : c + 0.5);
  const int64_t sinQ = static_cast<int64_t>(sn < 0 ? sn - 0.5 : sn + 0.5);
  int32_t n = 0;
  std::vector<int32_t> weights(121);
  // The host fills an n × n weight table; 121 slots hold the largest 11 × 11 kernel.
  ASSERT_EQ(s.utils.makeKernel(s.in.effectRef, size / 65536.0, 0, 1.0, &n, weights.data()), 0);
  SampleBlock block = {};
  block.world = &layer->world;
  for (const auto& point : grid) {
    ArgbPixel colour = {};
    s.utils.samplePixel(s.in.effectRef, static_cast<Fixed>(point.first), static_cast<Fixed>(point.second), &block,
                        &colour);
    // The stroke starts `length` unit steps behind the grid point and ends as far ahead, 2L + 1
    // positions in all.
    int64_t px = point.first - cosQ * length, py = point.second - sinQ * length;
    int64_t lastX = INT64_MIN, lastY = INT64_MIN;
    for (int32_t i = -length; i <= length; ++i, px += cosQ, py += sinQ) {
      const int64_t dx = px >> 16, dy = py >> 16;
      // Consecutive positions falling in the same whole pixel put down only one dab.
      if (dx == lastX && dy == lastY) continue;
      lastX = dx, lastY = dy;
      for (int32_t row = 0; row < n; ++row) {
        for (int32_t column = 0; column < n; ++column) {
          // The kernel is centred on the dab pixel, and weights falling outside the canvas are
          // dropped.
          const int64_t x = dx - n / 2 + column, y = dy - n / 2 + row;
          if (x < 0 || y < 0 || x >= canvas->width() || y >= canvas->height()) continue;
          const int32_t w = weights[row * n + column];
          ArgbPixel& d = canvas->At(static_cast<int32_t>(x), static_cast<int32_t>(y));
          // `u` and `v` weigh the old pixel and the brush colour by alpha. With an opaque pixel,
          // an opaque colour and w = 255, u = 0, so the colour replaces the pixel exactly and
          // alpha stays at 255.
          const int32_t u = d.alpha * (255 - w), v = colour.alpha * w;
          auto mix = [&](int32_t dc, int32_t cc) {
            if (u == 0) return static_cast<uint8_t>(cc);
            if (v == 0) return static_cast<uint8_t>(dc);
            return static_cast<uint8_t>(std::min((dc * u + cc * v) / (u + v), 255));
          };
          d = ArgbPixel{static_cast<uint8_t>(std::min((u + v) / 255, 255)), mix(d.red, colour.red),
                        mix(d.green, colour.green), mix(d.blue, colour.blue)};
        }
      }
    }
  }
}

// Each case runs the effect, then replays its logged grid through `PaintReference` on a matching
// surface and expects identical pixels.
TEST_F(BrushStrokesTest, StrokesWithoutJitterMatchAPlainPainter) {
  struct Case {
    const char* what;
    int32_t surface;
    double degrees, size;
    int32_t length;
  };
  const Case cases[] = {{"defaults on the layer", 1, 135, 2, 5},
                        {"steep, on transparency", 2, 70, 1.5, 3},
                        {"largest brush on white", 3, -30, 5, 2},
                        {"thin brush on black", 4, 0, 0.4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(17, 13);
    // Half the layer's pixels translucent, so that the dabs mix alpha as well as colour.
    for (int32_t y = 0; y < 13; ++y) {
      // Alpha is set on every other pixel in a checkerboard, from 40 at x = 0 to 216 at x = 16,
      // never reaching opaque.
      for (int32_t x = (y & 1); x < 17; x += 2) layer_->At(x, y).alpha = static_cast<uint8_t>(40 + 11 * x);
    }
    s.Value(kAngle).u.angle.value = static_cast<Fixed>(c.degrees * 65536);
    s.Value(kSize).u.slider.value = static_cast<Fixed>(c.size * 65536);
    s.Value(kLength).u.slider.value = c.length;
    s.Value(kRandomness).u.slider.value = 0;
    s.Value(kSurface).u.popup.value = c.surface;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    const std::vector<std::pair<int64_t, int64_t>> grid = Samples();

    Image canvas(17, 13);
    // Indexed by surface number; slots 0 and 1 are unused because surface 1 starts from the layer
    // itself.
    const ArgbPixel fills[5] = {{}, {}, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, 0, 0}};
    for (int32_t y = 0; y < 13; ++y) {
      for (int32_t x = 0; x < 17; ++x) canvas.At(x, y) = c.surface == 1 ? layer_->At(x, y) : fills[c.surface];
    }
    PaintReference(s, &canvas, grid, layer_.get(), c.degrees, static_cast<Fixed>(c.size * 65536), c.length);
    EXPECT_TRUE(fixtures::SameImages(canvas.world, s.output()->world, "brush-strokes"));
  }
}

}  // namespace
