// makeKernel, getHostFunction, the falloff profile and the host blur.
#include "effect_fixture.h"

#include <cmath>
#include <vector>

namespace {

using fixtures::ImageBuilder;

// Fetches host functions through getHostFunction and checks that each fetch succeeds.
class KernelServicesTest : public ServiceTest {
 protected:
  // Returns nullptr when the call writes nothing, because fn starts as nullptr.
  void* Fetch(int32_t selector) {
    void* fn = nullptr;
    EXPECT_EQ(utils().getHostFunction(ref(), 1, 0, selector, &fn), 0);
    return fn;
  }
  HostBlurFn Blur() { return reinterpret_cast<HostBlurFn>(Fetch(kHostFunctionBlur)); }
};

// Used to replace the Gaussian profile. With radius 2, makeKernel passes u = d/3, so d = 1 gives
// 255·2/3 = 170 and d = 2 gives 85.
double KMX_CALL LinearProfile(double u) { return 1.0 - u; }

TEST_F(KernelServicesTest, GetHostFunctionHandsOutTheThreeFunctions) {
  auto profile = reinterpret_cast<FalloffProfileFn>(Fetch(kHostFunctionFalloffProfile));
  ASSERT_NE(profile, nullptr);
  // The profile is exp(−4.5u²): at u = 0.5 that is exp(−1.125), and at u = 1/3 it is exp(−0.5).
  EXPECT_DOUBLE_EQ(profile(0.5), std::exp(-1.125));
  EXPECT_DOUBLE_EQ(profile(1.0 / 3.0), std::exp(-0.5)) << "a Gaussian with sigma one third";
  double previous = 1.0;
  // The profile must fall strictly at each step and stay above zero all the way to u = 1.
  for (double u = 0.05; u < 1.0; u += 0.05) {
    EXPECT_LT(profile(u), previous);
    EXPECT_GT(profile(u), 0.0);
    previous = profile(u);
  }
  EXPECT_NE(Fetch(kHostFunctionBlur), nullptr);
  EXPECT_NE(Fetch(kHostFunctionScaledCopy), nullptr);
  // The log records the selector as a number, and per-selector fault keys use that same number
  // after the service name.
  EXPECT_EQ(host().log.Entries()[0], "getHostFunction a=1 b=0 selector=-5");

  // After SetFalloffProfile, getHostFunction hands out the new function instead of the Gaussian.
  host().SetFalloffProfile(LinearProfile);
  EXPECT_EQ(Fetch(kHostFunctionFalloffProfile), reinterpret_cast<void*>(LinearProfile));

  // Each selector fails on its own, or all of them together.
  void* fn = reinterpret_cast<void*>(&fn);
  host().faults.FailAt("getHostFunction -2", host().faults.Calls("getHostFunction -2") + 1, -108);
  EXPECT_EQ(utils().getHostFunction(ref(), 1, 1, kHostFunctionBlur, &fn), -108);
  EXPECT_EQ(fn, reinterpret_cast<void*>(&fn)) << "nothing written";
  EXPECT_EQ(utils().getHostFunction(ref(), 1, 1, kHostFunctionScaledCopy, &fn), 0);
  // The bare service name makes the next call fail whatever its selector, while the blur-selector
  // fault above left the scaled-copy selector working.
  host().faults.FailAt("getHostFunction", host().faults.Calls("getHostFunction") + 1, 12);
  EXPECT_EQ(utils().getHostFunction(ref(), 1, 1, kHostFunctionScaledCopy, &fn), 12);
  // An unknown selector is refused with kHostBadParameter and recorded as one misuse, which
  // ForgetMisuses then clears.
  EXPECT_EQ(utils().getHostFunction(ref(), 1, 1, 3, &fn), standin::kHostBadParameter);
  EXPECT_EQ(host().Misuses().size(), 1u);
  host().ForgetMisuses();
}

TEST_F(KernelServicesTest, MakeKernelRowAndSquare) {
  struct Case {
    double radius;
    int32_t flags;
    int32_t n;
  };
  // Flags 3 asks for a row of n weights and flags 0 for an n × n square, with n = 2·ceil(radius) +
  // 1: radius 0 gives 1, 0.3 gives 3, 2 gives 5 and 2.5 gives 7.
  for (Case c : {Case{0.0, 3, 1}, Case{0.0, 0, 1}, Case{1.0, 3, 3}, Case{2.5, 3, 7}, Case{2.0, 0, 5},
                 Case{0.3, 0, 3}}) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " flags " << c.flags);
    // One extra slot holds −1 as a sentinel to catch any write past the kernel.
    std::vector<int32_t> weights(c.n * c.n + 1, -1);
    int32_t n = 0;
    ASSERT_EQ(utils().makeKernel(ref(), c.radius, c.flags, 1.0, &n, weights.data()), 0);
    ASSERT_EQ(n, c.n);
    int32_t centre = c.n / 2;
    int32_t count = c.flags == 3 ? c.n : c.n * c.n;
    EXPECT_EQ(weights[count], -1) << "nothing written beyond the kernel";
    for (int32_t k = 0; k < count; ++k) {
      double d = c.flags == 3 ? std::abs(k - centre) : std::hypot(k % c.n - centre, k / c.n - centre);
      // For radius 1 at d = 1 this gives lround(255·exp(−1.125)) = 83. In the square, d is the
      // distance from the centre, so a corner at √2 is still inside radius + 1 = 2.
      int32_t want = d == 0 ? 255 : d >= c.radius + 1 ? 0 : static_cast<int32_t>(std::lround(255 * std::exp(-4.5 * std::pow(d / (c.radius + 1), 2))));
      ASSERT_EQ(weights[k], want) << k;
      // No weight may exceed the centre's.
      ASSERT_LE(weights[k], weights[c.flags == 3 ? centre : centre * c.n + centre]);
    }
  }
  // Another profile changes the weights.
  host().SetFalloffProfile(LinearProfile);
  int32_t n = 0, weights[5];
  ASSERT_EQ(utils().makeKernel(ref(), 2.0, 3, 1.0, &n, weights), 0);
  EXPECT_EQ(std::vector<int32_t>(weights, weights + 5), (std::vector<int32_t>{85, 170, 255, 170, 85}));
  // A flags value other than 0 or 3 is refused.
  EXPECT_EQ(utils().makeKernel(ref(), 2.0, 1, 1.0, &n, weights), standin::kHostBadParameter);
  host().ForgetMisuses();
}

