// Gaussian Blur and Reduce Interlace Flicker rendering through the stand-in host: exact
// outputs against the plainly written reference (the host's premultiplication around the
// integer filter over the band the requested area needs), and the properties a user
// relies on.
#include "effect_fixture.h"
#include "gaussian_reference.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using gaussian_reference::FilterColumns;
using gaussian_reference::FilterRows;
using gaussian_reference::MakeFixture;
using gaussian_reference::MakeKernel;
using gaussian_reference::Plain;
using gaussian_reference::Premultiply;
using gaussian_reference::Profile;
using gaussian_reference::ToImage;
using gaussian_reference::Unpremultiply;
using standin::EffectSession;
using standin::Image;

double KMX_CALL LinearProfile(double u) { return 1.0 - u; }

// What Gaussian Blur makes of `layer`: the amounts divided by the denominators above 1,
// the rows and columns of the requested area grown by the blur's reach and clipped to the
// buffer (in plain ints, so nothing wraps), filtered between premultiplying and undoing it.
Plain ExpectedGaussianBlur(Plain layer, Fixed blurriness, uint32_t xDen, uint32_t yDen, const Rect& update,
                           const Profile& profile) {
  if (blurriness <= 0) return layer;
  double blurX = blurriness / 65536.0;
  double blurY = blurX;
  if (xDen > 1) blurX /= xDen;
  if (yDen > 1) blurY /= yDen;
  const int reachX = static_cast<int>(std::ceil(blurX));
  const int reachY = static_cast<int>(std::ceil(blurY));
  int top = std::max(0, update.top - reachY), bottom = std::min(layer.height, update.bottom + reachY);
  int left = std::max(0, update.left - reachX), right = std::min(layer.width, update.right + reachX);
  if (bottom <= top || right <= left) top = bottom = left = right = 0;  // the band is empty
  Premultiply(&layer);
  FilterRows(&layer, MakeKernel(blurX, profile), top, bottom);
  FilterColumns(&layer, MakeKernel(blurY, profile), left, right);
  Unpremultiply(&layer);
  return layer;
}

// What Reduce Interlace Flicker makes of `layer`: every column filtered with the amount
// divided by the vertical denominator above 1.
Plain ExpectedDeflicker(Plain layer, Fixed softness, uint32_t yDen, const Profile& profile) {
  if (softness <= 0) return layer;
  double amount = softness / 65536.0;
  if (yDen > 1) amount /= yDen;
  Premultiply(&layer);
  FilterColumns(&layer, MakeKernel(amount, profile), 0, layer.width);
  Unpremultiply(&layer);
  return layer;
}

class BlurRenderTest : public EffectTest {
 protected:
  // Renders `layer` with the slider at `value` into an output with padded rows.
  int32_t RenderWith(EffectSession& s, Image* layer, Fixed value) {
    s.SetInput(layer);
    s.outputRowPad = 2;
    s.Value(1).u.slider.value = value;
    return s.Render();
  }

