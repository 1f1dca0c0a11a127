// Compound Arithmetic through the stand-in host: every operator on every pair of bytes
// against plainly written formulas, the overflow modes, the blend, the Scale mode's two
// passes under a split iteration, the second source's placement, and failures.
#include "effect_fixture.h"

#include "accel_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using standin::EffectSession;
using standin::Image;

enum Operator { kCopy = 1, kAdd, kSubtract, kMultiply, kDifference, kAnd, kOr, kXor, kLighter, kDarker, kMinimum,
                kMaximum, kScreen, kOverlay, kHardLight };
enum Channels { kRgb = 1, kArgb = 2, kAlphaOnly = 3 };
enum Overflow { kClip = 1, kWrap = 2, kScale = 3 };
enum Params { kSecond = 1, kOperator = 2, kChannels = 3, kOverflow = 4, kStretch = 5, kBlend = 6 };

// ----- The reference, written from the operators' definitions -----

int RoundedProduct(int p, int q) { return static_cast<int>(std::floor((p * q + 127) / 255.0)); }
int ScreenOf(int a, int b) { return 255 - RoundedProduct(255 - a, 255 - b); }
int HardLightOf(int p, int q) {
  if (p < 128) return RoundedProduct(2 * p, q);
  if (p > 128) return ScreenOf(2 * p - 256, q);
  return q;
}

// The raw result of a byte operator (Add and Subtract before any overflow handling).
int Raw(int op, int a, int b) {
  switch (op) {
    case kAdd: return a + b;
    case kSubtract: return a - b;
    case kMultiply: return static_cast<int>(std::floor(a * b / 255.0));
    case kDifference: return a > b ? a - b : b - a;
    case kAnd: return a & b;
    case kOr: return a | b;
    case kXor: return a ^ b;
    case kMinimum: return a < b ? a : b;
    case kMaximum: return a > b ? a : b;
    case kScreen: return ScreenOf(a, b);
    case kOverlay: return HardLightOf(b, a);
    case kHardLight: return HardLightOf(a, b);
    default: return b;  // Copy
  }
}

// v moved toward s by blend / 256, rounded toward minus infinity, low byte kept.
uint8_t BlendRef(int v, int s, int blend) {
  const int moved = v + static_cast<int>(std::floor((s - v) * blend / 256.0));
  return static_cast<uint8_t>(moved & 255);
}

int LuminanceRef(const ArgbPixel& p) { return (299 * p.red + 587 * p.green + 114 * p.blue) / 10; }

// What the effect makes of layer pixel a over second-source pixel b, with overflow Clip
// or Wrap (Scale's ranges are passed in, else 0 and 255).
ArgbPixel ExpectedPixel(int op, int channels, int overflow, int blend, ArgbPixel a, ArgbPixel b,
                        const int (*range)[2] = nullptr) {
  const uint8_t s[4] = {a.alpha, a.red, a.green, a.blue};
  uint8_t d[4] = {b.alpha, b.red, b.green, b.blue};
  if (op == kLighter || op == kDarker) {
    const int ls = LuminanceRef(a), ld = LuminanceRef(b);
    const bool second = op == kLighter ? ld >= ls : ld <= ls;
    if (!second) std::copy(s, s + 4, d);
  }
  uint8_t r[4];
  for (int k = 0; k < 4; ++k) {
    const bool operated = k == 0 ? channels != kRgb : channels != kAlphaOnly;
    if (!operated) {
      r[k] = s[k];
      continue;
    }
    int v = (op == kLighter || op == kDarker) ? d[k] : Raw(op, s[k], d[k]);
    if (op == kAdd || op == kSubtract) {
      if (overflow == kWrap) {
        v = ((v % 256) + 256) % 256;
      } else if (overflow == kScale) {
        const int low = range[k][0], high = range[k][1];
        v = (v - low) * 255 / (high - low);
      } else {
        v = std::min(255, std::max(0, v));
      }
    }
    r[k] = BlendRef(v, s[k], blend);
  }
  return ArgbPixel{r[0], r[1], r[2], r[3]};
}

// ----- Fixtures -----

// 256 × 256 layers that hold every pair (a, b) in every channel: the layer's bytes come
// from x, the second source's from y (each channel differently, so that no two channels
// hold the same pairs at one pixel).
std::unique_ptr<Image> PairLayer(bool second) {
  std::unique_ptr<Image> image = std::make_unique<Image>(256, 256, 1);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int v = second ? y : x;
      const int w = second ? x : y;
      image->At(x, y) = ArgbPixel{static_cast<uint8_t>(v), static_cast<uint8_t>(v ^ (w & 7)),
                                  static_cast<uint8_t>(255 - v), static_cast<uint8_t>((v + w) & 255)};
    }
  }
  return image;
}

