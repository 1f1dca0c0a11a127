// Texturize through the stand-in host: no texture, flat textures and no contrast, the
// relief of a tiled texture against a plain reference, and the texture handed back.
#include "param_checks.h"
#include "transition/tiled_sampler.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

// Each value is one more than the definition's position, so kTexture 1 is the layer record d[0].
enum { kTexture = 1, kLight = 2, kContrast = 3, kPlacement = 4 };

class TexturizeTest : public ConstantsTest {
 protected:
  // The texture may be null, which the no-texture case uses. The layer is kept in layer_ for
  // comparison after the render.
  EffectSession& StartOn(int32_t width, int32_t height, Image* texture) {
    EffectSession& s = Start("Texturize");
    layer_ = fixtures::ImageBuilder(width, height).Pad(1).Seeded(9, 255).Build();
    s.SetInput(layer_.get());
    s.SetLayer(kTexture, texture);
    return s;
  }
  std::unique_ptr<Image> layer_;
};

TEST_F(TexturizeTest, Constants) {
  ExpectConstants("Texturize", "Use another layer to impart a texture to the current layer.", "2.2",
                  {"Texture Layer", "Light Direction", "Texture Contrast", "Texture Placement",
                   "Tile Texture|Center Texture|Stretch Texture to Fit"},
                  5, [](const std::vector<ParamRecord>& d) {
                    ExpectLayer(d[0], "Texture Layer", 0);
                    ExpectAngle(d[1], "Light Direction", 135 << 16);
                    ExpectFixedSlider(d[2], "Texture Contrast", {0, 2, 0, 2, 1}, 1, 0);
                    ExpectPopup(d[3], "Texture Placement", "Tile Texture|Center Texture|Stretch Texture to Fit", 3, 1);
                  });
}

TEST_F(TexturizeTest, NothingToEmbossLeavesTheLayer) {
  Image flat(3, 3);
  flat.Fill(ArgbPixel{200, 90, 80, 70});
  std::unique_ptr<Image> noisy = fixtures::ImageBuilder(4, 4).Seeded(1).Build();
  struct Case {
    const char* what;
    Image* texture;
    Fixed contrast;
    int32_t placement;
  };
  // A flat texture gives equal samples A and B at any placement, so their difference is 0. A
  // contrast of 0 scales any difference away; 131072 is a contrast of 2.0. Every case still checks
  // in exactly one record, including the case with no texture.
  const Case cases[] = {{"no texture", nullptr, 65536, 1},   {"flat, tiled", &flat, 131072, 1},
                        {"flat, stretched", &flat, 131072, 3}, {"no contrast", noisy.get(), 0, 1},
                        {"no contrast, centred", noisy.get(), 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(7, 5, c.texture);
    s.Value(kContrast).u.slider.value = c.contrast;
    s.Value(kPlacement).u.popup.value = c.placement;
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "texturize-unchanged"));
    EXPECT_EQ(s.outstandingCheckouts(), 0);
    EXPECT_EQ(host().log.Count("checkinParam"), 1);
  }
}

