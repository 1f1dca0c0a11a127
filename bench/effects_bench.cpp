// Every effect module on a 720 × 486 and a 1920 × 1080 frame, at its default settings and
// at its costly ones, rendered through the stand-in host as the host calls it: by the
// host's own row iteration, and through the multiprocessing extension on all the
// machine's processors. Beside them, the floor of a cheap per-pixel effect: the host's
// row iteration with an empty pixel function. Each case checks its first render against
// the plain path (the host's own iteration) before it is timed.
//
// A new effect is one more line in kEffectCases.
#include "accel_extension.h"
#include "accel_table.h"
#include "bench_frames.h"
#include "effect_session.h"
#include "host_state.h"
#include "kernel_objects.h"
#include "module_loader.h"
#include "platform_state.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::FrameSize;
using standin::EffectSession;

struct EffectCase {
  const char* module;
  const char* setting;                   // what the benchmark's name says of the values
  void (*apply)(EffectSession& session);  // sets the values and time; NULL for the defaults
  bool secondLayer;                       // a second layer on parameter 1
};

void Slider(EffectSession& s, int32_t index, int32_t value) { s.Value(index).u.slider.value = value; }
void Popup(EffectSession& s, int32_t index, int32_t choice) { s.Value(index).u.popup.value = choice; }
// Ten seconds into a 30-frame-per-second layer, so that the time effects find earlier
// frames (the same pixels at every time).
void TenSecondsIn(EffectSession& s) {
  s.in.currentTime = 300;
  s.in.timeScale = 30;
  s.in.timeStep = 1;
}

const EffectCase kEffectCases[] = {
    {"bellsoft", "default", nullptr, false},
    {"bellsoft", "blurriness_50", [](EffectSession& s) { Slider(s, 1, 50 << 16); }, false},
    {"deflicker", "default", nullptr, false},
    {"deflicker", "softness_50", [](EffectSession& s) { Slider(s, 1, 50 << 16); }, false},
    {"planeswap", "default", nullptr, false},
    {"planeswap", "all_swapped",
     [](EffectSession& s) {
       for (int32_t k = 1; k <= 4; ++k) Popup(s, k, 5 - k);
     },
     false},
    {"layermath", "default", nullptr, true},
    {"layermath", "difference_argb_scale",
     [](EffectSession& s) {
       Popup(s, 2, 5);  // Difference
       Popup(s, 3, 2);  // ARGB
       Popup(s, 4, 3);  // Scale
     },
     true},
    {"dehalo", "default", nullptr, false},
    {"Mirror", "default", nullptr, false},
    {"Mirror", "angle_37", [](EffectSession& s) { s.Value(2).u.angle.value = 37 << 16; }, false},
    {"contour", "default", nullptr, false},
    {"Scribe", "default", nullptr, false},
    {"Scribe", "size_50_length_20_spacing_0.001",
     [](EffectSession& s) {
       Slider(s, 3, 50 << 16);
       Slider(s, 6, 20 << 16);
       Slider(s, 7, 66);
     },
     false},
    {"Ramp", "default", nullptr, false},
    {"Ramp", "radial_scatter_50",
     [](EffectSession& s) {
       Popup(s, 5, 2);
       Slider(s, 6, 50 << 16);
     },
     false},
    {"Echo", "default", TenSecondsIn, false},
    {"Echo", "echoes_10",
     [](EffectSession& s) {
       TenSecondsIn(s);
       Slider(s, 2, 10);
     },
     false},
    {"mapsoft", "default", nullptr, true},
    {"quicksoft", "blurriness_20", [](EffectSession& s) { Slider(s, 1, 20 << 16); }, false},
    {"perplanesoft", "red_5_alpha_20",
     [](EffectSession& s) {
       Slider(s, 1, 5 << 16);
       Slider(s, 4, 20 << 16);
     },
     false},
    {"edgeboost", "default", nullptr, false},
    {"framehold", "default", TenSecondsIn, false},
    {"Timecode", "default", TenSecondsIn, false},
};

constexpr int64_t kWithout = 0;  // the "processors" argument of the host's own iteration

FrameSize SizeOf(int64_t height) {
  for (const FrameSize& size : bench::kFrameSizes) {
    if (size.height == height) return size;
  }
  std::fprintf(stderr, "no frame of height %lld\n", static_cast<long long>(height));
  std::exit(1);
}

standin::Image& Frame(FrameSize size, uint32_t salt) {
  static std::map<std::pair<int32_t, uint32_t>, std::unique_ptr<standin::Image>> frames;
  std::unique_ptr<standin::Image>& frame = frames[{size.height, salt}];
  if (!frame) frame = bench::SeededFrame(size, salt);
  return *frame;
}

// The extension, loaded once; started on `processors` processors, or shut down with the
// host's own routines put back for kWithout.
std::unique_ptr<standin::AccelExtension> gExtension;
int64_t gStartedOn = kWithout;

