// The effects' own conversions between RGB bytes and hue, lightness and saturation in
// 16.16 fixed point (hue in Fixed degrees, lightness and saturation as fractions
// 0..65536), and the hue byte on a circle of 256 steps that they derive from them.
#pragma once

#include "effect_host.h"

#include <cstdint>

// The hue of a grey, which has none.
constexpr int32_t kHlsNoHue = INT32_MIN;
constexpr int32_t kDegrees60 = 60 << 16;
constexpr int32_t kDegrees120 = 120 << 16;
constexpr int32_t kDegrees360 = 360 << 16;

struct HlsTriple {
  int32_t hue;         // Fixed degrees, 0 <= hue < 360, or kHlsNoHue
  int32_t lightness;   // 0..65536
  int32_t saturation;  // 0..65536
};

// A channel byte as a 16.16 fraction: c * 65536 / 255, truncated.
inline int32_t ChannelFraction(uint8_t c) { return c * 65536 / 255; }

// Hue, lightness (max + min) / 2 and saturation of the colour bytes; alpha is ignored.
void HlsFromRgb(const ArgbPixel* pixel, HlsTriple* out);
// The colour bytes of an HLS triple (alpha is not written); the hue of a triple with
// saturation 0 is not read.
void RgbFromHls(const HlsTriple* hls, ArgbPixel* out);
// One channel's value between m1 and m2 at a hue that may lie up to one turn outside
// 0..360 degrees.
int32_t HlsValue(int32_t m1, int32_t m2, int32_t hue);

// The hue as a byte: pure red 0, yellow 43, pure green 85, pure blue 171; greys 0.
uint8_t KeyHueByte(const ArgbPixel* pixel);
