// The blur subsystem's shared routines, called directly: rectangle intersection, the
// Gaussian kernel, its tables in the host's handles, and the filter passes on Worlds,
// checked against a plainly written reference of the integer filter.
#include "blur/gaussian_filter.h"
#include "blur/gaussian_kernel.h"
#include "blur/intersect_rect.h"
#include "blur_routine_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using standin::Host;
using standin::Image;
using gaussian_reference::FilterColumns;
using gaussian_reference::FilterRows;
using gaussian_reference::Kernel;
using gaussian_reference::MakeFixture;
using gaussian_reference::MakeKernel;
using gaussian_reference::Plain;
using gaussian_reference::ToImage;
using namespace blur_routine_host;

// ----- IntersectRect -----

TEST(IntersectRectTest, IntersectsOrAnswersFourZeros) {
  struct Case {
    Rect a, b, want;
    bool meets;
  };
  // Rect is {top, left, bottom, right}.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 3, 20, 8}, {5, 3, 10, 8}, true},
      {{2, 2, 4, 4}, {0, 0, 10, 10}, {2, 2, 4, 4}, true},           // contained
      {{-5, -7, 3, 2}, {-2, -9, 8, 0}, {-2, -7, 3, 0}, true},       // negative coordinates
      {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 0, 0, 0}, false},       // touching left/right edges
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, false},       // touching top/bottom edges
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}, false},      // apart
      {{0, 0, 10, 10}, {3, 0, 7, 10}, {3, 0, 7, 10}, true},         // full-width band
      {{4, 4, 4, 9}, {0, 0, 10, 10}, {0, 0, 0, 0}, false},          // empty input (bottom = top)
      {{0, 0, 32767, 32767}, {-32768, -32768, 1, 1}, {0, 0, 1, 1}, true},
  };
  // The cases show that rectangles sharing only an edge, lying apart, or with zero height do not
  // meet, so bottom and right are exclusive. The last case spans the full 16-bit range.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a.top << "," << c.a.left << "," << c.a.bottom << "," << c.a.right
                                    << " b " << c.b.top << "," << c.b.left << "," << c.b.bottom << "," << c.b.right);
    // Each case runs with the arguments in both orders, since the answer must not depend on which
    // rectangle comes first.
    for (bool swap : {false, true}) {
      const Rect& a = swap ? c.b : c.a;
      const Rect& b = swap ? c.a : c.b;
      // The output is prefilled, so a miss is seen to write four zeros rather than leave it alone.
      Rect out = {111, 222, 333, 444};
      EXPECT_EQ(IntersectRect(&a, &b, &out), c.meets);
      EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0);
      // A null output pointer is accepted and still yields whether the rectangles meet.
      EXPECT_EQ(IntersectRect(&a, &b, nullptr), c.meets);
      // The result may overwrite either input.
      Rect first = a;
      EXPECT_EQ(IntersectRect(&first, &b, &first), c.meets);
      EXPECT_EQ(std::memcmp(&first, &c.want, sizeof first), 0);
      Rect second = b;
      EXPECT_EQ(IntersectRect(&a, &second, &second), c.meets);
      EXPECT_EQ(std::memcmp(&second, &c.want, sizeof second), 0);
    }
  }
  // Passing the same rectangle as both inputs and as the output leaves it unchanged.
  Rect self = {3, 4, 9, 12};
  EXPECT_TRUE(IntersectRect(&self, &self, &self));
  EXPECT_EQ(self.top, 3);
  EXPECT_EQ(self.left, 4);
  EXPECT_EQ(self.bottom, 9);
  EXPECT_EQ(self.right, 12);
}

// ----- BuildGaussianKernel -----

