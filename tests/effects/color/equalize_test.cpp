// Equalize, loaded and driven as the host would: its level tables against a plainly
// written reference of the histogram rules, the edge cases of its three styles, the
// output shrunk to the input's content, and the histogram counted exactly when the
// multiprocessing extension splits the pass over threads.
#include "accel_extension.h"
#include "accel_table.h"
#include "kernel_objects.h"
#include "param_checks.h"

#include <array>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum Style { kRgb = 1, kBrightness = 2, kRastermill = 3 };
enum Param { kStyle = 1, kAmount = 2 };
typedef std::array<uint8_t, 256> Table;

class EqualizeTest : public param_checks::ConstantsTest {
 protected:
  EffectSession& StartWith(Image* input, Style style, double percent) {
    EffectSession& s = Start("Equalize");
    s.SetInput(input);
    s.Value(kStyle).u.popup.value = style;
    s.Value(kAmount).u.slider.value = static_cast<Fixed>(percent * 65536);
    return s;
  }
};

int32_t Lightness(const ArgbPixel& p) {
  const int32_t r = p.red * 65536 / 255, g = p.green * 65536 / 255, b = p.blue * 65536 / 255;
  const int32_t high = std::max({r, g, b}), low = std::min({r, g, b});
  return (high + low) / 2;
}

// The level table from the histogram of the layer's content, as the effect's rules
// define it, with the blend rounded to nearest.
Table ReferenceTable(const Image& layer, Style style, Fixed amountPercent) {
  std::vector<int64_t> counts(256, 0);
  int64_t total = 0;
  const Rect& e = layer.world.extent;
  for (int32_t y = e.top; y < e.bottom; ++y) {
    for (int32_t x = e.left; x < e.right; ++x) {
      const ArgbPixel& p = layer.At(x, y);
      if (p.alpha == 0) continue;
      if (style == kBrightness) {
        counts[std::min(Lightness(p) / 256, 255)] += 3;
      } else {
        counts[p.red] += 1;
        counts[p.green] += 1;
        counts[p.blue] += 1;
      }
      total += 3;
    }
  }
  int lo = -1, hi = -1;
  for (int i = 0; i < 256; ++i) {
    if (counts[i] == 0) continue;
    if (lo < 0) lo = i;
    hi = i;
  }
  std::array<int64_t, 256> target;
  if (style == kRastermill) {
    for (int i = 0; i < 256; ++i) target[i] = lo < 0 || i > hi ? 255 : 0;
    if (lo >= 0) {
      int64_t span = 0;
      for (int m = lo; m <= hi; ++m) span += counts[m];
      span -= counts[lo] / 2 + (counts[hi] + 1) / 2;
      int64_t below = 0;  // the counts below level k's midpoint
      for (int k = lo; k <= hi; ++k) {
        if (k > lo) below += (counts[k - 1] + 1) / 2 + counts[k] / 2;
        target[k] = span == 0 ? 0 : static_cast<int64_t>(below * 255.0 / span + 0.5);
      }
    }
  } else {
    const int64_t q = std::max<int64_t>(total / 256, 1);
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
      running += counts[i];
      target[i] = (q / 2 + running) / q;  // may pass 255: only the blended level is clamped
      if (std::max(lo, 0) >= i) {
        target[i] = 0;
      } else if (std::max(hi, 0) <= i) {
        target[i] = 255;
      }
    }
  }
  const int64_t a = amountPercent / 100;
  Table table;
  for (int i = 0; i < 256; ++i) {
    const int64_t level = i + (((target[i] - i) * a + 32768) >> 16);
    table[i] = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(level, 0), 255));
  }
  if (style != kRastermill) {
    table[0] = 0;
    table[255] = 255;
  }
  return table;
}

// The output the table gives for the layer's pixel p.
ArgbPixel Mapped(EffectSession& s, const Table& table, Style style, ArgbPixel p) {
  ArgbPixel out = {p.alpha, table[p.red], table[p.green], table[p.blue]};
  if (style == kBrightness) {
    int32_t hls[3];
    s.utils.rgbToHls(0, &p, hls);
    hls[1] = table[std::min(hls[1] >> 8, 255)] * 257;
    s.utils.hlsToRgb(0, hls, &out);
    out.alpha = p.alpha;
  }
  return out;
}

