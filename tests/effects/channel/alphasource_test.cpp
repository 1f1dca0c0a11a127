// Set Matte through the stand-in host: the matte value from each selector, inverted and
// composited, the matte laid in by stretching or centring and premultiplied, and the
// matte layer and tables handed back on every path.
#include "effect_fixture.h"

#include <algorithm>
#include <string>

namespace {

using standin::EffectSession;
using standin::Image;

// Popup values are 1-based in the order of the Use For Matte list, so kRed is 1 and kOff is 10;
// the tests also send 11, one past the end.
enum Selector { kRed = 1, kGreen, kBlue, kAlpha, kLuminance, kHue, kLightness, kSaturation, kFull, kOff };
// Indices as s.Value takes them; they run one ahead of positions in definitions().
enum Params { kMatteLayer = 1, kUseForMatte = 2, kInvert = 3, kStretch = 4, kComposite = 5, kPremultiply = 6 };

// The host's product table: a × b / 255, rounded.
int Product(int a, int b) { return (a * b + 127) / 255; }

// The byte the effect should draw from a matte pixel for each selector, using integer division
// that truncates. For red 200, green 0, blue 0: luminance is 59800 / 10 / 100 = 59 and lightness
// is (200 + 0) / 2 = 100. Off, 11 and any other value give 0.
int SelectorByte(int selector, const ArgbPixel& p) {
  switch (selector) {
    case kRed: return p.red;
    case kGreen: return p.green;
    case kBlue: return p.blue;
    case kAlpha: return p.alpha;
    case kLuminance: return (299 * p.red + 587 * p.green + 114 * p.blue) / 10 / 100;
    case kLightness: return (std::max({p.red, p.green, p.blue}) + std::min({p.red, p.green, p.blue})) / 2;
    case kFull: return 255;
    default: return 0;
  }
}

class SetMatteTest : public EffectTest {
 protected:
  // A null matte leaves the matte layer unset. outputRowPad gives the output the padding that
  // PaddingIntact checks later.
  EffectSession& StartWith(Image* layer, Image* matte) {
    EffectSession& s = Start("alphasource");
    s.SetInput(layer);
    if (matte != nullptr) s.SetLayer(kMatteLayer, matte);
    s.outputRowPad = 1;
    return s;
  }
  // All five non-layer parameters are written on each call, so no earlier setting carries over.
  void Set(EffectSession& s, int selector, bool invert, bool stretch, bool composite, bool premultiply) {
    s.Value(kUseForMatte).u.popup.value = selector;
    s.Value(kInvert).u.checkbox.value = invert;
    s.Value(kStretch).u.checkbox.value = stretch;
    s.Value(kComposite).u.checkbox.value = composite;
    s.Value(kPremultiply).u.checkbox.value = premultiply;
  }
};

// By default the alpha channel is used and composited. An opaque matte gives v = 255, and
// Product(255, a) = (255a + 127) / 255 = a, so the padded layer comes back unchanged even though
// the 4x3 matte is stretched over 9x7.
TEST_F(SetMatteTest, TheDefaultsWithAnOpaqueMatteReproduceTheLayer) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(9, 7).Pad(2).Seeded(51).Build();
  std::unique_ptr<Image> matte = fixtures::ImageBuilder(4, 3).Seeded(52, 255).Build();
  EffectSession& s = StartWith(layer.get(), matte.get());
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "alphasource-defaults"));
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  EXPECT_EQ(host().Live().sharedTables, 0);
  EXPECT_EQ(s.outstandingCheckouts(), 0);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(SetMatteTest, TheMatteValueIsInvertedAndCompositedAsAsked) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(8, 5).Seeded(53).Build();
  std::unique_ptr<Image> matte = fixtures::ImageBuilder(8, 5).Seeded(54, 255).Build();
  // With no matte layer every pixel is measured as {0, 0, 0, 0}. Full then gives 255 and every
  // other selector gives 0.
  for (Image* matteLayer : {matte.get(), static_cast<Image*>(nullptr)}) {
    for (int selector : {kRed, kGreen, kBlue, kAlpha, kLuminance, kLightness, kFull, kOff, static_cast<Selector>(11)}) {
      for (bool invert : {false, true}) {
        for (bool composite : {false, true}) {
          SCOPED_TRACE(testing::Message() << (matteLayer ? "matte" : "no matte") << " selector " << selector
                                          << (invert ? " inverted" : "") << (composite ? " composite" : ""));
          // The host is reset for each combination so that the Acquisitions count refers to this
          // render alone.
          host().Reset();
          EffectSession& s = StartWith(layer.get(), matteLayer);
          Set(s, selector, invert, true, composite, false);
          ASSERT_EQ(s.Render(), 0);
          for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 8; ++x) {
              const ArgbPixel m = matteLayer ? matte->At(x, y) : ArgbPixel{0, 0, 0, 0};
              int v = SelectorByte(selector, m);
              if (invert) v = 255 - v;
              ArgbPixel want = layer->At(x, y);
              // Composited, v = 200 over alpha 100 gives (20000 + 127) / 255 = 78.
              want.alpha = static_cast<uint8_t>(composite ? Product(v, want.alpha) : v);
              ASSERT_EQ(s.output()->At(x, y), want) << "at " << x << "," << y;
            }
          }
          EXPECT_EQ(host().Live().sharedTables, 0);
          // The shared tables are acquired once only when compositing, and Live() being zero shows
          // they were handed back.
          EXPECT_EQ(host().sharedTables.Acquisitions(), composite ? 1 : 0);
          EXPECT_EQ(s.ShutDown(), 0);
        }
      }
    }
  }
}

