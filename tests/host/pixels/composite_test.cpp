// compositeWorld (the operators Echo uses) and transferWorld (Scribe's layer underneath).
#include "effect_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

using fixtures::ImageBuilder;

class CompositeTest : public ServiceTest {
 protected:
  // One source pixel composited onto one destination pixel.
  ArgbPixel One(int32_t mode, ArgbPixel s, ArgbPixel d, uint8_t opacity = 255) {
    auto src = ImageBuilder(1, 1).Fill(s).Build();
    auto dst = ImageBuilder(1, 1).Fill(d).Build();
    // The mode comes first and the opacity third.
    CompositeMode record = {mode, 0, opacity, 0};
    // Quality 1, the whole source (null rectangle), placed at 0, 0.
    EXPECT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &record, 0, 0, 0, &dst->world), 0);
    return dst->At(0, 0);
  }
};

// The separable blend formula in doubles, written independently of the host's integers;
// like the host, it takes the source's alpha at the opacity rounded to a byte.
ArgbPixel Reference(int32_t mode, ArgbPixel s, ArgbPixel d, int opacity) {
  // The source's alpha is rounded to a byte at the opacity first: alpha 180 at opacity 128 gives
  // 90.35, so 90.
  double as = std::floor(s.alpha * opacity / 255.0 + 0.5) / 255.0, ad = d.alpha / 255.0;
  double alpha = as + ad - as * ad;
  if (alpha == 0) return ArgbPixel{0, 0, 0, 0};
  auto channel = [&](int sc8, int dc8) {
    double sc = sc8 / 255.0, dc = dc8 / 255.0, b = 0;
    switch (mode) {
      case kCompositeOver: b = sc; break;
      case kCompositeUnder: b = dc; break;
      case kCompositeAdd: b = std::min(1.0, sc + dc); break;
      case kCompositeScreen: b = sc + dc - sc * dc; break;
      case kCompositeMinimum: b = std::min(sc, dc); break;
      case kCompositeMaximum: b = std::max(sc, dc); break;
    }
    // The source alone shows where the destination is clear, the destination alone where the
    // source is clear, and the blend where both cover. Dividing by alpha undoes the
    // premultiplication.
    double premultiplied = (1 - as) * ad * dc + (1 - ad) * as * sc + as * ad * b;
    return static_cast<uint8_t>(std::lround(premultiplied / alpha * 255.0));
  };
  return ArgbPixel{static_cast<uint8_t>(std::lround(alpha * 255.0)), channel(s.red, d.red),
                   channel(s.green, d.green), channel(s.blue, d.blue)};
}

const int32_t kModes[] = {kCompositeOver, kCompositeUnder, kCompositeAdd, kCompositeScreen, kCompositeMinimum,
                          kCompositeMaximum};

TEST_F(CompositeTest, OpaquePixelsFollowEachOperatorExactly) {
  ArgbPixel s = {255, 200, 100, 30}, d = {255, 100, 150, 240};
  EXPECT_EQ(One(kCompositeOver, s, d), s);
  EXPECT_EQ(One(kCompositeUnder, s, d), d);
  // Add clamps, since 200 + 100 and 30 + 240 both exceed 255.
  EXPECT_EQ(One(kCompositeAdd, s, d), (ArgbPixel{255, 255, 250, 255}));
  // Screen of 200 and 100 is 300 − 20000 / 255 = 221.6, which rounds to 222.
  EXPECT_EQ(One(kCompositeScreen, s, d), (ArgbPixel{255, 222, 191, 242}));
  EXPECT_EQ(One(kCompositeMinimum, s, d), (ArgbPixel{255, 100, 100, 30}));
  EXPECT_EQ(One(kCompositeMaximum, s, d), (ArgbPixel{255, 200, 150, 240}));
}

TEST_F(CompositeTest, TransparentSourceKeepsAndTransparentDestinationTakesTheSource) {
  ArgbPixel s = {180, 20, 40, 60}, d = {90, 200, 100, 0};
  for (int32_t mode : kModes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(One(mode, ArgbPixel{0, 1, 2, 3}, d), d) << "a transparent source changes nothing";
    EXPECT_EQ(One(mode, s, d, 0), d) << "nor does opacity 0";
    EXPECT_EQ(One(mode, s, ArgbPixel{0, 0, 0, 0}), s) << "Echo's first echo onto transparent black";
    // Only the source contributes, so its colour stays and its alpha becomes 90.
    EXPECT_EQ(One(mode, s, ArgbPixel{0, 0, 0, 0}, 128), (ArgbPixel{90, 20, 40, 60})) << "at half opacity";
  }
}

