// Drop Shadow (umbra) through the stand-in host: its parameters, the buffer PrepareFrame
// asks for, where the shadow lands (whole and fractional pixels), the Gaussian and box
// softening, the composite against Pillow's alpha_composite, and its failure paths.
#include "effect_fixture.h"
#include "gaussian_reference.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gaussian_reference::Channel;
using gaussian_reference::MakeFixture;
using gaussian_reference::Plain;
using gaussian_reference::ToImage;
using standin::EffectSession;
using standin::Image;

enum { kColor = 1, kOpacity = 2, kDirection = 3, kDistance = 4, kSoftness = 5 };

class DropShadowTest : public EffectTest {
 protected:
  struct Settings {
    double direction = 135;
    double distance = 5;
    double softness = 0;
    int opacity = 127;
    ArgbPixel colour = {255, 0, 0, 0};
  };

  int32_t RenderWith(EffectSession& s, Image* layer, const Settings& settings) {
    s.SetInput(layer);
    s.outputRowPad = 1;
    s.Value(kColor).u.color.value = settings.colour;
    s.Value(kOpacity).u.slider.value = settings.opacity << 16;
    s.Value(kDirection).u.angle.value = static_cast<Fixed>(settings.direction * 65536.0);
    s.Value(kDistance).u.slider.value = static_cast<Fixed>(settings.distance * 65536.0);
    s.Value(kSoftness).u.slider.value = static_cast<Fixed>(settings.softness * 65536.0);
    return s.Render();
  }

  std::vector<std::string> LogOf(const std::string& service) {
    std::vector<std::string> entries;
    for (const std::string& entry : host().log.Entries()) {
      if (entry.compare(0, service.size() + 1, service + " ") == 0) entries.push_back(entry);
    }
    return entries;
  }
};

// A transparent layer with opaque pixels where `opaque` says.
Plain Stencil(int width, int height, const std::vector<std::pair<int, int>>& opaque) {
  Plain p = MakeFixture("impulse", width, height);
  for (ArgbPixel& px : p.pixels) px = {0, 10, 20, 30};
  for (const auto& at : opaque) p.At(at.first, at.second) = {255, 250, 128, 3};
  return p;
}

TEST_F(DropShadowTest, DefinesItsFiveParameters) {
  EffectSession& s = Start("umbra");
  EXPECT_EQ(s.out.paramCount, 6);
  const std::vector<ParamRecord>& d = s.definitions();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_STREQ(d[0].name, "Shadow Color");
  EXPECT_EQ(d[0].kind, kParamColor);
  EXPECT_EQ(d[0].u.color.defaultValue, (ArgbPixel{255, 0, 0, 0}));
  EXPECT_EQ(d[0].u.color.value, (ArgbPixel{255, 0, 0, 0}));
  struct Slider {
    const char* name;
    int validMax, sliderMax, defaultValue, precision, displayFlags;
  };
  const Slider sliders[] = {{"Opacity", 255, 255, 127, 0, 1}, {"Distance", 4000, 120, 5, 1, 0}, {"Softness", 50, 50, 0, 1, 0}};
  const int at[] = {1, 3, 4};
  for (int i = 0; i < 3; ++i) {
    const ParamRecord& p = d[at[i]];
    SCOPED_TRACE(sliders[i].name);
    EXPECT_EQ(p.kind, kParamFixedSlider);
    EXPECT_STREQ(p.name, sliders[i].name);
    EXPECT_EQ(p.u.slider.validMin, 0);
    EXPECT_EQ(p.u.slider.validMax, sliders[i].validMax << 16);
    EXPECT_EQ(p.u.slider.sliderMin, 0);
    EXPECT_EQ(p.u.slider.sliderMax, sliders[i].sliderMax << 16);
    EXPECT_EQ(p.u.slider.defaultValue, sliders[i].defaultValue << 16);
    EXPECT_EQ(p.u.slider.value, sliders[i].defaultValue << 16);
    EXPECT_EQ(p.u.slider.precision, sliders[i].precision);
    EXPECT_EQ(p.u.slider.displayFlags, sliders[i].displayFlags);
  }
  EXPECT_EQ(d[2].kind, kParamAngle);
  EXPECT_STREQ(d[2].name, "Direction");
  EXPECT_EQ(d[2].u.angle.value, 135 << 16);
  EXPECT_EQ(d[2].u.angle.defaultValue, 135 << 16);
}