bool UseProcessors(int64_t processors, std::string* error) {
  if (processors == gStartedOn) return true;
  if (gExtension == nullptr) {
    gExtension = standin::AccelExtension::Load(standin::ModulePath("multicpu"), error);
    if (gExtension == nullptr) return false;
  }
  if (gStartedOn != kWithout) gExtension->ShutDown();
  standin::RestoreAccelTable();
  gStartedOn = kWithout;
  if (processors == kWithout) return true;
  standin::KernelObjects::Get().SetProcessorCount(static_cast<uint32_t>(processors));
  if (gExtension->StartUp() != 0) {
    *error = "the extension did not start";
    return false;
  }
  gStartedOn = processors;
  return true;
}

// One started instance per case and frame size, kept for the whole run.
struct Instance {
  std::unique_ptr<standin::Module> module;
  std::unique_ptr<EffectSession> session;
  std::vector<uint8_t> plain;  // the output of the host's own iteration
};

std::vector<uint8_t> OutputBytes(EffectSession& session) {
  const World& world = session.output()->world;
  std::vector<uint8_t> bytes;
  const uint8_t* row = reinterpret_cast<const uint8_t*>(world.data);
  for (int32_t y = 0; y < world.height; ++y, row += world.rowBytes) bytes.insert(bytes.end(), row, row + 4 * world.width);
  return bytes;
}

int32_t RenderOnce(EffectSession& session) {
  // Every render starts the C runtime's generator afresh, so that an effect that draws
  // from it (Scribe's dither) renders the same frame every time.
  standin::Platform::Get().SeedCrtRand(1);
  const int32_t result = session.Render();
  // The stand-in logs every service call; a frame makes thousands.
  standin::Host::Get().log.Clear();
  return result;
}

Instance* Started(const EffectCase& c, FrameSize size, std::string* error) {
  static std::map<std::string, Instance> instances;
  Instance& instance = instances[std::string(c.module) + "/" + c.setting + "/" + std::to_string(size.height)];
  if (instance.session) return &instance;
  instance.module = standin::Module::Load(standin::ModulePath(c.module), error);
  if (!instance.module) return nullptr;
  instance.session = std::make_unique<EffectSession>(reinterpret_cast<EffectEntry>(instance.module->entry()));
  EffectSession& session = *instance.session;
  if (session.StartUp() != 0 || session.DefineParams() != 0) {
    *error = "the module did not start";
    return nullptr;
  }
  session.SetInput(&Frame(size, 0));
  if (c.secondLayer) session.SetLayer(1, &Frame(size, 1));
  if (c.apply != nullptr) c.apply(session);
  if (!UseProcessors(kWithout, error)) return nullptr;
  if (RenderOnce(session) != 0) {
    *error = "the render failed";
    return nullptr;
  }
  instance.plain = OutputBytes(session);
  return &instance;
}

void RenderEffect(benchmark::State& state, const EffectCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  Instance* instance = Started(c, size, &error);
  if (instance == nullptr || !UseProcessors(state.range(1), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  EffectSession& session = *instance->session;
  if (RenderOnce(session) != 0 || OutputBytes(session) != instance->plain) {
    state.SkipWithError("the output differs from the host's own iteration");
    return;
  }
  for (auto _ : state) {
    if (RenderOnce(session) != 0) state.SkipWithError("the render failed");
  }
  bench::ReportMegapixels(state, size);
}

int32_t KMX_CALL EmptyPixel(void*, int32_t, int32_t, ArgbPixel*, ArgbPixel*) { return 0; }

// The host's call per pixel and nothing else: the floor of a cheap per-pixel effect.
void EmptyIteration(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  if (!UseProcessors(state.range(1), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  standin::Image& src = Frame(size, 0);
  standin::Image dst(size.width, size.height);
  for (auto _ : state) {
    int32_t result = standin::CurrentRowIterator()(nullptr, 0, 0, &src.world, nullptr, nullptr, EmptyPixel, &dst.world);
    benchmark::DoNotOptimize(result);
  }
  bench::ReportMegapixels(state, size);
}

// Both frame sizes, by the host's own iteration and on all processors.
void SizesAndProcessors(benchmark::internal::Benchmark* b) {
  b->ArgNames({"height", "processors"});
  const int64_t all = std::max(2u, std::thread::hardware_concurrency());
  for (const FrameSize& size : bench::kFrameSizes) {
    for (int64_t processors : {kWithout, all}) b->Args({size.height, processors});
  }
  b->UseRealTime()->MinTime(0.2)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // The stand-in makes a new output buffer for every render. Keep freed buffers in the
  // process, as a host's buffer pool would, so that the figures do not count the
  // operating system clearing fresh pages for every frame.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::RegisterBenchmark("EmptyIteration", EmptyIteration)->Apply(SizesAndProcessors);
  for (const EffectCase& c : kEffectCases) {
    const std::string name = std::string("Effect/") + c.module + "/" + c.setting;
    benchmark::RegisterBenchmark(name.c_str(), RenderEffect, c)->Apply(SizesAndProcessors);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::string error;
  UseProcessors(kWithout, &error);
  gExtension.reset();  // unloaded before the process ends
  benchmark::Shutdown();
  return 0;
}
