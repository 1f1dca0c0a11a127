// Texturize through the stand-in host: no texture, flat textures and no contrast, the
// relief of a tiled texture against a plain reference, and the texture handed back.
#include "param_checks.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace param_checks;
using standin::EffectSession;
using standin::Image;

enum { kTexture = 1, kLight = 2, kContrast = 3, kPlacement = 4 };

class TexturizeTest : public ConstantsTest {
 protected:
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
  const Case cases[] = {{"checkout", "checkoutParam", -11, 0},
                        {"the walk", "iterateWithOrigin", -12, 1},
                        {"the check-in", "checkinParam", -13, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(3, 3, &texture);
    host().faults.FailAt(c.service, 1, c.result);
    EXPECT_EQ(s.Render(), c.result);
    EXPECT_EQ(host().log.Count("checkinParam"), c.checkins);
  }
}

}  // namespace
