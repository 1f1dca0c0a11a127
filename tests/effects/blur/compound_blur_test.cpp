// Compound Blur (mapsoft) through the stand-in host: the map's luminance tables, the
// pyramid it builds (sizes, count, failures), how a luminance picks and weighs two
// levels, the map's placement, and the paths that leave the layer as it is.
#include "blur/map_luminance.h"
#include "effect_fixture.h"
#include "gaussian_reference.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gaussian_reference::MakeFixture;
using gaussian_reference::Plain;
using gaussian_reference::ToImage;
using standin::EffectSession;
using standin::Image;

enum { kBlurLayer = 1, kMaximum = 2, kStretch = 3, kInvert = 4 };

TEST(MapLuminanceTest, TablesRiseByOneStepsAndFollowRec601) {
  const uint8_t* tables[] = {kMapLuminance.red, kMapLuminance.green, kMapLuminance.blue};
  const double weights[] = {0.299, 0.587, 0.114};
  const int ends[] = {77, 150, 28};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(tables[t][0], 0);
    EXPECT_EQ(tables[t][255], ends[t]);
    for (int v = 0; v < 256; ++v) {
      if (v > 0) {
        ASSERT_LE(static_cast<unsigned>(tables[t][v] - tables[t][v - 1]), 1u) << v;
      }
      // The rises are spread so that no entry strays more than a step and a half from
      // the channel's Rec. 601 share; a rise lost or doubled drifts further.
      ASSERT_LE(std::fabs(tables[t][v] - weights[t] * v), 1.5) << v;
    }
  }
  EXPECT_EQ(MapLuminance(ArgbPixel{255, 255, 255, 255}), 255);
  EXPECT_EQ(MapLuminance(ArgbPixel{255, 0, 0, 0}), 0);
  // The lists' first rises: red at 2, green at 1, blue at 4.
  EXPECT_EQ(MapLuminance(ArgbPixel{0, 2, 0, 3}), 1);
  EXPECT_EQ(MapLuminance(ArgbPixel{0, 1, 1, 4}), 2);
}

// The host's services, except those a test replaces.
HostUtilities g_hostUtils;
std::vector<std::string> g_made;  // sizes asked of newWorld

// samplePixel answering which level it was asked about: red 255 on the odd levels (by
// the sampled world's width), 0 on the even ones, always opaque; the widths asked for.
std::vector<int> g_sampledWidths;
int g_levelWidths[16];
int32_t KMX_CALL SampleLevelParity(EffectRef, Fixed, Fixed, SampleBlock* block, ArgbPixel* out) {
  g_sampledWidths.push_back(block->world->width);
  int level = 0;
  while (g_levelWidths[level] != block->world->width) ++level;
  *out = ArgbPixel{255, static_cast<uint8_t>(level % 2 ? 255 : 0), 0, 0};
  return 0;
}

int32_t KMX_CALL RecordingNewWorld(EffectRef ref, int32_t width, int32_t height, int32_t flags, World* out) {
  g_made.push_back(std::to_string(width) + "x" + std::to_string(height));
  return g_hostUtils.newWorld(ref, 1, 1, flags, out);  // small stand-ins for the levels
}
int32_t KMX_CALL FillNothing(EffectRef, ArgbPixel*, Rect*, World*) { return 0; }
int32_t KMX_CALL PremultiplyNothing(EffectRef, int32_t, World*) { return 0; }

class CompoundBlurTest : public EffectTest {
 protected:
  int32_t RenderWith(EffectSession& s, Image* layer, Image* map, double maximum, bool stretch = true,
                     bool invert = false) {
    s.SetInput(layer);
    s.SetLayer(kBlurLayer, map);
    s.Value(kMaximum).u.slider.value = static_cast<Fixed>(maximum * 65536.0);
    s.Value(kStretch).u.checkbox.value = stretch;
    s.Value(kInvert).u.checkbox.value = invert;
    return s.Render();
  }
  void ExpectOutput(EffectSession& s, const Plain& expected, const std::string& name) {
    Plain copy = expected;
    std::unique_ptr<Image> want = ToImage(copy, 0);
    EXPECT_TRUE(fixtures::SameImages(want->world, s.output()->world, name));
  }
};

Plain Flat(int width, int height, ArgbPixel value) {
  Plain p = MakeFixture("impulse", width, height);
  for (ArgbPixel& px : p.pixels) px = value;
  return p;
}

