// The mode-word Gaussian (truncated kernel, byte and pass bits, renormalised edges) and
// the line shifts, called directly and checked against plainly written references.
#include "blur/gaussian_kernel.h"
#include "blur/gaussian_mode.h"
#include "blur/line_shift.h"
#include "blur_routine_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using gaussian_reference::Channel;
using gaussian_reference::MakeFixture;
using gaussian_reference::Plain;
using gaussian_reference::ToImage;
using namespace blur_routine_host;

// Uses the routine host's setup unchanged: the injected Gaussian profile, the host's handles,
// worlds and logged progress, and a TearDown that fails the test on any logged misuse.
class BlurModeTest : public BlurRoutinesTest {};

// ----- References -----

// Weights profile(i / (amount + 1)) × 255 truncated, n = ceil(amount).
std::vector<int> TruncatedWeights(double amount, const std::function<double(double)>& profile) {
  // n is the tap radius, ceil(amount). For example, amount 2.5 gives n = 3, with samples at 1/3.5,
  // 2/3.5 and 3/3.5, and amount 0 gives only the centre weight.
  const int n = static_cast<int>(std::ceil(amount));
  // Entry 0, the centre, keeps its initial 255; the profile is sampled only for entries 1..n.
  std::vector<int> w(n + 1, 255);
  // The cast truncates instead of rounding, which is what separates this from the rounded kernel:
  // 254.7/255 × 255 becomes 254, and 10.6/255 × 255 becomes 10.
  for (int i = 1; i <= n; ++i) w[i] = static_cast<int>(profile(i / (amount + 1.0)) * 255.0);
  return w;
}

// One line through the mode-word filter: a byte whose bit is in the mode becomes the
// weighted sum of the taps inside the line divided by the whole kernel sum, or with
// renormalisation by the sum of the weights of those taps; other bytes keep their value.
std::vector<ArgbPixel> ModeLine(const std::vector<ArgbPixel>& line, const std::vector<int>& w, uint32_t mode) {
  const int length = static_cast<int>(line.size());
  const int n = static_cast<int>(w.size()) - 1;
  int whole = w[0];
  // The kernel is symmetric, so each side weight counts twice: weights {255, 100} give 255 + 2 ×
  // 100 = 455.
  for (int k = 1; k <= n; ++k) whole += 2 * w[k];
  // The output starts as a copy so that bytes whose bit is clear keep their value. Taps are always
  // read from the unmodified input, so no filtered pixel feeds a later one.
  std::vector<ArgbPixel> out = line;
  for (int x = 0; x < length; ++x) {
    for (int c = 0; c < 4; ++c) {
      // Byte c is filtered only when bit 0x02 << c is set, so bytes 0 to 3 use 0x02, 0x04, 0x08
      // and 0x10. For example, mode 0x84 filters byte 1 alone.
      if ((mode & (0x02u << c)) == 0) continue;
      int acc = 0, inside = 0;
      for (int k = -n; k <= n; ++k) {
        // Taps past either end add nothing to acc or to inside, which is why the two divisors
        // differ near the ends.
        if (x + k < 0 || x + k >= length) continue;
        ArgbPixel tap = line[x + k];
        acc += w[k < 0 ? -k : k] * Channel(tap, c);
        inside += w[k < 0 ? -k : k];
      }
      // Bit 0x20 picks the divisor. With weights {255, 100} and a flat value of 200, pixel 0 has
      // acc = 355 × 200 = 71000. Divided by inside (355) it stays 200; divided by whole (455) it
      // truncates to 156.
      Channel(out[x], c) = static_cast<uint8_t>(acc / ((mode & 0x20) ? inside : whole));
    }
  }
  return out;
}

// Filters each row on its own: copies it out, runs ModeLine on it and writes it back in place.
void ModeRows(Plain* image, const std::vector<int>& w, uint32_t mode) {
  for (int y = 0; y < image->height; ++y) {
    std::vector<ArgbPixel> row(image->pixels.begin() + y * image->width, image->pixels.begin() + (y + 1) * image->width);
    row = ModeLine(row, w, mode);
    std::copy(row.begin(), row.end(), image->pixels.begin() + y * image->width);
  }
}

