// Mirror through the stand-in host: the kept side and the reflected side for the four
// axis-aligned angles against a plain reflection, angles that differ by whole turns,
// the output buffer's origin, ImageMagick's -flop, and layers near the size limit.
#include "effect_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using standin::EffectSession;
using standin::Image;

enum Params { kCenter = 1, kAngle = 2 };

class MirrorTest : public EffectTest {
 protected:
  EffectSession& StartWith(Image* layer) {
    EffectSession& s = Start("Mirror");
    s.SetInput(layer);
    s.outputRowPad = 1;
    return s;
  }
  void Set(EffectSession& s, int cx, int cy, Fixed angle) {
    s.Value(kCenter).u.point.x = cx * 65536;
    s.Value(kCenter).u.point.y = cy * 65536;
    s.Value(kAngle).u.angle.value = angle;
  }
};

// The layer pixel at (x, y), transparent black outside it.
ArgbPixel LayerPixel(const Image& layer, int x, int y) {
  if (x < 0 || y < 0 || x >= layer.width() || y >= layer.height()) return ArgbPixel{0, 0, 0, 0};
  return layer.At(x, y);
}

// A reflection across the line through (cx, cy) for angles 0, 90, 180 and 270: the side
// the line's normal (cos a, sin a) points away from is kept; the rest shows the mirror
// image, and the line itself its own pixels.
ArgbPixel Reflected(const Image& layer, int cx, int cy, int degrees, int x, int y) {
  const int nx = degrees == 0 ? 1 : degrees == 180 ? -1 : 0;
  const int ny = degrees == 90 ? 1 : degrees == 270 ? -1 : 0;
  const int side = (x - cx) * nx + (y - cy) * ny;
  if (side < 0) return LayerPixel(layer, x, y);
  return LayerPixel(layer, x - 2 * side * nx, y - 2 * side * ny);
}

TEST_F(MirrorTest, TheDefaultsLeaveTheLayerAsItIs) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(9, 6).Seeded(11).Build();
  EffectSession& s = StartWith(layer.get());
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "mirror-defaults"));
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  EXPECT_EQ(s.definitions()[0].u.point.flag, 1);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MirrorTest, AxisAlignedAnglesReflectAcrossTheCentre) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(11, 8).Seeded(12, 1).Build();
  struct Centre {
    int cx, cy;
  };
  const Centre centres[] = {{5, 4}, {2, 6}, {0, 0}, {10, 7}, {-3, 12}};
  EffectSession& s = StartWith(layer.get());
  for (const Centre& c : centres) {
    for (int degrees : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << "centre " << c.cx << "," << c.cy << " angle " << degrees);
      Set(s, c.cx, c.cy, degrees << 16);
      ASSERT_EQ(s.Render(), 0);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 11; ++x) {
          ASSERT_EQ(s.output()->At(x, y), Reflected(*layer, c.cx, c.cy, degrees, x, y)) << "at " << x << "," << y;
        }
      }
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MirrorTest, AnglesAWholeNumberOfTurnsApartGiveTheSameOutput) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(13, 9).Seeded(13, 1).Build();
  struct Case {
    Fixed angle, same;
  };
  // The last two need 64 bits: 90° − a and its whole turns leave 32 bits.
  const Fixed degree = 65536;
  const Case cases[] = {{450 * degree, 90 * degree},
                        {-270 * degree, 90 * degree},
                        {-32767 * degree, -7 * degree},
                        {32767 * degree, 7 * degree},
                        {0x7FFFFFFF, 0x7FFFFFFF - 91 * 360 * degree},
                        {INT32_MIN, INT32_MIN + 91 * 360 * degree},
                        {30 * degree + 0x4000, -330 * degree + 0x4000}};
  EffectSession& s = StartWith(layer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle / 65536.0 << " against " << c.same / 65536.0);
    Set(s, 6, 3, c.same);
    ASSERT_EQ(s.Render(), 0);
    std::unique_ptr<Image> want = std::make_unique<Image>(13, 9);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 13; ++x) want->At(x, y) = s.output()->At(x, y);
    }
    Set(s, 6, 3, c.angle);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(want->world, s.output()->world, "mirror-turns"));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MirrorTest, TheOutputBufferCoversTheRequestedArea) {
  // Buffer pixel (20, 10) is layer pixel (0, 0). With the centre on the right edge the
  // layer stays, and the requested area beyond that edge shows the mirror image of the
  // layer's right part.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(7, 5).Seeded(14, 1).Build();
  EffectSession& s = StartWith(layer.get());
  s.SetRequestedArea(Rect{-10, -20, 15, 17});
  ASSERT_EQ(s.Render(), 0);
  const Image& out = *s.output();
  ASSERT_EQ(out.width(), 37);
  ASSERT_EQ(out.height(), 25);
  EXPECT_EQ(out.At(20, 10), layer->At(0, 0));
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 37; ++x) {
      ASSERT_EQ(out.At(x, y), Reflected(*layer, 7, 2, 0, x - 20, y - 10)) << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MirrorTest, ALayerNearTheSizeLimitIsReflectedWhole) {
  // The centre lies 1000 pixels left of a 32767-pixel row, so every pixel is on the
  // mirrored side and its mirror image falls outside the layer: all transparent black.
  // In 32 bits the offsets of the row's right end from the centre would wrap and those
  // pixels would stay.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(32767, 1).Fill(ArgbPixel{255, 9, 8, 7}).Build();
  EffectSession& s = StartWith(layer.get());
  Set(s, -1000, 0, 0);
  ASSERT_EQ(s.Render(), 0);
  for (int x = 0; x < 32767; ++x) ASSERT_EQ(s.output()->At(x, 0), (ArgbPixel{0, 0, 0, 0})) << "at " << x;
  // At angle 180 the same pixels are all on the kept side.
  Set(s, -1000, 0, 180 << 16);
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "mirror-wide"));
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(MirrorTest, TheRightHalfMatchesImageMagicksFlop) {
  if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/convert (imagemagick)";
  for (int width : {1, 9, 15}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    std::unique_ptr<Image> layer = fixtures::ImageBuilder(width, 6).Seeded(15 + width, 1).Build();
    // Named after the process: other builds may run this test at the same time.
    const std::string dir = testing::TempDir() + "mirror-" + std::to_string(getpid());
    const std::string in = dir + "-in.pam", out = dir + "-flop.pam";
    ASSERT_TRUE(fixtures::WritePam(in, layer->world));
    std::remove(out.c_str());
    const std::string command = "/usr/bin/convert " + in + " -flop " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    std::unique_ptr<Image> flopped = fixtures::ReadPam(out, &error);
    ASSERT_NE(flopped, nullptr) << error;

    host().Reset();
    EffectSession& s = StartWith(layer.get());
    const int centre = (width - 1) / 2;
    Set(s, centre, 0, 0);
    ASSERT_EQ(s.Render(), 0);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < width; ++x) {
        const ArgbPixel want = x >= centre ? flopped->At(x, y) : layer->At(x, y);
        ASSERT_EQ(s.output()->At(x, y), want) << "at " << x << "," << y;
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