TEST_F(DropShadowTest, PrepareFrameGrowsTheBufferTowardTheShadow) {
  struct Case {
    const char* name;
    double direction, distance, softness;
    int opacity;
    uint32_t xDen;
    int layerWidth;
    int width, height, originH, originV;
  };
  // Layers are layerWidth × 10; the direction turns clockwise from up.
  const Case cases[] = {
      {"defaults", 135, 5, 0, 127, 1, 20, 25, 15, 0, 0},     // dx = dy = 4 (3.54 rounded)
      {"up", 0, 10, 0, 127, 1, 20, 21, 21, 0, 10},           // dy = −10
      {"right", 90, 10, 0, 127, 1, 20, 31, 11, 0, 0},
      {"down", 180, 10, 0, 127, 1, 20, 21, 21, 0, 0},
      {"left", 270, 10, 0, 127, 1, 20, 31, 11, 10, 0},       // dx = −10
      {"softness margins", 135, 5, 10, 127, 1, 20, 35, 25, 5, 5},
      {"left and soft", 270, 10, 7, 127, 1, 20, 38, 18, 13, 3},
      {"capped at 4000 / 2", 90, 4000, 0, 127, 2, 99, 2000, 11, 0, 0},  // 99 + 2000 + 1 = 2100
      {"no opacity", 135, 40, 30, 0, 1, 20, 20, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    EffectSession& s = Start("umbra");
    s.in.quality = 0;
    s.in.downsampleXDen = c.xDen;
    Plain layer = MakeFixture("noise", c.layerWidth, 10);
    std::unique_ptr<Image> image = ToImage(layer);
    Settings settings;
    settings.direction = c.direction;
    settings.distance = c.distance;
    settings.softness = c.softness;
    settings.opacity = c.opacity;
    ASSERT_EQ(RenderWith(s, image.get(), settings), 0);
    EXPECT_EQ(s.out.width, c.width);
    EXPECT_EQ(s.out.height, c.height);
    EXPECT_EQ(s.out.origin.h, c.originH);
    EXPECT_EQ(s.out.origin.v, c.originV);
    EXPECT_EQ(s.output()->width(), c.width);
    EXPECT_EQ(s.in.originH, c.originH);
  }
}

TEST_F(DropShadowTest, ShadowLandsWholePixelsAwayAndBestQualityMovesTheFraction) {
  // Defaults: the offset is 5 × cos 45° ≈ 3.5355 pixels right and down: 3 whole pixels,
  // and in best quality the rest with the line shifts (fraction to the nearest 1/32).
  const double offset = 5.0 * std::cos(45 * 0.017453292519943295);
  const int whole = static_cast<int>(offset);
  const int a = static_cast<int>(std::floor((offset - whole) * 32.0 + 0.5));
  for (int quality : {0, 1}) {
    SCOPED_TRACE(quality);
    host().Reset();
    EffectSession& s = Start("umbra");
    s.in.quality = quality;
    Plain layer = Stencil(6, 5, {{1, 1}});
    std::unique_ptr<Image> image = ToImage(layer);
    Settings settings;
    settings.opacity = 255;
    ASSERT_EQ(RenderWith(s, image.get(), settings), 0);
    ASSERT_EQ(s.output()->width(), 11);
    // The shadow's alpha, away from the layer's own opaque pixel (at 1,1).
    std::vector<std::vector<int>> want(10, std::vector<int>(11, 0));
    if (quality == 0) {
      want[1 + whole][1 + whole] = 255;
    } else {
      const int right = a * 255 / 32, here = (32 - a) * 255 / 32;  // after the row shift
      want[1 + whole][1 + whole] = (32 - a) * here / 32;
      want[1 + whole][2 + whole] = (32 - a) * right / 32;
      want[2 + whole][1 + whole] = a * here / 32;
      want[2 + whole][2 + whole] = a * right / 32;
    }
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 11; ++x) {
        const ArgbPixel got = s.output()->At(x, y);
        if (x == 1 && y == 1) {
          EXPECT_EQ(got, layer.At(1, 1));  // the opaque layer pixel shows unchanged
        } else {
          EXPECT_EQ(got.alpha, want[y][x]) << x << "," << y;
          if (got.alpha != 0) {
            EXPECT_EQ(got.red + got.green + got.blue, 0) << "the shadow colour, black";
          }
        }
      }
    }
  }
}