// Works like ModeRows but along columns. The tests call it after ModeRows, so the columns see
// row-filtered values.
void ModeColumns(Plain* image, const std::vector<int>& w, uint32_t mode) {
  for (int x = 0; x < image->width; ++x) {
    std::vector<ArgbPixel> column;
    for (int y = 0; y < image->height; ++y) column.push_back(image->At(x, y));
    column = ModeLine(column, w, mode);
    for (int y = 0; y < image->height; ++y) image->At(x, y) = column[y];
  }
}

// A line moved right by d (16.16): pixel x shows the position x − d, between the two
// pixels around it, with the fraction taken to the nearest 1/32 (halves upward):
// (a × the pixel before + (32 − a) × the pixel after) / 32; transparent black outside.
std::vector<ArgbPixel> ShiftedLine(const std::vector<ArgbPixel>& line, Fixed d) {
  // d is 16.16 fixed point: 32768 is half a pixel to the right, and -16384 is a quarter pixel to
  // the left.
  const double position = d / 65536.0;
  const double whole = std::floor(position);
  // Rounds the fraction to 32nds. 32768 gives a = 16. -16384 gives whole = -1 and a = floor(0.75 ×
  // 32 + 0.5) = 24. 0xFC00 (0.984375) gives 31.5, which rounds up to a = 32, so the result is
  // entirely the pixel before.
  const int a = static_cast<int>(std::floor((position - whole) * 32.0 + 0.5));
  const int length = static_cast<int>(line.size());
  // Indices are long so that distances such as 100 pixels cannot overflow the subtraction. Reads
  // outside the line give zero in all four bytes.
  auto at = [&](long i) { return i >= 0 && i < length ? line[i] : ArgbPixel{0, 0, 0, 0}; };
  std::vector<ArgbPixel> out(line.size());
  for (int x = 0; x < length; ++x) {
    // With whole = 0, the pixel before is x − 1 and the pixel after is x; each whole pixel of
    // distance moves both one further left.
    ArgbPixel before = at(x - static_cast<long>(whole) - 1), after = at(x - static_cast<long>(whole));
    // Integer division truncates, so with a = 16 the result is the floored mean of the two pixels.
    for (int c = 0; c < 4; ++c) Channel(out[x], c) = static_cast<uint8_t>((a * Channel(before, c) + (32 - a) * Channel(after, c)) / 32);
  }
  return out;
}

// ----- The truncated kernel -----

TEST_F(BlurModeTest, TruncatedKernelDropsWhatTheRoundedOneRoundsUp) {
  // Each level × 255 lies just below or just above a half, so rounding and truncation disagree on
  // most entries.
  const double levels[] = {254.7, 10.6, 10.4, 0.3, 0.6, 128.49, 128.51};
  // Amount 7 gives n = 7 and u = i / 8. lround(u × 8) recovers i despite floating-point error, and
  // levels is indexed from entry 1.
  g_profile.shape = [&](double u) { return levels[std::lround(u * 8.0) - 1] / 255.0; };  // amount 7: u = i / 8
  int32_t rounded[8], truncated[8];
  int32_t roundedSum = 0, truncatedSum = 0;
  ASSERT_EQ(BuildGaussianKernel(&in_, 7.0, rounded, &roundedSum), 0);
  ASSERT_EQ(BuildGaussianKernelTrunc(&in_, 7.0, truncated, &truncatedSum), 0);
  // Rounding gives 254.7 → 255, 10.6 → 11, 0.6 → 1 and 128.51 → 129; truncation keeps each integer
  // part. Entry 0 is the unsampled 255 in both kernels.
  EXPECT_EQ(std::vector<int32_t>(rounded, rounded + 8), (std::vector<int32_t>{255, 255, 11, 10, 0, 1, 128, 129}));
  EXPECT_EQ(std::vector<int32_t>(truncated, truncated + 8), (std::vector<int32_t>{255, 254, 10, 10, 0, 0, 128, 128}));
  // The side weights sum to 530, so the total is 255 + 2 × 530 = 1315.
  EXPECT_EQ(truncatedSum, 255 + 2 * (254 + 10 + 10 + 0 + 0 + 128 + 128));
  // Each build fetches the profile once through getHostFunction, and FetchFunction logs each fetch
  // as "a b selector".
  EXPECT_EQ(g_profile.fetches, (std::vector<std::string>{"1 0 -5", "1 0 -5"}));

  // A nonzero fetchAnswer makes FetchFunction return that code without supplying a function. The
  // truncated builder must then return the code before writing any weight.
  g_profile.fetchAnswer = -77;
  int32_t untouched[2] = {-7, -7};
  EXPECT_EQ(BuildGaussianKernelTrunc(&in_, 1.0, untouched, &truncatedSum), -77);
  EXPECT_EQ(untouched[0], -7);
}

