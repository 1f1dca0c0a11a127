// The stylize subsystem's shared routines, called directly: the distance-ratio table
// against bc's square roots, lengths by the table against true lengths, and the random
// generator's sequences.
#include "stylize/hypot_table.h"
#include "stylize/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The 257 ratios as bc computed them (tests/fixtures/stylize/make_hypot_ratios.sh).
std::vector<int> RatiosFromBc() {
  std::ifstream file(std::string(KMX_FIXTURE_DIR) + "/stylize/hypot_ratios.txt");
  std::vector<int> ratios;
  int k = 0, ratio = 0;
  while (file >> k >> ratio) {
    EXPECT_EQ(k, static_cast<int>(ratios.size()));
    ratios.push_back(ratio);
  }
  return ratios;
}

TEST(HypotRatioTable, HoldsTheRatiosBcComputes) {
  const std::vector<int> expected = RatiosFromBc();
  ASSERT_EQ(expected.size(), 257u);
  HypotRatioTable built;
  for (uint16_t& entry : built) entry = 0xBEEF;
  BuildHypotRatioTable(built);
  for (int k = 0; k < kHypotRatioEntries; ++k) {
    EXPECT_EQ(built[k], expected[k]) << "entry " << k;
    EXPECT_EQ(kHypotRatios[k], expected[k]) << "constant entry " << k;
  }
}

TEST(HypotByTable, MeasuresTheExamples) {
  HypotRatioTable table;
  BuildHypotRatioTable(table);
  struct Case {
    int32_t a, b;
    int16_t length;
  };
  const Case cases[] = {
      {0, 0, 0},     {0, 7, 7},       {-7, 0, 7},        {5, 5, 7},          {3, 4, 5},
      {-4, -3, 5},   {255, 255, 255}, {1020, 1020, 255}, {-1020, 1020, 255}, {180, 0, 180},
      {255, 0, 255}, {256, 0, 255},   {1020, 0, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HypotByTable(c.a, c.b, table), c.length) << "(" << c.a << ", " << c.b << ")";
  }
}

// Over every gradient a 3 × 3 Sobel kernel can give on 8-bit channels (stepped), the
// length never exceeds the true one (but for the table's own rounding) and falls short of
// it by less than two, whatever the signs and order of the components.
TEST(HypotByTable, StaysJustBelowTheTrueLength) {
  HypotRatioTable table;
  BuildHypotRatioTable(table);
  for (int32_t a = -1020; a <= 1020; a += 3) {
    for (int32_t b = -1020; b <= 1020; b += 7) {
      const int16_t length = HypotByTable(a, b, table);
      ASSERT_EQ(length, HypotByTable(b, a, table));
      ASSERT_EQ(length, HypotByTable(-a, b, table));
      const double truth = std::min(255.0, std::hypot(a, b));
      ASSERT_LE(length, truth + 0.05) << "(" << a << ", " << b << ")";
      ASSERT_GT(length, truth - 2.0) << "(" << a << ", " << b << ")";
    }
  }
}

TEST(NextRandom, FollowsItsSequences) {
  struct Case {
    int32_t seed;
    uint32_t states[4];
    int32_t results[4];
  };
  const Case cases[] = {
      // State 0 does not stick: it turns into 2^31 − 1.
      {0, {2147483647u, 328146258u, 158781694u, 206276993u}, {32767, 7738, 28065, 5907}},
      {1, {48271u, 182612592u, 1647440136u, 367609537u}, {377, 17636, 25570, 21133}},
      // State 4294960495 (near 2^32) gives the largest sum, 2475574836, kept unreduced;
      // a generator reducing modulo 2^31 − 1 (std::minstd_rand) would go elsewhere.
      {-6801, {2475574836u, 2123645951u, 706313706u, 1126447602u}, {7308, 10375, 13051, 18547}},
  };
  for (const Case& c : cases) {
    uint32_t state = 0xDEADBEEF;
    SeedRandom(&state, c.seed);
    EXPECT_EQ(state, static_cast<uint32_t>(c.seed)) << "the seed is stored unchanged";
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(NextRandom(&state), c.results[i]) << "seed " << c.seed << " draw " << i;
      EXPECT_EQ(state, c.states[i]) << "seed " << c.seed << " draw " << i;
    }
  }
}

}  // namespace
