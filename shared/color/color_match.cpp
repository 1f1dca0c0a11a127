/*
 * Builds the match keys, distances and thresholds of the colour-match effects. A key comes from
 * HostMatchKey and is measured against each pixel by the function DistanceFor picks; ThresholdsFor
 * turns the sliders into its limits. The chroma path reads the gChroma tables, so
 * BuildChromaTables must run before any render.
 */
#include "color/color_match.h"

#include <cstdlib>

namespace {

// Per level i: trunc(trunc(i x 65536 / 255) x c / 65536), for the I and Q weights of
// red, green and blue in 1/65536 (0.5959, -0.2741, -0.3218; 0.2113, -0.5227, 0.3113).
// Written by start-up only.
int32_t gChroma[2][3][256];
const int32_t kChromaWeights[2][3] = {{39053, -17963, -21089}, {13848, -34256, 20401}};

int32_t Square(int32_t v) { return v * v; }

}  // namespace

// Alpha lands in the low byte, so red, green and blue sit at the bytes RgbDistanceSq reads, 1 to
// 3.
uint32_t RgbKey(ArgbPixel colour) {
  return colour.alpha | static_cast<uint32_t>(colour.red) << 8 | static_cast<uint32_t>(colour.green) << 16 |
         static_cast<uint32_t>(colour.blue) << 24;
}

uint32_t ChromaKey(EffectInput* in, ArgbPixel colour) {
  int32_t yiq[3] = {0, 0, 0};
  in->utils->rgbToYiq(in->effectRef, &colour, yiq);
  return static_cast<uint32_t>(ChromaIByte(yiq[1])) << 16 | static_cast<uint32_t>(ChromaQByte(yiq[2])) << 24;
}

uint32_t HostMatchKey(EffectInput* in, MatchMode mode, ArgbPixel colour) {
  switch (mode) {
    case kMatchRgb:
      return RgbKey(colour);
    case kMatchHue: {
      int32_t hue = 0;
      in->utils->pixelHue(in->effectRef, &colour, &hue);
      // Only the low byte of the host's hue is kept.
      return HueKey(static_cast<uint8_t>(hue));
    }
    default:
      return ChromaKey(in, colour);
  }
}

MatchDistance DistanceFor(MatchMode mode) {
  switch (mode) {
    case kMatchRgb: return RgbDistanceSq;
    case kMatchHue: return HueDistanceSq;
    // Any mode other than 1 or 2 is treated as chroma, here and in HostMatchKey.
    default: return ChromaDistanceSq;
  }
}

void BuildChromaTables() {
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 3; ++c) {
      for (int32_t i = 0; i < 256; ++i) {
        // i = 255 gives x = 65536, so gChroma[0][0][255] is 39053.
        const int32_t x = i * 65536 / 255;
        // Done in double because x times a weight, such as 65536 x 39053, passes 2^31.
        gChroma[k][c][i] = static_cast<int32_t>(static_cast<double>(x) * kChromaWeights[k][c] / 65536.0);
      }
    }
  }
}

int32_t RgbToChroma(EffectRef, const ArgbPixel* pixel, int32_t out[3]) {
  out[1] = gChroma[0][0][pixel->red] + gChroma[0][1][pixel->green] + gChroma[0][2][pixel->blue];
  out[2] = gChroma[1][0][pixel->red] + gChroma[1][1][pixel->green] + gChroma[1][2][pixel->blue];
  return 0;
}

int32_t HueDistanceSq(EffectInput* in, uint32_t key, const ArgbPixel* pixel) {
  int32_t hue = 0;
  in->utils->pixelHue(in->effectRef, pixel, &hue);
  // Example: key 10 and hue 250 give diff 240 and around 15, so the answer is 225.
  const int32_t diff = std::abs(KeyByte(key, 0) - hue);
  const int32_t around = std::abs(255 - diff);
  return Square(diff < around ? diff : around);
}

int32_t ChromaDistanceSq(EffectInput*, uint32_t key, const ArgbPixel* pixel) {
  int32_t iq[3];
  // Uses the module's tables rather than the host's rgbToYiq, and a null reference because
  // RgbToChroma never reads it.
  RgbToChroma(nullptr, pixel, iq);
  return Square(KeyByte(key, 2) - ChromaIByte(iq[1])) + Square(KeyByte(key, 3) - ChromaQByte(iq[2]));
}

MatchThresholds ThresholdsFor(MatchMode mode, Fixed tolerance, Fixed softness) {
  // Softness 100 % (6553600) gives s100 = 65536, so the RGB edge is 131072 wide, the hue edge
  // 18940 and the chroma edge 53084.
  const int32_t s100 = softness / 100;
  MatchThresholds result;
  switch (mode) {
    case kMatchRgb:
      result.tolerance = static_cast<int32_t>(tolerance * 6.7657474293711788e-05);  // 100 % gives 443
      result.softness = 2 * s100;
      break;
    case kMatchHue:
      result.tolerance = (tolerance / 100) >> 9;  // 100 % gives 128
      result.softness = static_cast<int32_t>(s100 * 0.28901734104046245);
      break;
    default:
      result.tolerance = static_cast<int32_t>(tolerance * 5.4931654036048356e-05);  // 100 % gives 360
      result.softness = static_cast<int32_t>(s100 * 0.81);
      break;
  }
  return result;
}
