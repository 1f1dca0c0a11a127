// The stand-in's row iteration (entry 42 of the host's table, as iterate runs it) over a
// 1920×1080 frame, by the host's own routine and through the multiprocessing extension
// on 1, 2, 4 and all processors, with a cheap and a costly pixel function; and the cost
// of one split with an empty function. For comparison, the same bands on threads made
// for each call (the stand-in's own split mode). No progress calls (no EffectInput), so
// that the figures are the iteration's own.
#include "accel_extension.h"
#include "host_state.h"
#include "image.h"
#include "kernel_objects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int64_t kWithout = 0;  // the "processors" argument of the host's own routine

int32_t KMX_CALL InvertPixel(void*, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  *dst = ArgbPixel{src->alpha, static_cast<uint8_t>(255 - src->red), static_cast<uint8_t>(255 - src->green),
                   static_cast<uint8_t>(255 - src->blue)};
  return 0;
}

// About a hundred floating-point operations per pixel.
int32_t KMX_CALL CostlyPixel(void*, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  float v = src->red + 0.5f * src->green;
  for (int i = 0; i < 16; ++i) v = std::sqrt(v * 1.0001f + static_cast<float>((x ^ y ^ i) & 7));
  *dst = ArgbPixel{src->alpha, static_cast<uint8_t>(v), src->green, src->blue};
  return 0;
}

int32_t KMX_CALL EmptyPixel(void*, int32_t, int32_t, ArgbPixel*, ArgbPixel*) { return 0; }

// The extension, loaded once and started on the processor count a benchmark asks for.
std::unique_ptr<standin::AccelExtension> gExtension;

bool UseProcessors(int64_t processors, benchmark::State& state) {
  if (gExtension == nullptr) {
    std::string error;
    gExtension = standin::AccelExtension::Load(standin::ModulePath("multicpu"), &error);
    if (gExtension == nullptr) {
      state.SkipWithError(error.c_str());
      return false;
    }
  }
  gExtension->ShutDown();
  standin::Host::Get().Reset();
  if (processors == kWithout) return true;
  standin::KernelObjects::Get().SetProcessorCount(static_cast<uint32_t>(processors));
  gExtension->StartUp();
  return true;
}

// The stand-in's split mode instead: a thread per band made and joined at every call.
bool UseFreshThreads(int64_t threads, benchmark::State& state) {
  if (!UseProcessors(kWithout, state)) return false;
  standin::SetSplitThreads(static_cast<int32_t>(threads));
  return true;
}

std::unique_ptr<standin::Image> SeededFrame() {
  auto image = std::make_unique<standin::Image>(kWidth, kHeight);
  uint32_t seed = 1;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      std::memcpy(&image->At(x, y), &seed, 4);
    }
  }
  return image;
}

void RowIteration(benchmark::State& state, PixelFunction fn, bool freshThreads) {
  if (!(freshThreads ? UseFreshThreads : UseProcessors)(state.range(0), state)) return;
  static std::unique_ptr<standin::Image> src = SeededFrame();
  standin::Image dst(kWidth, kHeight);
  for (auto _ : state) {
    int32_t result = standin::CurrentRowIterator()(nullptr, 0, 0, &src->world, nullptr, nullptr, fn, &dst.world);
    benchmark::DoNotOptimize(result);
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_CheapPixels(benchmark::State& state) { RowIteration(state, InvertPixel, false); }
void BM_CostlyPixels(benchmark::State& state) { RowIteration(state, CostlyPixel, false); }
void BM_CheapPixelsFreshThreads(benchmark::State& state) { RowIteration(state, InvertPixel, true); }
void BM_CostlyPixelsFreshThreads(benchmark::State& state) { RowIteration(state, CostlyPixel, true); }

// One call over 32 rows of one pixel: what a split itself costs (32 rows, so that every
// processor count up to the extension's 32 gets a band).
void EmptySplit(benchmark::State& state, bool freshThreads) {
  if (!(freshThreads ? UseFreshThreads : UseProcessors)(state.range(0), state)) return;
  standin::Image dst(1, 32);
  for (auto _ : state) {
    int32_t result = standin::CurrentRowIterator()(nullptr, 0, 0, nullptr, nullptr, nullptr, EmptyPixel, &dst.world);
    benchmark::DoNotOptimize(result);
  }
}

// Without the extension, then with it on 1, 2, 4 and all processors.
void ProcessorCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("processors");
  int64_t all = std::max(1u, std::thread::hardware_concurrency());
  for (int64_t processors : {kWithout, int64_t{1}, int64_t{2}, int64_t{4}}) b->Arg(processors);
  if (all != 1 && all != 2 && all != 4) b->Arg(all);
  b->UseRealTime();
}

void BM_EmptySplit(benchmark::State& state) { EmptySplit(state, false); }
void BM_EmptySplitFreshThreads(benchmark::State& state) { EmptySplit(state, true); }

// Threads made at every call, on 2, 4 and all processors.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  int64_t all = std::max(1u, std::thread::hardware_concurrency());
  for (int64_t threads : {int64_t{2}, int64_t{4}}) b->Arg(threads);
  if (all > 4) b->Arg(std::min<int64_t>(all, 32));
  b->UseRealTime();
}

BENCHMARK(BM_CheapPixels)->Apply(ProcessorCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheapPixelsFreshThreads)->Apply(ThreadCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostlyPixels)->Apply(ProcessorCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostlyPixelsFreshThreads)->Apply(ThreadCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptySplit)->Apply(ProcessorCounts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptySplitFreshThreads)->Apply(ThreadCounts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  gExtension.reset();  // shut down and unloaded before the process ends
  benchmark::Shutdown();
  return 0;
}
