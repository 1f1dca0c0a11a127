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
  uint32_t otherLayers;                   // bit k: a second layer on parameter k
};

constexpr uint32_t kOnParam1 = 1u << 1;

void Slider(EffectSession& s, int32_t index, int32_t value) { s.Value(index).u.slider.value = value; }
void Popup(EffectSession& s, int32_t index, int32_t choice) { s.Value(index).u.popup.value = choice; }
// A transition half way through, with the edge feathered by 100 pixels (the session
// renders at best quality, where the wipes supersample their edges).
void HalfwayFeather100(EffectSession& s, int32_t completion, int32_t feather) {
  Slider(s, completion, 50 << 16);
  Slider(s, feather, 100 << 16);
}
// Ten seconds into a 30-frame-per-second layer, so that the time effects find earlier
// frames (the same pixels at every time).
void TenSecondsIn(EffectSession& s) {
  s.in.currentTime = 300;
  s.in.timeScale = 30;
  s.in.timeStep = 1;
}
// The host's set-up of a new instance's data (effects that keep data per instance).
void NewInstance(EffectSession& s) { s.Send(kCmdSequenceSetUp); }

const EffectCase kEffectCases[] = {
    {"bellsoft", "default", nullptr, 0},
    {"bellsoft", "blurriness_50", [](EffectSession& s) { Slider(s, 1, 50 << 16); }, 0},
    {"deflicker", "default", nullptr, 0},
    {"deflicker", "softness_50", [](EffectSession& s) { Slider(s, 1, 50 << 16); }, 0},
    {"planeswap", "default", nullptr, 0},
    {"planeswap", "all_swapped",
     [](EffectSession& s) {
       for (int32_t k = 1; k <= 4; ++k) Popup(s, k, 5 - k);
     },
     0},
    {"layermath", "default", nullptr, kOnParam1},
    {"layermath", "difference_argb_scale",
     [](EffectSession& s) {
       Popup(s, 2, 5);  // Difference
       Popup(s, 3, 2);  // ARGB
       Popup(s, 4, 3);  // Scale
     },
     kOnParam1},
    {"dehalo", "default", nullptr, 0},
    {"Mirror", "default", nullptr, 0},
    {"Mirror", "angle_37", [](EffectSession& s) { s.Value(2).u.angle.value = 37 << 16; }, 0},
    {"contour", "default", nullptr, 0},
    {"Scribe", "default", nullptr, 0},
    {"Scribe", "size_50_length_20_spacing_0.001",
     [](EffectSession& s) {
       Slider(s, 3, 50 << 16);
       Slider(s, 6, 20 << 16);
       Slider(s, 7, 66);
     },
     0},
    // Brush Strokes' worst case: the largest brush, the longest strokes, the densest grid.
    {"painterly", "default", nullptr, 0},
    {"painterly", "size_5_length_40_density_2",
     [](EffectSession& s) {
       Slider(s, 2, 5 << 16);
       Slider(s, 3, 40);
       Slider(s, 4, 2 << 16);
       Slider(s, 5, 2 << 16);
     },
     0},
    {"Texturize", "default", nullptr, kOnParam1},
    {"Texturize", "centered_contrast_2",
     [](EffectSession& s) {
       Slider(s, 3, 2 << 16);
       Popup(s, 4, 2);
     },
     kOnParam1},
    {"reliefcast", "default", nullptr, 0},
    {"reliefcast", "relief_10_blend_half",
     [](EffectSession& s) {
       Slider(s, 2, 10 << 16);
       Slider(s, 4, 50 << 16);
     },
     0},
    // Strobe Light is off at its defaults (time 0); a duration of the whole period keeps it on.
    {"flashpulse", "default", nullptr, 0},
    {"flashpulse", "on_screen_blend_half",
     [](EffectSession& s) {
       Slider(s, 2, 50 << 16);
       Slider(s, 3, 1 << 16);
       Popup(s, 7, 13);  // Screen
     },
     0},
    {"Ramp", "default", nullptr, 0},
    {"Ramp", "radial_scatter_50",
     [](EffectSession& s) {
       Popup(s, 5, 2);
       Slider(s, 6, 50 << 16);
     },
     0},
    {"Echo", "default", TenSecondsIn, 0},
    {"Echo", "echoes_10",
     [](EffectSession& s) {
       TenSecondsIn(s);
       Slider(s, 2, 10);
     },
     0},
    {"mapsoft", "default", nullptr, kOnParam1},
    {"quicksoft", "blurriness_20", [](EffectSession& s) { Slider(s, 1, 20 << 16); }, 0},
    {"perplanesoft", "red_5_alpha_20",
     [](EffectSession& s) {
       Slider(s, 1, 5 << 16);
       Slider(s, 4, 20 << 16);
     },
     0},
    {"edgeboost", "default", nullptr, 0},
    {"framehold", "default", TenSecondsIn, 0},
    {"Timecode", "default", TenSecondsIn, 0},
    {"Minimax", "default", nullptr, 0},
    {"Minimax", "radius_10", [](EffectSession& s) { Slider(s, 2, 10); }, 0},
    {"Minimax", "radius_100", [](EffectSession& s) { Slider(s, 2, 100); }, 0},
    {"planeborrow", "default", nullptr, 0},
    {"planeborrow", "measures_from_other_layers",
     [](EffectSession& s) {
       for (int32_t c = 1; c <= 4; ++c) Popup(s, 2 * c, 4 + c);  // luminance, hue, lightness, saturation
     },
     (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7)},
    {"alphasource", "default", nullptr, 0},
    {"alphasource", "luminance_of_other_layer", [](EffectSession& s) { Popup(s, 2, 5); }, kOnParam1},
    {"streak", "default", nullptr, 0},
    {"streak", "length_100_angle_30",
     [](EffectSession& s) {
       s.Value(1).u.angle.value = 30 << 16;
       Slider(s, 2, 100 << 16);
     },
     0},
    {"umbra", "default", nullptr, 0},
    {"umbra", "distance_50_softness_50",
     [](EffectSession& s) {
       Slider(s, 4, 50 << 16);
       Slider(s, 5, 50 << 16);
     },
     0},
    {"huesubst", "default", nullptr, 0},
    {"huesubst", "shifted_tolerance_50_softness_50",
     [](EffectSession& s) {
       Slider(s, 2, 90 << 16);
       Slider(s, 3, 20 << 16);
       Slider(s, 4, -20 * 65536);
       Slider(s, 6, 50 << 16);
       Slider(s, 7, 50 << 16);
       Popup(s, 8, 2);  // by hue
     },
     0},
    {"Offset", "default", nullptr, 0},
    {"Offset", "shifted_blend_half",
     [](EffectSession& s) {
       s.Value(1).u.point.x = 77 << 16;
       s.Value(1).u.point.y = 301 << 16;
       Slider(s, 2, 1 << 15);
     },
     0},
    {"radialmap", "default", nullptr, 0},
    {"radialmap", "rect_to_polar_half", [](EffectSession& s) {
       Slider(s, 1, 1 << 15);
       Popup(s, 2, 1);
     }, 0},
    {"radialmap", "polar_to_rect_full", [](EffectSession& s) {
       Slider(s, 1, 1 << 16);
       Popup(s, 2, 2);
     }, 0},
    {"Spherize", "default", nullptr, 0},
    {"Spherize", "radius_250", [](EffectSession& s) { Slider(s, 1, 250 << 16); }, 0},
    {"lumareveal", "default", nullptr, 0},
    {"lumareveal", "halfway_softness_full",
     [](EffectSession& s) {
       Slider(s, 1, 1 << 15);
       Slider(s, 2, 1 << 16);
     },
     1u << 3},
    {"clockreveal", "default", nullptr, 0},
    {"clockreveal", "halfway_both_feather_100",
     [](EffectSession& s) {
       HalfwayFeather100(s, 1, 5);
       Popup(s, 4, 3);
     },
     0},
    {"edgereveal", "default", nullptr, 0},
    {"edgereveal", "halfway_angle_30_feather_100",
     [](EffectSession& s) {
       HalfwayFeather100(s, 1, 3);
       s.Value(2).u.angle.value = 30 << 16;
     },
     0},
    {"brightmatte", "default", nullptr, 0},
    {"brightmatte", "similar_thin_3_feather_100",
     [](EffectSession& s) {
       Popup(s, 1, 3);  // Key Out Similar
       Slider(s, 2, 128);
       Slider(s, 3, 40);
       Slider(s, 4, 3);
       Slider(s, 5, 100 << 16);
     },
     0},
    {"tintmatte", "default", nullptr, 0},
    {"tintmatte", "tolerance_60_thin_-3_feather_100",
     [](EffectSession& s) {
       Slider(s, 2, 60);
       Slider(s, 3, -3);
       Slider(s, 4, 100 << 16);
     },
     0},
    {"Equalize", "default", nullptr, 0},
    {"Equalize", "rgb", [](EffectSession& s) { Popup(s, 1, 1); }, 0},
    {"Equalize", "brightness", [](EffectSession& s) { Popup(s, 1, 2); }, 0},
    // Map files load at the options command; a new instance holds identity curves.
    {"curvemap", "default", NewInstance, 0},
    {"curvemap", "phase_90_alpha",
     [](EffectSession& s) {
       NewInstance(s);
       s.Value(1).u.angle.value = 90 << 16;
       s.Value(2).u.checkbox.value = 1;
     },
     0},
    {"curvetrio", "default", nullptr, 0},
    {"gainmix", "default", nullptr, 0},
    {"gainmix", "red_50_blue_-50",
     [](EffectSession& s) {
       Slider(s, 1, 50 << 16);
       Slider(s, 3, -50 * 65536);
     },
     0},
    {"hueisolate", "default", nullptr, 0},
    {"hueisolate", "amount_100_softness_50",
     [](EffectSession& s) {
       Slider(s, 1, 100 << 16);
       Slider(s, 4, 50 << 16);
     },
     0},
    {"hueisolate", "amount_100_by_hue_softness_50",
     [](EffectSession& s) {
       Slider(s, 1, 100 << 16);
       Slider(s, 4, 50 << 16);
       Popup(s, 5, 2);
     },
     0},
    {"tonewheel", "default", nullptr, 0},
    {"tonewheel", "hue_90_lightness_20_saturation_30",
     [](EffectSession& s) {
       s.Value(1).u.angle.value = 90 << 16;
       Slider(s, 2, 20 << 16);
       Slider(s, 3, 30 << 16);
     },
     0},
    {"Venetian", "default", nullptr, 0},
    {"Venetian", "halfway_width_1_angle_30",
     [](EffectSession& s) {
       Slider(s, 1, 50 << 16);
       s.Value(2).u.angle.value = 30 << 16;
       Slider(s, 3, 1 << 16);
     },
     0},
    {"Venetian", "halfway_width_1_feather_100",
     [](EffectSession& s) {
       HalfwayFeather100(s, 1, 4);
       Slider(s, 3, 1 << 16);
     },
     0},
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
  const size_t rowBytes = 4 * static_cast<size_t>(std::max(world.width, 0));
  std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(std::max(world.height, 0)));
  const uint8_t* row = reinterpret_cast<const uint8_t*>(world.data);
  for (int32_t y = 0; y < world.height; ++y, row += world.rowBytes) std::memcpy(&bytes[y * rowBytes], row, rowBytes);
  return bytes;
}

