// Remove Color Matting, loaded and driven as the host would.
#include "effect_catalog.h"
#include "effect_fixture.h"

namespace {

using standin::EffectSession;
using standin::Image;

// DehaloTest adds nothing to EffectTest.
class DehaloTest : public EffectTest {};

TEST_F(DehaloTest, StartsWithItsConstants) {
  // Loading and StartUp are separate here so the start-up output can be inspected before
  // parameters are defined.
  EffectSession& s = Load("dehalo");
  ASSERT_EQ(s.StartUp(), 0);
  const EffectCatalogEntry* entry = FindEffect("dehalo");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(s.out.version, entry->versionWord);
  EXPECT_EQ(s.out.flags, entry->globalFlags);
  // The first host call must be makeStringTable, with 4092 and the effect's name.
  EXPECT_EQ(host().log.Entries()[0], "makeStringTable 4092 Remove Color Matting");
  ASSERT_EQ(s.About(), 0);
  // The About text is checked exactly, including its 46 trailing spaces.
  EXPECT_EQ(std::string(s.out.message),
            "Remove Color Matting, v1.0\r\rKinemix plug-in effects collection.\r\r"
            "Remove color haloing from a premultiplied image." + std::string(46, ' '));
  EXPECT_EQ(s.ShutDown(), 0);
  // After shutdown, no handle or string the effect obtained may still be live.
  EXPECT_EQ(host().handles.Live(), 0);
  EXPECT_EQ(host().strings.Live(), 0);
}

TEST_F(DehaloTest, DefinesOneColourParameter) {
  EffectSession& s = Start("dehalo");
  EXPECT_EQ(s.out.paramCount, 2);
  ASSERT_EQ(s.definitions().size(), 1u);
  const ParamRecord& color = s.definitions()[0];
  EXPECT_EQ(color.kind, kParamColor);
  EXPECT_STREQ(color.name, "Background Color");
  EXPECT_EQ(color.u.color.value, (ArgbPixel{0, 0, 0, 0}));
  EXPECT_EQ(color.u.color.defaultValue, (ArgbPixel{0, 0, 0, 0}));
  EXPECT_EQ(color.paramFlags, 0);
  EXPECT_EQ(s.ShutDown(), 0);

  // paramCount is written even when the host refuses the parameter.
  host().Reset();
  EffectSession& refused = Load("dehalo");
  ASSERT_EQ(refused.StartUp(), 0);
  host().faults.FailAt("addParam", 1, -50);
  EXPECT_EQ(refused.DefineParams(), -50);
  EXPECT_EQ(refused.out.paramCount, 2);
  EXPECT_EQ(refused.ShutDown(), 0);
}

TEST_F(DehaloTest, RecoversStraightColourFromAMattedLayer) {
  EffectSession& s = Start("dehalo");
  // Straight colours premultiplied against white: stored = a·c + (1 − a)·255.
  Image layer(4, 3, 3);
  struct Sample {
    ArgbPixel straight;
  };
  const ArgbPixel straight[] = {{255, 10, 20, 30}, {51, 0, 100, 200}, {102, 255, 0, 50}, {0, 0, 0, 0}};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      ArgbPixel c = straight[(x + y) % 4];
      // Rounded matting against white. Alpha 51 and red 0 give (255·204 + 127)/255 = 204. A fully
      // transparent pixel is stored as it is.
      auto matte = [&](int v) { return static_cast<uint8_t>((v * c.alpha + 255 * (255 - c.alpha) + 127) / 255); };
      layer.At(x, y) = c.alpha ? ArgbPixel{c.alpha, matte(c.red), matte(c.green), matte(c.blue)} : c;
    }
  }
  s.SetInput(&layer);
  // Parameter 1, the background colour, is set to the white the layer was matted against.
  s.Value(1).u.color.value = ArgbPixel{255, 255, 255, 255};
  ASSERT_EQ(s.Render(), 0);
  Image& out = *s.output();
  ASSERT_EQ(out.width(), 4);
  ASSERT_EQ(out.height(), 3);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      ArgbPixel want = straight[(x + y) % 4];
      ArgbPixel got = out.At(x, y);
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      // Alpha must come back exactly, and each colour channel within one level of the straight
      // value.
      EXPECT_EQ(got.alpha, want.alpha);
      EXPECT_NEAR(got.red, want.red, 1);
      EXPECT_NEAR(got.green, want.green, 1);
      EXPECT_NEAR(got.blue, want.blue, 1);
    }
  }
  // Each render makes exactly one removeMatting call to the host.
  EXPECT_EQ(host().log.Count("removeMatting"), 1);
  EXPECT_EQ(s.ShutDown(), 0);
  EXPECT_EQ(host().handles.Live(), 0);
}

TEST_F(DehaloTest, RemoveMattingFailurePassesThrough) {
  EffectSession& s = Start("dehalo");
  Image layer(2, 2);
  s.SetInput(&layer);
  for (int32_t code : {-108, 517, 12345}) {
    // The next removeMatting call fails each time. Negative and positive codes alike must come
    // back from Render unchanged.
    host().faults.FailAt("removeMatting", host().faults.Calls("removeMatting") + 1, code);
    EXPECT_EQ(s.Render(), code);
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