// Pillow's compositions of layer pixels over the shadow colour (the fixture's README says
// how they pair up).
struct PillowSetting {
  ArgbPixel colour;
  int opacity;
  std::vector<ArgbPixel> layer, pillow;
};

std::vector<PillowSetting> ReadPillowFixture() {
  std::ifstream in(std::string(KMX_FIXTURE_DIR) + "/composite/shadow_over.txt");
  std::vector<PillowSetting> settings;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    int v[4];
    words >> kind >> v[0] >> v[1] >> v[2] >> v[3];
    if (kind == "setting") {
      settings.push_back(PillowSetting{{255, uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])}, v[3], {}, {}});
    } else if (!settings.empty()) {
      const ArgbPixel p = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
      (kind == "layer" ? settings.back().layer : settings.back().pillow).push_back(p);
    }
  }
  return settings;
}

TEST_F(DropShadowTest, CompositeLaysTheLayerOverTheShadowAsPillowDoes) {
  const std::vector<PillowSetting> settings = ReadPillowFixture();
  ASSERT_EQ(settings.size(), 3u) << "tests/fixtures/composite/shadow_over.txt";
  EffectSession& s = Start("umbra");
  for (const PillowSetting& setting : settings) {
    SCOPED_TRACE(setting.opacity);
    ASSERT_EQ(setting.layer.size(), 32u);
    ASSERT_EQ(setting.pillow.size(), 34u);
    Plain layer = MakeFixture("impulse", 32, 1);
    layer.pixels = setting.layer;
    std::unique_ptr<Image> image = ToImage(layer);
    Settings shadow;
    shadow.direction = 90;  // one pixel right: output pixel x has the shadow of layer pixel x − 1
    shadow.distance = 1;
    shadow.opacity = setting.opacity;
    shadow.colour = setting.colour;
    ASSERT_EQ(RenderWith(s, image.get(), shadow), 0);
    ASSERT_EQ(s.output()->width(), 34);
    for (int x = 0; x < 34; ++x) {
      const ArgbPixel got = s.output()->At(x, 0);
      const ArgbPixel want = setting.pillow[x];
      const int la = x < 32 ? setting.layer[x].alpha : 0;
      const int shadowAlpha = x >= 1 && x <= 32 ? setting.layer[x - 1].alpha : 0;
      SCOPED_TRACE(testing::Message() << "x " << x << " layer alpha " << la << " shadow alpha " << shadowAlpha);
      if (la == 255) {
        EXPECT_EQ(got, setting.layer[x]);  // opaque layer pixels show unchanged
      } else if (la == 0) {
        EXPECT_EQ(got.alpha, setting.opacity * shadowAlpha / 255);
      }
      EXPECT_NEAR(got.alpha, want.alpha, 1);
      if (want.alpha > 0) {
        for (int c = 1; c < 4; ++c) EXPECT_NEAR(Channel(const_cast<ArgbPixel&>(got), c), Channel(const_cast<ArgbPixel&>(want), c), 1) << c;
      }
      EXPECT_EQ(s.output()->At(x, 1).alpha, 0);
    }
  }
}