// ----- The passes -----

TEST_F(BlurModeTest, PassesEqualThePlainFilterForEveryModeWord) {
  // In ModeLine's reading, 0x80 asks for rows, 0x40 for columns, 0x20 for renormalised ends, and
  // 0x02 to 0x10 select the bytes. The list mixes rows and columns, with and without 0x20, plus
  // one-byte and two-byte modes.
  const uint32_t modes[] = {0x9e, 0x5e, 0xbe, 0x7e, 0x84, 0xa2, 0x58};
  for (uint32_t mode : modes) {
    // The amounts give radii 1, 3 and 7; radius 7 reaches past both ends of the 9-pixel columns.
    for (double amount : {0.5, 2.5, 7.0}) {
      SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode << std::dec << " amount " << amount);
      Plain want = MakeFixture("noise", 13, 9);
      std::unique_ptr<Image> image = ToImage(want);
      const std::vector<int> w = TruncatedWeights(amount, GaussianShape);
      // The reference filters rows before columns, matching the order of the pass calls below.
      if (mode & 0x80) ModeRows(&want, w, mode);
      if (mode & 0x40) ModeColumns(&want, w, mode);

      GaussianTables tables = {};
      int32_t failureText = 0;
      // Builds the tables with the truncating builder, so their weights match TruncatedWeights.
      ASSERT_EQ(MakeGaussianTablesWith(&in_, amount, BuildGaussianKernelTrunc, kGaussianFilterTexts, &tables,
                                       &failureText), 0);
      // The 13-pixel scratch is the longer of width 13 and height 9, so it serves both passes.
      std::vector<ArgbPixel> scratch(13);
      // Progress starts at 5 of 40; only the pixels and the return codes are checked here.
      BlurPassRecord record = {0, 0, nullptr, nullptr, 5, 40};
      if (mode & 0x80) {
        EXPECT_EQ(GaussianRowPassMode(&in_, tables.taps, &record, ProductRows(tables), mode, tables.sum,
                                      scratch.data(), &image->world), 0);
      }
      if (mode & 0x40) {
        EXPECT_EQ(GaussianColumnPassMode(&in_, tables.taps, &record, ProductRows(tables), mode, tables.sum,
                                         scratch.data(), &image->world), 0);
      }
      DisposeGaussianTables(&in_, &tables);
      ExpectSame(want, *image);
    }
  }
}

TEST_F(BlurModeTest, RenormalisingKeepsAFlatLineFlatUpToItsEnds) {
  // A flat opaque line: with 0x20 every pixel stays as it is; without it the ends fade.
  Plain flat = MakeFixture("edge", 12, 1);
  for (ArgbPixel& p : flat.pixels) p = {255, 200, 100, 50};
  // The two modes differ only in bit 0x20, so any difference in the result comes from the divisor.
  for (uint32_t mode : {0x9eu, 0xbeu}) {
    std::unique_ptr<Image> image = ToImage(flat);
    GaussianTables tables = {};
    int32_t failureText = 0;
    // Amount 3 gives n = 3, so pixels 3 to 8 have all seven taps inside the 12-pixel line.
    ASSERT_EQ(MakeGaussianTablesWith(&in_, 3.0, BuildGaussianKernelTrunc, kGaussianFilterTexts, &tables,
                                     &failureText), 0);
    std::vector<ArgbPixel> scratch(12);
    BlurPassRecord record = {};
    EXPECT_EQ(GaussianRowPassMode(&in_, tables.taps, &record, ProductRows(tables), mode, tables.sum, scratch.data(),
                                  &image->world), 0);
    DisposeGaussianTables(&in_, &tables);
    if (mode & 0x20) {
      for (int x = 0; x < 12; ++x) EXPECT_EQ(image->At(x, 0), flat.At(x, 0)) << x;
    } else {
      // Pixel 0 lacks three left taps but still divides by the whole sum, so its bytes drop; pixel
      // 11 loses the same on its right.
      EXPECT_LT(image->At(0, 0).alpha, 255);
      EXPECT_LT(image->At(11, 0).red, 200);
      // Every tap of pixel 5 is inside the line, so value × whole sum divides back to the value
      // exactly.
      EXPECT_EQ(image->At(5, 0), flat.At(5, 0));
    }
  }
}

