// Gaussian Blur and Reduce Interlace Flicker rendering a 1920 × 1080 frame through the
// stand-in host, as the host would call them (copy, premultiply, filter, unpremultiply),
// beside OpenCV's cv::GaussianBlur on the same frame with the same kernel support and
// spread, on one thread.
#include "effect_session.h"
#include "host_state.h"
#include "image.h"
#include "module_loader.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A frame with smooth gradients, fine detail and varying alpha, the same every run.
standin::Image& Frame() {
  static std::unique_ptr<standin::Image> frame = [] {
    auto image = std::make_unique<standin::Image>(kWidth, kHeight);
    uint32_t seed = 1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t noise = static_cast<uint8_t>(seed >> 26);
        image->At(x, y) = ArgbPixel{static_cast<uint8_t>(192 + ((x ^ y) & 63)), static_cast<uint8_t>(x * 255 / kWidth),
                                    static_cast<uint8_t>((y * 255 / kHeight) ^ noise),
                                    static_cast<uint8_t>(((x / 16 + y / 16) & 1) * 200 + noise)};
      }
    }
    return image;
  }();
  return *frame;
}

// One started instance of an effect module, kept for the whole run.
struct Instance {
  std::unique_ptr<standin::Module> module;
  std::unique_ptr<standin::EffectSession> session;
};

// The started sessions, ended before main returns: a session ends with the stand-in's
// drawing ports, which must still exist then (they would not at static destruction).
std::map<std::string, Instance> gInstances;

standin::EffectSession& Started(const std::string& name) {
  Instance& instance = gInstances[name];
  if (!instance.session) {
    std::string error;
    instance.module = standin::Module::Load(standin::ModulePath(name), &error);
    if (!instance.module) {
      std::fprintf(stderr, "cannot load %s: %s\n", name.c_str(), error.c_str());
      std::exit(1);
    }
    instance.session =
        std::make_unique<standin::EffectSession>(reinterpret_cast<EffectEntry>(instance.module->entry()));
    if (instance.session->StartUp() != 0 || instance.session->DefineParams() != 0) {
      std::fprintf(stderr, "cannot start %s\n", name.c_str());
      std::exit(1);
    }
  }
  return *instance.session;
}

void ReportMegapixels(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The module renders the frame with its slider at state.range(0) pixels.
void RenderEffect(benchmark::State& state, const char* module) {
  standin::EffectSession& session = Started(module);
  session.SetInput(&Frame());
  session.Value(1).u.slider.value = static_cast<Fixed>(state.range(0) << 16);
  for (auto _ : state) {
    if (session.Render() != 0) state.SkipWithError("the render failed");
    // The stand-in logs every service call (here a few thousand progress calls a frame).
    standin::Host::Get().log.Clear();
  }
  ReportMegapixels(state);
}

// The effects' kernel: n = ceil(amount) taps each side, weights exp(−4.5 (i / (amount + 1))²)
// from the host's profile, a Gaussian of sigma (amount + 1) / 3.
cv::Size KernelSize(double amount, bool vertical) {
  const int taps = 2 * static_cast<int>(std::ceil(amount)) + 1;
  return vertical ? cv::Size(1, taps) : cv::Size(taps, taps);
}

void OpenCvBlur(benchmark::State& state, bool vertical) {
  cv::setNumThreads(1);
  standin::Image& frame = Frame();
  cv::Mat src(kHeight, kWidth, CV_8UC4, frame.world.data, frame.world.rowBytes);
  cv::Mat dst(kHeight, kWidth, CV_8UC4);
  const double amount = static_cast<double>(state.range(0));
  const double sigma = (amount + 1.0) / 3.0;
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, KernelSize(amount, vertical), sigma, sigma);
    benchmark::DoNotOptimize(dst.data);
  }
  ReportMegapixels(state);
}

BENCHMARK_CAPTURE(RenderEffect, GaussianBlur, "bellsoft")->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCvBlur, GaussianBlur, false)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderEffect, ReduceInterlaceFlicker, "deflicker")
    ->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCvBlur, Vertical, true)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The stand-in makes a new output buffer for every render. Keep freed buffers in the
  // process, as a host's buffer pool would, so that the figures do not count the
  // operating system clearing fresh pages for every frame.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  gInstances.clear();
  benchmark::Shutdown();
  return 0;
}
