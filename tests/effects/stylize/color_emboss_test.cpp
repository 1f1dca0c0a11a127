// Color Emboss through the stand-in host: its constants, the settings that change
// nothing, the relief against a plainly written reference on a shrunk output with a
// nonzero origin, the largest contrast without wrapping, the blend, and host failures.
#include "param_checks.h"

#include <string>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

enum { kDirection = 1, kRelief = 2, kContrast = 3, kBlend = 4 };

class ColorEmbossTest : public ConstantsTest {
 protected:
  EffectSession& StartOn(int32_t width, int32_t height) {
    EffectSession& s = Start("reliefcast");
    layer_ = fixtures::ImageBuilder(width, height).Seeded(17, 255).Build();
    s.SetInput(layer_.get());
    return s;
  }

  // The output pixel (x, y) as the emboss rule defines it, from two host samples of the
  // layer at the pixel's layer position moved by -L and +L (16.16).
  ArgbPixel Expected(EffectSession& s, int32_t x, int32_t y, Fixed lx, Fixed ly, int64_t contrastPercent,
                     int64_t blend) {
    const Fixed px = (x - s.in.originH) * 65536, py = (y - s.in.originV) * 65536;
    SampleBlock block = {};
    block.world = &layer_->world;
    ArgbPixel a, b;
    EXPECT_EQ(s.utils.samplePixel(s.in.effectRef, px - lx, py - ly, &block, &a), 0);
    EXPECT_EQ(s.utils.samplePixel(s.in.effectRef, px + lx, py + ly, &block, &b), 0);
    const ArgbPixel src = layer_->At(x - s.in.originH, y - s.in.originV);
    const int64_t contrast = contrastPercent * 65536 / 100;
    auto channel = [&](int64_t c, int64_t ca, int64_t cb) {
      // Floor of the exact quotient (the shift of a negative product rounds down).
      const int64_t product = (ca - cb) * contrast;
      int64_t v = c + (product >= 0 ? product / 65536 : -((-product + 65535) / 65536));
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      const int64_t back = (c - v) * blend;
      return static_cast<uint8_t>(v + (back >= 0 ? back / 256 : -((-back + 255) / 256)));
    };
    return ArgbPixel{src.alpha, channel(src.red, a.red, b.red), channel(src.green, a.green, b.green),
                     channel(src.blue, a.blue, b.blue)};
  }

  std::unique_ptr<Image> layer_;
};

TEST_F(ColorEmbossTest, Constants) {
  ExpectConstants("reliefcast", "Accentuate image edges at a given angle to simulate texture.", "2.0",
                  {"Direction", "Relief", "Contrast", "Blend With Original"}, 5,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectAngle(d[0], "Direction", 45 << 16);
                    EXPECT_EQ(d[0].u.angle.value, 45 << 16);
                    ExpectSlider(d[1], SliderDefinition{kParamFixedSlider, "Relief", 0, 1000 << 16, 0, 10 << 16,
                                                        1 << 16, 2, 0, 0});
                    ExpectSlider(d[2], SliderDefinition{kParamIntSlider, "Contrast", 0, 32767, 0, 200, 100, 0, 0, 0});
                    ExpectFixedSlider(d[3], "Blend With Original", {0, 100, 0, 100, 0}, 0, 1);
                  });
}

