// Motion Blur (streak) through the stand-in host: its parameters, exact renders against
// a plainly written shear, filter and unshear, the draft box, pixels that are narrower
// than tall, and its failure paths.
#include "effect_fixture.h"
#include "gaussian_reference.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using gaussian_reference::Channel;
using gaussian_reference::FilterColumns;
using gaussian_reference::FilterRows;
using gaussian_reference::Kernel;
using gaussian_reference::MakeFixture;
using gaussian_reference::Plain;
using gaussian_reference::Premultiply;
using gaussian_reference::ToImage;
using gaussian_reference::Unpremultiply;
using standin::EffectSession;
using standin::Image;

// The host's profile with every weight truncated (the mode-word filter's kernel).
Kernel TruncatedKernel(double amount) {
  Kernel k;
  k.n = static_cast<int>(std::ceil(amount));
  k.weights.assign(k.n + 1, 255);
  k.sum = 255;
  for (int i = 1; i <= k.n; ++i) {
    k.weights[i] = static_cast<int>(standin::HostFalloffProfile(i / (amount + 1.0)) * 255.0);
    k.sum += 2 * k.weights[i];
  }
  for (int i = 0; i <= k.n; ++i) {
    k.products.emplace_back(256);
    for (int v = 0; v < 256; ++v) k.products[i][v] = k.weights[i] * v;
  }
  return k;
}

// Rows and columns swapped.
Plain Transposed(const Plain& p) {
  Plain t;
  t.width = p.height;
  t.height = p.width;
  t.pixels.resize(p.pixels.size());
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) t.At(y, x) = p.pixels[static_cast<size_t>(y) * p.width + x];
  }
  return t;
}

// Each column blurred with a box of 2k − 1 pixels: the sum of the pixels inside the
// window that lie inside the column, divided by the window.
void BoxColumns(Plain* image, int k) {
  Plain original = *image;
  for (int x = 0; x < image->width; ++x) {
    for (int y = 0; y < image->height; ++y) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int j = y - k + 1; j <= y + k - 1; ++j) {
          if (j >= 0 && j < image->height) sum += Channel(original.At(x, j), c);
        }
        Channel(image->At(x, y), c) = static_cast<uint8_t>(sum / (2 * k - 1));
      }
    }
  }
}

class MotionBlurTest : public EffectTest {
 protected:
  EffectSession& StartStreak() { return Start("streak"); }

  int32_t RenderWith(EffectSession& s, Image* layer, double directionDegrees, Fixed length) {
    s.SetInput(layer);
    s.outputRowPad = 1;
    s.Value(1).u.angle.value = static_cast<Fixed>(directionDegrees * 65536.0);
    s.Value(2).u.slider.value = length;
    return s.Render();
  }

  void ExpectOutput(EffectSession& s, Plain& expected, const std::string& name) {
    std::unique_ptr<Image> want = ToImage(expected, 0);
    EXPECT_TRUE(fixtures::SameImages(want->world, s.output()->world, name));
    EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  }

  std::vector<std::string> LogOf(const std::string& service) {
    std::vector<std::string> entries;
    for (const std::string& entry : host().log.Entries()) {
      if (entry.compare(0, service.size() + 1, service + " ") == 0) entries.push_back(entry);
    }
    return entries;
  }
};

TEST_F(MotionBlurTest, DefinesDirectionAndBlurLength) {
  EffectSession& s = StartStreak();
  EXPECT_EQ(s.out.paramCount, 3);
  ASSERT_EQ(s.definitions().size(), 2u);
  const ParamRecord& direction = s.definitions()[0];
  EXPECT_EQ(direction.kind, kParamAngle);
  EXPECT_STREQ(direction.name, "Direction");
  EXPECT_EQ(direction.u.angle.value, 0);
  EXPECT_EQ(direction.u.angle.defaultValue, 0);
  const ParamRecord& length = s.definitions()[1];
  EXPECT_EQ(length.kind, kParamFixedSlider);
  EXPECT_STREQ(length.name, "Blur Length");
  EXPECT_EQ(length.u.slider.validMax, 1000 << 16);
  EXPECT_EQ(length.u.slider.sliderMax, 20 << 16);
  EXPECT_EQ(length.u.slider.defaultValue, 0);
  EXPECT_EQ(length.u.slider.precision, 1);
  EXPECT_EQ(length.u.slider.displayFlags, 0);

  // A refused second parameter still writes the count; a refused first does not.
  for (int refused : {1, 2}) {
    host().Reset();
    EffectSession& again = Load("streak");
    ASSERT_EQ(again.StartUp(), 0);
    again.out.paramCount = -1;
    host().faults.FailAt("addParam", refused, -9);
    EXPECT_EQ(again.DefineParams(), -9);
    EXPECT_EQ(again.out.paramCount, refused == 2 ? 3 : -1);
  }
}