TEST_F(BlurRoutinesTest, KernelSamplesTheProfileInsideTheUnitInterval) {
  struct Case {
    double amount;
    int n;
    std::vector<double> samples;
  };
  // The radius is ceil(amount), and sample i is taken at i / (amount + 1). Amount 2.5 samples
  // 1/3.5 to 3/3.5, amount 0.25 gives one sample at 0.8, and amount 0 samples nothing.
  const Case cases[] = {
      {0.0, 0, {}},
      {3.0, 3, {1 / 4.0, 2 / 4.0, 3 / 4.0}},
      {2.5, 3, {1 / 3.5, 2 / 3.5, 3 / 3.5}},
      {0.25, 1, {1 / 1.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    g_profile.samples.clear();
    g_profile.fetches.clear();
    // The vector has n + 2 entries prefilled with -7, so the last one reveals any write past entry
    // n.
    std::vector<int32_t> weights(c.n + 2, -7);
    int32_t sum = -7;
    EXPECT_EQ(GaussianTapRadius(&in_, c.amount), c.n);
    ASSERT_EQ(BuildGaussianKernel(&in_, c.amount, weights.data(), &sum), 0);
    // The profile is fetched once per build.
    EXPECT_EQ(g_profile.fetches, std::vector<std::string>{"1 0 -5"});
    EXPECT_EQ(g_profile.samples, c.samples);
    // MakeKernel builds the reference's kernel from the same profile.
    Kernel want = MakeKernel(c.amount, GaussianShape);
    for (int i = 0; i <= c.n; ++i) EXPECT_EQ(weights[i], want.weights[i]) << i;
    EXPECT_EQ(weights[c.n + 1], -7) << "nothing beyond n + 1 entries";
    EXPECT_EQ(sum, want.sum);
  }
  // Amount 0: one weight 255, sum 255.
  int32_t weights[2] = {0, -7};
  int32_t sum = 0;
  ASSERT_EQ(BuildGaussianKernel(&in_, 0.0, weights, &sum), 0);
  EXPECT_EQ(weights[0], 255);
  EXPECT_EQ(sum, 255);
}

TEST_F(BlurRoutinesTest, KernelWeightsAreRoundedAndSummedOverBothSides) {
  // A stepped profile whose values × 255 fall just below and above halves.
  const double levels[] = {254.7, 10.6, 10.4, 0.3, 0.6, 128.49, 128.51};
  g_profile.shape = [&](double u) {
    int i = static_cast<int>(std::lround(u * 8.0));  // amount 7: u = i / 8
    return levels[i - 1] / 255.0;
  };
  int32_t weights[8];
  int32_t sum = 0;
  ASSERT_EQ(BuildGaussianKernel(&in_, 7.0, weights, &sum), 0);
  // Weights are rounded to nearest: 254.7 → 255, 10.6 → 11, 10.4 → 10, 0.6 → 1, 128.49 → 128 and
  // 128.51 → 129.
  const int32_t want[] = {255, 255, 11, 10, 0, 1, 128, 129};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(weights[i], want[i]) << i;
  // The side weights sum to 534, so the total is 255 + 2 × 534 = 1323.
  EXPECT_EQ(sum, 255 + 2 * (255 + 11 + 10 + 0 + 1 + 128 + 129));

  // Large kernels, as Blurriness up to 1000 and divided amounts give them.
  g_profile.shape = GaussianShape;
  // 20/3 gives radius 7, and 1000 gives 1001 weights, each compared entry for entry.
  for (double amount : {20.0 / 3.0, 50.0, 1000.0}) {
    SCOPED_TRACE(amount);
    Kernel ref = MakeKernel(amount, GaussianShape);
    std::vector<int32_t> built(ref.n + 1);
    ASSERT_EQ(BuildGaussianKernel(&in_, amount, built.data(), &sum), 0);
    EXPECT_EQ(std::vector<int>(built.begin(), built.end()), ref.weights);
    EXPECT_EQ(sum, ref.sum);
  }
}

TEST_F(BlurRoutinesTest, KernelFetchFailureIsReturnedAndWritesNothing) {
  g_profile.fetchAnswer = -1234;
  int32_t weights[4] = {-7, -7, -7, -7};
  int32_t sum = -7;
  EXPECT_EQ(BuildGaussianKernel(&in_, 3.0, weights, &sum), -1234);
  for (int32_t w : weights) EXPECT_EQ(w, -7);
  EXPECT_EQ(sum, -7);
  // The fetch failed, so the profile was never sampled.
  EXPECT_TRUE(g_profile.samples.empty());
}

// ----- The kernel and lookup handles -----

TEST_F(BlurRoutinesTest, KernelHandleHoldsTheAddressesOfItsProductRows) {
  // Slots are the host's four bytes where pointers are four bytes, pointer-wide otherwise.
  EXPECT_EQ(sizeof(GaussianKernelSlot), sizeof(void*));
  // Where KMX_RECORDS_32 is set, a slot must also be exactly four bytes.
  if (KMX_RECORDS_32) {
    EXPECT_EQ(sizeof(GaussianKernelSlot), 4u);
  }

  // amount 255 with this profile gives every weight from 255 down to 0 once, so the rows
  // below cover every weight × value product the filter can meet.
  g_profile.shape = [](double u) { return (255.0 - 256.0 * u) / 255.0; };
  GaussianTables tables = {};
  int32_t failureText = 0;
  ASSERT_EQ(MakeGaussianTables(&in_, 255.0, &tables, &failureText), 0);
  EXPECT_EQ(failureText, 0);
  EXPECT_EQ(tables.taps, 255);
  // 255 + 2 × (254 + … + 0) = 255 + 2 × 32385 = 65025.
  EXPECT_EQ(tables.sum, 255 + 2 * (255 * 254 / 2));
  // The kernel handle holds 256 pointer-sized slots, one per weight; the lookup handle holds 256
  // rows of 256 two-byte products.
  EXPECT_EQ(LogOf("newHandle"), (std::vector<std::string>{"newHandle " + std::to_string(256 * sizeof(void*)),
                                                           "newHandle " + std::to_string(256 * 512)}));
  EXPECT_EQ(host().handles.LockCount(tables.kernel), 1);
  EXPECT_EQ(host().handles.LockCount(tables.lookup), 1);

  const GaussianKernelSlot* rows = ProductRows(tables);
  const uint16_t* lookup = reinterpret_cast<const uint16_t*>(*tables.lookup);
  for (int i = 0; i <= 255; ++i) {
    // Row 0 carries the centre weight 255, and row i ≥ 1 carries the side weight 255 − i.
    const int weight = i == 0 ? 255 : 255 - i;
    ASSERT_EQ(rows[i].products, lookup + 256 * i) << i;
    for (int v = 0; v < 256; ++v) {
      // The largest product, 255 × 255 = 65025, fits in a two-byte entry.
      ASSERT_EQ(rows[i].products[v], weight * v) << i << " " << v;
      // The filter multiplies by entry 1 instead of looking entry v up: the same integer.
      ASSERT_EQ(rows[i].products[v], rows[i].products[1] * v) << i << " " << v;
    }
  }
  DisposeGaussianTables(&in_, &tables);
  // Disposing releases both handles and resets both pointers to null.
  EXPECT_EQ(tables.kernel, nullptr);
  EXPECT_EQ(tables.lookup, nullptr);
  EXPECT_EQ(host().handles.Live(), 0);
}

TEST_F(BlurRoutinesTest, TableFailuresNameTheirTextAndLeaveNothingBehind) {
  struct Case {
    const char* service;
    int call;
    int32_t code;
    int32_t result;
    int32_t text;
  };
  // A failed first allocation (the kernel) or second allocation (the lookup) reports out of memory
  // with its own text. A failed profile fetch passes its code up with no text.
  const Case cases[] = {
      {"newHandle", 1, 1, kResultOutOfMemory, kTextKernelFailure},
      {"newHandle", 2, 1, kResultOutOfMemory, kTextLookupFailure},
      {"getHostFunction", 1, -1234, -1234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.call));
    host().Reset();
    // g_profile persists across cases, so the fetch answer is reset on each pass of the loop.
    g_profile.fetchAnswer = 0;
    if (std::string(c.service) == "getHostFunction") {
      g_profile.fetchAnswer = c.code;
    } else {
      host().faults.FailAt(c.service, c.call, c.code);
    }
    GaussianTables tables = {};
    int32_t failureText = 0;
    EXPECT_EQ(MakeGaussianTables(&in_, 4.5, &tables, &failureText), c.result);
    EXPECT_EQ(failureText, c.text);
    // Dispose also runs after each failure, on tables that were only partly built, and must still
    // leave no handle behind.
    DisposeGaussianTables(&in_, &tables);
    EXPECT_EQ(host().handles.Live(), 0);
  }

  host().Reset();
  host().faults.FailAt("newHandle", 1, 1);
  Handle scratch = nullptr;
  int32_t failureText = 0;
  // The failed scratch allocation keeps the handle null and names the scratch text; the retry
  // below succeeds.
  EXPECT_EQ(MakeScratchLine(&in_, 40, &scratch, &failureText), kResultOutOfMemory);
  EXPECT_EQ(scratch, nullptr);
  EXPECT_EQ(failureText, kTextScratchFailure);
  ASSERT_EQ(MakeScratchLine(&in_, 40, &scratch, &failureText), 0);
  // 40 pixels at four bytes each is 160 bytes.
  EXPECT_EQ(LogOf("newHandle").back(), "newHandle 160");
  EXPECT_EQ(host().handles.LockCount(scratch), 1);
  utils_.disposeHandle(scratch);
}

// ----- The passes against the reference -----

TEST_F(BlurRoutinesTest, SeparablePassesEqualTheReference) {
  struct Size {
    int width, height;
  };
  // Amounts as a Blurriness divided by downsample denominators gives them: 5/2, 20/3, ...
  const double amounts[][2] = {{0.5, 0.5}, {1.0, 1.0}, {2.5, 5.0}, {3.0, 1.5}, {20.0 / 3.0, 20.0}, {12.0, 4.0},
                               {40.0, 40.0}};
  // The bands are the whole image, an inner band, an empty band and the single bottom-right pixel.
  const Rect bands[] = {{0, 0, 17, 23}, {3, 5, 9, 14}, {0, 0, 0, 0}, {16, 22, 17, 23}};
  for (const char* kind : {"impulse", "edge", "vstripes", "hstripes", "noise"}) {
    for (const auto& amount : amounts) {
      for (const Rect& band : bands) {
        SCOPED_TRACE(testing::Message() << kind << " amounts " << amount[0] << "," << amount[1] << " band "
                                        << band.top << "," << band.left << "," << band.bottom << "," << band.right);
        Plain want = MakeFixture(kind, 23, 17);
        std::unique_ptr<Image> image = ToImage(want);
        // The reference filters rows band.top to band.bottom and columns band.left to band.right;
        // the passes must touch exactly those lines.
        FilterRows(&want, MakeKernel(amount[0], GaussianShape), band.top, band.bottom);
        FilterColumns(&want, MakeKernel(amount[1], GaussianShape), band.left, band.right);

        // Each direction gets its own tables, since the two amounts differ.
        PassRunner horizontal(&in_, amount[0]);
        PassRunner vertical(&in_, amount[1]);
        Handle scratch = nullptr;
        int32_t failureText = 0;
        // The scratch holds 23 pixels, the longer side of the image.
        ASSERT_EQ(MakeScratchLine(&in_, 23, &scratch, &failureText), 0);
        const GaussianTables& h = horizontal.tables();
        const GaussianTables& v = vertical.tables();
        EXPECT_EQ(GaussianRowPass(&in_, h.taps, ProductRows(h), h.sum, ScratchPixels(scratch), &band, &image->world),
                  0);
        EXPECT_EQ(
            GaussianColumnPass(&in_, v.taps, ProductRows(v), v.sum, ScratchPixels(scratch), &band, &image->world), 0);
        utils_.disposeHandle(scratch);
        ExpectSame(want, *image);
      }
    }
  }
}

TEST_F(BlurRoutinesTest, VerticalPassEqualsTheReferenceAndKeepsVerticalStripes) {
  for (const char* kind : {"impulse", "edge", "vstripes", "hstripes", "noise"}) {
    for (double amount : {0.5, 1.0, 1.5, 3.0, 20.0}) {
      SCOPED_TRACE(testing::Message() << kind << " " << amount);
      Plain want = MakeFixture(kind, 9, 14);
      std::unique_ptr<Image> image = ToImage(want);
      // The vertical pass takes no band, so the reference filters every column.
      FilterColumns(&want, MakeKernel(amount, GaussianShape), 0, want.width);
      PassRunner runner(&in_, amount);
      Handle scratch = nullptr;
      int32_t failureText = 0;
      ASSERT_EQ(MakeScratchLine(&in_, 14, &scratch, &failureText), 0);
      const GaussianTables& t = runner.tables();
      EXPECT_EQ(VerticalGaussianPass(&in_, t.taps, ProductRows(t), t.sum, ScratchPixels(scratch), &image->world), 0);
      utils_.disposeHandle(scratch);
      ExpectSame(want, *image);
      if (std::string(kind) == "vstripes") {
        // Opaque one-pixel vertical stripes come out unchanged away from the top and bottom.
        const int n = t.taps;
        Plain original = MakeFixture(kind, 9, 14);
        // Rows at least n from either end have all 2n + 1 taps inside the column.
        for (int y = n; y < 14 - n; ++y) {
          for (int x = 0; x < 9; ++x) EXPECT_EQ(image->At(x, y), original.At(x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(BlurRoutinesTest, LinesLongerThanOneChunkEqualTheReference) {
  // Lines of several hundred pixels, with taps reaching across the filter's chunks.
  for (double amount : {1.0, 20.0, 150.0}) {
    SCOPED_TRACE(amount);
    Plain want = MakeFixture("noise", 300, 3);
    std::unique_ptr<Image> image = ToImage(want);
    FilterRows(&want, MakeKernel(amount, GaussianShape), 0, 3);
    PassRunner runner(&in_, amount);
    // The scratch can be any pixel buffer; here it is a plain vector the length of a row.
    std::vector<ArgbPixel> scratch(300);
    const GaussianTables& t = runner.tables();
    const Rect band = {0, 0, 3, 300};
    EXPECT_EQ(GaussianRowPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
    ExpectSame(want, *image);
  }
}

TEST_F(BlurRoutinesTest, EveryLineLengthAndStepEqualsTheReference) {
  // The filter takes pixels with every tap inside the line four at a time and the rest
  // one by one: every split of a line into those parts, written along a row (step 4)
  // and down a column (a wider step).
  for (double amount : {0.0, 0.5, 1.0, 2.5, 3.0, 7.0}) {
    PassRunner runner(&in_, amount);
    const GaussianTables& t = runner.tables();
    const gaussian_reference::Kernel kernel = MakeKernel(amount, GaussianShape);
    for (int length = 1; length <= 40; ++length) {
      SCOPED_TRACE(testing::Message() << "amount " << amount << " length " << length);
      Plain line = MakeFixture("noise", length, 1);
      const std::vector<ArgbPixel> want = gaussian_reference::FilterLine(line.pixels, kernel);
      // step is counted in pixels here, while FilterGaussianLine takes the output stride in bytes.
      for (int step : {1, 3}) {
        // Unwritten slots keep {1, 2, 3, 4}, so any write between strided pixels shows up.
        std::vector<ArgbPixel> out(static_cast<size_t>(length) * step, ArgbPixel{1, 2, 3, 4});
        FilterGaussianLine(line.pixels.data(), length, t.taps, ProductRows(t), t.sum, out.data(),
                           step * static_cast<ptrdiff_t>(sizeof(ArgbPixel)));
        for (int x = 0; x < length; ++x) {
          ASSERT_EQ(out[static_cast<size_t>(x) * step], want[x]) << "pixel " << x << " step " << step;
          for (int gap = 1; gap < step; ++gap) ASSERT_EQ(out[static_cast<size_t>(x) * step + gap], (ArgbPixel{1, 2, 3, 4}));
        }
      }
    }
  }

  // A kernel whose sum reaches 2^23 (every weight 255, 16500 taps a side) divides plainly.
  g_profile.shape = [](double) { return 1.0; };
  PassRunner wide(&in_, 16500.0);
  const GaussianTables& t = wide.tables();
  ASSERT_EQ(t.sum, 255 * 33001);
  // A zero multiplier marks a sum too large for multiply-and-shift; the line must still match the
  // reference.
  EXPECT_EQ(MakeKernelSumDivider(t.sum).multiplier, 0u);
  Plain line = MakeFixture("noise", 40, 1);
  // The line holds only 40 pixels, so nearly all taps fall outside it.
  const std::vector<ArgbPixel> want = gaussian_reference::FilterLine(line.pixels, MakeKernel(16500.0, g_profile.shape));
  std::vector<ArgbPixel> out(40);
  FilterGaussianLine(line.pixels.data(), 40, t.taps, ProductRows(t), t.sum, out.data(), sizeof(ArgbPixel));
  EXPECT_EQ(out, want);
}

TEST(KernelSumDividerTest, MultiplyingAndShiftingDividesExactly) {
  // Every filtered sum a is at most 255 × the kernel sum d. A wrong multiplier or shift
  // first shows just below a multiple of d, so for every odd d up to 2^17 (kernel sums
  // are odd) those numerators are checked, and for a few small d every numerator.
  auto check = [](uint32_t d, uint32_t a) {
    const KernelSumDivider divider = MakeKernelSumDivider(static_cast<int32_t>(d));
    return DivideKernelSum(divider, a) == a / d;
  };
  // 255, the sum at amount 0, is the smallest kernel sum. Sums are 255 plus twice the side
  // weights, so only odd d is tried.
  for (uint32_t d = 255; d < (1u << 17); d += 2) {
    const KernelSumDivider divider = MakeKernelSumDivider(static_cast<int32_t>(d));
    ASSERT_NE(divider.multiplier, 0u) << d;
    for (uint32_t q = 0; q <= 255; ++q) {
      if (q > 0) {
        // One below q × d must still floor to q − 1.
        ASSERT_EQ(DivideKernelSum(divider, q * d - 1), q - 1) << d << " " << q;
      }
      ASSERT_EQ(DivideKernelSum(divider, q * d), q) << d << " " << q;
    }
  }
  // Larger sums, up to the last one that takes the multiplier.
  for (uint32_t d = (1u << 17) + 1; d < (1u << 23); d += 2 * 7919) {
    for (uint32_t q = 1; q <= 255; ++q) {
      ASSERT_TRUE(check(d, q * d - 1) && check(d, q * d)) << d << " " << q;
    }
  }
  // 2^23 − 1 still takes a multiplier, unlike the 8415255 sum above, and 255 × last stays below
  // 2^32.
  const uint32_t last = (1u << 23) - 1;
  EXPECT_NE(MakeKernelSumDivider(static_cast<int32_t>(last)).multiplier, 0u);
  for (uint32_t q = 1; q <= 255; ++q) ASSERT_TRUE(check(last, q * last - 1) && check(last, q * last)) << q;
  // For these small sums, every numerator from 0 to 255 × d is tried.
  for (uint32_t d : {255u, 257u, 765u, 1021u}) {
    for (uint32_t a = 0; a <= 255 * d; ++a) ASSERT_TRUE(check(d, a)) << d << " " << a;
  }
}

TEST_F(BlurRoutinesTest, ZeroAmountLeavesEveryValueUnchanged) {
  Plain original = MakeFixture("noise", 11, 7);
  std::unique_ptr<Image> image = ToImage(original);
  PassRunner runner(&in_, 0.0);
  const GaussianTables& t = runner.tables();
  // With radius 0 the only weight is 255, so each output is 255 × v / 255 = v.
  EXPECT_EQ(t.taps, 0);
  EXPECT_EQ(t.sum, 255);
  std::vector<ArgbPixel> scratch(11);
  const Rect band = {0, 0, 7, 11};
  EXPECT_EQ(GaussianRowPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
  EXPECT_EQ(GaussianColumnPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
  ExpectSame(original, *image);
}

TEST_F(BlurRoutinesTest, OpaqueLayerKeepsFullAlphaAwayFromTheBorder) {
  // n = 1: the outermost rows and columns lose the weight of their missing neighbour.
  Plain flat = MakeFixture("edge", 8, 6);
  for (ArgbPixel& p : flat.pixels) p = {255, 90, 90, 90};
  std::unique_ptr<Image> image = ToImage(flat);
  PassRunner runner(&in_, 1.0);
  const GaussianTables& t = runner.tables();
  std::vector<ArgbPixel> scratch(8);
  const Rect band = {0, 0, 6, 8};
  EXPECT_EQ(GaussianRowPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
  EXPECT_EQ(GaussianColumnPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool border = x == 0 || y == 0 || x == 7 || y == 5;
      if (border) {
        // With radius 1, an outer pixel loses one neighbour's weight but still divides by the
        // whole sum, so its alpha drops.
        EXPECT_LT(image->At(x, y).alpha, 255) << x << "," << y;
      } else {
        EXPECT_EQ(image->At(x, y), (ArgbPixel{255, 90, 90, 90})) << x << "," << y;
      }
    }
  }
}

// ----- Progress and the stop rule -----

TEST_F(BlurRoutinesTest, PassesReportProgressAfterEveryLine) {
  Plain fixture = MakeFixture("noise", 7, 5);
  std::unique_ptr<Image> image = ToImage(fixture);
  PassRunner runner(&in_, 2.0);
  const GaussianTables& t = runner.tables();
  std::vector<ArgbPixel> scratch(7);
  const Rect band = {1, 2, 3, 4};  // lines outside the band report progress too

  host().log.Clear();
  EXPECT_EQ(GaussianRowPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
  std::vector<std::string> want;
  // Row reports count 1 to 5 of 12, which is 5 rows plus 7 columns.
  for (int y = 0; y < 5; ++y) want.push_back("progress " + std::to_string(y + 1) + "/12");
  EXPECT_EQ(LogOf("progress"), want);

  host().log.Clear();
  EXPECT_EQ(GaussianColumnPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world), 0);
  want.clear();
  // Column reports continue after the five row reports, counting 6 to 12.
  for (int x = 0; x < 7; ++x) want.push_back("progress " + std::to_string(5 + x + 1) + "/12");
  EXPECT_EQ(LogOf("progress"), want);

  host().log.Clear();
  EXPECT_EQ(VerticalGaussianPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &image->world), 0);
  want.clear();
  // The vertical pass counts on its own, 1 to 7 of 7 columns.
  for (int x = 0; x < 7; ++x) want.push_back("progress " + std::to_string(x + 1) + "/7");
  EXPECT_EQ(LogOf("progress"), want);
}

TEST_F(BlurRoutinesTest, OnlyUserStopEndsAPassEarly) {
  enum Pass { kRows, kColumns, kVertical };
  struct Case {
    Pass pass;
    int call;       // the progress call that answers `code`
    int32_t code;
    int32_t result;
    int filtered;   // lines filtered before the pass returns
  };
  // 6 rows, 8 columns, band over everything.
  const Case cases[] = {
      {kRows, 3, kResultUserStop, kResultUserStop, 3},
      {kRows, 1, kResultUserStop, kResultUserStop, 1},
      {kRows, 2, 7, 0, 6},     // another answer goes on; the last answer (0) is returned
      {kRows, 6, 7, 7, 6},     // ... and returned when it is the last
      {kColumns, 2, kResultUserStop, kResultUserStop, 2},
      {kColumns, 4, -9, 0, 8},
      {kColumns, 8, -9, -9, 8},
      {kVertical, 5, kResultUserStop, kResultUserStop, 5},
      {kVertical, 8, 1, 1, 8},
  };
  // A user stop returns right after the line whose report gave it. Any other answer lets the pass
  // go on, and only the last line's answer is returned.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pass " << c.pass << " call " << c.call << " code " << c.code);
    host().Reset();
    Plain want = MakeFixture("noise", 8, 6);
    std::unique_ptr<Image> image = ToImage(want);
    Kernel ref = MakeKernel(2.5, GaussianShape);
    // The reference filters only the lines finished before the pass returned: the first `filtered`
    // rows, or the first `filtered` columns for both column passes.
    if (c.pass == kRows) {
      FilterRows(&want, ref, 0, c.filtered);
    } else {
      FilterColumns(&want, ref, 0, c.filtered);
    }
    PassRunner runner(&in_, 2.5);
    const GaussianTables& t = runner.tables();
    std::vector<ArgbPixel> scratch(8);
    const Rect band = {0, 0, 6, 8};
    // Progress call c.call answers c.code; every other call answers 0.
    host().faults.FailAt("progress", c.call, c.code);
    int32_t result = 0;
    switch (c.pass) {
      case kRows:
        result = GaussianRowPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world);
        break;
      case kColumns:
        result = GaussianColumnPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &band, &image->world);
        break;
      case kVertical:
        result = VerticalGaussianPass(&in_, t.taps, ProductRows(t), t.sum, scratch.data(), &image->world);
        break;
    }
    EXPECT_EQ(result, c.result);
    const int lines = c.pass == kRows ? 6 : 8;
    // After a user stop no further report is made; otherwise there is one report per line.
    EXPECT_EQ(host().faults.Calls("progress"), c.code == kResultUserStop ? c.call : lines);
    ExpectSame(want, *image);
  }
}

}  // namespace