TEST_F(TexturizeTest, ATiledTextureEmbossesByTheDifferenceAcrossEachPixel) {
  // Light Direction −90: the light is (1, 0), so A is the texture one pixel left, B one
  // pixel right, both whole pixels of a 3-wide tiled texture whose grey columns are
  // premultiplied by their alpha; out = in + (A − B) · contrast / 65536, clamped.
  Image texture(3, 2);
  const ArgbPixel columns[3] = {{255, 10, 10, 10}, {128, 200, 200, 200}, {255, 250, 250, 250}};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) texture.At(x, y) = columns[x];
  }
  const int premultiplied[3] = {10, 100, 250};  // round(200 · 128 / 255) = 100
  for (Fixed contrast : {65536, 98304}) {
    SCOPED_TRACE(contrast);
    host().Reset();
    EffectSession& s = StartOn(8, 4, &texture);
    s.Value(kLight).u.angle.value = -90 * 65536;
    s.Value(kContrast).u.slider.value = contrast;
    ASSERT_EQ(s.Render(), 0);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // A is the texture column (x − 1) mod 3 and B is (x + 1) mod 3. At x = 1, a = 10 and b =
        // 250, so the shift is −240 at contrast 1 and −360 at 98304, which is 1.5.
        const int a = premultiplied[(x + 2) % 3], b = premultiplied[(x + 1) % 3];
        const int shift = static_cast<int>(std::floor((a - b) * (contrast / 65536.0)));
        const ArgbPixel in = layer_->At(x, y);
        auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        const ArgbPixel want = {in.alpha, clamp(in.red + shift), clamp(in.green + shift), clamp(in.blue + shift)};
        ASSERT_EQ(s.output()->At(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST_F(TexturizeTest, TheTextureIsHandedBackAndTheFirstErrorWins) {
  Image texture(2, 2);
  texture.Fill(ArgbPixel{255, 1, 2, 3});
  struct Case {
    const char* what;
    const char* service;
    int32_t result;
    int checkins;
  };
  // When the checkout fails, nothing is checked in. When the walk fails, the record is still
  // checked in and the walk's error is returned. When the check-in itself fails, its error is
  // returned.
  const Case cases[] = {{"checkout", "checkoutParam", -11, 0},
                        {"the walk", "iterateWithOrigin", -12, 1},
                        {"the check-in", "checkinParam", -13, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(3, 3, &texture);
    // The first call to the named service returns the given code instead of succeeding.
    host().faults.FailAt(c.service, 1, c.result);
    EXPECT_EQ(s.Render(), c.result);
    EXPECT_EQ(host().log.Count("checkinParam"), c.checkins);
  }
}

// The emboss rule with the texture placed, sampled and premultiplied as written out
// plainly here: the output pixel (x, y) of a layer the output covers from (0, 0).
ArgbPixel ExpectedTexturized(EffectSession& s, const Image& layer, Image* texture, int32_t placement, Fixed contrast,
                             Fixed angle, int32_t x, int32_t y) {
  const int32_t width = s.output()->width(), height = s.output()->height();
  const int32_t tw = texture->width(), th = texture->height();
  double offsetX = 0, offsetY = 0, scaleX = 65536, scaleY = 65536;
  if (placement == 2) {
    // Centring offsets the texture by half the size difference in 16.16. A 6-wide output and a
    // 2-wide texture give (6 − 2) · 32768 = 131072, which is two pixels.
    offsetX = (width - tw) * 32768.0;
    offsetY = (height - th) * 32768.0;
  } else if (placement == 3) {
    // Stretching uses integer division, so 2 · 65536 / 6 gives 21845, with the fraction dropped.
    scaleX = tw * 65536 / width;
    scaleY = th * 65536 / height;
  }
  int64_t tx = static_cast<int64_t>((x * 65536.0 - offsetX) * scaleX / 65536.0);
  int64_t ty = static_cast<int64_t>((y * 65536.0 - offsetY) * scaleY / 65536.0);
  // Tiling wraps coordinates into 0 through tw · 65536. A value equal to tw · 65536 is kept as it
  // is, because the loop tests with > rather than >=.
  if (placement == 1) {
    while (tx > tw * 65536) tx -= tw * 65536;
    while (tx < 0) tx += tw * 65536;
    while (ty > th * 65536) ty -= th * 65536;
    while (ty < 0) ty += th * 65536;
  }
  // The light angle is turned by 90° and brought into [0, 360). −90 becomes 0, giving a light
  // vector of (65536, 0); 135 becomes 225.
  double degrees = angle / 65536.0 + 90;
  while (degrees >= 360) degrees -= 360;
  while (degrees < 0) degrees += 360;
  const double phi = degrees * 3.141592653589793 / 180.0;
  // The casts truncate toward zero, so cos 225° · 65536 = −46340.95 gives −46340.
  const int32_t lx = static_cast<int32_t>(s.utils.cosFn(phi) * 65536.0);
  const int32_t ly = static_cast<int32_t>(s.utils.sinFn(phi) * 65536.0);
  SampleBlock block = {};
  block.world = &texture->world;
  // The centred placement samples through the host's samplePixel, while tiling and stretching use
  // SampleTiledBilinear.
  auto sampler = placement == 2 ? s.utils.samplePixel : SampleTiledBilinear;
  ArgbPixel a, b;
  EXPECT_EQ(sampler(s.in.effectRef, static_cast<Fixed>(tx - lx), static_cast<Fixed>(ty - ly), &block, &a), 0);
  EXPECT_EQ(sampler(s.in.effectRef, static_cast<Fixed>(tx + lx), static_cast<Fixed>(ty + ly), &block, &b), 0);
  // This computes round(c · alpha / 255) with halves rounded up. For example, 200 at alpha 128
  // gives (51200 + 255) / 510 = 100.
  auto premultiplied = [](int64_t c, int64_t alpha) { return (2 * c * alpha + 255) / 510; };
  const ArgbPixel src = layer.At(x, y);
  auto channel = [&](int64_t c, int64_t ca, int64_t cb) {
    const int64_t product = (premultiplied(ca, a.alpha) - premultiplied(cb, b.alpha)) * contrast;
    // Negative products round toward negative infinity, so a product of −1 shifts the channel by
    // −1, not 0.
    const int64_t v = c + (product >= 0 ? product / 65536 : -((-product + 65535) / 65536));
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  return ArgbPixel{src.alpha, channel(src.red, a.red, b.red), channel(src.green, a.green, b.green),
                   channel(src.blue, a.blue, b.blue)};
}

// Texture pixel (0, 1) has alpha 0, so wherever it is sampled its premultiplied colour is 0. Every
// placement and light angle gets a fresh session.
TEST_F(TexturizeTest, EachPlacementOfATwoByTwoTextureMatchesTheReference) {
  Image texture(2, 2);
  texture.At(0, 0) = ArgbPixel{255, 200, 10, 60};
  texture.At(1, 0) = ArgbPixel{128, 30, 250, 90};
  texture.At(0, 1) = ArgbPixel{0, 99, 99, 99};
  texture.At(1, 1) = ArgbPixel{200, 140, 70, 20};
  for (int32_t placement : {1, 2, 3}) {
    for (int32_t degrees : {135, -90, 10}) {
      SCOPED_TRACE(testing::Message() << "placement " << placement << ", light " << degrees);
      host().Reset();
      EffectSession& s = StartOn(6, 4, &texture);
      s.Value(kPlacement).u.popup.value = placement;
      s.Value(kLight).u.angle.value = degrees * 65536;
      s.Value(kContrast).u.slider.value = 98304;
      ASSERT_EQ(s.Render(), 0);
      for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
          ASSERT_EQ(fixtures::PixelString(s.output()->At(x, y)),
                    fixtures::PixelString(
                        ExpectedTexturized(s, *layer_, &texture, placement, 98304, degrees * 65536, x, y)))
              << x << "," << y;
        }
      }
    }
  }
}

TEST_F(TexturizeTest, TextureSamplesArePremultipliedWithExactRounding) {
  // Every colour level c at every alpha: texture row y has alpha y; columns come in
  // threes (probe, black, black), the probe's red, green and blue holding three levels.
  // Lit along x by one pixel over a black layer, output column 3i + 1 shows the probe
  // of column 3i premultiplied: round(c · alpha / 255).
  const int32_t probes = 86;  // 3 × 86 ≥ 256 levels
  Image texture(3 * probes, 256);
  Image layer(3 * probes, 256);
  layer.Fill(ArgbPixel{255, 0, 0, 0});
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t i = 0; i < probes; ++i) {
      const uint8_t alpha = static_cast<uint8_t>(y);
      // Blue is capped because i + 2 · 86 reaches 257 at i = 85.
      texture.At(3 * i, y) = ArgbPixel{alpha, static_cast<uint8_t>(i), static_cast<uint8_t>(i + probes),
                                       static_cast<uint8_t>(std::min(i + 2 * probes, 255))};
      // The black neighbours premultiply to 0, so only the probe's sample, to the left of column
      // 3i + 1, affects that column.
      texture.At(3 * i + 1, y) = ArgbPixel{255, 0, 0, 0};
      texture.At(3 * i + 2, y) = ArgbPixel{255, 0, 0, 0};
    }
  }
  // Start is called directly, rather than StartOn, because this layer must stay opaque black.
  EffectSession& s = Start("Texturize");
  s.SetInput(&layer);
  s.SetLayer(kTexture, &texture);
  s.Value(kLight).u.angle.value = -90 * 65536;
  ASSERT_EQ(s.Render(), 0);
  // This uses the same rounding formula as the reference in ExpectedTexturized.
  auto rounded = [](int32_t c, int32_t alpha) { return (2 * c * alpha + 255) / 510; };
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t i = 0; i < probes; ++i) {
      const ArgbPixel probe = texture.At(3 * i, y), out = s.output()->At(3 * i + 1, y);
      ASSERT_EQ(out.red, rounded(probe.red, y)) << "level " << int(probe.red) << " alpha " << y;
      ASSERT_EQ(out.green, rounded(probe.green, y)) << "level " << int(probe.green) << " alpha " << y;
      ASSERT_EQ(out.blue, rounded(probe.blue, y)) << "level " << int(probe.blue) << " alpha " << y;
    }
  }
}

}  // namespace
