// Unsharp Mask (edgeboost) through the stand-in host: the sharpening arithmetic with a
// blur the test controls, the host blur it asks for, transparent pixels, and flat areas
// of any opacity left as they are.
#include "effect_fixture.h"
#include "gaussian_reference.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gaussian_reference::MakeFixture;
using gaussian_reference::Plain;
using gaussian_reference::Premultiply;
using gaussian_reference::ToImage;
using gaussian_reference::Unpremultiply;
using standin::EffectSession;
using standin::Image;

enum { kAmount = 1, kRadius = 2, kThreshold = 3 };

// A host blur that puts the test's "blurred" pixels in place of the buffer's.
Plain g_blurred;
HostUtilities g_hostUtils;
int32_t KMX_CALL PlantedBlur(EffectInput*, EffectOutput*, double, ProgressSpan*, int32_t, World* buffer) {
  for (int y = 0; y < buffer->height; ++y) {
    ArgbPixel* row = reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(buffer->data) + y * buffer->rowBytes);
    for (int x = 0; x < buffer->width; ++x) row[x] = g_blurred.At(x, y);
  }
  return 0;
}
int32_t KMX_CALL FetchPlantedBlur(EffectRef ref, int32_t a, int32_t b, int32_t selector, void** fn) {
  int32_t result = g_hostUtils.getHostFunction(ref, a, b, selector, fn);
  if (result == 0 && selector == kHostFunctionBlur) *fn = reinterpret_cast<void*>(PlantedBlur);
  return result;
}

// A host blur that keeps a copy of the buffer it is given and leaves it as it is.
Plain g_given;
int32_t KMX_CALL RecordingBlur(EffectInput*, EffectOutput*, double, ProgressSpan*, int32_t, World* buffer) {
  g_given = gaussian_reference::FromWorld(*buffer);
  return 0;
}
int32_t KMX_CALL FetchRecordingBlur(EffectRef ref, int32_t a, int32_t b, int32_t selector, void** fn) {
  int32_t result = g_hostUtils.getHostFunction(ref, a, b, selector, fn);
  if (result == 0 && selector == kHostFunctionBlur) *fn = reinterpret_cast<void*>(RecordingBlur);
  return result;
}

class UnsharpMaskTest : public EffectTest {
 protected:
  int32_t RenderWith(EffectSession& s, Image* layer, double amount, double radius, int threshold) {
    s.SetInput(layer);
    s.Value(kAmount).u.slider.value = static_cast<Fixed>(amount * 65536.0);
    s.Value(kRadius).u.slider.value = static_cast<Fixed>(radius * 65536.0);
    s.Value(kThreshold).u.slider.value = threshold;
    return s.Render();
  }
};

TEST_F(UnsharpMaskTest, PushesAwayFromTheBlurBeyondTheThreshold) {
  // An opaque pixel of red 100 whose blurred value is 120: d = (20 × gain + 2048) >> 12;
  // and the mirror image, green 60 against 40: d = (−20 × gain + 2048) >> 12.
  struct Case {
    double amount;
    int threshold;
    int red, green;
  };
  const Case cases[] = {
      {50, 0, 90, 70}, {50, 4, 94, 66}, {50, 10, 100, 60},  // gain 2048: d = ±10
      {100, 0, 80, 80},                                      // gain 4096: d = ±20
      {500, 0, 0, 160},                                      // gain 20480: d = ±100, red clamped
      {33, 0, 93, 67},    // gain 1351: d = ±6.597 rounds to ±7
      {12.5, 0, 97, 62},  // gain 512: d = 2.5 rounds up to 3, and −2.5 up to −2
  };
  Plain layer = MakeFixture("edge", 2, 1);
  layer.At(0, 0) = {255, 100, 60, 30};
  layer.At(1, 0) = {255, 100, 60, 30};
  g_blurred = layer;
  g_blurred.At(0, 0).red = 120;   // brighter around: pushed darker
  g_blurred.At(1, 0).green = 40;  // darker around: pushed brighter
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("edgeboost");
  g_hostUtils = s.utils;
  s.utils.getHostFunction = FetchPlantedBlur;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "amount " << c.amount << " threshold " << c.threshold);
    ASSERT_EQ(RenderWith(s, image.get(), c.amount, 1, c.threshold), 0);
    EXPECT_EQ(s.output()->At(0, 0), (ArgbPixel{255, static_cast<uint8_t>(c.red), 60, 30}));
    EXPECT_EQ(s.output()->At(1, 0), (ArgbPixel{255, 100, static_cast<uint8_t>(c.green), 30}));
  }
}