  // The output equals `expected` and nothing was written past a row's end.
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

struct ProfileCase {
  const char* name;
  FalloffProfileFn profile;  // installed in the host; NULL for the host's own
};
const ProfileCase kProfiles[] = {{"host", nullptr}, {"linear", LinearProfile}};
const char* const kFixtures[] = {"impulse", "edge", "vstripes", "hstripes", "noise"};

TEST_F(BlurRenderTest, GaussianBlurEqualsTheReference) {
  struct Downsample {
    uint32_t xDen, yDen;
  };
  const Fixed amounts[] = {0x8000, 0x10000, 0x28000, 5 << 16, 20 << 16};  // 0.5, 1, 2.5, 5, 20
  const Downsample factors[] = {{1, 1}, {2, 1}, {1, 3}, {4, 2}};
  // The whole frame, an inner area, one at the right edge, and one outside the buffer.
  const Rect updates[] = {{0, 0, 17, 23}, {5, 6, 10, 13}, {0, 20, 4, 23}, {40, 40, 50, 50}};
  EffectSession& s = Start("bellsoft");
  for (const ProfileCase& p : kProfiles) {
    host().SetFalloffProfile(p.profile);
    const Profile profile = p.profile ? p.profile : standin::HostFalloffProfile;
    for (const char* kind : kFixtures) {
      Plain layer = MakeFixture(kind, 23, 17);
      std::unique_ptr<Image> image = ToImage(layer);
      for (Fixed amount : amounts) {
        for (const Downsample& d : factors) {
          for (const Rect& update : updates) {
            if (p.profile != nullptr && update.bottom != 17) continue;  // the other profile on whole frames
            SCOPED_TRACE(testing::Message() << p.name << " " << kind << " blurriness " << amount / 65536.0
                                            << " den " << d.xDen << "," << d.yDen << " update " << update.top << ","
                                            << update.left << "," << update.bottom << "," << update.right);
            s.in.downsampleXDen = d.xDen;
            s.in.downsampleYDen = d.yDen;
            s.SetUpdateArea(update);
            ASSERT_EQ(RenderWith(s, image.get(), amount), 0);
            Plain want = ExpectedGaussianBlur(layer, amount, d.xDen, d.yDen, update, profile);
            ExpectOutput(s, want, std::string("bellsoft-") + kind);
          }
        }
      }
      host().log.Clear();
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(BlurRenderTest, ReduceInterlaceFlickerEqualsTheReference) {
  const Fixed amounts[] = {0x8000, 0x10000, 0x18000, 3 << 16, 12 << 16};  // 0.5, 1, 1.5, 3, 12
  const uint32_t yDens[] = {1, 2, 3};
  EffectSession& s = Start("deflicker");
  for (const ProfileCase& p : kProfiles) {
    host().SetFalloffProfile(p.profile);
    const Profile profile = p.profile ? p.profile : standin::HostFalloffProfile;
    for (const char* kind : kFixtures) {
      Plain layer = MakeFixture(kind, 13, 17);
      std::unique_ptr<Image> image = ToImage(layer);
      for (Fixed amount : amounts) {
        for (uint32_t yDen : yDens) {
          SCOPED_TRACE(testing::Message() << p.name << " " << kind << " softness " << amount / 65536.0 << " den "
                                          << yDen);
          s.in.downsampleYDen = yDen;
          s.SetUpdateArea(Rect{3, 3, 5, 5});  // the whole frame is filtered whatever is asked
          ASSERT_EQ(RenderWith(s, image.get(), amount), 0);
          Plain want = ExpectedDeflicker(layer, amount, yDen, profile);
          ExpectOutput(s, want, std::string("deflicker-") + kind);
        }
      }
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(BlurRenderTest, BandReachesTheEdgeOfBuffersUpTo32767Pixels) {
  // The requested area grown by the blur's reach passes 32767 here; in 16 bits it would
  // wrap and the band would come out empty, leaving the layer unblurred.
  struct Case {
    int width, height;
    Rect update;
  };
  const Case cases[] = {
      {32767, 3, {0, 0, 3, 32767}},
      {32767, 3, {0, 32760, 3, 32767}},
      {3, 32767, {0, 0, 32767, 3}},
      {3, 32767, {32700, 0, 32767, 3}},
  };
  EffectSession& s = Start("bellsoft");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " update " << c.update.top << ","
                                    << c.update.left << "," << c.update.bottom << "," << c.update.right);
    host().log.Clear();
    Plain layer = MakeFixture("noise", c.width, c.height);
    std::unique_ptr<Image> image = ToImage(layer);
    s.SetUpdateArea(c.update);
    ASSERT_EQ(RenderWith(s, image.get(), 1 << 16), 0);
    Plain want = ExpectedGaussianBlur(layer, 1 << 16, 1, 1, c.update, standin::HostFalloffProfile);
    ExpectOutput(s, want, "bellsoft-wide");
    EXPECT_EQ(LogOf("newHandle").back(), "newHandle " + std::to_string(32767 * 4)) << "the scratch line";
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(BlurRenderTest, FlatImagesStayFlatAwayFromTheEdges) {
  const ArgbPixel opaque = {255, 200, 100, 30};
  const ArgbPixel translucent = {128, 200, 100, 30};
  for (const char* module : {"bellsoft", "deflicker"}) {
    const bool both = std::string(module) == "bellsoft";
    for (ArgbPixel colour : {opaque, translucent}) {
      SCOPED_TRACE(testing::Message() << module << " alpha " << int(colour.alpha));
      host().Reset();
      EffectSession& s = Start(module);
      std::unique_ptr<Image> layer = fixtures::ImageBuilder(16, 12).Pad(1).Fill(colour).Build();
      ASSERT_EQ(RenderWith(s, layer.get(), 2 << 16), 0);  // n = 2
      const Image& out = *s.output();
      const ArgbPixel inner = out.At(8, 6);
      if (colour.alpha == 255) {
        EXPECT_EQ(inner, colour);
      } else {
        // Premultiplying and undoing it may move a value by one; the filter moves nothing.
        EXPECT_EQ(inner.alpha, colour.alpha);
        EXPECT_NEAR(inner.red, colour.red, 1);
        EXPECT_NEAR(inner.green, colour.green, 1);
        EXPECT_NEAR(inner.blue, colour.blue, 1);
      }
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
          const bool nearEdge = y < 2 || y >= 10 || (both && (x < 2 || x >= 14));
          if (nearEdge) {
            EXPECT_LT(out.At(x, y).alpha, colour.alpha) << x << "," << y << ": missing taps fade to transparent";
          } else {
            EXPECT_EQ(out.At(x, y), inner) << x << "," << y;
          }
        }
      }
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(BlurRenderTest, TransparentPixelsLendNoColour) {
  // Opaque red beside transparent pixels whose colour bytes are green: the filter runs on
  // premultiplied values, so the green never shows and the red keeps its full value
  // wherever the blur spreads some alpha.
  for (const char* module : {"bellsoft", "deflicker"}) {
    SCOPED_TRACE(module);
    host().Reset();
    const bool vertical = std::string(module) == "deflicker";
    EffectSession& s = Start(module);
    Image layer(20, 16, 2);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool red = vertical ? y < 8 : x < 10;
        layer.At(x, y) = red ? ArgbPixel{255, 255, 0, 0} : ArgbPixel{0, 0, 255, 0};
      }
    }
    ASSERT_EQ(RenderWith(s, &layer, 4 << 16), 0);
    const Image& out = *s.output();
    int spread = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 20; ++x) {
        const ArgbPixel p = out.At(x, y);
        EXPECT_EQ(p.green, 0) << x << "," << y;
        EXPECT_EQ(p.blue, 0) << x << "," << y;
        if (p.alpha > 0) {
          EXPECT_EQ(p.red, 255) << x << "," << y;
        }
        const bool wasTransparent = vertical ? y >= 8 : x >= 10;
        if (wasTransparent && p.alpha > 0) ++spread;
      }
    }
    EXPECT_GT(spread, 0) << "the blur spreads alpha into the transparent half";
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(BlurRenderTest, ZeroOrLessIsAPlainCopy) {
  // Translucent pixels, so that premultiplying and undoing it would show.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(9, 7).Pad(2).Seeded(7).Build();
  for (const char* module : {"bellsoft", "deflicker"}) {
    for (Fixed value : {0, -1, -(5 << 16)}) {
      SCOPED_TRACE(testing::Message() << module << " " << value);
      host().Reset();
      EffectSession& s = Start(module);
      host().log.Clear();
      ASSERT_EQ(RenderWith(s, layer.get(), value), 0);
      EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, std::string(module) + "-copy"));
      EXPECT_EQ(host().log.Count("copyWorld"), 1);
      EXPECT_EQ(host().log.Count("premultiplyWorld"), 0);
      EXPECT_EQ(host().log.Count("newHandle"), 0);
      EXPECT_EQ(host().log.Count("progress"), 0);
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(BlurRenderTest, OnlyTheDenominatorsScaleTheAmount) {
  // Blurriness or Softness 8 (n = 8): a denominator above 1 divides the amount of its
  // direction; numerators, and denominators of 0 or 1, change nothing.
  struct Case {
    const char* module;
    int32_t xNum;
    uint32_t xDen;
    int32_t yNum;
    uint32_t yDen;
    std::vector<int> kernels;  // tap radius of every kernel made, in order
  };
  const Case cases[] = {
      {"bellsoft", 1, 1, 1, 1, {8}},  // one kernel serves both passes
      {"bellsoft", 3, 1, 5, 1, {8}},
      {"bellsoft", 1, 0, 1, 0, {8}},
      {"bellsoft", 1, 2, 1, 1, {4, 8}},
      {"bellsoft", 2, 2, 1, 1, {4, 8}},
      {"bellsoft", 1, 1, 1, 3, {8, 3}},
      {"bellsoft", 1, 4, 1, 4, {2}},
      {"deflicker", 1, 1, 1, 1, {8}},
      {"deflicker", 1, 4, 7, 1, {8}},
      {"deflicker", 1, 1, 1, 2, {4}},
      {"deflicker", 1, 5, 1, 3, {3}},
  };
  Plain layer = MakeFixture("noise", 21, 19);
  std::unique_ptr<Image> image = ToImage(layer);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " x " << c.xNum << "/" << c.xDen << " y " << c.yNum << "/"
                                    << c.yDen);
    host().Reset();
    EffectSession& s = Start(c.module);
    s.in.downsampleXNum = c.xNum;
    s.in.downsampleXDen = c.xDen;
    s.in.downsampleYNum = c.yNum;
    s.in.downsampleYDen = c.yDen;
    host().log.Clear();
    ASSERT_EQ(RenderWith(s, image.get(), 8 << 16), 0);
    std::vector<std::string> kernels;
    for (int n : c.kernels) {
      kernels.push_back("newHandle " + std::to_string((n + 1) * sizeof(void*)));
      kernels.push_back("newHandle " + std::to_string((n + 1) * 512));
      if (kernels.size() == 2) {  // the scratch line: the longer side, or a column
        kernels.push_back("newHandle " + std::to_string((std::string(c.module) == "bellsoft" ? 21 : 19) * 4));
      }
    }
    EXPECT_EQ(LogOf("newHandle"), kernels);
    Plain want = std::string(c.module) == "bellsoft"
                     ? ExpectedGaussianBlur(layer, 8 << 16, c.xDen, c.yDen, Rect{0, 0, 19, 21},
                                            standin::HostFalloffProfile)
                     : ExpectedDeflicker(layer, 8 << 16, c.yDen, standin::HostFalloffProfile);
    ExpectOutput(s, want, std::string(c.module) + "-downsample");
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