TEST_F(CompositeTest, EveryOperatorMatchesTheBlendFormula) {
  auto src = ImageBuilder(16, 16).Seeded(101).Build();
  auto base = ImageBuilder(16, 16).Seeded(102).Build();
  for (int32_t mode : kModes) {
    for (int opacity : {255, 77}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " opacity " << opacity);
      // The destination is rebuilt from base's seed on each pass, so base stays the untouched
      // destination for the reference.
      auto dst = ImageBuilder(16, 16).Seeded(102).Build();
      CompositeMode record = {mode, 0, static_cast<uint8_t>(opacity), 0};
      ASSERT_EQ(utils().compositeWorld(ref(), 0, 0, 0, nullptr, &src->world, &record, 0, 0, 0, &dst->world), 0);
      for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
          ArgbPixel want = Reference(mode, src->At(x, y), base->At(x, y), opacity);
          ArgbPixel got = dst->At(x, y);
          // One level of difference is allowed for rounding.
          ASSERT_NEAR(got.alpha, want.alpha, 1) << x << "," << y;
          ASSERT_NEAR(got.red, want.red, 1) << x << "," << y;
          ASSERT_NEAR(got.green, want.green, 1) << x << "," << y;
          ASSERT_NEAR(got.blue, want.blue, 1) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(CompositeTest, SourceRectanglePlacedAtTheDestinationCorner) {
  auto src = ImageBuilder(5, 4).Coded().Build();
  auto dst = ImageBuilder(6, 6).Pad(2).Fill({255, 1, 1, 1}).Build();
  Rect srcRect = {2, 1, 6, 4};  // three columns, four rows, the last below the source
  CompositeMode over = {kCompositeOver, 0, 255, 0};
  ASSERT_EQ(utils().compositeWorld(ref(), 1, 0, 0, &srcRect, &src->world, &over, 0, 4, 3, &dst->world), 0);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      ArgbPixel want = {255, 1, 1, 1};
      // Destination x, y takes source x − 4 + 1, y − 3 + 2, so (4, 3) takes (1, 2). Destination
      // row 5 would need source row 4, which the 4-row source lacks, and the 6-wide destination
      // leaves out source column 3.
      int32_t sx = x - 4 + 1, sy = y - 3 + 2;
      if (x >= 4 && y >= 3 && sy < 4) want = fixtures::CodedPixel(sx, sy);
      ASSERT_EQ(dst->At(x, y), want) << x << "," << y;
    }
  }
  EXPECT_TRUE(fixtures::PaddingIntact(*dst));
  // The log line gives the mode, opacity, quality, source rectangle and position.
  EXPECT_EQ(host().log.Entries().back(), "compositeWorld mode=1 opacity=255 quality=1 2,1,6,4 at 4,3");

  // Mode 3 is refused and counted as one misuse.
  CompositeMode unknown = {3, 0, 255, 0};
  EXPECT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &unknown, 0, 0, 0, &dst->world),
            standin::kHostBadParameter);
  EXPECT_EQ(host().Misuses().size(), 1u);
  host().ForgetMisuses();
  host().faults.FailAt("compositeWorld", host().faults.Calls("compositeWorld") + 1, kResultUserStop);
  EXPECT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &over, 0, 0, 0, &dst->world),
            kResultUserStop);
}

TEST_F(CompositeTest, TransferWorldLaysTheSourceUnderTheDestination) {
  // Scribe: strokes (the destination) on top, the layer showing through where they are
  // transparent or partly so.
  auto layer = ImageBuilder(3, 1).Fill({255, 0, 0, 200}).Build();
  auto strokes = ImageBuilder(3, 1).Pad(1).Build();
  strokes->At(0, 0) = ArgbPixel{0, 0, 0, 0};
  strokes->At(1, 0) = ArgbPixel{255, 250, 10, 10};
  strokes->At(2, 0) = ArgbPixel{128, 250, 10, 10};
  // One row of three pixels.
  Rect all = {0, 0, 1, 3};
  ASSERT_EQ(utils().transferWorld(ref(), &all, 255, &layer->world, 0, 0, 0, 1, &strokes->world), 0);
  // A transparent stroke shows the layer, an opaque one hides it, and a half-covered one blends as
  // the under operator.
  EXPECT_EQ(strokes->At(0, 0), (ArgbPixel{255, 0, 0, 200}));
  EXPECT_EQ(strokes->At(1, 0), (ArgbPixel{255, 250, 10, 10}));
  EXPECT_EQ(strokes->At(2, 0), Reference(kCompositeUnder, layer->At(2, 0), ArgbPixel{128, 250, 10, 10}, 255));
  EXPECT_TRUE(fixtures::PaddingIntact(*strokes));

  // The same call with 0 where 1 was passed is refused.
  EXPECT_EQ(utils().transferWorld(ref(), &all, 255, &layer->world, 0, 0, 0, 0, &strokes->world),
            standin::kHostBadParameter);
  EXPECT_EQ(host().Misuses().size(), 1u) << "only the arguments every caller passes are known";
  host().ForgetMisuses();
}

}  // namespace