// ----- The whole filter -----

TEST_F(BlurModeTest, FilterPremultipliesRunsThePassesAndUnpremultiplies) {
  // 0x5e runs columns only, 0x9e runs rows only, and 0xfe runs both passes with renormalised ends.
  for (uint32_t mode : {0x5eu, 0x9eu, 0xfeu}) {
    SCOPED_TRACE(mode);
    // Reset clears the log and the handles, so the entries checked below come from this run alone.
    host().Reset();
    Plain want = MakeFixture("noise", 10, 7);
    std::unique_ptr<Image> image = ToImage(want);
    const std::vector<int> w = TruncatedWeights(2.2, GaussianShape);
    // The reference follows the filter's order: premultiply, filter, unpremultiply. This matches
    // the premultiplyWorld calls with 1 and then 0.
    gaussian_reference::Premultiply(&want);
    if (mode & 0x80) ModeRows(&want, w, mode);
    if (mode & 0x40) ModeColumns(&want, w, mode);
    gaussian_reference::Unpremultiply(&want);

    // 100 + 7 rows + 10 columns = 117, so the last report reaches the total exactly.
    BlurPassRecord record = {0, 0, nullptr, nullptr, 100, 117};
    int32_t failureText = 0;
    EXPECT_EQ(GaussianFilterMode(&in_, &image->world, &record, 2.2, mode, kGaussianFilterTexts, &failureText), 0);
    EXPECT_EQ(failureText, 0);
    ExpectSame(want, *image);

    // Rows report 101..107; the base then grows by the height; columns report from there.
    std::vector<std::string> progress;
    int base = 100;
    if (mode & 0x80) {
      for (int y = 0; y < 7; ++y) progress.push_back("progress " + std::to_string(base + y + 1) + "/117");
      base += 7;
    }
    if (mode & 0x40) {
      for (int x = 0; x < 10; ++x) progress.push_back("progress " + std::to_string(base + x + 1) + "/117");
    }
    EXPECT_EQ(LogOf("progress"), progress);
    // The record keeps the grown base: 107 when rows ran, and 100 when only columns ran.
    EXPECT_EQ(record.progressBase, base);
    EXPECT_EQ(LogOf("premultiplyWorld"), (std::vector<std::string>{"premultiplyWorld 1", "premultiplyWorld 0"}));
    // No handle the filter allocated outlives the call.
    EXPECT_EQ(host().handles.Live(), 0);
  }
}

TEST_F(BlurModeTest, FilterFailuresShowTheModulesTextsAndLeaveNothingBehind) {
  // The three texts are distinct, so failureText shows which of the three allocations failed.
  const GaussianFilterTexts texts = {6, 7, 8};
  struct Case {
    const char* service;
    int call;
    int32_t code;
    int32_t result;
    int32_t text;
    int premultiplies;  // premultiplyWorld calls made
  };
  // With 6 rows and 6 columns, progress calls 1–6 come from the row pass and 7–12 from the column
  // pass. A stop or a nonzero last answer during rows returns before columns and skips
  // unpremultiplying, while an answer overwritten by later ones changes nothing.
  const Case cases[] = {
      {"newHandle", 1, 1, kResultOutOfMemory, 6, 0},
      {"newHandle", 2, 1, kResultOutOfMemory, 7, 0},
      {"newHandle", 3, 1, kResultOutOfMemory, 8, 1},  // after premultiplying: the world stays so
      {"premultiplyWorld", 1, -31, -31, 0, 1},
      {"premultiplyWorld", 2, -32, -32, 0, 2},        // the unpremultiplication's answer
      {"progress", 2, kResultUserStop, kResultUserStop, 0, 1},  // a row: stays premultiplied
      {"progress", 8, kResultUserStop, kResultUserStop, 0, 2},  // a column: unpremultiplied
      {"progress", 4, 9, 0, 0, 2},                               // not the last answer of its pass
      {"progress", 6, 9, 9, 0, 1},                               // the row pass's last answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " " << c.call);
    host().Reset();
    // The named service's nth call answers the code given here; newHandle's code 1 surfaces as
    // kResultOutOfMemory.
    host().faults.FailAt(c.service, c.call, c.code);
    Plain fixture = MakeFixture("noise", 6, 6);
    std::unique_ptr<Image> image = ToImage(fixture);
    // The total of 12 is 6 rows plus 6 columns.
    BlurPassRecord record = {0, 0, nullptr, nullptr, 0, 12};
    int32_t failureText = 0;
    EXPECT_EQ(GaussianFilterMode(&in_, &image->world, &record, 1.5, 0xfe, texts, &failureText), c.result);
    EXPECT_EQ(failureText, c.text);
    EXPECT_EQ(static_cast<int>(LogOf("premultiplyWorld").size()), c.premultiplies);
    // Whichever step fails, no handle is left allocated.
    EXPECT_EQ(host().handles.Live(), 0);
  }
}

