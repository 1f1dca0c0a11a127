// Offset through the stand-in host: an integral shift against ImageMagick's roll at both
// qualities, far-away shift points, the half-pixel seam at draft, and the blend.
#include "param_checks.h"

#include <string>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

enum { kShiftCenter = 1, kBlend = 2 };

class OffsetTest : public ConstantsTest {
 protected:
  std::unique_ptr<Image> Fixture(const char* name) {
    std::string error;
    std::unique_ptr<Image> image = fixtures::ReadPam(std::string(KMX_FIXTURE_DIR) + "/distort/" + name, &error);
    EXPECT_NE(image, nullptr) << error;
    return image;
  }
};

TEST_F(OffsetTest, Constants) {
  ExpectConstants("Offset", "Shift a layer with wrap-around.", "2.1", {"Shift Center To", "Blend With Original"}, 3,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectPoint(d[0], "Shift Center To", 50 << 16, 50 << 16);
                    EXPECT_EQ(d[0].u.point.x, 50 << 16);
                    EXPECT_EQ(d[0].u.point.y, 50 << 16);
                    ExpectFixedSlider(d[1], "Blend With Original", {0, 1, 0, 1, 0}, 1, 1);
                  });
}

TEST_F(OffsetTest, AnIntegralShiftIsImageMagicksRollAtBothQualities) {
  // offset_roll_2_1.pam is offset_input.pam rolled 2 right and 1 down: the layer's centre
  // (3.5, 2.5) moves to (5.5, 3.5). Far-away points a whole number of layers off do the
  // same (the wrap is a remainder, not thousands of steps).
  std::unique_ptr<Image> input = Fixture("offset_input.pam");
  std::unique_ptr<Image> rolled = Fixture("offset_roll_2_1.pam");
  ASSERT_TRUE(input && rolled);
  struct Case {
    Fixed x, y;
  };
  const Case points[] = {{5 * 65536 + 32768, 3 * 65536 + 32768},
                         {(5 + 7 * 4000) * 65536 + 32768, (3 - 5 * 6000) * 65536 + 32768},
                         {(5 - 7 * 4000) * 65536 + 32768, (3 + 5 * 6000) * 65536 + 32768}};
  for (int32_t quality : {0, 1}) {
    for (const Case& p : points) {
      SCOPED_TRACE("quality " + std::to_string(quality) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
      host().Reset();
      EffectSession& s = Start("Offset");
      s.SetInput(input.get());
      s.outputRowPad = 3;
      s.in.quality = quality;
      s.Value(kShiftCenter).u.point.x = p.x;
      s.Value(kShiftCenter).u.point.y = p.y;
      host().log.Clear();
      ASSERT_EQ(s.Render(), 0);
      EXPECT_TRUE(fixtures::SameImages(rolled->world, s.output()->world, "offset-roll"));
      EXPECT_EQ(host().log.EntriesOf("iterate"), std::vector<std::string>{"iterate 0/5 0,0,5,7"});
      EXPECT_EQ(host().log.EntriesOf("blendWorlds"), std::vector<std::string>{"blendWorlds t=0"});
      EXPECT_EQ(host().log.Count("samplePixel"), quality == 0 ? 35 : 0);
    }
  }
}

TEST_F(OffsetTest, TheDefaultPointLeavesTheLayerAndAFullBlendOnlyCopies) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(6, 4).Pad(1).Seeded(8).Build();
  EffectSession& s = Start("Offset");
  s.SetInput(layer.get());
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "offset-default"));

  s.Value(kShiftCenter).u.point.x = 0;  // would swap the quadrants
  s.Value(kBlend).u.slider.value = 65536;
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "offset-full-blend"));
  EXPECT_EQ(host().log.Entries(), std::vector<std::string>{"copyWorld NULL -> NULL"});
}

TEST_F(OffsetTest, HalfBlendAveragesTheShiftedAndTheUnshiftedLayer) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(4, 2).Build();
  for (int32_t x = 0; x < 4; ++x) {
    for (int32_t y = 0; y < 2; ++y) layer->At(x, y) = ArgbPixel{255, static_cast<uint8_t>(60 * x), 10, 20};
  }
  EffectSession& s = Start("Offset");
  s.SetInput(layer.get());
  s.Value(kShiftCenter).u.point.x = 3 << 16;  // one pixel right
  s.Value(kShiftCenter).u.point.y = 1 << 16;
  s.Value(kBlend).u.slider.value = 32768;
  ASSERT_EQ(s.Render(), 0);
  // Shifted red of column x is 60 · ((x − 1) mod 4); the blend rounds the mean half up.
  const int expected[4] = {(180 + 0 + 1) / 2, (0 + 60 + 1) / 2, (60 + 120 + 1) / 2, (120 + 180 + 1) / 2};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(s.output()->At(x, 1).red, expected[x]) << x;
}

