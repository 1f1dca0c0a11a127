// Minimax rendering a 1920 × 1080 frame through the stand-in host (the copy of the layer,
// then a maximum over the (2R + 1) × (2R + 1) square of every channel: one column pass,
// a strip of 16 columns at a time, and one row pass, with a progress call per line),
// beside OpenCV's cv::dilate with the same square on the same frame, on one thread.
#include "effect_session.h"
#include "host_state.h"
#include "image.h"
#include "module_loader.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A frame with gradients, fine detail and varying alpha, the same every run.
standin::Image& Frame() {
  static std::unique_ptr<standin::Image> frame = [] {
    auto image = std::make_unique<standin::Image>(kWidth, kHeight);
    uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t noise = static_cast<uint8_t>(seed >> 24);
        image->At(x, y) = ArgbPixel{static_cast<uint8_t>(128 + (noise & 127)), static_cast<uint8_t>(x * 255 / kWidth),
                                    static_cast<uint8_t>((y * 255 / kHeight) ^ (noise & 15)), noise};
      }
    }
    return image;
  }();
  return *frame;
}

// The started session, ended before main returns: it ends with the stand-in's
// drawing ports, which must still exist then (they would not at static destruction).
std::unique_ptr<standin::Module> module;
std::unique_ptr<standin::EffectSession> session;

standin::EffectSession& Minimax() {
  if (!session) {
    std::string error;
    module = standin::Module::Load(standin::ModulePath("Minimax"), &error);
    if (!module) {
      std::fprintf(stderr, "cannot load Minimax: %s\n", error.c_str());
      std::exit(1);
    }
    session = std::make_unique<standin::EffectSession>(reinterpret_cast<EffectEntry>(module->entry()));
    if (session->StartUp() != 0 || session->DefineParams() != 0) {
      std::fprintf(stderr, "cannot start Minimax\n");
      std::exit(1);
    }
  }
  return *session;
}

void ReportMegapixels(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Maximum, Alpha and Color, Horizontal & Vertical, radius state.range(0).
void RenderMinimax(benchmark::State& state) {
  standin::EffectSession& session = Minimax();
  session.SetInput(&Frame());
  session.Value(1).u.popup.value = 2;  // Maximum
  session.Value(2).u.slider.value = static_cast<int32_t>(state.range(0));
  session.Value(3).u.popup.value = 2;  // Alpha and Color
  session.Value(4).u.popup.value = 1;  // Horizontal & Vertical
  for (auto _ : state) {
    if (session.Render() != 0) state.SkipWithError("the render failed");
  }
  ReportMegapixels(state);
}

void OpenCvDilate(benchmark::State& state) {
  cv::setNumThreads(1);
  standin::Image& frame = Frame();
  cv::Mat src(kHeight, kWidth, CV_8UC4, frame.world.data, frame.world.rowBytes);
  cv::Mat dst(kHeight, kWidth, CV_8UC4);
  const int side = 2 * static_cast<int>(state.range(0)) + 1;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
  for (auto _ : state) {
    cv::dilate(src, dst, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  ReportMegapixels(state);
}

BENCHMARK(RenderMinimax)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvDilate)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed output buffers in the process, as a host's buffer pool would.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // The stand-in's log of service calls is the tests' instrument, not the host's work:
  // the progress calls are made and answered, but not written down.
  standin::Host::Get().RecordCalls(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  session.reset();
  benchmark::Shutdown();
  return 0;
}
