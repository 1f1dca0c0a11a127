// Gradient Wipe through the stand-in host: the ramp from completion and softness, the
// inverted ramp, the gradient's alpha applied twice, the three placements, a gradient
// without pixels, and the checked-out gradient handed back on every path.
#include "effect_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using standin::EffectSession;
using standin::Image;

enum { kCompletion = 1, kSoftness = 2, kGradient = 3, kPlacement = 4, kInvert = 5 };
enum { kTile = 1, kCenter = 2, kStretch = 3 };

class GradientWipeTest : public EffectTest {
 protected:
  // A layer of `width` × `height` with alpha `alpha` and a gradient laid over it.
  EffectSession& StartOn(int32_t width, int32_t height, uint8_t alpha, Image* gradient) {
    EffectSession& s = Start("lumareveal");
    layer_ = fixtures::ImageBuilder(width, height).Pad(1).Seeded(3, 255).Build();
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) layer_->At(x, y).alpha = alpha;
    }
    s.SetInput(layer_.get());
    s.SetLayer(kGradient, gradient);
    s.outputFill = 0x5A;
    return s;
  }

  // The output alphas of row y.
  std::vector<int> Alphas(EffectSession& s, int32_t y = 0) {
    std::vector<int> alphas;
    for (int32_t x = 0; x < s.output()->width(); ++x) alphas.push_back(s.output()->At(x, y).alpha);
    return alphas;
  }

  void ExpectColourKept(EffectSession& s) {
    const Image& out = *s.output();
    for (int32_t y = 0; y < out.height(); ++y) {
      for (int32_t x = 0; x < out.width(); ++x) {
        ArgbPixel want = layer_->At(x, y);
        want.alpha = out.At(x, y).alpha;
        ASSERT_EQ(out.At(x, y), want) << x << "," << y;
      }
    }
  }

  std::unique_ptr<Image> layer_;
};

// A gradient whose column x is the opaque grey `levels[x]`, `height` rows.
std::unique_ptr<Image> GreyColumns(const std::vector<int>& levels, int32_t height = 1) {
  std::unique_ptr<Image> image = fixtures::ImageBuilder(static_cast<int32_t>(levels.size()), height).Pad(3).Build();
  for (int32_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < levels.size(); ++x) {
      const uint8_t v = static_cast<uint8_t>(levels[x]);
      image->At(static_cast<int32_t>(x), y) = ArgbPixel{255, v, v, v};
    }
  }
  return image;
}

std::vector<int> AllLevels() {
  std::vector<int> levels;
  for (int l = 0; l < 256; ++l) levels.push_back(l);
  return levels;
}

// The ramp from `lo` to `hi` (from 0 to 255, or from 255 to 0 when inverted) as a plain
// linear interpolation rounded half up.
int RampAt(int level, int lo, int hi, bool invert) {
  const double t = level <= lo ? 0.0 : level >= hi ? 1.0 : static_cast<double>(level - lo) / (hi - lo);
  return static_cast<int>(std::floor((invert ? 255.0 - 255.0 * t : 255.0 * t) + 0.5));
}

// round(a · m / 255).
int Scaled(int a, int m) { return static_cast<int>(std::floor(a * m / 255.0 + 0.5)); }