TEST_F(ColorEmbossTest, ReliefOnAShrunkOutputMatchesTheReference) {
  // The requested area lies inside the layer, so the output is shrunk to it and its
  // origin is not 0; the light is along one axis, "Relief" pixels each way.
  struct Case {
    const char* what;
    int32_t direction;  // degrees: -90 lights along x, 0 along y
    double relief;
    int32_t contrast;   // per cent
    double blend;       // per cent
    Fixed lx, ly;       // the light offset the direction and relief give
  };
  const Case cases[] = {
      {"default contrast along x", -90, 1, 100, 0, 65536, 0},
      {"contrast 250 along y, two pixels", 0, 2, 250, 0, 0, 2 * 65536},
      {"half a pixel, contrast 37", -90, 0.5, 37, 0, 32768, 0},
      {"blend 50", -90, 1, 180, 50, 65536, 0},
      {"blend 99", 0, 1, 100, 99, 0, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(14, 11);
    s.SetRequestedArea(Rect{3, 4, 9, 11});
    s.Value(kDirection).u.angle.value = c.direction * 65536;
    s.Value(kRelief).u.slider.value = static_cast<Fixed>(c.relief * 65536);
    s.Value(kContrast).u.slider.value = c.contrast;
    s.Value(kBlend).u.slider.value = static_cast<Fixed>(c.blend * 65536);
    ASSERT_EQ(s.Render(), 0);
    ASSERT_EQ(s.output()->width(), 7);
    ASSERT_EQ(s.output()->height(), 6);
    ASSERT_EQ(s.in.originH, -4);
    ASSERT_EQ(s.in.originV, -3);
    const int64_t blend = static_cast<int64_t>(c.blend * 65536) / 100 / 256;
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        ASSERT_EQ(fixtures::PixelString(s.output()->At(x, y)),
                  fixtures::PixelString(Expected(s, x, y, c.lx, c.ly, c.contrast, blend)))
            << x << "," << y;
      }
    }
  }
}

TEST_F(ColorEmbossTest, SettingsThatChangeNothingLeaveTheLayer) {
  struct Case {
    const char* what;
    double relief;
    int32_t contrast;
    double blend;
    bool copied;  // one host copy, no iteration
  };
  const Case cases[] = {{"relief 0", 0, 100, 0, false},
                        {"contrast 0", 3, 0, 0, false},
                        {"blend 100", 3, 32767, 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(9, 7);
    s.SetRequestedArea(Rect{1, 2, 6, 9});
    s.Value(kRelief).u.slider.value = static_cast<Fixed>(c.relief * 65536);
    s.Value(kContrast).u.slider.value = c.contrast;
    s.Value(kBlend).u.slider.value = static_cast<Fixed>(c.blend * 65536);
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    for (int32_t y = 0; y < s.output()->height(); ++y) {
      for (int32_t x = 0; x < s.output()->width(); ++x) {
        ASSERT_EQ(s.output()->At(x, y), layer_->At(x + 2, y + 1)) << x << "," << y;
      }
    }
    EXPECT_EQ(host().log.Count("copyWorld"), c.copied ? 1 : 0);
    EXPECT_EQ(host().log.Count("iterateWithOrigin"), c.copied ? 0 : 1);
  }
}

TEST_F(ColorEmbossTest, TheLargestContrastDrivesEveryDifferenceToAnEndWithoutWrapping) {
  // Columns of grey 0, 1, 254, 255 repeated: along x the samples differ by as little as
  // 1 and as much as 255, either way round.
  Image layer(12, 3);
  const uint8_t greys[4] = {0, 1, 254, 255};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      const uint8_t v = greys[x % 4];
      layer.At(x, y) = ArgbPixel{255, v, v, v};
    }
  }
  EffectSession& s = Start("reliefcast");
  s.SetInput(&layer);
  s.Value(kDirection).u.angle.value = -90 * 65536;
  s.Value(kContrast).u.slider.value = 32767;
  ASSERT_EQ(s.Render(), 0);
  for (int32_t x = 1; x < 11; ++x) {
    const int a = greys[(x + 3) % 4], b = greys[(x + 1) % 4];
    const uint8_t want = a > b ? 255 : a < b ? 0 : greys[x % 4];
    EXPECT_EQ(s.output()->At(x, 1).red, want) << x;
  }
}

TEST_F(ColorEmbossTest, HostFailuresArePassedUp) {
  struct Case {
    const char* service;
    int32_t result;
    double blend;
  };
  const Case cases[] = {{"samplePixel", -21, 0}, {"iterateWithOrigin", 517, 0}, {"copyWorld", -23, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    host().Reset();
    EffectSession& s = StartOn(5, 4);
    s.Value(kBlend).u.slider.value = static_cast<Fixed>(c.blend * 65536);
    host().faults.FailAt(c.service, 1, c.result);
    EXPECT_EQ(s.Render(), c.result);
  }
}

}  // namespace
