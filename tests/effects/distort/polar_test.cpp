// Polar Coordinates through the stand-in host: the copy at no interpolation, where each
// mapping looks (read from the host's log of samples), the fade toward the target,
// progress answers, and a loose comparison with ImageMagick's polar distortions.
#include "param_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

enum { kInterpolation = 1, kConversion = 2 };
enum { kRectToPolar = 1, kPolarToRect = 2 };

// How far (mean colour levels) a loose comparison with another program may lie.
constexpr double kLooseLevels = 12.0;

class PolarTest : public ConstantsTest {
 protected:
  EffectSession& StartOn(int32_t width, int32_t height, int32_t conversion, Fixed t) {
    EffectSession& s = Start("radialmap");
    layer_ = fixtures::ImageBuilder(width, height).Pad(2).Seeded(21, 255).Build();
    s.SetInput(layer_.get());
    s.outputRowPad = 1;
    s.Value(kInterpolation).u.slider.value = t;
    s.Value(kConversion).u.popup.value = conversion;
    return s;
  }

  // The 16.16 position sampled for output pixel (x, y), from the host's log.
  void SampledAt(int32_t x, int32_t y, int64_t* sx, int64_t* sy) {
    const std::vector<std::string> samples = host().log.EntriesOf("samplePixel");
    const size_t index = static_cast<size_t>(y) * layer_->width() + x;
    ASSERT_LT(index, samples.size());
    long long a = 0, b = 0;
    ASSERT_EQ(std::sscanf(samples[index].c_str(), "samplePixel %lld,%lld", &a, &b), 2) << samples[index];
    *sx = a;
    *sy = b;
  }

  std::unique_ptr<Image> layer_;
};

TEST_F(PolarTest, Constants) {
  ExpectStartUpAndTexts("radialmap", "Convert a layer between rectangular and polar coordinates.", "2.2",
                        {"Interpolation", "Type of Conversion", "Rect to Polar|Polar to Rect"});
  host().Reset();
  EffectSession& s = Start("radialmap");
  EXPECT_EQ(s.out.paramCount, 3);
  ASSERT_EQ(s.definitions().size(), 2u);
  ExpectFixedSlider(s.definitions()[0], "Interpolation", {0, 1, 0, 1, 0}, 1, 1);
  // Registered with value 1 and default 2.
  const ParamRecord& popup = s.definitions()[1];
  EXPECT_EQ(popup.kind, kParamPopup);
  EXPECT_STREQ(popup.name, "Type of Conversion");
  EXPECT_STREQ(popup.u.popup.choices, "Rect to Polar|Polar to Rect");
  EXPECT_EQ(popup.u.popup.choiceCount, 2);
  EXPECT_EQ(popup.u.popup.value, 1);
  EXPECT_EQ(popup.u.popup.defaultChoice, 2);
  EXPECT_EQ(s.ShutDown(), 0);

  ExpectCountWrittenAfterTheLast("radialmap", 3);
}

TEST_F(PolarTest, NoInterpolationIsACopy) {
  for (int32_t conversion : {kRectToPolar, kPolarToRect}) {
    host().Reset();
    EffectSession& s = StartOn(6, 5, conversion, 0);
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "polar-copy"));
    EXPECT_EQ(host().log.Entries(), std::vector<std::string>{"copyWorld NULL -> NULL"});
  }
}