// One line of fractional boxes on alpha, as the softening's draft pass: a box of 2n − 1
// whole pixels (n = trunc(r) + 1), those outside the line counted as 0 against the whole
// divisor, and the pixels just beyond it at each end weighted f = trunc(frac(r) × 255),
// each counted (in the divisor too) only when it lies at 1 or more from either end.
std::vector<int> FractionalBox(const std::vector<int>& alpha, double r) {
  const int length = static_cast<int>(alpha.size());
  const int k = static_cast<int>(r), n = k + 1, f = static_cast<int>((r - k) * 255.0);
  std::vector<int> out(length);
  for (int j = 0; j < length; ++j) {
    int sum = 0;
    for (int i = j - n + 1; i <= j + n - 1; ++i) sum += i >= 0 && i < length ? alpha[i] : 0;
    int numerator = 255 * sum + 128, divisor = 255 * (2 * n - 1);
    if (j - n >= 1) numerator += f * alpha[j - n], divisor += f;
    if (j + n <= length - 2) numerator += f * alpha[j + n], divisor += f;
    out[j] = numerator / divisor;
  }
  return out;
}

TEST_F(DropShadowTest, SmallSoftnessUsesTheGaussianLargeTheAlphaBoxes) {
  // Softness 1: radius 0.5, boxes of 0.18 would be too small: the mode-word Gaussian.
  // Softness 20 in draft: radius 10, one box pass of 10 × 100/271 × 1.4 pixels on alpha.
  Plain layer = Stencil(9, 7, {{4, 3}, {5, 3}, {4, 4}});
  std::unique_ptr<Image> image = ToImage(layer);
  Settings settings;
  settings.direction = 180;
  settings.distance = 1;
  settings.opacity = 255;

  EffectSession& s = Start("umbra");
  settings.softness = 1;
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), settings), 0);
  EXPECT_EQ(LogOf("newHandle").size(), 3u);  // kernel, lookup, scratch line
  EXPECT_TRUE(LogOf("newWorld").empty());

  s.in.quality = 0;
  settings.softness = 20;
  host().log.Clear();
  ASSERT_EQ(RenderWith(s, image.get(), settings), 0);
  EXPECT_TRUE(LogOf("newHandle").empty());
  const int width = s.output()->width(), height = s.output()->height();
  ASSERT_EQ(width, 9 + 0 + 1 + 20);
  EXPECT_EQ(LogOf("newWorld"), std::vector<std::string>{"newWorld " + std::to_string(width + height) + "x1 flags=1"});

  // The shadow plane is the layer one pixel down at the origin (10, 10): box the
  // columns, then the rows, of its alpha.
  std::vector<std::vector<int>> alpha(height, std::vector<int>(width, 0));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) alpha[y + 10 + 1][x + 10] = layer.At(x, y).alpha;
  }
  const double r = 10 * 0.36900369003690037 * 1.4;
  for (int x = 0; x < width; ++x) {
    std::vector<int> column(height);
    for (int y = 0; y < height; ++y) column[y] = alpha[y][x];
    column = FractionalBox(column, r);
    for (int y = 0; y < height; ++y) alpha[y][x] = column[y];
  }
  for (int y = 0; y < height; ++y) alpha[y] = FractionalBox(alpha[y], r);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool onLayer = x >= 10 && x < 19 && y >= 10 && y < 17 && layer.At(x - 10, y - 10).alpha == 255;
      if (!onLayer) {
        ASSERT_EQ(s.output()->At(x, y).alpha, alpha[y][x]) << x << "," << y;
      }
    }
  }
}