TEST_F(GradientWipeTest, TheRampFollowsCompletionAndSoftness) {
  std::unique_ptr<Image> gradient = GreyColumns(AllLevels(), 2);
  struct Case {
    const char* what;
    double completion, softness;
    bool invert;
    int lo, hi;  // worked out by hand from the ramp's limits
  };
  const Case cases[] = {
      // s = 1, n = 257, pos = 127.5: at most 126 wiped, 127 half, 128 and up kept.
      {"hard, halfway", 0.5, 0.0, false, 126, 128},
      // Inverted: the completion becomes 0.5 and the ramp runs from 255 down to 0.
      {"hard, halfway, inverted", 0.5, 0.0, true, 126, 128},
      // s = 63.75, n = 381, pos = 126.75: lo = trunc(63), hi = trunc(190.5).
      {"half soft, halfway", 0.5, 0.5, false, 63, 190},
      // s = 127.5, n = 509, pos = 0.25 · 509 − 127.5 = −0.25: lo = trunc(−127.75), hi = trunc(127.25).
      {"soft, a quarter", 0.25, 1.0, false, -127, 127},
      // Inverted 0.75 is 0.25: the same limits, the other way round.
      {"soft, three quarters inverted", 0.75, 1.0, true, -127, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(256, 2, 200, gradient.get());
    s.Value(kCompletion).u.slider.value = static_cast<Fixed>(c.completion * 65536);
    s.Value(kSoftness).u.slider.value = static_cast<Fixed>(c.softness * 65536);
    s.Value(kInvert).u.checkbox.value = c.invert ? 1 : 0;
    ASSERT_EQ(s.Render(), 0);
    std::vector<int> expected;
    for (int l = 0; l < 256; ++l) expected.push_back(Scaled(200, RampAt(l, c.lo, c.hi, c.invert)));
    EXPECT_EQ(Alphas(s), expected);
    EXPECT_EQ(Alphas(s, 1), expected);
    ExpectColourKept(s);
  }
  // The worked examples: 127 gets mask 128 both ways round.
  EXPECT_EQ(RampAt(127, 126, 128, false), 128);
  EXPECT_EQ(RampAt(127, 126, 128, true), 128);
}

TEST_F(GradientWipeTest, EndsOfTheCompletionCopyOrClearWhateverTheGradient) {
  std::unique_ptr<Image> gradient = GreyColumns({0, 255, 9});
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    host().Reset();
    EffectSession& s = StartOn(3, 2, 255, gradient.get());
    s.Value(kInvert).u.checkbox.value = invert;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "gradient-copy"));
    EXPECT_EQ(host().log.Count("checkoutParam"), 0);

    s.Value(kCompletion).u.slider.value = 65536;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.Entries(), std::vector<std::string>{"fillWorld 0,0,0,0 NULL"});
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(s.output()->At(x, y), (ArgbPixel{0, 0, 0, 0}));
    }
  }
}