// Σ w[|k|]·in[i + k] over k = −reach..reach, with zeros or the edge value repeated
// beyond the border.
template <typename Sum, typename Weight, typename Value>
Sum WeightedAt(const std::vector<Weight>& w, const std::vector<Value>& in, int i, bool repeat) {
  // w holds one side of the kernel, centre included, and is mirrored through |k|, so reach =
  // w.size() − 1.
  const int reach = static_cast<int>(w.size()) - 1, n = static_cast<int>(in.size());
  Sum acc = 0;
  for (int k = -reach; k <= reach; ++k) {
    int at = i + k;
    if (at < 0 || at >= n) {
      // Skipped taps add nothing, but callers still divide by the full kernel sum, so without
      // repeated edges the border darkens.
      if (!repeat) continue;
      at = at < 0 ? 0 : n - 1;
    }
    acc += w[std::abs(k)] * in[at];
  }
  return acc;
}

// The documented kernel's weight at distance k, 1 at the centre.
double Profile(int k, double radius) { return k == 0 ? 1.0 : std::exp(-4.5 * std::pow(k / (radius + 1), 2)); }

// A separable reference blur in doubles, with the documented kernel and edges.
std::vector<double> ReferenceLine(const std::vector<double>& in, double radius, bool repeat) {
  // Radius 1.7 gives reach 2 and sum = w0 + 2·w1 + 2·w2.
  int reach = static_cast<int>(std::ceil(radius));
  std::vector<double> w(reach + 1);
  double sum = 0;
  for (int k = 0; k <= reach; ++k) {
    w[k] = Profile(k, radius);
    sum += k == 0 ? w[k] : 2 * w[k];
  }
  std::vector<double> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = WeightedAt<double>(w, in, static_cast<int>(i), repeat) / sum;
  return out;
}

