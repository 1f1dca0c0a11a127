// The FLC/FLI module writing and reading a 640 x 480 animation of 100 frames through the
// stand-in host, in frames per second, beside ffmpeg decoding the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host_state.h"
#include "module_loader.h"
#include "sequence_session.h"

namespace {

using standin::FormatImage;

// These sizes set both the pixels of every frame and the frames/s figures below; all three
// benchmarks share them.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 100;

// A smooth background with a square that moves, as animations mostly change little
// from frame to frame.
FormatImage MovingFrame(int k) {
  FormatImage image(kImageRgb, kWidth, kHeight, 4, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The square moves 4 pixels right and 2 down per frame; at the last frame, k = 99, it covers
      // x 396 to 515 and y 198 to 287, still inside the 640 × 480 frame.
      bool square = x >= 4 * k && x < 4 * k + 120 && y >= 2 * k && y < 2 * k + 90;
      image.At(x, y, 0) = square ? 250 : uint8_t(x * 255 / kWidth);
      image.At(x, y, 1) = square ? 40 : uint8_t(y * 255 / kHeight);
      // The blue plane shifts by 3 per frame and wraps every 256, so each pixel changes a little
      // from one frame to the next.
      image.At(x, y, 2) = uint8_t((x + y + 3 * k) & 0xFF);
    }
  }
  return image;
}

const std::vector<FormatImage>& Frames() {
  // The frames are built once, on the first call, and kept for the process, so making them is
  // never inside a timed loop.
  static const std::vector<FormatImage> frames = [] {
    std::vector<FormatImage> made;
    for (int k = 0; k < kFrames; ++k) made.push_back(MovingFrame(k));
    return made;
  }();
  return frames;
}

std::string FilePath() {
  // The process id keeps simultaneous runs apart, and the path stays fixed for the process, so
  // every benchmark writes and reads the same file.
  static const std::string path = "/tmp/kmx_flc_bench_" + std::to_string(getpid()) + ".flc";
  return path;
}

standin::Module& FlcModule() {
  // The module is loaded once and kept; a failed load aborts the whole run.
  static std::unique_ptr<standin::Module> module = [] {
    std::string error;
    auto loaded = standin::Module::Load(standin::ModulePath("flc"), &error);
    if (!loaded) {
      std::fprintf(stderr, "cannot load flc.KMX: %s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return *module;
}

bool WriteAnimation() {
  // The host is reset before each session so that state from an earlier write or read does not
  // carry over.
  standin::Host::Get().Reset();
  standin::SequenceSession session(reinterpret_cast<FormatEntry>(FlcModule().Entry("main")), &FlcModule());
  // The first nonzero status stops the write and reports failure, leaving the file unfinished.
  if (session.OpenForWriting(FilePath(), kWidth, kHeight, 25 << 16) != 0) return false;
  for (const FormatImage& frame : Frames()) {
    if (session.WriteFrame(frame) != 0) return false;
  }
  return session.CloseWriting() == 0;
}

void WriteFlc(benchmark::State& state) {
  // Builds the frames before the timed loop, so their making is not measured.
  Frames();
  for (auto _ : state) {
    if (!WriteAnimation()) state.SkipWithError("the module could not write the animation");
  }
  // The rate divides the 100 frames of an iteration by its time: an iteration of 200 ms gives 500
  // frames/s.
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// The last frame: the reader decodes all 100 frames to deliver it.
void ReadFlcLastFrame(benchmark::State& state) {
  // The file is written once before timing, so only opening and reading it is measured.
  if (!WriteAnimation()) state.SkipWithError("the module could not write the animation");
  for (auto _ : state) {
    // Each iteration starts a fresh host and session, so opening the file is timed along with the
    // read.
    standin::Host::Get().Reset();
    standin::SequenceSession session(reinterpret_cast<FormatEntry>(FlcModule().Entry("main")), &FlcModule());
    FormatImage frame;
    if (session.OpenForReading(FilePath()) != 0 || session.ReadFrame(kFrames - 1, 25, &frame) != 0) {
      state.SkipWithError("the module could not read the animation");
    }
    session.CloseReading();
  }
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// ffmpeg decoding every frame of the same file (the ring frame included), its process
// start included.
void FfmpegDecode(benchmark::State& state) {
  if (!WriteAnimation()) state.SkipWithError("the module could not write the animation");
  if (access("/usr/bin/ffmpeg", X_OK) != 0) state.SkipWithError("ffmpeg is not installed");
  // With -f null each frame is decoded and thrown away, and all output goes to /dev/null.
  std::string command = "/usr/bin/ffmpeg -v error -threads 1 -i " + FilePath() + " -f null - >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  // The count is 101: the 100 frames and the ring frame.
  state.counters["frames/s"] = benchmark::Counter(kFrames + 1, benchmark::Counter::kIsIterationInvariantRate);
}

// Real time is measured because ffmpeg runs in a child process, whose work this process's CPU time
// would not include.
BENCHMARK(WriteFlc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFlcLastFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FfmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