TEST_F(OffsetTest, DraftSamplesTheFirstColumnWithinHalfAPixelOfAnEdge) {
  // A quarter-pixel shift: best quality interpolates across the seam with wrap-around,
  // draft takes column 0 (row 0) exactly where the position lies within half a pixel of
  // an edge, and lets the host interpolate elsewhere.
  struct Case {
    int32_t quality;
    Fixed cx, cy;  // shift = size / 2 − point
    std::vector<std::string> firstSamples;  // the host's samples of row 0, "" where its own sampler works
    ArgbPixel pixel00;
    int32_t width = 4;  // of a layer 3 rows high
  };
  const Case cases[] = {
      // Shift −0.25 in x: X = x − 0.25 wraps to 3.75 for column 0, within half a pixel of
      // the right edge, so column 0 is taken; 0.75, 1.75, 2.75 interpolate.
      {0, (2 << 16) + 16384, 3 << 15, {"samplePixel 0,0", "samplePixel 49152,0"}, {255, 40, 40, 0}},
      // Best quality interpolates column 3 (a quarter) and column 0 (three quarters).
      {1, (2 << 16) + 16384, 3 << 15, {}, {255, 70, 40, 0}},
      // Shift +0.25 in y: Y = 0.25 for row 0 is within half a pixel of the top: row 0.
      {0, 2 << 16, (3 << 15) - 16384, {"samplePixel 0,0", "samplePixel 65536,0"}, {255, 40, 40, 0}},
      // Odd width, whole-pixel point: shift +0.5 in x. Column 0 samples 0.5 and column 4
      // samples 4.5, each exactly half a pixel from an edge and so not within it: the
      // host interpolates both.
      {0,
       2 << 16,
       3 << 15,
       {"samplePixel 32768,0", "samplePixel 98304,0", "samplePixel 163840,0", "samplePixel 229376,0",
        "samplePixel 294912,0"},
       {255, 60, 40, 0},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    std::unique_ptr<Image> layer = fixtures::ImageBuilder(c.width, 3).Build();
    for (int32_t x = 0; x < c.width; ++x) {
      for (int32_t y = 0; y < 3; ++y) {
        layer->At(x, y) = ArgbPixel{255, static_cast<uint8_t>(40 + 40 * x), static_cast<uint8_t>(40 + 40 * y), 0};
      }
    }
    host().Reset();
    EffectSession& s = Start("Offset");
    s.SetInput(layer.get());
    s.in.quality = c.quality;
    s.Value(kShiftCenter).u.point.x = c.cx;
    s.Value(kShiftCenter).u.point.y = c.cy;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    std::vector<std::string> samples = host().log.EntriesOf("samplePixel");
    samples.resize(std::min(samples.size(), c.firstSamples.size()));
    EXPECT_EQ(samples, c.firstSamples);
    EXPECT_EQ(fixtures::PixelString(s.output()->At(0, 0)), fixtures::PixelString(c.pixel00));
  }
}

TEST_F(OffsetTest, FailuresOfTheHostArePassedUp) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(3, 3).Seeded(2).Build();
  struct Case {
    const char* service;
    int32_t quality;
    Fixed blend;
  };
  const Case cases[] = {{"copyWorld", 1, 65536}, {"iterate", 1, 0}, {"samplePixel", 0, 0}, {"blendWorlds", 1, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    host().Reset();
    EffectSession& s = Start("Offset");
    s.SetInput(layer.get());
    s.in.quality = c.quality;
    s.Value(kBlend).u.slider.value = c.blend;
    host().faults.FailAt(c.service, 1, -4321);
    EXPECT_EQ(s.Render(), -4321);
    if (std::string(c.service) != "blendWorlds") {
      EXPECT_EQ(host().log.Count("blendWorlds"), 0);
    }
  }
}

}  // namespace