class CompoundArithmeticTest : public EffectTest {
 protected:
  EffectSession& StartWith(Image* layer, Image* second) {
    EffectSession& s = Start("layermath");
    s.SetInput(layer);
    if (second != nullptr) s.SetLayer(kSecond, second);
    s.outputRowPad = 1;
    return s;
  }
  void Set(EffectSession& s, int op, int channels, int overflow, Fixed blendPercent = 0, bool stretch = true) {
    s.Value(kOperator).u.popup.value = op;
    s.Value(kChannels).u.popup.value = channels;
    s.Value(kOverflow).u.popup.value = overflow;
    s.Value(kBlend).u.slider.value = blendPercent;
    s.Value(kStretch).u.checkbox.value = stretch ? 1 : 0;
  }
  // Every output pixel against ExpectedPixel.
  void ExpectPixels(EffectSession& s, const Image& layer, const Image& second, int op, int channels, int overflow,
                    int blend, const int (*range)[2] = nullptr) {
    const Image& out = *s.output();
    for (int y = 0; y < layer.height(); ++y) {
      for (int x = 0; x < layer.width(); ++x) {
        const ArgbPixel want = ExpectedPixel(op, channels, overflow, blend, layer.At(x, y), second.At(x, y), range);
        ASSERT_EQ(out.At(x, y), want) << "at " << x << "," << y << " layer " << fixtures::PixelString(layer.At(x, y))
                                      << " second " << fixtures::PixelString(second.At(x, y));
      }
    }
    EXPECT_TRUE(fixtures::PaddingIntact(out));
  }
};