TEST_F(CompoundBlurTest, WithoutBlurTheLayerComesBackAsItWas) {
  Plain layer = MakeFixture("noise", 13, 11);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("mapsoft");
  // Maximum Blur 0: a copy, no pyramid.
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), nullptr, 0), 0);
  ExpectOutput(s, layer, "mapsoft-zero");
  EXPECT_TRUE(host().log.EntriesOf("newWorld").empty());
  // No map: every luminance is 0, level 0, sampled at the layer's own pixels.
  ASSERT_EQ(RenderWith(s, image.get(), nullptr, 20), 0);
  ExpectOutput(s, layer, "mapsoft-nomap");
  // A map whose every pixel is transparent counts as black, whatever its colour.
  Plain clear = Flat(13, 11, {0, 255, 255, 255});
  std::unique_ptr<Image> clearMap = ToImage(clear);
  ASSERT_EQ(RenderWith(s, image.get(), clearMap.get(), 20), 0);
  ExpectOutput(s, layer, "mapsoft-clear");
  // Outputs of 4 pixels or less across have no levels: the layer itself again.
  Plain narrow = MakeFixture("noise", 4, 12);
  std::unique_ptr<Image> narrowImage = ToImage(narrow);
  Plain white = Flat(4, 12, {255, 255, 255, 255});
  std::unique_ptr<Image> whiteMap = ToImage(white);
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, narrowImage.get(), whiteMap.get(), 50), 0);
  EXPECT_TRUE(host().log.EntriesOf("newWorld").empty());
  ExpectOutput(s, narrow, "mapsoft-narrow");
  EXPECT_EQ(host().Live().worlds, 0);
}

TEST_F(CompoundBlurTest, InvertingNoMapBlursAsMuchAsAWhiteMap) {
  Plain layer = MakeFixture("noise", 24, 20);
  std::unique_ptr<Image> image = ToImage(layer);
  Plain white = Flat(24, 20, {255, 255, 255, 255});
  std::unique_ptr<Image> whiteMap = ToImage(white);
  EffectSession& s = Start("mapsoft");
  ASSERT_EQ(RenderWith(s, image.get(), whiteMap.get(), 6), 0);
  Plain byWhite = gaussian_reference::FromWorld(s.output()->world);
  ASSERT_EQ(RenderWith(s, image.get(), nullptr, 6, true, true), 0);
  ExpectOutput(s, byWhite, "mapsoft-invert");
  EXPECT_NE(byWhite.pixels, layer.pixels);
}

TEST_F(CompoundBlurTest, ALuminanceSamplesTwoLevelsWeightedByItsFraction) {
  // Maximum Blur 20 at full resolution: luminance 255 is a blur of 20 pixels, level
  // log2(21) ≈ 4.39: level 4 weighted 156 and level 5 weighted 100. A 70-pixel output
  // has five levels (35, 17, 8, 4, 2 pixels across).
  Plain layer = MakeFixture("noise", 70, 70);
  std::unique_ptr<Image> image = ToImage(layer);
  Plain white = Flat(70, 70, {255, 255, 255, 255});
  std::unique_ptr<Image> whiteMap = ToImage(white);
  const int widths[] = {70, 35, 17, 8, 4, 2, -1};
  std::copy(widths, widths + 7, g_levelWidths);
  EffectSession& s = Start("mapsoft");
  s.utils.samplePixel = SampleLevelParity;
  g_sampledWidths.clear();
  ASSERT_EQ(RenderWith(s, image.get(), whiteMap.get(), 20), 0);
  ASSERT_EQ(g_sampledWidths.size(), 2u * 70 * 70);
  for (size_t i = 0; i < g_sampledWidths.size(); i += 2) {
    ASSERT_EQ(g_sampledWidths[i], 4);
    ASSERT_EQ(g_sampledWidths[i + 1], 2);
  }
  // Red: 255 × (255 × 100) / (255 × 156 + 255 × 100), truncated; alpha (S >> 8).
  for (int y = 0; y < 70; y += 7) {
    for (int x = 0; x < 70; x += 3) EXPECT_EQ(s.output()->At(x, y), (ArgbPixel{255, 99, 0, 0})) << x << "," << y;
  }

  // A 20-pixel output has three levels; the same luminance reaches past them and
  // samples only the smallest (2 pixels across).
  Plain small = MakeFixture("noise", 20, 20);
  std::unique_ptr<Image> smallImage = ToImage(small);
  Plain smallWhite = Flat(20, 20, {255, 255, 255, 255});
  std::unique_ptr<Image> smallMap = ToImage(smallWhite);
  const int smallWidths[] = {20, 10, 5, 2, -1};
  std::copy(smallWidths, smallWidths + 5, g_levelWidths);
  g_sampledWidths.clear();
  ASSERT_EQ(RenderWith(s, smallImage.get(), smallMap.get(), 20), 0);
  EXPECT_EQ(g_sampledWidths, std::vector<int>(400, 2));
  EXPECT_EQ(s.output()->At(5, 5), (ArgbPixel{255, 255, 0, 0}));
}

