// The C runtime's rand as modules reach it in the Linux builds (CrtRand): the Windows
// runtime's numbers, from the state an unseeded runtime starts with, again after every
// reset of the host.
#include "host_state.h"
#include "kmx_win32.h"
#include "platform_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Draw(int count) {
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(CrtRand());
  return numbers;
}

TEST(CrtRandom, DrawsTheWindowsRuntimesNumbersFromAFreshStart) {
  standin::Host::Get().Reset();
  // What an unseeded Windows runtime's rand gives first (its state starts at 1).
  const std::vector<int> first = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  EXPECT_EQ(Draw(10), first);
  standin::Host::Get().Reset();
  EXPECT_EQ(Draw(3), std::vector<int>(first.begin(), first.begin() + 3)) << "a reset starts the sequence again";
  standin::Platform::Get().SeedCrtRand(12345);
  EXPECT_EQ(Draw(3), (std::vector<int>{7584, 19164, 25795}));
  standin::Host::Get().Reset();
}

}  // namespace