// ----- Line shifts -----

TEST(ShiftTableTest, EntryIsValueTimesRowTimesEight) {
  ShiftTable table;
  EXPECT_EQ(BuildShiftTable(&table), 0);
  // 33 rows of 256 entries in 16896 bytes gives two bytes per entry. The largest entry, 255 × 32 ×
  // 8 = 65280, fits in that space.
  EXPECT_EQ(sizeof table, 16896u);
  for (int r = 0; r <= 32; ++r) {
    // Entry [r][v] is v × r × 8, so row 0 is all zeros.
    for (int v = 0; v < 256; ++v) ASSERT_EQ(table.rows[r][v], v * r * 8) << r << " " << v;
  }
}

TEST_F(BlurModeTest, RowsAndColumnsMoveByTheirDistance) {
  // The list covers whole, half and quarter steps both ways. 0xFC00, 0x1FC00 and -0x10200 round to
  // a = 32, 0x10400 is exactly half a 32nd (a = 1), 0x2C000 is 2.75, and 100 and -40 move
  // everything off the line.
  const Fixed distances[] = {0,       32768,   -16384,  -32768,      3 << 16, -2 * 65536, 0xFC00,
                             0x1FC00, 0x10400, -0x10200, 0x2C000, 100 << 16, -40 * 65536};
  ShiftTable table;
  BuildShiftTable(&table);
  World scratch = {};
  // One 12-pixel scratch row covers both the 9-pixel row and the 11-pixel column.
  ASSERT_EQ(utils_.newWorld(in_.effectRef, 12, 1, 0, &scratch), 0);
  for (Fixed d : distances) {
    SCOPED_TRACE(d);
    // Row 1 of a 9 × 3 world; rows 0 and 2 stay as they were.
    Plain rows = MakeFixture("noise", 9, 3);
    std::unique_ptr<Image> image = ToImage(rows);
    Plain want = rows;
    // Row 1 is pixels 9 to 17 of the 9-wide fixture; rows 0 and 2 are expected unchanged.
    std::vector<ArgbPixel> row(want.pixels.begin() + 9, want.pixels.begin() + 18);
    row = ShiftedLine(row, d);
    std::copy(row.begin(), row.end(), want.pixels.begin() + 9);
    EXPECT_EQ(ShiftRow(&in_, &image->world, d, 1, &table, &scratch), 0);
    ExpectSame(want, *image);

    // Column 2 of a 4 × 11 world.
    Plain columns = MakeFixture("noise", 4, 11);
    std::unique_ptr<Image> tall = ToImage(columns);
    Plain wantTall = columns;
    std::vector<ArgbPixel> column;
    for (int y = 0; y < 11; ++y) column.push_back(columns.At(2, y));
    column = ShiftedLine(column, d);
    for (int y = 0; y < 11; ++y) wantTall.At(2, y) = column[y];
    // Only column 2 may change; ExpectSame also checks that the row padding was not written.
    EXPECT_EQ(ShiftColumn(&in_, &tall->world, d, 2, &table, &scratch), 0);
    ExpectSame(wantTall, *tall);
  }
  utils_.disposeWorld(in_.effectRef, &scratch);
}