TEST_F(CompoundBlurTest, TheMapIsStretchedOrCentredOnTransparentBlack) {
  Plain layer = MakeFixture("noise", 10, 8);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("mapsoft");
  struct Case {
    int mapWidth, mapHeight;
    bool stretch;
    std::string copy;
  };
  const Case cases[] = {
      {7, 5, true, "copyWorld NULL -> NULL"},
      {7, 5, false, "copyWorld 0,0,5,7 -> 1,1,6,8"},      // 3 and 3 to spare: 1 before, 2 after
      {13, 9, false, "copyWorld 1,2,8,11 -> 0,0,8,10"},  // 3 and 1 too many: the source one smaller
      {10, 8, false, "copyWorld 0,0,8,10 -> 0,0,8,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    Plain map = MakeFixture("noise", c.mapWidth, c.mapHeight);
    std::unique_ptr<Image> mapImage = ToImage(map);
    host().log.Clear();
    ASSERT_EQ(RenderWith(s, image.get(), mapImage.get(), 3, c.stretch), 0);
    std::vector<std::string> copies = host().log.EntriesOf("copyWorld");
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies[0], c.copy);
    EXPECT_EQ(host().log.EntriesOf("fillWorld").size(), c.stretch ? 0u : 1u);
    EXPECT_EQ(host().Live().checkouts, 0);
  }
}

TEST_F(CompoundBlurTest, TwelveLevelsFitTheLevelTable) {
  // Both sides above 8192: twelve halvings. newWorld records the sizes (and gives small
  // stand-ins); nothing touches the output, whose rows all share one short buffer; the
  // scaler's fetch fails, which ends the render after the level table is filled.
  EffectSession& s = Start("mapsoft");
  g_hostUtils = s.utils;
  s.utils.newWorld = RecordingNewWorld;
  s.utils.fillWorld = FillNothing;
  s.utils.premultiplyWorld = PremultiplyNothing;
  std::vector<ArgbPixel> row(8200);
  World big = {};
  big.data = row.data();
  big.rowBytes = 0;
  big.width = big.height = 8200;
  big.extent = Rect{0, 0, 8200, 8200};
  std::vector<ParamRecord> records(5);
  records[0].kind = kParamLayer;
  records[0].u.layer = big;
  for (int i = 1; i <= 4; ++i) records[i] = s.Value(i);
  std::vector<ParamRecord*> pointers;
  for (ParamRecord& r : records) pointers.push_back(&r);
  host().faults.FailAt("getHostFunction 9", 1, -55);
  g_made.clear();
  s.in.quality = 0;
  EffectEntry entry = reinterpret_cast<EffectEntry>(module_->entry());
  EXPECT_EQ(entry(kCmdRenderFrame, &s.in, &s.out, pointers.data(), &big), -55);
  std::vector<std::string> want;
  for (int k = 1; k <= 12; ++k) want.push_back(std::to_string(8200 >> k) + "x" + std::to_string(8200 >> k));
  EXPECT_EQ(g_made, want);
  EXPECT_EQ(s.in.quality, 0) << "quality is put back";
  EXPECT_EQ(host().log.EntriesOf("disposeWorld").size(), 12u);
  EXPECT_EQ(host().Live().worlds, 0);
}

TEST_F(CompoundBlurTest, FailuresDisposeOfEveryLevelMadeAndRestoreQuality) {
  Plain layer = MakeFixture("noise", 40, 36);  // four levels
  std::unique_ptr<Image> image = ToImage(layer);
  Plain map = MakeFixture("noise", 40, 36);
  std::unique_ptr<Image> mapImage = ToImage(map);
  struct Case {
    const char* service;
    int call;
    int disposed;
  };
  const Case cases[] = {
      {"newWorld", 1, 0}, {"newWorld", 3, 2},       {"checkoutParam", 1, 4}, {"copyWorld", 1, 4},
      {"scaledCopy", 2, 4}, {"hostBlur", 3, 4},     {"samplePixel", 7, 4},   {"premultiplyWorld", 1, 4},
      {"getHostFunction -2", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " " << c.call);
    host().Reset();
    EffectSession& s = Start("mapsoft");
    s.in.quality = 0;
    host().faults.Clear();
    host().faults.FailAt(c.service, c.call, -44);
    EXPECT_EQ(RenderWith(s, image.get(), mapImage.get(), 10), -44);
    EXPECT_EQ(static_cast<int>(host().log.EntriesOf("disposeWorld").size()), c.disposed);
    EXPECT_EQ(host().Live().worlds, 0);
    EXPECT_EQ(host().Live().checkouts, 0);
    EXPECT_EQ(s.in.quality, 0);
  }
}

}  // namespace
