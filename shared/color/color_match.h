// Matching pixels against a key colour with a tolerance and a soft edge, in RGB, by hue
// or by chroma: the three squared distances, the plug-ins' own RGB-to-chroma tables, the
// thresholds that the percentage sliders give, and the ramp from a full match to none.
#pragma once

#include "effect_host.h"

#include <cstdint>

// The value of the effects' "Match colors" popup.
enum MatchMode : int32_t {
  kMatchRgb = 1,
  kMatchHue = 2,
  kMatchChroma = 3,
};

// The squared distance between the key and a pixel, by one measure.
typedef int32_t (*MatchDistance)(EffectInput* in, uint32_t key, const ArgbPixel* pixel);

// Filled once per render and only read by the pixel functions, so that a split
// iteration may share it.
struct MatchContext {
  EffectInput* in;
  // RGB: the key pixel's bytes (byte 0 alpha, unused; 1 red; 2 green; 3 blue);
  // hue: byte 0 the hue byte; chroma: byte 2 the I byte, byte 3 the Q byte.
  uint32_t key;
  int32_t toleranceSq;
  int32_t softness;  // width of the soft edge, on the scale of squared distances
  MatchDistance distance;
  void(KMX_CALL* rgbToHls)(int32_t zero, const ArgbPixel* pixel, int32_t hls[3]);
  void(KMX_CALL* hlsToRgb)(int32_t zero, const int32_t hls[3], ArgbPixel* out);
  Fixed hueShift;          // degrees, -180..180
  Fixed lightnessShift;    // fraction, 65536 = 100 %
  Fixed saturationShift;
  int32_t invert;          // 0 or 1
  int16_t amount;          // 0..256
};

// A byte of a key word (byte 0 is the least significant).
inline uint8_t KeyByte(uint32_t key, int byte) { return static_cast<uint8_t>(key >> (8 * byte)); }
// The key word of a colour: its four bytes in memory order alpha, red, green, blue.
uint32_t RgbKey(ArgbPixel colour);
// The key word of a hue byte.
inline uint32_t HueKey(uint8_t hue) { return hue; }
// The chroma key of a colour, converted by the host's rgbToYiq.
uint32_t ChromaKey(EffectInput* in, ArgbPixel colour);
// The key of a colour in a mode (kMatchRgb, kMatchHue or kMatchChroma), converted by the
// host: the hue by pixelHue, the chroma by rgbToYiq.
uint32_t HostMatchKey(EffectInput* in, MatchMode mode, ArgbPixel colour);
// The distance of a mode (kMatchRgb, kMatchHue or kMatchChroma).
MatchDistance DistanceFor(MatchMode mode);

// Builds the six module-wide tables of RgbToChroma; done once, at start-up.
void BuildChromaTables();
// out[1] = I and out[2] = Q of the pixel, in 16.16, from the tables; out[0] is not
// written. Returns 0.
int32_t RgbToChroma(EffectRef ref, const ArgbPixel* pixel, int32_t out[3]);
// The bytes 0..254 to which I and Q are quantised.
inline uint8_t ChromaIByte(int32_t i) { return static_cast<uint8_t>((i + 39053) / 307); }
inline uint8_t ChromaQByte(int32_t q) { return static_cast<uint8_t>((q + 34256) / 269); }

// 0 .. 3 x 255^2; alpha plays no part. Inline, for the pixel functions that call it
// directly.
inline int32_t RgbDistanceSq(EffectInput*, uint32_t key, const ArgbPixel* pixel) {
  const int32_t r = KeyByte(key, 1) - pixel->red, g = KeyByte(key, 2) - pixel->green, b = KeyByte(key, 3) - pixel->blue;
  return r * r + g * g + b * b;
}
// The squared hue distance on a circle of 255 steps (hues 0 and 255 are the same),
// the pixel's hue from the host's pixelHue: 0 .. 127^2.
int32_t HueDistanceSq(EffectInput* in, uint32_t key, const ArgbPixel* pixel);
// The squared distance of the pixel's I and Q bytes from the key's.
int32_t ChromaDistanceSq(EffectInput* in, uint32_t key, const ArgbPixel* pixel);

// The tolerance (before squaring) and the soft-edge width that the tolerance and softness
// sliders (Fixed percentages) give in a mode (kMatchRgb, kMatchHue or kMatchChroma).
struct MatchThresholds {
  int32_t tolerance;
  int32_t softness;
};
MatchThresholds ThresholdsFor(MatchMode mode, Fixed tolerance, Fixed softness);

// 0 for a full match (d <= toleranceSq), `full` for none (beyond the soft edge), and
// (d - toleranceSq) x full / softness in between. A softness of 0 is a hard step.
inline int32_t MatchRamp(int32_t d, int32_t toleranceSq, int32_t softness, int32_t full) {
  if (d <= toleranceSq) return 0;
  if (d > toleranceSq + softness) return full;
  return (d - toleranceSq) * full / softness;
}