TEST_F(UnsharpMaskTest, AsksTheHostToBlurAllChannelsOverTwiceTheRadius) {
  Plain layer = MakeFixture("noise", 6, 4);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("edgeboost");
  ASSERT_EQ(s.definitions().size(), 3u);
  EXPECT_EQ(s.definitions()[1].u.slider.validMin, 6554);
  EXPECT_EQ(s.definitions()[2].kind, kParamIntSlider);
  s.in.quality = 0;
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), 50, 1.5, 0), 0);
  EXPECT_EQ(host().log.EntriesOf("getHostFunction"), std::vector<std::string>{"getHostFunction a=0 b=0 selector=-2"});
  // The sum of the two factors: twice the radius at full resolution, 1.5 at x 1/2, y 1.
  EXPECT_EQ(host().log.EntriesOf("hostBlur"), std::vector<std::string>{"hostBlur radius=3 mode=127 span=0/14"});
  s.in.downsampleXDen = 2;
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), 50, 1.5, 0), 0);
  EXPECT_EQ(host().log.EntriesOf("hostBlur"), std::vector<std::string>{"hostBlur radius=2.25 mode=127 span=0/14"});

  // Amount 0: the copy alone.
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), 0, 1.5, 0), 0);
  EXPECT_TRUE(host().log.EntriesOf("premultiplyWorld").empty());
  std::unique_ptr<Image> copy = ToImage(layer, 0);
  EXPECT_TRUE(fixtures::SameImages(copy->world, s.output()->world, "edgeboost-copy"));
}

TEST_F(UnsharpMaskTest, ColourSpreadsFromAnOpaquePixelWithFallingAlphaBeforeTheBlur) {
  // One pixel of alpha a in a transparent field: the four sweeps give every pixel its
  // (premultiplied) colour with alpha a less the city-block distance, never below 1.
  for (int centre : {255, 3}) {
    SCOPED_TRACE(centre);
    Plain layer = MakeFixture("edge", 7, 5);
    for (ArgbPixel& p : layer.pixels) p = {0, 9, 80, 160};
    layer.At(3, 2) = {static_cast<uint8_t>(centre), 200, 100, 50};
    Plain premultiplied = layer;
    Premultiply(&premultiplied);
    const ArgbPixel spread = premultiplied.At(3, 2);
    std::unique_ptr<Image> image = ToImage(layer);
    EffectSession& s = Start("edgeboost");
    g_hostUtils = s.utils;
    s.utils.getHostFunction = FetchRecordingBlur;
    ASSERT_EQ(RenderWith(s, image.get(), 50, 1, 0), 0);
    ASSERT_EQ(g_given.width, 7);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        const int alpha = std::max(centre - std::abs(x - 3) - std::abs(y - 2), 1);
        EXPECT_EQ(g_given.At(x, y), (ArgbPixel{static_cast<uint8_t>(alpha), spread.red, spread.green, spread.blue}))
            << x << "," << y;
      }
    }
  }
}

TEST_F(UnsharpMaskTest, TransparentPixelsAreCopiedAndFlatAreasOfAnyOpacityStay) {
  // A flat half-transparent area with a transparent stripe through it: the stripe's
  // pixels come back as they were, and the flat area only goes through the host's
  // premultiplication and its undoing (comparing straight with premultiplied values
  // would brighten it).
  Plain layer = MakeFixture("edge", 12, 9);
  for (ArgbPixel& p : layer.pixels) p = {128, 200, 100, 50};
  for (int y = 0; y < 9; ++y) layer.At(6, y) = {0, 7, 8, 9};
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("edgeboost");
  ASSERT_EQ(RenderWith(s, image.get(), 200, 1, 0), 0);
  Plain roundTrip = layer;
  Premultiply(&roundTrip);
  Unpremultiply(&roundTrip);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(s.output()->At(6, y), (ArgbPixel{0, 7, 8, 9}));
    for (int x : {0, 2, 10, 11}) EXPECT_EQ(s.output()->At(x, y), roundTrip.At(x, y)) << x << "," << y;
  }
  // Opaque areas are the same in both spaces: a flat one stays exactly.
  for (ArgbPixel& p : layer.pixels) p = {255, 200, 100, 50};
  std::unique_ptr<Image> opaque = ToImage(layer);
  ASSERT_EQ(RenderWith(s, opaque.get(), 200, 2, 0), 0);
  std::unique_ptr<Image> want = ToImage(layer, 0);
  EXPECT_TRUE(fixtures::SameImages(want->world, s.output()->world, "edgeboost-flat"));
}

TEST_F(UnsharpMaskTest, FailuresArePassedUp) {
  Plain layer = MakeFixture("noise", 5, 4);
  std::unique_ptr<Image> image = ToImage(layer);
  for (const char* service : {"copyWorld", "premultiplyWorld", "getHostFunction", "hostBlur", "iterate"}) {
    SCOPED_TRACE(service);
    host().Reset();
    EffectSession& s = Start("edgeboost");
    host().faults.Clear();
    host().faults.FailAt(service, 1, -21);
    EXPECT_EQ(RenderWith(s, image.get(), 50, 1, 0), -21);
  }
}

}  // namespace
