// The stand-in host's own machinery: handles, string tables, formatting, the fault plan.
#include "effect_fixture.h"
#include "pixel_services.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

using standin::Host;

class StandinCoreTest : public EffectTest {};

TEST_F(StandinCoreTest, HandlesAreMovableBlocksWithLocks) {
  standin::HandleMemory& memory = host().handles;
  Handle h = memory.Allocate(16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(memory.Live(), 1);
  EXPECT_EQ(memory.Size(h), 16);
  // The test expects every byte of a fresh block to hold kPoison rather than zero, so code that
  // assumes zeroed memory from Allocate reads the wrong values.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t>((*h)[i]), standin::HandleMemory::kPoison);
  std::memcpy(*h, "movable contents", 16);

  // An unlocked block moves and keeps its contents; a locked one stays put.
  char* before = *h;
  // Only the contents are checked after the move. Any char* taken from *h before an unlocked move
  // must be read again through the handle.
  memory.MoveUnlockedBlocks();
  EXPECT_EQ(std::memcmp(*h, "movable contents", 16), 0);
  memory.Lock(h);
  char* locked = *h;
  // While the lock count is above zero the block keeps its address across a move.
  memory.MoveUnlockedBlocks();
  EXPECT_EQ(*h, locked);
  EXPECT_EQ(memory.LockCount(h), 1);
  // Unlock succeeds once for each Lock. The second call finds the count already at zero and
  // returns false.
  EXPECT_TRUE(memory.Unlock(h));
  EXPECT_FALSE(memory.Unlock(h)) << "not locked any more";
  (void)before;

  // Dispose returns false for a handle that is already disposed, and Live drops back to zero only
  // after the first call.
  EXPECT_TRUE(memory.Dispose(h));
  EXPECT_FALSE(memory.Dispose(h)) << "a second dispose is refused";
  EXPECT_EQ(memory.Live(), 0);
  // A negative size gives nullptr instead of a block.
  EXPECT_EQ(memory.Allocate(-1), nullptr);
}

TEST_F(StandinCoreTest, StringTablesKeepTheirTextsUntilDisposed) {
  // KMX_END_OF_TEXTS closes the list. Indices count from 0, and the empty text at index 2 still
  // takes its place, so index 4 (the marker) and -1 both give nullptr.
  const char* const list[] = {"about", "first", "", "last", KMX_END_OF_TEXTS};
  Ball ball = host().strings.Make(list, 4001, "Test");
  ASSERT_NE(ball, nullptr);
  EXPECT_STREQ(host().strings.Get(ball, 1), "first");
  EXPECT_STREQ(host().strings.Get(ball, 3), "last");
  EXPECT_EQ(host().strings.Get(ball, 4), nullptr);
  EXPECT_EQ(host().strings.Get(ball, -1), nullptr);
  EXPECT_EQ(host().strings.Live(), 1);
  EXPECT_TRUE(host().strings.Dispose(ball));
  // After Dispose, Get on the stale table gives nullptr instead of the texts.
  EXPECT_EQ(host().strings.Get(ball, 1), nullptr);
  EXPECT_EQ(host().strings.Live(), 0);
}

// Gathers its arguments into a va_list, because FormatHostString only takes one, then ends the
// list after formatting.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = standin::FormatHostString(format, args);
  va_end(args);
  return text;
}

TEST_F(StandinCoreTest, FormatReadsLongAsInt32) {
  // The arguments are int32_t even for %ld, so the formatter must read l as 32 bits. Width and
  // flags still apply: %5ld of 42 gives three spaces then 42, and %-3ld of 1 gives 1 then two
  // spaces.
  EXPECT_EQ(Format("Drop Shadow, v%ld.%ld", int32_t{2}, int32_t{6}), "Drop Shadow, v2.6");
  EXPECT_EQ(Format("%ld|%d|%5ld|%-3ld|", int32_t{-5}, int32_t{7}, int32_t{42}, int32_t{1}), "-5|7|   42|1  |");
  // 4000000000 fits a uint32_t and prints unsigned through %lu, and %% prints a single percent
  // sign.
  EXPECT_EQ(Format("%s=%lu %%", "x", uint32_t{4000000000u}), "x=4000000000 %");
  EXPECT_EQ(Format("%02ld:%02ld", int32_t{3}, int32_t{9}), "03:09");
}