TEST_F(SetMatteTest, TheMatteIsPremultipliedBeforeItIsMeasured) {
  // Red 200 at alpha 128 is about 100 once premultiplied.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(3, 2).Fill(ArgbPixel{255, 1, 2, 3}).Build();
  std::unique_ptr<Image> matte = fixtures::ImageBuilder(3, 2).Fill(ArgbPixel{128, 200, 0, 0}).Build();
  for (bool premultiply : {true, false}) {
    SCOPED_TRACE(premultiply ? "premultiplied" : "straight");
    host().Reset();
    EffectSession& s = StartWith(layer.get(), matte.get());
    // Compositing is off, so the output alpha is the measured red alone.
    Set(s, kRed, false, true, false, premultiply);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(s.output()->At(1, 1), (ArgbPixel{static_cast<uint8_t>(premultiply ? 100 : 200), 1, 2, 3}));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(SetMatteTest, AMatteOfAnotherSizeIsCentredWithTransparentBlackAround) {
  struct Case {
    int layerW, layerH, matteW, matteH;
  };
  const Case cases[] = {{13, 10, 10, 13}, {10, 13, 13, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layerW << "x" << c.layerH << " matte " << c.matteW << "x"
                                    << c.matteH);
    host().Reset();
    // Stretch is off here, so the matte is centred rather than fitted.
    std::unique_ptr<Image> layer = fixtures::ImageBuilder(c.layerW, c.layerH).Seeded(55, 1).Build();
    std::unique_ptr<Image> matte = fixtures::ImageBuilder(c.matteW, c.matteH).Coded().Build();
    EffectSession& s = StartWith(layer.get(), matte.get());
    Set(s, kRed, false, false, false, false);  // the matte's x as alpha
    ASSERT_EQ(s.Render(), 0);
    // The shift floors a negative difference. For a 13x10 layer with a 10x13 matte, dx = 3 >> 1 =
    // 1 and dy = -3 >> 1 = -2. Layer column 0 and columns 11 and 12 get alpha 0, and matte rows 0,
    // 1 and 12 fall outside.
    const int dx = (c.layerW - c.matteW) >> 1, dy = (c.layerH - c.matteH) >> 1;
    for (int y = 0; y < c.layerH; ++y) {
      for (int x = 0; x < c.layerW; ++x) {
        const int mx = x - dx, my = y - dy;
        const bool inside = mx >= 0 && mx < c.matteW && my >= 0 && my < c.matteH;
        ArgbPixel want = layer->At(x, y);
        want.alpha = inside ? matte->At(mx, my).red : 0;
        ASSERT_EQ(s.output()->At(x, y), want) << "at " << x << "," << y;
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(SetMatteTest, FailuresHandBackTheMatteAndTheTables) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(5, 4).Seeded(56).Build();
  std::unique_ptr<Image> matte = fixtures::ImageBuilder(3, 3).Seeded(57).Build();
  struct Case {
    const char* name;
    const char* service;
    int call;
    bool stretch;
    int checkins;
    int iterations;
  };
  // Each case fails one host call with 517. A failed checkout leaves nothing to check in, so its
  // count is 0. Failures before the pass leave iterate uncalled. The fill case turns stretch off
  // because only centring fills.
  const Case cases[] = {
      {"the checkout", "checkoutParam", 1, true, 0, 0},
      {"the fill", "fillWorld", 1, false, 1, 0},
      {"the copy", "copyWorld", 1, true, 1, 0},
      {"the premultiplication", "premultiplyWorld", 1, true, 1, 0},
      {"the tables", "sharedTables 2", 1, true, 1, 0},
      {"a stop in the pass", "progress", 3, true, 1, 1},
      {"the tables' return", "sharedTables 6", 1, true, 1, 1},
      {"a failing measure", "pixelLuminance", 2, true, 1, 1},  // its result is not hidden
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    EffectSession& s = StartWith(layer.get(), matte.get());
    // Luminance with composite and premultiply on reaches the copy, the premultiplication, the
    // tables and the measure in one render.
    Set(s, kLuminance, false, c.stretch, true, true);
    host().log.Clear();
    host().faults.FailAt(c.service, c.call, 517);
    EXPECT_EQ(s.Render(), 517);
    EXPECT_EQ(host().log.Count("checkinParam"), c.checkins);
    EXPECT_EQ(host().log.Count("iterate"), c.iterations);
    EXPECT_EQ(s.outstandingCheckouts(), 0);
    // A failed return leaves the tables with the host.
    EXPECT_EQ(host().Live().sharedTables, std::string(c.service) == "sharedTables 6" ? 1 : 0);
    // Faults are cleared first so that ShutDown itself can succeed.
    host().faults.Clear();
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