TEST_F(KernelServicesTest, HostBlurMatchesASeparableReference) {
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat);
    // Both images come from seed 55, so original holds the pixels before the blur while the padded
    // copy is blurred in place and its padding is checked afterwards.
    auto image = ImageBuilder(11, 9).Pad(2).Seeded(55).Build();
    auto original = ImageBuilder(11, 9).Seeded(55).Build();
    ProgressSpan span = {0, 0, 20};
    int32_t mode = 0x6F | (repeat ? kBlurRepeatEdges : 0);
    ASSERT_EQ(Blur()(in(), nullptr, 1.7, &span, mode, &image->world), 0);
    for (int channel = 0; channel < 4; ++channel) {
      std::vector<std::vector<double>> plane(9, std::vector<double>(11));
      for (int y = 0; y < 9; ++y) {
        // Takes the channel byte by byte from the pixel's memory, in the order the pixel struct
        // stores them.
        for (int x = 0; x < 11; ++x) plane[y][x] = reinterpret_cast<const uint8_t*>(&original->At(x, y))[channel];
        // Blurs rows first, then columns of the row results, just as a separable blur does.
        plane[y] = ReferenceLine(plane[y], 1.7, repeat);
      }
      for (int x = 0; x < 11; ++x) {
        std::vector<double> column(9);
        for (int y = 0; y < 9; ++y) column[y] = plane[y][x];
        column = ReferenceLine(column, 1.7, repeat);
        for (int y = 0; y < 9; ++y) {
          // The tolerance of about one level covers the host rounding to bytes between its two
          // passes.
          ASSERT_NEAR(reinterpret_cast<const uint8_t*>(&image->At(x, y))[channel], column[y], 1.01)
              << x << "," << y << " channel " << channel;
        }
      }
    }
    EXPECT_TRUE(fixtures::PaddingIntact(*image));
  }
}

// The blur's integers written plainly: weights round(65536 · profile), each output the
// weighted sum of the line's bytes (skipping or repeating past the border) plus half the
// kernel's sum, divided by it.
std::vector<uint8_t> ExactLine(const std::vector<uint8_t>& in, double radius, bool repeat) {
  const int reach = static_cast<int>(std::ceil(radius));
  std::vector<int64_t> w(reach + 1);
  int64_t sum = 0;
  for (int k = 0; k <= reach; ++k) {
    w[k] = std::lround(65536.0 * Profile(k, radius));
    sum += k == 0 ? w[k] : 2 * w[k];
  }
  std::vector<uint8_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Adding sum/2 before dividing rounds non-negative totals half up, which is the rounding the
    // blur's bytes are checked against.
    out[i] = static_cast<uint8_t>((WeightedAt<int64_t>(w, in, static_cast<int>(i), repeat) + sum / 2) / sum);
  }
  return out;
}

// Exact bytes against the plain integers, for small and large radii (the largest need
// sums wider than 32 bits), both edge rules, and lines shorter than the kernel.
TEST_F(KernelServicesTest, HostBlurGivesThePlainIntegersExactly) {
  // At radius 400 the kernel is far longer than any line here, so without repeated edges only the
  // taps that land inside the line contribute.
  for (double radius : {1.7, 6.0, 23.5, 400.0}) {
    for (bool repeat : {false, true}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " repeat " << repeat);
      auto image = ImageBuilder(13, 7).Pad(1).Seeded(77).Build();
      auto original = ImageBuilder(13, 7).Seeded(77).Build();
      ProgressSpan span = {0, 0, 20};
      const int32_t mode = 0x6F | (repeat ? kBlurRepeatEdges : 0);
      ASSERT_EQ(Blur()(in(), nullptr, radius, &span, mode, &image->world), 0);
      for (int channel = 0; channel < 4; ++channel) {
        std::vector<std::vector<uint8_t>> plane(7, std::vector<uint8_t>(13));
        for (int y = 0; y < 7; ++y) {
          for (int x = 0; x < 13; ++x) plane[y][x] = reinterpret_cast<const uint8_t*>(&original->At(x, y))[channel];
          plane[y] = ExactLine(plane[y], radius, repeat);
        }
        for (int x = 0; x < 13; ++x) {
          std::vector<uint8_t> column(7);
          for (int y = 0; y < 7; ++y) column[y] = plane[y][x];
          // Columns are built from rows that were already rounded to bytes, so the rounding
          // between passes is part of the exact result.
          column = ExactLine(column, radius, repeat);
          for (int y = 0; y < 7; ++y) {
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(&image->At(x, y))[channel], column[y])
                << x << "," << y << " channel " << channel;
          }
        }
      }
      EXPECT_TRUE(fixtures::PaddingIntact(*image));
    }
  }
}

