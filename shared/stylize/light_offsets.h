// The light of the relief effects (Texturize, Color Emboss): two samples of a relief
// source, taken on either side of a pixel along the light direction, whose difference
// raises or lowers the pixel.
#pragma once

#include "effect_host.h"

#include <cstdint>

// The light's angle in degrees: the angle parameter + 90 degrees, brought into [0, 360)
// by whole turns.
double LightAngleDegrees(Fixed angle);

// Fills `offsets` with -Lx, -Ly, +Lx, +Ly in 16.16 pixels (each truncated toward zero),
// where (Lx, Ly) is `reach` pixels along the light direction of `angle`, scaled by the
// render's downsample factors.
void LightOffsets(const EffectInput* in, Fixed angle, double reach, int32_t offsets[4]);

// A sample position `v` moved by a light offset, kept within 32 bits.
inline Fixed LitPosition(int64_t v, int32_t offset) {
  const int64_t moved = v + offset;
  return static_cast<Fixed>(moved > INT32_MAX ? INT32_MAX : moved < INT32_MIN ? INT32_MIN : moved);
}