TEST_F(GradientWipeTest, AGradientsAlphaIsAppliedTwice) {
  struct Case {
    const char* what;
    ArgbPixel sample;
    double completion;  // softness 0: levels up to lo are wiped, from hi on kept
    int alpha;          // the layer's alpha after the wipe
  };
  const Case cases[] = {
      // Grey 200 at alpha 128: premultiplied to 100, then scaled again to 50. At 0.3
      // (lo 75, hi 77) 50 is wiped, where 100 would be kept.
      {"grey", {128, 200, 200, 200}, 0.3, 0},
      {"grey, above its level", {128, 200, 200, 200}, 0.19, 255},  // lo 46, hi 48
      // Colour: premultiplied to (100, 50, 0), luminance 59.25 → 59, then 128 · 59 / 255 = 29.
      // At 0.15 (lo 36, hi 38) 29 is wiped, where 59 would be kept.
      {"colour", {128, 200, 100, 0}, 0.15, 0},
      {"colour at its level", {128, 200, 100, 0}, 0.1, 255},  // lo 23, hi 25: 29 kept
      {"transparent white", {0, 255, 255, 255}, 0.01, 0},
      {"opaque grey", {255, 30, 30, 30}, 0.1, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    Image gradient(2, 2);
    gradient.Fill(c.sample);
    EffectSession& s = StartOn(2, 2, 255, &gradient);
    s.Value(kCompletion).u.slider.value = static_cast<Fixed>(c.completion * 65536);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(Alphas(s), (std::vector<int>{c.alpha, c.alpha}));
  }
}

TEST_F(GradientWipeTest, PlacementsTileCentreAndStretch) {
  // Softness 1.0 at 0.5: lo = trunc(−0.5) = 0, hi = trunc(254.5) = 254, a straight ramp.
  auto mask = [](int level) { return RampAt(level, 0, 254, false); };
  struct Case {
    const char* what;
    std::vector<int> gradient;
    int32_t placement, width;
    std::vector<int> levels;  // the gradient level each output column sees
  };
  const std::vector<int> ten = {5, 30, 55, 80, 105, 130, 155, 180, 205, 230};
  std::vector<int> tiled;
  for (int x = 0; x < 25; ++x) tiled.push_back(ten[x % 10]);
  const Case cases[] = {
      // Whole positions: the tiled sampler returns the gradient's pixels unchanged, and
      // the pattern repeats at x = 10 and x = 20.
      {"tile", ten, kTile, 25, tiled},
      // A 4-wide gradient centred on 7 columns starts 1.5 pixels in: the host sampler
      // interpolates halfway, and outside the gradient finds transparent black, whose
      // half-covered samples are premultiplied twice (250 at alpha 128: 125, then 63).
      {"centre, odd difference", {0, 100, 200, 250}, kCenter, 7, {0, 0, 50, 150, 225, 63, 0}},
      // A 4-wide gradient stretched over 8 columns: half a gradient pixel per column; the
      // last column is half outside (240 at alpha 128: 120, then 60).
      {"stretch", {0, 100, 200, 240}, kStretch, 8, {0, 50, 100, 150, 200, 220, 240, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    std::unique_ptr<Image> gradient = GreyColumns(c.gradient, 3);
    EffectSession& s = StartOn(c.width, 3, 255, gradient.get());
    s.Value(kCompletion).u.slider.value = 32768;
    s.Value(kSoftness).u.slider.value = 65536;
    s.Value(kPlacement).u.popup.value = c.placement;
    ASSERT_EQ(s.Render(), 0);
    std::vector<int> expected;
    for (int level : c.levels) expected.push_back(mask(level));
    EXPECT_EQ(Alphas(s, 1), expected);
    ExpectColourKept(s);
  }
}

TEST_F(GradientWipeTest, AGradientWithoutPixelsLeavesTheLayerAndIsHandedBack) {
  Image narrow(3, 2);
  narrow.Fill(ArgbPixel{255, 0, 0, 0});
  narrow.world.width = 0;  // pixels, but no width
  Image flat(0, 0);
  struct Case {
    const char* what;
    Image* gradient;
  };
  const Case cases[] = {{"no layer", nullptr}, {"no width", &narrow}, {"no size", &flat}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(4, 3, 255, c.gradient);
    s.Value(kCompletion).u.slider.value = 30000;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(layer_->world, s.output()->world, "gradient-none"));
    EXPECT_EQ(host().log.Entries(), (std::vector<std::string>{"checkoutParam 3 t=0 step=1 scale=30 word8=0",
                                                              "copyWorld 0,0,3,4 -> NULL", "checkinParam 3"}));
    EXPECT_EQ(s.outstandingCheckouts(), 0);
  }
}

TEST_F(GradientWipeTest, TheGradientIsHandedBackOnEveryPathAndTheFirstErrorWins) {
  std::unique_ptr<Image> gradient = GreyColumns({10, 20, 30});
  struct Case {
    const char* what;
    Image* gradient;
    std::vector<std::pair<const char*, int32_t>> faults;
    int32_t result;
    int checkins;
  };
  const Case cases[] = {
      {"checkout fails: nothing to hand back", gradient.get(), {{"checkoutParam", -1001}}, -1001, 0},
      {"the walk fails", gradient.get(), {{"iterateWithOrigin", -1002}}, -1002, 1},
      {"a user stop", gradient.get(), {{"progress", 517}}, 517, 1},
      {"the walk and the check-in fail", gradient.get(), {{"iterateWithOrigin", -1002}, {"checkinParam", -1003}},
       -1002, 1},
      {"only the check-in fails", gradient.get(), {{"checkinParam", -1003}}, -1003, 1},
      {"no gradient, the copy fails", nullptr, {{"copyWorld", -1004}, {"checkinParam", -1003}}, -1004, 1},
      {"no gradient, the check-in fails", nullptr, {{"checkinParam", -1003}}, -1003, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartOn(3, 2, 255, c.gradient);
    s.Value(kCompletion).u.slider.value = 30000;
    for (const auto& fault : c.faults) host().faults.FailAt(fault.first, 1, fault.second);
    EXPECT_EQ(s.Render(), c.result);
    EXPECT_EQ(host().log.Count("checkinParam"), c.checkins);
    // A refused check-in leaves the record with the host; anything else is handed back.
    EXPECT_EQ(s.outstandingCheckouts(), c.result == -1003 || c.faults.size() == 2 ? 1 : 0);
  }
}

}  // namespace