TEST_F(KernelServicesTest, HostBlurHonoursChannelAndEdgeBits) {
  // Flat opaque grey: with repeated edges it stays exactly as it is; without, only the
  // border fades.
  auto flat = ImageBuilder(9, 7).Fill({255, 90, 90, 90}).Build();
  ProgressSpan span = {0, 0, 0};
  // A flat image keeps every byte under this mode, including at the border.
  ASSERT_EQ(Blur()(in(), nullptr, 3.0, &span, 0x7F, &flat->world), 0);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) ASSERT_EQ(flat->At(x, y), (ArgbPixel{255, 90, 90, 90}));
  }
  // At radius 1 the reach is one pixel, and (4, 3) is at least three pixels from every border, so
  // only border pixels lose weight.
  ASSERT_EQ(Blur()(in(), nullptr, 1.0, &span, 0x6F, &flat->world), 0);
  EXPECT_EQ(flat->At(4, 3), (ArgbPixel{255, 90, 90, 90})) << "far from the border";
  EXPECT_LT(flat->At(0, 0).alpha, 255);
  EXPECT_LT(flat->At(0, 0).red, 90);

  // Only the alpha bit: the colours stay sharp (Channel Blur's alpha pass).
  auto image = ImageBuilder(8, 8).Seeded(3).Build();
  auto before = ImageBuilder(8, 8).Seeded(3).Build();
  // Only alpha may change. More than half of the 64 pixels must change, so the pass is not a
  // no-op.
  ASSERT_EQ(Blur()(in(), nullptr, 2.0, &span, 0x60 | kBlurAlpha, &image->world), 0);
  int alphaChanged = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      ArgbPixel a = image->At(x, y), b = before->At(x, y);
      ASSERT_EQ(a.red, b.red);
      ASSERT_EQ(a.green, b.green);
      ASSERT_EQ(a.blue, b.blue);
      alphaChanged += a.alpha != b.alpha;
    }
  }
  EXPECT_GT(alphaChanged, 32);

  // Radius 0 blurs nothing.
  ASSERT_EQ(Blur()(in(), nullptr, 0.0, &span, 0x6F, &image->world), 0);
  EXPECT_EQ(image->At(3, 3).red, before->At(3, 3).red);
}

TEST_F(KernelServicesTest, HostBlurCountsWidthPlusHeightFromTheSpan) {
  auto image = ImageBuilder(5, 3).Build();
  // The span's three fields are done, unused and total. One progress report per row and per
  // column, 5 + 3 = 8 in all, runs from done + 1 = 41 to 48.
  ProgressSpan span = {40, 123, 100};
  ASSERT_EQ(Blur()(in(), nullptr, 1.0, &span, 0x6F, &image->world), 0);
  std::vector<std::string> progress;
  for (const std::string& entry : host().log.Entries()) {
    if (entry.rfind("progress ", 0) == 0) progress.push_back(entry);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"progress 41/100", "progress 42/100", "progress 43/100",
                                                "progress 44/100", "progress 45/100", "progress 46/100",
                                                "progress 47/100", "progress 48/100"}));
  EXPECT_EQ(span.done, 40) << "the span is not written";
  EXPECT_EQ(span.unused, 123);
  EXPECT_EQ(span.total, 100);

  // The user's stop comes back at once.
  host().faults.FailAt("progress", host().faults.Calls("progress") + 2, kResultUserStop);
  EXPECT_EQ(Blur()(in(), nullptr, 1.0, &span, 0x6F, &image->world), kResultUserStop);
  EXPECT_EQ(host().faults.Calls("progress"), 8 + 2);
  // A fault on the hostBlur key refuses the whole call.
  host().faults.FailAt("hostBlur", host().faults.Calls("hostBlur") + 1, -108);
  EXPECT_EQ(Blur()(in(), nullptr, 1.0, &span, 0x6F, &image->world), -108);
}

}  // namespace