TEST_F(MotionBlurTest, ZeroLengthIsAPlainCopy) {
  EffectSession& s = StartStreak();
  Plain layer = MakeFixture("noise", 9, 7);
  std::unique_ptr<Image> image = ToImage(layer);
  ASSERT_EQ(RenderWith(s, image.get(), 30, 0), 0);
  ExpectOutput(s, layer, "streak-zero");
  EXPECT_EQ(LogOf("newWorld").size(), 0u);
}

TEST_F(MotionBlurTest, AxisDirectionsBlurOnlyAlongTheirAxis) {
  // 0 and 180 blur columns, 90 and −90 rows, with the truncated Gaussian of 1.4 times
  // the length in best quality; nothing is sheared.
  struct Case {
    double direction;
    bool vertical;
  };
  const Case cases[] = {{0, true}, {180, true}, {90, false}, {-90, false}, {360, true}};
  EffectSession& s = StartStreak();
  for (const char* kind : {"noise", "impulse", "edge"}) {
    Plain layer = MakeFixture(kind, 14, 11);
    std::unique_ptr<Image> image = ToImage(layer);
    for (const Case& c : cases) {
      for (Fixed length : {0x8000, 3 << 16}) {
        SCOPED_TRACE(testing::Message() << kind << " direction " << c.direction << " length " << length / 65536.0);
        ASSERT_EQ(RenderWith(s, image.get(), c.direction, length), 0);
        Plain want = layer;
        Premultiply(&want);
        const Kernel k = TruncatedKernel(length / 65536.0 * 1.4);
        if (c.vertical) {
          FilterColumns(&want, k, 0, want.width);
        } else {
          FilterRows(&want, k, 0, want.height);
        }
        Unpremultiply(&want);
        ExpectOutput(s, want, std::string("streak-axis-") + kind);
      }
    }
  }
  EXPECT_EQ(host().Live().worlds, 0);
}

TEST_F(MotionBlurTest, FortyFiveDegreesShearsRowsByWholePixels) {
  // S = 1: row y moves right by y + 1 pixels into a world W + H + 1 wide, the columns are
  // blurred there, and the row moves back.
  EffectSession& s = StartStreak();
  Plain layer = MakeFixture("noise", 10, 8);
  std::unique_ptr<Image> image = ToImage(layer);
  const Fixed length = 2 << 16;
  ASSERT_EQ(RenderWith(s, image.get(), 45, length), 0);

  Plain sheared;
  sheared.width = 10 + 8 + 1;
  sheared.height = 8;
  sheared.pixels.assign(static_cast<size_t>(sheared.width) * 8, ArgbPixel{0, 0, 0, 0});
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) sheared.At(x + y + 1, y) = layer.At(x, y);
  }
  Premultiply(&sheared);
  FilterColumns(&sheared, TruncatedKernel(std::fabs(2.0 * std::cos(45 * 0.017453292519943295)) * 1.4), 0,
                sheared.width);
  Unpremultiply(&sheared);
  Plain want = layer;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) want.At(x, y) = sheared.At(x + y + 1, y);
  }
  ExpectOutput(s, want, "streak-45");
  EXPECT_EQ(LogOf("newWorld"), (std::vector<std::string>{"newWorld 19x8 flags=1", "newWorld 19x1 flags=0"}));
}

TEST_F(MotionBlurTest, SixtyDegreesIsThirtyWithRowsAndColumnsSwapped) {
  // Beyond 45 the columns are sheared instead of the rows, by the complement of the
  // angle; −150 is 30 taken modulo 180.
  EffectSession& s = StartStreak();
  Plain layer = MakeFixture("noise", 12, 9);
  Plain transposed = Transposed(layer);
  std::unique_ptr<Image> image = ToImage(layer);
  std::unique_ptr<Image> imageT = ToImage(transposed);
  const Fixed length = (5 << 16) + 0x4000;

  ASSERT_EQ(RenderWith(s, imageT.get(), 30, length), 0);
  Plain thirty = gaussian_reference::FromWorld(s.output()->world);
  ASSERT_EQ(RenderWith(s, imageT.get(), -150, length), 0);
  ExpectOutput(s, thirty, "streak-minus150");
  ASSERT_EQ(RenderWith(s, image.get(), 60, length), 0);
  Plain want = Transposed(thirty);
  ExpectOutput(s, want, "streak-60");
  EXPECT_NE(gaussian_reference::FromWorld(s.output()->world).pixels, layer.pixels);
}

