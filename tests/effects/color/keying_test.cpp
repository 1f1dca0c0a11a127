// Color Key and Luma Key loaded and driven as the host would: their parameters, the key
// passes, Edge Thin and Edge Feather against plainly written references, the passes'
// areas and progress, and failures.
#include "effect_checks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum ColorKeyParams { kKeyColor = 1, kColorTolerance = 2, kColorThin = 3, kColorFeather = 4 };
enum LumaKeyParams { kKeyType = 1, kThreshold = 2, kLumaTolerance = 3, kLumaThin = 4, kLumaFeather = 5 };

const ArgbPixel kBlue = {255, 0, 0, 255};
const ArgbPixel kGrey = {255, 90, 100, 110};

// A matte as rows of bytes, y * width + x.
struct Matte {
  int32_t width, height;
  std::vector<int32_t> v;
  int32_t& At(int32_t x, int32_t y) { return v[y * width + x]; }
  int32_t At(int32_t x, int32_t y) const { return v[y * width + x]; }
};

// Grey dilation (grow) or erosion (shrink) with a (2r + 1)-square window; beyond the
// edges the edge values repeat, which for a maximum or minimum is the window cut off.
Matte Morphology(const Matte& in, int32_t r, bool grow) {
  Matte out = in;
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      int32_t best = grow ? 0 : 255;
      for (int32_t dy = -r; dy <= r; ++dy) {
        for (int32_t dx = -r; dx <= r; ++dx) {
          const int32_t sx = std::min(std::max(x + dx, 0), in.width - 1);
          const int32_t sy = std::min(std::max(y + dy, 0), in.height - 1);
          best = grow ? std::max(best, in.At(sx, sy)) : std::min(best, in.At(sx, sy));
        }
      }
      out.At(x, y) = best;
    }
  }
  return out;
}

// The feather: a weighted mean along each row, then along each column, over the window
// cut off at the edges and divided by the weights used (truncated).
Matte Feathered(const Matte& in, const std::vector<int32_t>& kernel) {
  const int32_t n = static_cast<int32_t>(kernel.size()) / 2;
  auto pass = [&](const Matte& m, bool rows) {
    Matte out = m;
    for (int32_t y = 0; y < m.height; ++y) {
      for (int32_t x = 0; x < m.width; ++x) {
        uint64_t weighted = 0, sum = 0;
        for (int32_t k = -n; k <= n; ++k) {
          const int32_t sx = rows ? x + k : x, sy = rows ? y : y + k;
          if (sx < 0 || sy < 0 || sx >= m.width || sy >= m.height) continue;
          weighted += static_cast<uint64_t>(kernel[k + n]) * m.At(sx, sy);
          sum += kernel[k + n];
        }
        out.At(x, y) = static_cast<int32_t>(weighted / sum);
      }
    }
    return out;
  };
  return pass(pass(in, true), false);
}

// The matte Color Key gives an opaque input: 0 where the pixel is the key colour.
Matte KeyMatte(const Image& input, ArgbPixel key) {
  Matte m{input.width(), input.height(), std::vector<int32_t>(input.width() * input.height())};
  for (int32_t y = 0; y < input.height(); ++y) {
    for (int32_t x = 0; x < input.width(); ++x) m.At(x, y) = input.At(x, y) == key ? 0 : 255;
  }
  return m;
}

// An opaque input of the key colour and grey, in a seeded pattern with about one key
// pixel in `oneIn`.
std::unique_ptr<Image> Pattern(int32_t width, int32_t height, uint32_t seed, int oneIn) {
  auto image = ImageBuilder(width, height).Build();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      image->At(x, y) = (seed >> 24) % oneIn == 0 ? kBlue : kGrey;
    }
  }
  return image;
}

class KeyingTest : public EffectChecksTest {
 protected:
  static void Set(EffectSession& s, int index, int32_t value) { s.Value(index).u.slider.value = value; }