TEST_F(StandinCoreTest, FaultPlanAnswersTheChosenCallsOnly) {
  standin::FaultPlan& plan = host().faults;
  // FailAt answers only the third progress call with 517. FailFrom answers the second newWorld
  // call and every later one with -108.
  plan.FailAt("progress", 3, 517);
  plan.FailFrom("newWorld", 2, -108);
  std::vector<int32_t> progress, worlds;
  for (int i = 0; i < 5; ++i) {
    progress.push_back(host().Enter("progress", "row"));
    worlds.push_back(host().Enter("newWorld"));
  }
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 0, 517, 0, 0}));
  EXPECT_EQ(worlds, (std::vector<int32_t>{0, -108, -108, -108, -108}));
  // Calls counts every call, including the one that failed.
  EXPECT_EQ(plan.Calls("progress"), 5);
  EXPECT_EQ(host().log.Count("progress"), 5);
  EXPECT_EQ(host().log.Count("prog"), 0) << "counts whole service names";
  // Only one log entry remains afterwards, so Reset empties the log.
  host().Reset();
  EXPECT_EQ(host().Enter("progress"), 0);
  EXPECT_EQ(host().log.Entries().size(), 1u);
}

TEST_F(StandinCoreTest, RemoveMattingUndoesPremultiplicationAgainstABackground) {
  // stored = a·c + (1 − a)·B; with alpha 51 (0.2), c = 200 and B = 100, stored = 120.
  standin::Image src(3, 2, 1), dst(3, 2, 2);
  // Undoing the matte gives c = B + (stored − B)·255/a. For red that is 100 + 20·5 = 200, for
  // green 100 + 0 = 100, and for blue 25 + (20 − 25)·5 = 0.
  src.At(0, 0) = ArgbPixel{51, 120, 100, 20};     // c = 200, 100, 0 over B = 100, 100, 25
  src.At(1, 0) = ArgbPixel{255, 9, 8, 7};         // opaque: unchanged
  src.At(2, 0) = ArgbPixel{0, 33, 44, 55};        // transparent: copied
  // Red gives 100 − 100·5 = −400 and is clamped to 0. Green gives 100 + 155·5 = 875 and is clamped
  // to 255. Blue equals B and stays 25.
  src.At(0, 1) = ArgbPixel{51, 0, 255, 25};       // far from B: clamped
  ArgbPixel background{7, 100, 100, 25};
  ASSERT_EQ(standin::RemoveMattingPixels(src.world, background, &dst.world), 0);
  EXPECT_EQ(dst.At(0, 0), (ArgbPixel{51, 200, 100, 0}));
  EXPECT_EQ(dst.At(1, 0), (ArgbPixel{255, 9, 8, 7}));
  EXPECT_EQ(dst.At(2, 0), (ArgbPixel{0, 33, 44, 55}));
  EXPECT_EQ(dst.At(0, 1), (ArgbPixel{51, 0, 255, 25}));
}

TEST_F(StandinCoreTest, RemoveMattingRoundsEveryLevelAndAlphaHalfAwayFromZero) {
  // Pixel (level, alpha − 1) holds the level in every channel, each channel against
  // another background; the output is 2 pixels wider and taller than the source, its
  // margin transparent black.
  standin::Image src(256, 255), dst(258, 257, 1);
  for (int alpha = 1; alpha <= 255; ++alpha) {
    for (int level = 0; level < 256; ++level) {
      const uint8_t v = static_cast<uint8_t>(level);
      src.At(level, alpha - 1) = ArgbPixel{static_cast<uint8_t>(alpha), v, v, v};
    }
  }
  const ArgbPixel background{0, 0, 100, 255};
  ASSERT_EQ(standin::RemoveMattingPixels(src.world, background, &dst.world), 0);
  // Mirrors the expected arithmetic with rounding half away from zero, then clamps to 0..255. For
  // stored 254, b 255 and alpha 2, the exact value −127.5 rounds to −128, giving 127.
  auto recovered = [](int stored, int b, int alpha) {
    const double exact = (stored - b) * 255.0 / alpha;
    const double rounded = exact >= 0 ? std::floor(exact + 0.5) : -std::floor(-exact + 0.5);
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, b + rounded)));
  };
  int wrong = 0;
  for (int y = 0; y < 257; ++y) {
    for (int x = 0; x < 258; ++x) {
      // Pixels outside the 256 × 255 source are expected to be all zero.
      ArgbPixel want = {0, 0, 0, 0};
      if (x < 256 && y < 255) {
        const int alpha = y + 1;
        want = ArgbPixel{static_cast<uint8_t>(alpha), recovered(x, background.red, alpha),
                         recovered(x, background.green, alpha), recovered(x, background.blue, alpha)};
      }
      // Every mismatch is counted, but only the first three are reported, so one broken rule does
      // not flood the output.
      if (dst.At(x, y) != want && ++wrong <= 3) ADD_FAILURE() << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