TEST_F(MotionBlurTest, DraftQualityBlursWithABoxOfTheTruncatedLength) {
  EffectSession& s = StartStreak();
  s.in.quality = 0;
  Plain layer = MakeFixture("noise", 9, 12);
  std::unique_ptr<Image> image = ToImage(layer);

  // Length 3 at 0 degrees: a box of 7 down the columns, no 1.4.
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), 0, 3 << 16), 0);
  Plain want = layer;
  Premultiply(&want);
  BoxColumns(&want, 4);
  Unpremultiply(&want);
  ExpectOutput(s, want, "streak-box");
  // The shear, the box's columns of the world W + H + 1 wide, the unshear.
  std::vector<std::string> progress(12, "progress 0/21");
  for (int x = 0; x < 22; ++x) progress.push_back("progress " + std::to_string(22 + x + 1) + "/66");
  progress.insert(progress.end(), 12, "progress 20/21");
  EXPECT_EQ(LogOf("progress"), progress);

  // A scaled length below 1 (0.6 × cos 45°) is a box of one pixel: only the
  // premultiplication and its undoing remain, the shear being whole pixels.
  ASSERT_EQ(RenderWith(s, image.get(), 45, 0x999A), 0);
  want = layer;
  Premultiply(&want);
  Unpremultiply(&want);
  ExpectOutput(s, want, "streak-box-one");
}

TEST_F(MotionBlurTest, NarrowPixelsKeepEveryRowWithinTheShearedWorld) {
  // Pixels 9/10 as wide as tall: at 45 degrees each row moves by 10/9 of a pixel more
  // than the last, so the sheared world must be W + ceil(H × 10/9) + 1 wide.
  EffectSession& s = StartStreak();
  s.in.pixelAspectNum = 9;
  s.in.pixelAspectDen = 10;
  const int width = 12, height = 100;
  Plain layer = MakeFixture("edge", width, height);
  for (ArgbPixel& p : layer.pixels) p = {255, 255, 255, 255};
  std::unique_ptr<Image> image = ToImage(layer);
  ASSERT_EQ(RenderWith(s, image.get(), 45, 1 << 16), 0);
  const Fixed step = static_cast<Fixed>(10.0 / 9.0 * std::tan(45 * 0.017453292519943295) * 65536.0 + 0.5);
  const int wide = width + static_cast<int>((int64_t{height} * step + 0xFFFF) >> 16) + 1;
  EXPECT_EQ(LogOf("newWorld")[0], "newWorld " + std::to_string(wide) + "x100 flags=1");
  // Away from the layer's edges (the blur reaches one pixel, the shear's fractions one
  // more) every pixel is still opaque white, down to the last rows.
  for (int y = 2; y < height - 2; ++y) {
    for (int x = 4; x < width - 4; ++x) ASSERT_EQ(s.output()->At(x, y), (ArgbPixel{255, 255, 255, 255})) << x << "," << y;
  }
}

TEST_F(MotionBlurTest, FailuresAreReturnedAndTheWorldsDisposedOf) {
  struct Case {
    const char* service;
    int call;
    int32_t code;
    int32_t result;
    const char* message;  // "" when none is shown
  };
  const Case cases[] = {
      {"newWorld", 1, -108, -108, ""},
      {"newWorld", 2, -108, -108, ""},
      {"copyWorld", 1, -3, -3, ""},
      {"copyWorld", 2, -3, -3, ""},  // the first shift's row copy
      {"progress", 3, kResultUserStop, kResultUserStop, ""},
      {"newHandle", 1, 1, kResultOutOfMemory, "Couldn't allocate Gaussian kernel"},
      {"newHandle", 2, 1, kResultOutOfMemory, "Couldn't allocate Gaussian lookup table"},
      {"newHandle", 3, 1, kResultOutOfMemory, "Couldn't allocate scratch scanline"},
  };
  Plain layer = MakeFixture("noise", 8, 6);
  std::unique_ptr<Image> image = ToImage(layer);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " " << c.call);
    host().Reset();
    EffectSession& s = StartStreak();
    s.out.flags = 0;
    s.out.message[0] = '\0';
    host().faults.Clear();  // count the calls of the render only
    host().faults.FailAt(c.service, c.call, c.code);
    EXPECT_EQ(RenderWith(s, image.get(), 20, 2 << 16), c.result);
    EXPECT_STREQ(s.out.message, c.message);
    EXPECT_EQ((s.out.flags & kFlagShowMessage) != 0, c.message[0] != '\0');
    EXPECT_EQ(host().Live().worlds, 0);
    EXPECT_EQ(host().Live().handles, 1);  // the global handle only
  }
}

}  // namespace