TEST_F(PolarTest, RectToPolarLooksAtAngleAndRadius) {
  // 21 × 15, centre (10, 7): the column is the angle from straight below, the row twice
  // the radius.
  EffectSession& s = StartOn(21, 15, kRectToPolar, 65536);
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  const double column = 65536.0 * 20;  // the last column, in 16.16
  struct Case {
    const char* what;
    int32_t x, y;
    double columns, rows;  // share of the last column; radius in pixels
  };
  const Case cases[] = {
      {"the centre: the middle of the top row", 10, 7, 0.5, 0},
      {"below: the middle column", 10, 10, 0.5, 3},
      {"left: a quarter across", 6, 7, 0.25, 4},
      {"right: three quarters across", 14, 7, 0.75, 4},
      {"above: the right edge", 10, 3, 1.0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t sx = 0, sy = 0;
    SampledAt(c.x, c.y, &sx, &sy);
    EXPECT_NEAR(static_cast<double>(sx), c.columns * column, 0.001 * column);
    EXPECT_EQ(sy, static_cast<int64_t>(c.rows * 2 * 65536));
  }
  // The centre exactly: trunc(π · 10436 · 20).
  int64_t sx = 0, sy = 0;
  SampledAt(10, 7, &sx, &sy);
  EXPECT_EQ(sx, static_cast<int64_t>(3.141592653589793 * 10436 * 20));
}

TEST_F(PolarTest, PolarToRectUnrollsTheCentre) {
  EffectSession& s = StartOn(16, 12, kPolarToRect, 65536);
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  // Row 0 is radius 0: every column samples the centre (8, 6).
  for (int32_t x = 0; x < 16; ++x) {
    int64_t sx = 0, sy = 0;
    SampledAt(x, 0, &sx, &sy);
    EXPECT_EQ(sx, 8 * 65536) << x;
    EXPECT_EQ(sy, 6 * 65536) << x;
  }
  // Row y is radius y · √(16² + 12²) / 12 / 2 = y · 5/6; column 0 looks left (angle −π),
  // column 4 up (−π/2), column 8 right, column 12 down.
  const double radius = 9 * 20.0 / 12 / 2;
  struct Case {
    int32_t x;
    double dx, dy;
  };
  const Case cases[] = {{0, -1, 0}, {4, 0, -1}, {8, 1, 0}, {12, 0, 1}};
  for (const Case& c : cases) {
    int64_t sx = 0, sy = 0;
    SampledAt(c.x, 9, &sx, &sy);
    EXPECT_NEAR(sx / 65536.0, 8 + c.dx * radius, 1e-3) << c.x;
    EXPECT_NEAR(sy / 65536.0, 6 + c.dy * radius, 1e-3) << c.x;
  }
}

TEST_F(PolarTest, InterpolationMovesHalfwayAndTheAspectScalesHorizontalOffsets) {
  struct Case {
    int32_t conversion;
    Fixed t;
    int32_t aspectNum, aspectDen;
  };
  const Case cases[] = {{kRectToPolar, 32768, 1, 1}, {kRectToPolar, 65536, 9, 10}, {kPolarToRect, 32768, 1, 1},
                        {kPolarToRect, 65536, 9, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.conversion) + " t=" + std::to_string(c.t) + " aspect " +
                 std::to_string(c.aspectNum));
    host().Reset();
    EffectSession& s = StartOn(21, 15, c.conversion, c.t);
    s.in.pixelAspectNum = c.aspectNum;
    s.in.pixelAspectDen = c.aspectDen;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    const double aspect = static_cast<double>(c.aspectNum) / c.aspectDen;
    const double share = c.t / 65536.0;
    // The plain geometry of each mapping at one pixel, then moved by t from the pixel.
    const int32_t x = 16, y = 3;
    double tx, ty;
    if (c.conversion == kRectToPolar) {
      const double dxa = std::trunc((x - 10) * aspect), dy = y - 7;
      tx = (std::atan2(dxa, dy) + M_PI) * 10436 * 20 / 65536;  // the angle across 20 columns
      ty = 2 * std::hypot(dxa, dy);
    } else {
      const double rho = y * std::sqrt(21.0 * 21 + 15 * 15) / 15 / 2;
      const double theta = -M_PI + x * 2 * M_PI / 21;
      tx = 10 + std::cos(theta) * rho * aspect;
      ty = 7 + std::sin(theta) * rho;
    }
    int64_t sx = 0, sy = 0;
    SampledAt(x, y, &sx, &sy);
    EXPECT_NEAR(sx / 65536.0, x + (tx - x) * share, 1e-3);
    EXPECT_NEAR(sy / 65536.0, y + (ty - y) * share, 1e-3);
  }
}

