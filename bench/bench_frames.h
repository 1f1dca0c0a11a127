// What the benchmark programs share: the frame sizes they measure, a seeded test frame
// with gradients, fine detail and varying alpha, and the megapixels-per-second counter.
#pragma once

#include "image.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace bench {

struct FrameSize {
  int32_t width, height;
};
// Standard-definition and high-definition frames, chosen by a benchmark's first argument.
constexpr FrameSize kFrameSizes[] = {{720, 486}, {1920, 1080}};

// The same frame every run; `salt` varies the noise so that a second layer differs.
inline std::unique_ptr<standin::Image> SeededFrame(FrameSize size, uint32_t salt = 0) {
  auto image = std::make_unique<standin::Image>(size.width, size.height);
  uint32_t seed = 1 + salt;
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint8_t noise = static_cast<uint8_t>(seed >> 26);
      image->At(x, y) = ArgbPixel{static_cast<uint8_t>(192 + ((x ^ y) & 63)),
                                  static_cast<uint8_t>(x * 255 / size.width),
                                  static_cast<uint8_t>((y * 255 / size.height) ^ noise),
                                  static_cast<uint8_t>(((x / 16 + y / 16) & 1) * 200 + noise)};
    }
  }
  return image;
}

inline void ReportMegapixels(benchmark::State& state, FrameSize size) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(size.width) * size.height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace bench