TEST_F(BlurModeTest, HalfAndQuarterShiftsMixNeighboursAsTheirFractionsSay) {
  ShiftTable table;
  BuildShiftTable(&table);
  World scratch = {};
  ASSERT_EQ(utils_.newWorld(in_.effectRef, 8, 1, 0, &scratch), 0);
  Plain line = MakeFixture("noise", 8, 1);
  // +0.5 gives a = 16; −0.25 gives whole = −1 and a = 24.
  for (Fixed d : {32768, -16384}) {
    std::unique_ptr<Image> image = ToImage(line);
    ASSERT_EQ(ShiftRow(&in_, &image->world, d, 0, &table, &scratch), 0);
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 4; ++c) {
        ArgbPixel here = line.At(x, 0);
        // Pixels past either end count as transparent black, so pixel 0 under +0.5 keeps half of
        // itself.
        ArgbPixel left = x > 0 ? line.At(x - 1, 0) : ArgbPixel{0, 0, 0, 0};
        ArgbPixel right = x < 7 ? line.At(x + 1, 0) : ArgbPixel{0, 0, 0, 0};
        ArgbPixel got = image->At(x, 0);
        // +0.5: the truncated mean of the left neighbour and itself (pixel 0: half of
        // itself); −0.25: (24 × itself + 8 × its right neighbour) / 32.
        const int want = d > 0 ? (Channel(left, c) + Channel(here, c)) / 2 : (24 * Channel(here, c) + 8 * Channel(right, c)) / 32;
        EXPECT_EQ(Channel(got, c), want) << "d " << d << " x " << x << " byte " << c;
      }
    }
  }
  utils_.disposeWorld(in_.effectRef, &scratch);
}

TEST_F(BlurModeTest, ShiftsRefuseANarrowScratchAndPassCopyFailuresUp) {
  ShiftTable table;
  BuildShiftTable(&table);
  Plain fixture = MakeFixture("noise", 6, 5);
  std::unique_ptr<Image> image = ToImage(fixture);
  World narrow = {};
  // A 5-pixel scratch is narrower than the 6-pixel rows but as long as the 5-pixel columns.
  ASSERT_EQ(utils_.newWorld(in_.effectRef, 5, 1, 0, &narrow), 0);
  // A scratch narrower than the row makes ShiftRow return 1.
  EXPECT_EQ(ShiftRow(&in_, &image->world, 65536, 0, &table, &narrow), 1);   // narrower than the row
  EXPECT_EQ(ShiftColumn(&in_, &image->world, 65536, 0, &table, &narrow), 0);  // as wide as the column
  Plain want = fixture;
  std::vector<ArgbPixel> column;
  for (int y = 0; y < 5; ++y) column.push_back(fixture.At(0, y));
  // 65536 is one whole pixel with a = 0: each pixel takes the one before it, and pixel 0 becomes
  // transparent black.
  column = ShiftedLine(column, 65536);
  for (int y = 0; y < 5; ++y) want.At(0, y) = column[y];
  ExpectSame(want, *image);

  std::unique_ptr<Image> tall = ToImage(fixture = MakeFixture("noise", 3, 7));
  // The 7-pixel column exceeds the scratch, so the shift returns 1 and leaves the world untouched.
  EXPECT_EQ(ShiftColumn(&in_, &tall->world, 65536, 1, &table, &narrow), 1);
  ExpectSame(fixture, *tall);

  World wide = {};
  ASSERT_EQ(utils_.newWorld(in_.effectRef, 9, 1, 0, &wide), 0);
  // The first copyWorld call answers -5. ShiftRow must return that code and leave the row
  // unchanged.
  host().faults.FailAt("copyWorld", 1, -5);
  EXPECT_EQ(ShiftRow(&in_, &tall->world, 65536, 1, &table, &wide), -5);
  ExpectSame(fixture, *tall);
  // Only one copy was attempted, so the shift stopped at the first failing copy.
  EXPECT_EQ(LogOf("copyWorld"), std::vector<std::string>{"copyWorld 1,0,2,3 -> 0,0,1,3"});
  utils_.disposeWorld(in_.effectRef, &narrow);
  utils_.disposeWorld(in_.effectRef, &wide);
}

}  // namespace