TEST_F(PolarTest, ProgressAnswers) {
  struct Case {
    int32_t conversion;
    int call;
    int32_t answer;
    int32_t result;
    int calls;  // progress calls made
  };
  const Case cases[] = {
      {kRectToPolar, 2, 3, 0, 5},      // an answer other than a user stop does not stop it
      {kRectToPolar, 2, 517, 517, 2},  // a user stop does
      {kRectToPolar, 5, 3, 3, 5},      // the last row's answer is the result
      {kPolarToRect, 2, 3, 3, 2},      // here any answer stops it
      {kPolarToRect, 5, 517, 517, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.conversion) + " call " + std::to_string(c.call) + " answer " +
                 std::to_string(c.answer));
    host().Reset();
    EffectSession& s = StartOn(4, 5, c.conversion, 65536);
    host().faults.FailAt("progress", c.call, c.answer);
    EXPECT_EQ(s.Render(), c.result);
    EXPECT_EQ(host().log.Count("progress"), c.calls);
    EXPECT_EQ(host().log.Count("samplePixel"), 4 * c.calls);
  }
}


// Mean absolute difference of red, green and blue over the pixels `use` picks, with
// `other` giving the compared pixel of `b`.
double MeanDifference(const Image& a, const Image& b, const std::function<bool(int32_t, int32_t)>& use,
                      const std::function<void(int32_t*, int32_t*)>& other, int* count) {
  double sum = 0;
  *count = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < a.width(); ++x) {
      if (!use(x, y)) continue;
      int32_t bx = x, by = y;
      other(&bx, &by);
      const ArgbPixel p = a.At(x, y), q = b.At(bx, by);
      sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
      ++*count;
    }
  }
  return *count ? sum / (3.0 * *count) : 0.0;
}

TEST_F(PolarTest, BothMappingsLayOutThePictureAsImageMagicksPolarDistortionsDo) {
  // polar_input.pam is smooth and periodic across its width; ImageMagick distorted it
  // with "Polar 16" and "DePolar 22.627417" (tests/fixtures/distort). They start their
  // angles elsewhere and count pixel centres their own way, so the comparison is loose:
  // away from the centre, the seam and the rim, the colours agree on average.
  std::string error;
  const std::string dir = std::string(KMX_FIXTURE_DIR) + "/distort/";
  std::unique_ptr<Image> input = fixtures::ReadPam(dir + "polar_input.pam", &error);
  std::unique_ptr<Image> polar = fixtures::ReadPam(dir + "polar_im_polar.pam", &error);
  std::unique_ptr<Image> depolar = fixtures::ReadPam(dir + "polar_im_depolar.pam", &error);
  ASSERT_TRUE(input && polar && depolar) << error;

  EffectSession& s = Start("radialmap");
  s.SetInput(input.get());
  s.Value(kInterpolation).u.slider.value = 65536;
  s.Value(kConversion).u.popup.value = kRectToPolar;
  ASSERT_EQ(s.Render(), 0);
  int count = 0;
  const double rectToPolar = MeanDifference(
      *s.output(), *polar,
      [](int32_t x, int32_t y) {
        const double r = std::hypot(x - 16, y - 16);
        const bool seam = y < 16 && std::abs(x - 16) <= 2;  // where the angle wraps
        return r > 2 && r < 14 && !seam;
      },
      [](int32_t*, int32_t*) {}, &count);
  EXPECT_GT(count, 400);
  EXPECT_LT(rectToPolar, kLooseLevels) << "mean difference of Rect to Polar";

  s.Value(kConversion).u.popup.value = kPolarToRect;
  ASSERT_EQ(s.Render(), 0);
  // Our column 0 looks left and turns clockwise; ImageMagick's looks up and turns
  // counterclockwise: our column x is its column (W/4 − x) mod W.
  const double polarToRect = MeanDifference(
      *s.output(), *depolar, [](int32_t, int32_t y) { return y >= 2 && y < 19; },
      [](int32_t* x, int32_t*) { *x = ((8 - *x) % 32 + 32) % 32; }, &count);
  EXPECT_GT(count, 500);
  EXPECT_LT(polarToRect, kLooseLevels) << "mean difference of Polar to Rect";
}

}  // namespace