TEST_F(CompoundArithmeticTest, EveryOperatorOnEveryPairOfBytes) {
  std::unique_ptr<Image> layer = PairLayer(false);
  std::unique_ptr<Image> second = PairLayer(true);
  EffectSession& s = StartWith(layer.get(), second.get());
  for (int op = kCopy; op <= kHardLight; ++op) {
    for (int overflow : {kClip, kWrap}) {
      if (overflow == kWrap && op != kAdd && op != kSubtract) continue;
      SCOPED_TRACE(testing::Message() << "operator " << op << " overflow " << overflow);
      Set(s, op, kArgb, overflow);
      ASSERT_EQ(s.Render(), 0);
      ExpectPixels(s, *layer, *second, op, kArgb, overflow, 0);
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(CompoundArithmeticTest, ChannelChoicesAndBlendOnEveryPair) {
  // Operate on Channels decides which bytes are operated on; the blend then moves every
  // result toward the layer's byte, rounding toward minus infinity (50 %: a result of 255
  // over a layer byte of 0 gives 127).
  std::unique_ptr<Image> layer = PairLayer(false);
  std::unique_ptr<Image> second = PairLayer(true);
  struct Case {
    int op, channels, overflow;
    Fixed percent;
    int blend;
  };
  const Case cases[] = {
      {kCopy, kRgb, kClip, 0, 0},          {kCopy, kAlphaOnly, kClip, 0, 0},
      {kCopy, kArgb, kClip, 50 << 16, 128}, {kSubtract, kArgb, kWrap, 50 << 16, 128},
      {kAdd, kRgb, kClip, 0x4D0000, 197},  {kLighter, kAlphaOnly, kClip, 0x4D0000, 197},
      {kDarker, kRgb, kClip, 25 << 16, 64}, {kHardLight, kArgb, kClip, 0x00638000, 254},
      {kMultiply, kAlphaOnly, kScale, 10 << 16, 25},  // Scale is Clip for operators other than Add and Subtract
  };
  EffectSession& s = StartWith(layer.get(), second.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operator " << c.op << " channels " << c.channels << " blend " << c.blend);
    Set(s, c.op, c.channels, c.overflow, c.percent);
    ASSERT_EQ(s.Render(), 0);
    ExpectPixels(s, *layer, *second, c.op, c.channels, c.overflow, c.blend);
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(CompoundArithmeticTest, FullBlendIsACopyOfTheLayerWithoutTheSecondSource) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(7, 5).Seeded(3).Build();
  std::unique_ptr<Image> second = fixtures::ImageBuilder(7, 5).Seeded(4).Build();
  EffectSession& s = StartWith(layer.get(), second.get());
  Set(s, kXor, kArgb, kClip, 100 << 16);
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "layermath-full-blend"));
  EXPECT_EQ(host().log.Count("checkoutParam"), 0);
  EXPECT_EQ(host().log.Count("iterate"), 0);
  EXPECT_EQ(s.ShutDown(), 0);
}

// Scale: the first pass finds each channel's lowest and highest result over the whole
// area (starting from 0 and 255), the second maps v to (v − low) × 255 / (high − low).
// Under a split iteration the ranges must still be the true ones.
TEST_F(CompoundArithmeticTest, ScaleMapsTheTrueRangeOfEachChannel) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(11, 23).Pad(1).Seeded(21).Build();
  std::unique_ptr<Image> second = fixtures::ImageBuilder(11, 23).Seeded(22).Build();
  // One pixel in the last band gives red its extreme, so a range that missed a band shows.
  layer->At(10, 22).red = 250;
  second->At(10, 22).red = 240;
  layer->At(10, 21).green = 0;
  second->At(10, 21).green = 255;
  for (int threads : {1, 4}) {
    for (int op : {kAdd, kSubtract}) {
      for (int channels : {kRgb, kArgb, kAlphaOnly}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, operator " << op << " channels " << channels);
        host().Reset();
        standin::SetSplitThreads(threads);
        EffectSession& s = StartWith(layer.get(), second.get());
        Set(s, op, channels, kScale);
        host().log.Clear();
        ASSERT_EQ(s.Render(), 0);
        int range[4][2] = {{0, 255}, {0, 255}, {0, 255}, {0, 255}};
        for (int y = 0; y < 23; ++y) {
          for (int x = 0; x < 11; ++x) {
            const ArgbPixel a = layer->At(x, y), b = second->At(x, y);
            const int sa[4] = {a.alpha, a.red, a.green, a.blue}, sb[4] = {b.alpha, b.red, b.green, b.blue};
            for (int k = 0; k < 4; ++k) {
              const int v = Raw(op, sa[k], sb[k]);
              range[k][0] = std::min(range[k][0], v);
              range[k][1] = std::max(range[k][1], v);
            }
          }
        }
        ExpectPixels(s, *layer, *second, op, channels, kScale, 0, range);
        const std::vector<std::string> passes = host().log.EntriesOf("iterate");
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_EQ(passes[0].substr(0, 13), "iterate 0/46 ");
        EXPECT_EQ(passes[1].substr(0, 14), "iterate 23/46 ");
        EXPECT_EQ(s.ShutDown(), 0);
        standin::SetSplitThreads(1);
      }
    }
  }
}

TEST_F(CompoundArithmeticTest, TheSecondSourceIsStretchedPlacedOrMissing) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(8, 6).Seeded(8).Build();
  std::unique_ptr<Image> large = fixtures::ImageBuilder(11, 9).Coded().Build();
  std::unique_ptr<Image> small = fixtures::ImageBuilder(5, 4).Coded().Build();
  struct Case {
    const char* name;
    Image* second;
    bool stretch;
  };
  const Case cases[] = {{"larger, cropped", large.get(), false}, {"smaller, transparent around", small.get(), false},
                        {"larger, stretched", large.get(), true}, {"none", nullptr, false},
                        {"none, stretch on", nullptr, true}};
  for (const Case& c : cases) {
    for (int op : {kCopy, kAdd, kMultiply}) {
      SCOPED_TRACE(testing::Message() << c.name << " operator " << op);
      host().Reset();
      EffectSession& s = StartWith(layer.get(), c.second);
      Set(s, op, kArgb, kClip, 0, c.stretch);
      ASSERT_EQ(s.Render(), 0);
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
          ArgbPixel b = {0, 0, 0, 0};
          if (c.second != nullptr) {
            // Stretching is the host's nearest-neighbour scaling by pixel centres.
            const int sx = c.stretch ? (2 * x + 1) * c.second->width() / 16 : x;
            const int sy = c.stretch ? (2 * y + 1) * c.second->height() / 12 : y;
            if (sx < c.second->width() && sy < c.second->height()) b = c.second->At(sx, sy);
          }
          ASSERT_EQ(s.output()->At(x, y), ExpectedPixel(op, kArgb, kClip, 0, layer->At(x, y), b))
              << "at " << x << "," << y;
        }
      }
      EXPECT_EQ(s.outstandingCheckouts(), 0);
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(CompoundArithmeticTest, FailuresAreReturnedAndTheSecondSourceIsCheckedIn) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(6, 4).Seeded(1).Build();
  std::unique_ptr<Image> second = fixtures::ImageBuilder(6, 4).Seeded(2).Build();
  struct Case {
    const char* service;
    int call;
    bool stretch;
    int overflow;
    int checkins;    // checkinParam calls made
    int iterations;  // iterate calls made
  };
  const Case cases[] = {
      {"checkoutParam", 1, true, kClip, 0, 0},
      {"copyWorld", 1, true, kClip, 1, 0},
      {"fillWorld", 1, false, kClip, 1, 0},
      {"copyWorld", 1, false, kClip, 1, 0},
      {"checkinParam", 1, true, kClip, 1, 0},  // the host keeps the record checked out
      {"iterate", 1, true, kScale, 1, 1},
      {"progress", 4, true, kScale, 1, 1},   // a stop in the first Scale pass: no second pass
      {"iterate", 2, true, kScale, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " call " << c.call << (c.stretch ? " stretch" : ""));
    host().Reset();
    EffectSession& s = StartWith(layer.get(), second.get());
    Set(s, kAdd, kArgb, c.overflow, 0, c.stretch);
    const standin::LiveCounts before = host().Live();
    host().log.Clear();
    host().faults.FailAt(c.service, c.call, 517);
    EXPECT_EQ(s.Render(), 517);
    EXPECT_EQ(host().log.Count("checkinParam"), c.checkins);
    EXPECT_EQ(host().log.Count("iterate"), c.iterations);
    standin::LiveCounts after = host().Live();
    if (std::string(c.service) == "checkinParam") after.checkouts--;
    EXPECT_EQ(after, before);
    host().faults.Clear();
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// ----- Against Pillow's ImageChops -----

bool HavePillow() {
  return access("/usr/bin/python3", X_OK) == 0 && std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// The red, green and blue bytes of an image, row after row.
std::vector<uint8_t> RgbBytes(const Image& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const ArgbPixel p = image.At(x, y);
      bytes.insert(bytes.end(), {p.red, p.green, p.blue});
    }
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ImageChops.<function>(layer, second) on the RGB bytes of two 256 × 256 images.
std::vector<uint8_t> Chops(const std::string& function, const Image& layer, const Image& second) {
  // Named after the process: other builds may run this test at the same time.
  const std::string dir = testing::TempDir() + "layermath-" + std::to_string(getpid());
  const std::string a = dir + "-a.rgb", b = dir + "-b.rgb", out = dir + "-out.rgb";
  WriteBytes(a, RgbBytes(layer));
  WriteBytes(b, RgbBytes(second));
  std::remove(out.c_str());
  const std::string script =
      "import sys\n"
      "from PIL import Image, ImageChops\n"
      "a = Image.frombytes('RGB', (256, 256), open(sys.argv[1], 'rb').read())\n"
      "b = Image.frombytes('RGB', (256, 256), open(sys.argv[2], 'rb').read())\n"
      "open(sys.argv[4], 'wb').write(getattr(ImageChops, sys.argv[3])(a, b).tobytes())\n";
  const std::string command =
      "/usr/bin/python3 -c \"" + script + "\" " + a + " " + b + " " + function + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadBytes(out);
}

// Grey pixels (red = green = blue), whose luminance orders them as their bytes do, so
// that the whole-pixel Lighter and Darker agree with a per-channel maximum and minimum.
std::unique_ptr<Image> GreyPairLayer(bool second) {
  std::unique_ptr<Image> image = std::make_unique<Image>(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t v = static_cast<uint8_t>(second ? y : x);
      image->At(x, y) = ArgbPixel{255, v, v, v};
    }
  }
  return image;
}

TEST_F(CompoundArithmeticTest, AgreesWithPillowsImageChops) {
  if (!HavePillow()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL (python3-pil)";
  std::unique_ptr<Image> layer = PairLayer(false);
  std::unique_ptr<Image> second = PairLayer(true);
  std::unique_ptr<Image> greyLayer = GreyPairLayer(false);
  std::unique_ptr<Image> greySecond = GreyPairLayer(true);
  struct Case {
    int op, overflow;
    const char* function;
    bool grey;
  };
  const Case cases[] = {
      {kAdd, kClip, "add", false},          {kSubtract, kClip, "subtract", false},
      {kMultiply, kClip, "multiply", false}, {kDifference, kClip, "difference", false},
      {kAdd, kWrap, "add_modulo", false},   {kSubtract, kWrap, "subtract_modulo", false},
      {kMaximum, kClip, "lighter", false},  {kMinimum, kClip, "darker", false},
      {kLighter, kClip, "lighter", true},   {kDarker, kClip, "darker", true},
  };
  EffectSession& s = StartWith(layer.get(), second.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Image* a = c.grey ? greyLayer.get() : layer.get();
    Image* b = c.grey ? greySecond.get() : second.get();
    s.SetInput(a);
    s.SetLayer(kSecond, b);
    Set(s, c.op, kRgb, c.overflow);
    ASSERT_EQ(s.Render(), 0);
    const std::vector<uint8_t> want = Chops(c.function, *a, *b);
    const std::vector<uint8_t> got = RgbBytes(*s.output());
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const int pixel = static_cast<int>(i / 3);
      ASSERT_EQ(got[i], want[i]) << "pixel " << pixel % 256 << "," << pixel / 256 << " byte " << i % 3;
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
