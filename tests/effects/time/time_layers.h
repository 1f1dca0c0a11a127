// Layers for the time effects' tests: each frame's pixels tell the time it was taken at.
#pragma once

#include "image.h"

#include <cstdint>
#include <map>
#include <memory>

namespace time_layers {

// Every pixel of the frame at `time`: alpha 255, red, green and blue the low, middle and
// high bytes of the time (a negative time keeps its two's-complement bytes).
inline ArgbPixel TimePixel(int32_t time) {
  const uint32_t t = static_cast<uint32_t>(time);
  return ArgbPixel{255, static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16)};
}

// The time a frame's top-left pixel tells, sign-extended from 24 bits.
inline int32_t TimeOf(const standin::Image& image) {
  const ArgbPixel p = image.At(0, 0);
  const int32_t t = p.red | p.green << 8 | p.blue << 16;
  return t >= 0x800000 ? t - 0x1000000 : t;
}

// One 5 × 4 frame per time asked for, kept for the test's lifetime.
class TimedLayers {
 public:
  standin::Image* At(int32_t time) {
    std::unique_ptr<standin::Image>& frame = frames_[time];
    if (!frame) {
      frame = std::make_unique<standin::Image>(5, 4);
      frame->Fill(TimePixel(time));
    }
    return frame.get();
  }

 private:
  std::map<int32_t, std::unique_ptr<standin::Image>> frames_;
};

}  // namespace time_layers