int32_t RenderOnce(EffectSession& session) {
  // Every render starts the C runtime's generator afresh, so that an effect that draws
  // from it (Scribe's dither) renders the same frame every time.
  standin::Platform::Get().SeedCrtRand(1);
  return session.Render();
}

// The started sessions, ended before main returns: a session ends with the stand-in's
// drawing ports, which must still exist then (they would not at static destruction).
std::map<std::string, Instance> gInstances;

Instance* Started(const EffectCase& c, FrameSize size, std::string* error) {
  Instance& instance = gInstances[std::string(c.module) + "/" + c.setting + "/" + std::to_string(size.height)];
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
  for (int32_t k = 1; k < 32; ++k) {
    if (c.otherLayers & (1u << k)) session.SetLayer(k, &Frame(size, 1));
  }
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
  // The stand-in's log of service calls is the tests' instrument, not the host's work: a
  // text and a lock per sampled pixel would be most of a sampling effect's time and would
  // hold its threads in line.
  standin::Host::Get().RecordCalls(false);
  benchmark::RegisterBenchmark("EmptyIteration", EmptyIteration)->Apply(SizesAndProcessors);
  for (const EffectCase& c : kEffectCases) {
    const std::string name = std::string("Effect/") + c.module + "/" + c.setting;
    benchmark::RegisterBenchmark(name.c_str(), RenderEffect, c)->Apply(SizesAndProcessors);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  gInstances.clear();
  std::string error;
  UseProcessors(kWithout, &error);
  gExtension.reset();  // unloaded before the process ends
  benchmark::Shutdown();
  return 0;
}