TEST_F(DropShadowTest, ShadowsClippedByTheBufferCopyOnlyWhatFits) {
  // Width capped at 4000: a shadow 3995 pixels right keeps 5 of its 8 columns; one 4000
  // pixels right falls outside and nothing is copied.
  Plain layer = MakeFixture("noise", 8, 2);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("umbra");
  s.in.quality = 0;
  Settings settings;
  settings.direction = 90;
  for (double distance : {3995.0, 4000.0}) {
    settings.distance = distance;
    host().log.Clear();
    ASSERT_EQ(RenderWith(s, image.get(), settings), 0);
    ASSERT_EQ(s.output()->width(), 4000);
    EXPECT_EQ(LogOf("copyWorld"), distance == 3995.0 ? std::vector<std::string>{"copyWorld 0,0,2,5 -> 0,3995,2,4000"}
                                                     : std::vector<std::string>{});
    for (int x = 0; x < 8; ++x) {
      if (layer.At(x, 0).alpha == 255) {
        EXPECT_EQ(s.output()->At(x, 0), layer.At(x, 0));
      }
    }
  }
}

TEST_F(DropShadowTest, NoOpacityIsAPlainCopy) {
  Plain layer = MakeFixture("noise", 7, 5);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("umbra");
  Settings settings;
  settings.opacity = 0;
  settings.softness = 12;
  ASSERT_EQ(RenderWith(s, image.get(), settings), 0);
  std::unique_ptr<Image> want = ToImage(layer, 0);
  EXPECT_TRUE(fixtures::SameImages(want->world, s.output()->world, "umbra-copy"));
}

// The host's newWorld, except that the box passes' scratch row comes without pixels.
HostUtilities g_hostUtils;
int32_t KMX_CALL NewWorldWithoutScratchPixels(EffectRef ref, int32_t width, int32_t height, int32_t flags, World* out) {
  if (height == 1 && flags == 1) return g_hostUtils.newWorld(ref, 0, 1, flags, out);
  return g_hostUtils.newWorld(ref, width, height, flags, out);
}

TEST_F(DropShadowTest, FailuresAreReturnedAndNothingIsLeftBehind) {
  struct Case {
    const char* service;
    int call;
    int32_t code;
    double softness;
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {"fillWorld", 1, -2, 0, -2, ""},
      {"copyWorld", 1, -3, 0, -3, ""},
      {"newWorld", 1, -108, 0, -108, ""},        // the shift's scratch row
      {"progress", 2, kResultUserStop, 0, kResultUserStop, ""},
      {"newHandle", 1, 1, 1, kResultOutOfMemory, "Couldn't allocate Gaussian kernel"},
      {"newHandle", 2, 1, 1, kResultOutOfMemory, "Couldn't allocate Gaussian lookup table"},
      {"newHandle", 3, 1, 1, kResultOutOfMemory, "Couldn't allocate scratch scanline"},
      {"newWorld", 2, -108, 20, -108, ""},       // the box passes' scratch row
      {"iterate", 1, -6, 0, -6, ""},
  };
  Plain layer = MakeFixture("noise", 8, 6);
  std::unique_ptr<Image> image = ToImage(layer);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " " << c.call);
    host().Reset();
    EffectSession& s = Start("umbra");
    s.out.flags = 0;
    s.out.message[0] = '\0';
    host().faults.Clear();
    host().faults.FailAt(c.service, c.call, c.code);
    Settings settings;
    settings.softness = c.softness;
    EXPECT_EQ(RenderWith(s, image.get(), settings), c.result);
    EXPECT_STREQ(s.out.message, c.message);
    EXPECT_EQ(host().Live().worlds, 0);
    EXPECT_EQ(host().Live().handles, 1);  // the global handle only
  }

  // A scratch row without pixels: nothing is blurred, the output is unpremultiplied and
  // the render fails with 4 instead of passing for a soft shadow.
  host().Reset();
  EffectSession& s = Start("umbra");
  g_hostUtils = s.utils;
  s.utils.newWorld = NewWorldWithoutScratchPixels;
  Settings settings;
  settings.softness = 20;
  host().log.Clear();
  EXPECT_EQ(RenderWith(s, image.get(), settings), kResultOutOfMemory);
  EXPECT_EQ(LogOf("premultiplyWorld"), (std::vector<std::string>{"premultiplyWorld 1", "premultiplyWorld 0"}));
  EXPECT_EQ(host().Live().worlds, 0);
}

}  // namespace