::testing::AssertionResult MapsThrough(EffectSession& s, const Image& layer, const Table& table, Style style) {
  const Image& out = *s.output();
  int wrong = 0;
  for (int32_t y = 0; y < out.height(); ++y) {
    for (int32_t x = 0; x < out.width(); ++x) {
      const ArgbPixel want = Mapped(s, table, style, layer.At(x - s.in.originH, y - s.in.originV));
      if (out.At(x, y) != want && ++wrong == 1) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << fixtures::PixelString(out.At(x, y))
                                             << ", expected " << fixtures::PixelString(want) << " "
                                             << fixtures::DumpPam("equalize", out.world);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(EqualizeTest, Constants) {
  ExpectConstants("Equalize", "Redistribute pixel values to represent a more even brightness balance.", "2.2",
                  {"Equalize", "Amount to Equalize", "RGB|Brightness|Rastermill Style"}, 3,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectPopup(d[0], "Equalize", "RGB|Brightness|Rastermill Style", 3, 3);
                    EXPECT_EQ(d[0].u.popup.value, 3);
                    param_checks::ExpectFixedSlider(d[1], "Amount to Equalize", {0, 100, 0, 100, 100}, 1, 1);
                  });
}

TEST_F(EqualizeTest, EveryStyleAndAmountMatchesTheReference) {
  // Half the pixels transparent (not counted, but mapped all the same), on a padded
  // input; the output shrunk to a requested area inside it.
  std::unique_ptr<Image> input = ImageBuilder(24, 18).Pad(2).Seeded(7).Build();
  for (int32_t y = 0; y < 18; ++y) input->At(y % 24, y).alpha = 0;
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(input->world.data),
                                    reinterpret_cast<uint8_t*>(input->world.data) + 18 * input->world.rowBytes);
  for (Style style : {kRgb, kBrightness, kRastermill}) {
    for (double percent : {0.0, 37.5, 100.0}) {
      SCOPED_TRACE(testing::Message() << "style " << style << " amount " << percent);
      host().Reset();
      EffectSession& s = StartWith(input.get(), style, percent);
      s.SetRequestedArea(Rect{3, -5, 15, 20});
      ASSERT_EQ(s.Render(), 0);
      EXPECT_EQ(s.output()->width(), 20);
      EXPECT_EQ(s.output()->height(), 12);
      EXPECT_TRUE(MapsThrough(s, *input, ReferenceTable(*input, style, static_cast<Fixed>(percent * 65536)), style));
      // The histogram pass reads the input as its destination and leaves it as it was.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<uint8_t*>(input->world.data)));
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(EqualizeTest, EveryLevelOfTheContentIsCountedAsOftenAsItOccurs) {
  // Every way the three channels can share levels (all three alike, each pair alike, all
  // different) over a spread of levels, and some transparent pixels; only the content
  // inside the layer's extent counts, which here leaves columns and rows out on every side.
  std::unique_ptr<Image> input = ImageBuilder(40, 6).Extent(Rect{1, 3, 5, 37}).Build();
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t a = static_cast<uint8_t>((x * 37 + y * 101) % 256), b = static_cast<uint8_t>((x * 11 + 60) % 256);
      const uint8_t c = static_cast<uint8_t>((y * 53 + x + 200) % 256);
      const ArgbPixel patterns[] = {{255, a, a, a}, {255, a, a, b}, {255, b, a, a}, {255, a, b, a}, {255, a, b, c}};
      input->At(x, y) = patterns[(x + y) % 5];
      if ((x * 7 + y) % 9 == 0) input->At(x, y).alpha = 0;
    }
  }
  for (Style style : {kRgb, kRastermill}) {
    SCOPED_TRACE(style);
    host().Reset();
    EffectSession& s = StartWith(input.get(), style, 100);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(MapsThrough(s, *input, ReferenceTable(*input, style, 100 << 16), style));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(EqualizeTest, AmountZeroIsTheIdentity) {
  std::unique_ptr<Image> input = ImageBuilder(16, 16).Seeded(3, 255).Build();
  for (Style style : {kRgb, kRastermill}) {
    SCOPED_TRACE(style);
    host().Reset();
    EffectSession& s = StartWith(input.get(), style, 0);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(input->world, s.output()->world, "equalize_identity"));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(EqualizeTest, EdgeHistogramsGiveTheirTables) {
  struct EdgeCase {
    const char* what;
    Style style;
    std::vector<ArgbPixel> pixels;  // the layer's pixels, one row
    std::vector<std::pair<int, int>> levels;  // level -> table entry, checked through a grey pixel
    double percent = 100;                      // Amount to Equalize
  };
  // 100 pixels at level 10 and one at 200: a total of 303 counts, so q = 1 and the
  // levels between them target 300, beyond 255.
  std::vector<ArgbPixel> crowdedLow(100, ArgbPixel{255, 10, 10, 10});
  crowdedLow.push_back(ArgbPixel{255, 200, 200, 200});
  const ArgbPixel clear = {0, 90, 90, 90};
  const EdgeCase cases[] = {
      // Nothing counted: level 0 stays, everything above goes to 255 (RGB); every entry
      // 255 (Rastermill Style).
      {"transparent RGB", kRgb, {clear, clear}, {{0, 0}, {1, 255}, {90, 255}}},
      {"transparent Rastermill", kRastermill, {clear, clear}, {{0, 255}, {90, 255}}},
      // One used level: it and everything below map to 0.
      {"one level Rastermill", kRastermill, {{255, 77, 77, 77}}, {{0, 0}, {77, 0}, {78, 255}}},
      {"one level RGB", kRgb, {{255, 77, 77, 77}}, {{76, 0}, {77, 0}, {78, 255}}},
      // Two used levels 50 and 200 of equal count N = 3: 50 to 0 and 200 to 255; the
      // unused levels between them lie above 50's midpoint, ceil(N/2) of N: 170.
      {"50 and 200", kRastermill, {{255, 50, 50, 50}, {255, 200, 200, 200}},
       {{0, 0}, {49, 0}, {50, 0}, {51, 170}, {199, 170}, {200, 255}, {201, 255}}},
      // White stays white through the lightness mapping.
      {"white brightness", kBrightness, {{255, 0, 0, 0}, {255, 255, 255, 255}}, {{255, 255}, {0, 0}}},
      // Half way to a target above 255 is blended before it is clamped: level 100 goes half
      // way to 300, not to 255 (which would give 178). The lowest level goes half way to
      // 0, the highest half way to 255; the step rounds half up.
      {"targets above 255 at 50 %", kRgb, crowdedLow,
       {{0, 0}, {10, 5}, {11, 156}, {100, 200}, {199, 250}, {200, 228}, {255, 255}}, 50},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    // One row: the case's pixels, then a transparent probe for every level to be read
    // back (transparent pixels are not counted, but mapped like the others).
    const int32_t count = static_cast<int32_t>(c.pixels.size());
    const int32_t width = count + static_cast<int32_t>(c.levels.size());
    std::unique_ptr<Image> input = ImageBuilder(width, 1).Build();
    for (int32_t i = 0; i < count; ++i) input->At(i, 0) = c.pixels[i];
    for (size_t i = 0; i < c.levels.size(); ++i) {
      const uint8_t v = static_cast<uint8_t>(c.levels[i].first);
      input->At(count + static_cast<int32_t>(i), 0) = ArgbPixel{0, v, v, v};
    }
    EffectSession& s = StartWith(input.get(), c.style, c.percent);
    ASSERT_EQ(s.Render(), 0);
    ASSERT_EQ(s.output()->width(), width);
    for (size_t i = 0; i < c.levels.size(); ++i) {
      EXPECT_EQ(s.output()->At(count + static_cast<int32_t>(i), 0).red, c.levels[i].second)
          << "level " << c.levels[i].first;
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(EqualizeTest, ThreadsCountTheSameHistogramAsOne) {
  std::unique_ptr<Image> input = ImageBuilder(61, 53).Seeded(11, 1).Build();
  for (Style style : {kRgb, kBrightness, kRastermill}) {
    SCOPED_TRACE(style);
    host().Reset();
    standin::KernelObjects::Get().SetProcessorCount(1);
    EffectSession& s = StartWith(input.get(), style, 100);
    ASSERT_EQ(s.Render(), 0);
    Image serial(61, 53);
    ASSERT_EQ(s.utils.copyWorld(s.in.effectRef, &s.output()->world, &serial.world, nullptr, nullptr), 0);

    standin::KernelObjects::Get().SetProcessorCount(4);
    std::string error;
    std::unique_ptr<standin::AccelExtension> extension =
        standin::AccelExtension::Load(standin::ModulePath("multicpu"), &error);
    ASSERT_NE(extension, nullptr) << error;
    void* serialIterator = reinterpret_cast<void*>(standin::CurrentRowIterator());
    ASSERT_EQ(extension->StartUp(), 0);
    ASSERT_NE(reinterpret_cast<void*>(standin::CurrentRowIterator()), serialIterator) << "the rows are split";
    for (int run = 0; run < 3; ++run) {
      ASSERT_EQ(s.Render(), 0);
      EXPECT_TRUE(fixtures::SameImages(serial.world, s.output()->world, "equalize_threads"));
    }
    EXPECT_TRUE(MapsThrough(s, *input, ReferenceTable(*input, style, 100 << 16), style));
    extension.reset();
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(EqualizeTest, AStoppedHistogramPassEndsTheRender) {
  std::unique_ptr<Image> input = ImageBuilder(8, 6).Seeded(1).Build();
  EffectSession& s = StartWith(input.get(), kRgb, 100);
  host().faults.FailAt("progress", 2, 517);
  EXPECT_EQ(s.Render(), 517);
  // The mapping pass did not run: its progress would start at the input's height.
  for (const std::string& entry : host().log.EntriesOf("progress")) EXPECT_EQ(entry.find("progress 6/"), std::string::npos);
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