  // The output's alpha bytes, the matte an opaque input ends with.
  static Matte Alphas(const Image& out) {
    Matte m{out.width(), out.height(), std::vector<int32_t>(out.width() * out.height())};
    for (int32_t y = 0; y < out.height(); ++y) {
      for (int32_t x = 0; x < out.width(); ++x) m.At(x, y) = out.At(x, y).alpha;
    }
    return m;
  }

  // The host's row kernel for a radius, as the effect gets it.
  static std::vector<int32_t> HostKernel(EffectSession& s, double radius) {
    std::vector<int32_t> weights(64);
    int32_t count = static_cast<int32_t>(weights.size());
    EXPECT_EQ(s.utils.makeKernel(s.in.effectRef, radius, 3, 1.0, &count, weights.data()), 0);
    weights.resize(count);
    return weights;
  }
};

::testing::AssertionResult SameMatte(const Matte& expected, const Matte& actual) {
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      if (expected.At(x, y) != actual.At(x, y)) {
        return ::testing::AssertionFailure() << "at " << x << "," << y << ": expected " << expected.At(x, y)
                                             << ", got " << actual.At(x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(KeyingTest, ParametersOfBothEffects) {
  // The colour before Color Key's slider leaves bytes under the slider's texts: they must
  // still be empty.
  const SliderDefinition thin = {kParamIntSlider, "Edge Thin", -5, 5, -5, 5, 0, 0, 0, 0};
  const SliderDefinition feather = {kParamFixedSlider, "Edge Feather", 0, 100 << 16, 0, 10 << 16, 0, 1, 0, 0};
  {
    EffectSession& s = Start("tintmatte");
    EXPECT_EQ(s.out.paramCount, 5);
    const std::vector<ParamRecord>& defs = s.definitions();
    ASSERT_EQ(defs.size(), 4u);
    EXPECT_EQ(defs[0].kind, kParamColor);
    EXPECT_STREQ(defs[0].name, "Key Color");
    EXPECT_EQ(defs[0].u.color.value, kBlue);
    EXPECT_EQ(defs[0].u.color.defaultValue, kBlue);
    ExpectSlider(defs[1], {kParamIntSlider, "Color Tolerance", 0, 255, 0, 255, 0, 0, 0, 0});
    ExpectSlider(defs[2], thin);
    ExpectSlider(defs[3], feather);
    EXPECT_EQ(s.ShutDown(), 0);
  }
  {
    host().Reset();
    EffectSession& s = Start("brightmatte");
    EXPECT_EQ(s.out.paramCount, 6);
    const std::vector<ParamRecord>& defs = s.definitions();
    ASSERT_EQ(defs.size(), 5u);
    // The value is the default choice, 2, not 0.
    ExpectPopup(defs[0], "Key Type", "Key Out Brighter|Key Out Darker|Key Out Similar|Key Out Dissimilar", 4, 2);
    ExpectSlider(defs[1], {kParamIntSlider, "Threshold", 0, 255, 0, 255, 0, 0, 0, 0});
    ExpectSlider(defs[2], {kParamIntSlider, "Tolerance", 0, 255, 0, 255, 0, 0, 0, 0});
    ExpectSlider(defs[3], thin);
    ExpectSlider(defs[4], feather);
    EXPECT_EQ(s.ShutDown(), 0);
  }
  for (int refused = 1; refused <= 4; ++refused) ExpectRefusalEndsTheRegistration("tintmatte", refused);
  for (int refused = 1; refused <= 5; ++refused) ExpectRefusalEndsTheRegistration("brightmatte", refused);
}

TEST_F(KeyingTest, LumaKeyTypesAtTheirExtremes) {
  // The row's lumas 30 R + 59 G + 11 B.
  const ArgbPixel row[] = {{255, 0, 0, 0}, {255, 10, 10, 10}, {255, 50, 50, 50}, {255, 254, 254, 254},
                           {255, 255, 255, 255}};
  const int32_t lumas[] = {0, 1000, 5000, 25400, 25500};
  struct Case {
    int32_t type, threshold, tolerance;
  };
  const Case cases[] = {
      {1, 255, 0}, {1, 0, 0},     {1, 50, 0},   {2, 0, 0},   {2, 255, 0},  {2, 50, 0},
      {3, 50, 0},  {3, 50, 255},  {3, 0, 10},   {3, 0, 11},  {4, 50, 0},   {4, 255, 255},
      {4, 0, 49},  {5, 100, 100}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " threshold " << c.threshold << " tolerance "
                                    << c.tolerance);
    host().Reset();
    EffectSession& s = Start("brightmatte");
    auto input = ImageBuilder(5, 1).Build();
    for (int i = 0; i < 5; ++i) input->At(i, 0) = row[i];
    s.SetInput(input.get());
    s.Value(kKeyType).u.popup.value = c.type;
    Set(s, kThreshold, c.threshold);
    Set(s, kLumaTolerance, c.tolerance);
    ASSERT_EQ(s.Render(), 0);
    for (int i = 0; i < 5; ++i) {
      const int32_t thr = c.threshold * 100, tol = c.tolerance * 100, luma = lumas[i];
      const bool out = c.type == 1   ? luma > thr
                       : c.type == 2 ? luma < thr
                       : c.type == 3 ? std::abs(thr - luma) < tol
                       : c.type == 4 ? std::abs(thr - luma) > tol
                                     : true;
      ArgbPixel expected = row[i];
      expected.alpha = out ? 0 : 255;
      EXPECT_EQ(s.output()->At(i, 0), expected) << "luma " << luma;
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(KeyingTest, ColorToleranceKeysOutTheColoursWithinIt) {
  // Squared distances from the key (0, 0, 255): 0, 1, 3, 25, 195075.
  const ArgbPixel row[] = {{255, 0, 0, 255}, {255, 1, 0, 255}, {255, 1, 1, 254}, {255, 0, 3, 251},
                           {255, 255, 255, 0}};
  const int32_t distances[] = {0, 1, 3, 25, 195075};
  for (int32_t tolerance : {0, 1, 4, 5, 255}) {
    SCOPED_TRACE(tolerance);
    host().Reset();
    EffectSession& s = Start("tintmatte");
    auto input = ImageBuilder(5, 1).Build();
    for (int i = 0; i < 5; ++i) input->At(i, 0) = row[i];
    s.SetInput(input.get());
    Set(s, kColorTolerance, tolerance);
    ASSERT_EQ(s.Render(), 0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(s.output()->At(i, 0).alpha, distances[i] > tolerance * tolerance ? 255 : 0) << i;
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Edge Thin -r grows the kept region by r pixels in every direction, +r shrinks it,
// each window cut off at the buffer's edges; also where r is larger than the buffer.
TEST_F(KeyingTest, EdgeThinIsASquareDilationOrErosion) {
  struct Shape {
    int32_t width, height, oneIn;
  };
  for (const Shape& shape : {Shape{11, 9, 5}, Shape{11, 9, 2}, Shape{3, 4, 3}}) {
    auto input = Pattern(shape.width, shape.height, 77u + shape.width, shape.oneIn);
    const Matte key = KeyMatte(*input, kBlue);
    for (int32_t thin = -5; thin <= 5; ++thin) {
      if (thin == 0) continue;
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " thin " << thin);
      host().Reset();
      EffectSession& s = Start("tintmatte");
      s.SetInput(input.get());
      Set(s, kColorThin, thin);
      ASSERT_EQ(s.Render(), 0);
      // Keep (255) is the region that grows: a negative thin dilates the 255s.
      EXPECT_TRUE(SameMatte(Morphology(key, std::abs(thin), thin < 0), Alphas(*s.output())));
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(KeyingTest, FeatherIsANormalisedSeparableMeanWithTheHostKernel) {
  auto input = Pattern(9, 7, 5, 3);
  const Matte key = KeyMatte(*input, kBlue);
  struct Case {
    Fixed feather;
    int32_t downsampleDen;
    double radius;
  };
  for (const Case& c : {Case{1 << 16, 1, 1.0}, Case{2 << 16, 2, 1.0}, Case{3 << 16, 1, 3.0}, Case{1 << 15, 1, 0.5}}) {
    SCOPED_TRACE(testing::Message() << "feather " << c.feather / 65536.0 << " at 1/" << c.downsampleDen);
    host().Reset();
    EffectSession& s = Start("tintmatte");
    s.in.downsampleXDen = s.in.downsampleYDen = c.downsampleDen;
    s.SetInput(input.get());
    Set(s, kColorFeather, c.feather);
    ASSERT_EQ(s.Render(), 0);
    const std::vector<int32_t> kernel = HostKernel(s, c.radius);
    EXPECT_EQ(host().log.EntriesOf("makeKernel")[0], host().log.EntriesOf("makeKernel")[1]);
    EXPECT_EQ(host().log.EntriesOf("newHandle").back(), "newHandle " + std::to_string(4 * kernel.size()));
    EXPECT_TRUE(SameMatte(Feathered(key, kernel), Alphas(*s.output())));
    EXPECT_EQ(s.ShutDown(), 0);
    EXPECT_EQ(host().handles.Live(), 0);
  }
  // At downsample 1/2, a feather of 2 pixels is one pixel of the buffer: three weights.
  host().Reset();
  EffectSession& s = Start("tintmatte");
  s.in.downsampleXDen = s.in.downsampleYDen = 2;
  s.SetInput(input.get());
  Set(s, kColorFeather, 2 << 16);
  ASSERT_EQ(s.Render(), 0);
  EXPECT_EQ(host().log.EntriesOf("newHandle").back(), "newHandle 12");
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(KeyingTest, AConstantMatteStaysWholeUpToTheEdges) {
  auto input = ImageBuilder(6, 5).Fill(kGrey).Build();
  for (int32_t thin : {0, 3, -3}) {
    SCOPED_TRACE(thin);
    host().Reset();
    EffectSession& s = Start("tintmatte");
    s.SetInput(input.get());
    Set(s, kColorThin, thin);
    Set(s, kColorFeather, 4 << 16);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(input->world, s.output()->world, "constant_matte"));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// The passes and their areas when the input's content is smaller than the buffer: each
// filter widens the area, clamped to the buffer, and every pass advances the progress by
// the buffer's height.
TEST_F(KeyingTest, PassesWidenTheirAreaAndShareOneProgressTotal) {
  struct Case {
    int32_t thin;
    Fixed feather;
    std::vector<std::string> iterations;
  };
  const Case cases[] = {
      {0, 0, {"iterate 0/16 2,3,6,7", "iterate 8/16 0,0,8,10"}},
      {2, 0, {"iterate 0/32 2,3,6,7", "iterate 8/32 2,1,6,9", "iterate 16/32 0,1,8,9", "iterate 24/32 0,0,8,10"}},
      {0, 1 << 15,
       {"iterate 0/32 2,3,6,7", "iterate 8/32 2,2,6,8", "iterate 16/32 1,2,7,8", "iterate 24/32 0,0,8,10"}},
      {-1, 1 << 16,
       {"iterate 0/48 2,3,6,7", "iterate 8/48 2,2,6,8", "iterate 16/48 1,2,7,8", "iterate 24/48 1,1,7,9",
        "iterate 32/48 0,1,8,9", "iterate 40/48 0,0,8,10"}},
  };
  auto input = ImageBuilder(10, 8).Extent({2, 3, 6, 7}).Fill(kGrey).Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "thin " << c.thin << " feather " << c.feather);
    host().Reset();
    EffectSession& s = Start("tintmatte");
    s.SetInput(input.get());
    Set(s, kColorThin, c.thin);
    Set(s, kColorFeather, c.feather);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.EntriesOf("iterate"), c.iterations);
    const std::vector<std::string> progress = host().log.EntriesOf("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "progress " + std::to_string(c.iterations.size() * 8) + "/" +
                                   std::to_string(c.iterations.size() * 8));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Outside the input's content the buffer starts with whatever the host left there; the
// widened passes must not read it. The matte there is 0, so the kept region cannot grow
// out of the content, and the output there is transparent.
TEST_F(KeyingTest, MatteBytesOutsideTheContentAreNeverReadUnwritten) {
  const Rect extent = {2, 3, 6, 8};
  auto input = Pattern(11, 8, 9, 4);
  input->world.extent = extent;
  Matte key = KeyMatte(*input, kBlue);
  for (int32_t y = 0; y < key.height; ++y) {
    for (int32_t x = 0; x < key.width; ++x) {
      if (y < extent.top || y >= extent.bottom || x < extent.left || x >= extent.right) key.At(x, y) = 0;
    }
  }
  for (int32_t thin : {-2, 2}) {
    for (uint8_t poison : {0x00, 0xCD, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "thin " << thin << " poison " << int(poison));
      host().Reset();
      EffectSession& s = Start("tintmatte");
      s.SetInput(input.get());
      s.outputFill = poison;
      Set(s, kColorThin, thin);
      Set(s, kColorFeather, 1 << 16);
      ASSERT_EQ(s.Render(), 0);
      const Matte expected = Feathered(Morphology(key, 2, thin < 0), HostKernel(s, 1.0));
      EXPECT_TRUE(SameMatte(expected, Alphas(*s.output())));
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

// Host kernels the effect must not trust: a count other than the room it gave, and
// weights that sum to 0.
int32_t g_kernelCount = 0;
int32_t KMX_CALL KernelOfCount(EffectRef, double, int32_t, double, int32_t* n, int32_t* weights) {
  for (int32_t k = 0; k < std::min(*n, g_kernelCount); ++k) weights[k] = 100;
  *n = g_kernelCount;
  return 0;
}
int32_t KMX_CALL ZeroKernel(EffectRef, double, int32_t, double, int32_t* n, int32_t* weights) {
  for (int32_t k = 0; k < *n; ++k) weights[k] = 0;
  return 0;
}

TEST_F(KeyingTest, AnUntrustworthyKernelFailsOrLeavesTheMatte) {
  auto input = Pattern(7, 6, 3, 3);
  for (int32_t count : {1, 5, 200}) {
    SCOPED_TRACE(count);
    host().Reset();
    EffectSession& s = Start("tintmatte");
    s.SetInput(input.get());
    Set(s, kColorFeather, 1 << 16);  // room for 3 weights
    g_kernelCount = count;
    s.utils.makeKernel = KernelOfCount;
    EXPECT_EQ(s.Render(), -50);
    EXPECT_EQ(host().log.Count("disposeHandle"), 1);
    EXPECT_EQ(s.ShutDown(), 0);
    EXPECT_EQ(host().handles.Live(), 0);
  }
  host().Reset();
  EffectSession& s = Start("tintmatte");
  s.SetInput(input.get());
  Set(s, kColorFeather, 1 << 16);
  s.utils.makeKernel = ZeroKernel;
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(SameMatte(KeyMatte(*input, kBlue), Alphas(*s.output())));
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(KeyingTest, FailuresEndTheRenderAndFreeTheKernel) {
  auto input = Pattern(5, 4, 1, 3);
  struct Case {
    const char* service;
    int call;
    int32_t code;
    int32_t result;
  };
  const Case cases[] = {
      {"newHandle", 2, 1, 4},         // the kernel's handle (the first is start-up's)
      {"makeKernel", 1, -77, -77},
      {"iterate", 1, -3, -3},         // the key pass
      {"iterate", 4, -4, -4},         // the feather's row pass
      {"iterate", 6, -6, -6},         // the final pass
      {"progress", 1, 517, 517},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " #" << c.call);
    host().Reset();
    EffectSession& s = Start("tintmatte");
    s.SetInput(input.get());
    Set(s, kColorThin, 1);
    Set(s, kColorFeather, 1 << 16);
    host().faults.FailAt(c.service, c.call, c.code);
    EXPECT_EQ(s.Render(), c.result);
    EXPECT_EQ(host().log.Count("iterate"), std::string(c.service) == "iterate" ? c.call
                                               : std::string(c.service) == "progress" ? 1
                                                                                        : 3);
    EXPECT_EQ(s.ShutDown(), 0);
    EXPECT_EQ(host().handles.Live(), 0);
  }
}

}  // namespace
