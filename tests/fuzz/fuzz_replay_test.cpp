// Replays the inputs kept for one reader's libFuzzer target (its minimized corpus, and
// every input that once broke it) through the same harness, built without libFuzzer:
// each must run to its end. The harness ends the program on whatever it would report as
// a crash; the input's name is printed first, so that the log says which one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_state.h"

#if !defined(KMX_FUZZ_CORPUS) || !defined(KMX_FUZZ_SUITE)
#error "KMX_FUZZ_CORPUS must name the folder of tests/fixtures/fuzz to replay, KMX_FUZZ_SUITE the test suite"
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> KeptInputs(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != "README.md") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KMX_FUZZ_SUITE, EveryKeptInputRunsToItsEnd) {
  const std::string folder = std::string(KMX_FIXTURE_DIR) + "/fuzz/" + KMX_FUZZ_CORPUS;
  const std::vector<std::string> names = KeptInputs(folder);
  ASSERT_FALSE(names.empty()) << "no inputs in " << folder;
  LLVMFuzzerInitialize(nullptr, nullptr);
  for (const std::string& name : names) {
    std::fprintf(stderr, "replaying %s/%s\n", KMX_FUZZ_CORPUS, name.c_str());
    std::ifstream in(folder + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << name;
  }
  standin::Host::Get().Reset();
}

}  // namespace
