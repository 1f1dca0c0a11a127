// The colour converters and pixel measures. All ignore alpha, keep no state and are safe
// to call from several threads at once (bands of a split iteration call them).
#include "host_state.h"
#include "service_tables.h"
#include "world_access.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace {

// Effects call these for every pixel: the pixel's text is made only when calls are
// logged.
int32_t EnterForPixel(const char* service, const ArgbPixel* pixel) {
  return Host::Get().EnterWith(service, [pixel] { return PixelText(pixel); });
}

// A channel byte as a 16.16 fraction: c·65536 / 255, truncated.
int32_t Unit(uint8_t c) { return c * 65536 / 255; }

// Hue in Fixed degrees 0 ≤ h < 360, lightness (max + min) / 2 and saturation as 16.16
// fractions, from the channels as 16.16 fractions (Unit). A grey has hue 0 and
// saturation 0. Saturation is (max − min) / (max + min) up to lightness one half and
// (max − min) / (2 − max − min) above.
void KMX_CALL RgbToHls(int32_t, const ArgbPixel* pixel, int32_t hls[3]) {
  EnterForPixel("rgbToHls", pixel);
  int32_t r = Unit(pixel->red), g = Unit(pixel->green), b = Unit(pixel->blue);
  int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  int32_t lightness = (max + min) >> 1;
  if (max == min) {
    hls[0] = 0;
    hls[1] = lightness;
    hls[2] = 0;
    return;
  }
  double d = max - min;
  double saturation = lightness <= 32768 ? d / (max + min) : d / (131072 - max - min);
  double sector = max == r ? (g - b) / d : max == g ? 2.0 + (b - r) / d : 4.0 + (r - g) / d;
  double degrees = sector * 60.0;
  if (degrees < 0) degrees += 360.0;
  int32_t hue = static_cast<int32_t>(std::lround(degrees * 65536.0));
  if (hue >= 360 * 65536) hue -= 360 * 65536;
  hls[0] = hue;
  hls[1] = lightness;
  hls[2] = static_cast<int32_t>(std::lround(saturation * 65536.0));
}

double HueChannel(double p, double q, double turns) {
  turns -= std::floor(turns);
  if (turns < 1.0 / 6.0) return p + (q - p) * 6.0 * turns;
  if (turns < 0.5) return q;
  if (turns < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - turns) * 6.0;
  return p;
}

uint8_t RoundedByte(double unit) { return ClampByte(static_cast<int32_t>(std::lround(unit * 255.0))); }

// The inverse of rgbToHls: any hue is accepted and taken modulo 360 degrees (negative
// ones too); lightness and saturation are clamped to 0..1. The bytes are rounded, so
// rgbToHls followed by hlsToRgb gives every colour back exactly. out's alpha is not
// written.
void KMX_CALL HlsToRgb(int32_t, const int32_t hls[3], ArgbPixel* out) {
  Host::Get().EnterWith("hlsToRgb", [hls] { return Number(hls[0]) + "," + Number(hls[1]) + "," + Number(hls[2]); });
  double hue = std::fmod(hls[0] / 65536.0, 360.0);
  if (hue < 0) hue += 360.0;
  double lightness = std::min(std::max(hls[1] / 65536.0, 0.0), 1.0);
  double saturation = std::min(std::max(hls[2] / 65536.0, 0.0), 1.0);
  if (saturation == 0.0) {
    out->red = out->green = out->blue = RoundedByte(lightness);
    return;
  }
  double q = lightness < 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
  double p = 2.0 * lightness - q;
  double turns = hue / 360.0;
  out->red = RoundedByte(HueChannel(p, q, turns + 1.0 / 3.0));
  out->green = RoundedByte(HueChannel(p, q, turns));
  out->blue = RoundedByte(HueChannel(p, q, turns - 1.0 / 3.0));
}

// Per channel and level i, trunc(Unit(i)·c / 65536) in double precision, for the luma
// weights 0.299, 0.587, 0.114 and the I and Q weights 0.5959, −0.2741, −0.3218 and
// 0.2113, −0.5227, 0.3113 (all in 1/65536): the same tables the colour-matching effects
// build, so a key colour converted here matches its own pixels at tolerance 0.
struct YiqTables {
  int32_t values[3][3][256];  // [Y, I, Q][red, green, blue][level]
  YiqTables() {
    const int32_t weights[3][3] = {{19595, 38470, 7471}, {39053, -17963, -21089}, {13848, -34256, 20401}};
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
          values[k][c][i] = static_cast<int32_t>(static_cast<double>(i * 65536 / 255) * weights[k][c] / 65536.0);
        }
      }
    }
  }
};

// out[0] = Y, out[1] = I, out[2] = Q, each in 16.16 (YiqTables).
void KMX_CALL RgbToYiq(EffectRef, const ArgbPixel* pixel, int32_t out[3]) {
  EnterForPixel("rgbToYiq", pixel);
  static const YiqTables tables;
  for (int k = 0; k < 3; ++k) {
    out[k] = tables.values[k][0][pixel->red] + tables.values[k][1][pixel->green] + tables.values[k][2][pixel->blue];
  }
}

// (299·R + 587·G + 114·B) / 10, truncated: luminance × 100, 0..25500.
int32_t KMX_CALL PixelLuminance(EffectRef, const ArgbPixel* pixel, int32_t* out) {
  if (int32_t fault = EnterForPixel("pixelLuminance", pixel)) return fault;
  *out = (299 * pixel->red + 587 * pixel->green + 114 * pixel->blue) / 10;
  return 0;
}

// The hue on a circle of 256 steps (pure red 0, yellow 43, green 85, blue 171), greys 0:
// the channels as Unit fractions; t = trunc(num / (max − min) × 65536) + base, with
// (base, num) = (0, g − b) when red is the largest (tested first), (2.0, b − r) when
// green is, else (4.0, r − g); degrees = t × 60, plus 360 when negative;
// answer ((degrees / 360 + 127) >> 8) & 255.
int32_t KMX_CALL PixelHue(EffectRef, const ArgbPixel* pixel, int32_t* out) {
  if (int32_t fault = EnterForPixel("pixelHue", pixel)) return fault;
  int32_t r = Unit(pixel->red), g = Unit(pixel->green), b = Unit(pixel->blue);
  int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  if (max == min) {
    *out = 0;
    return 0;
  }
  int32_t base, num;
  if (max == r) {
    base = 0, num = g - b;
  } else if (max == g) {
    base = 131072, num = b - r;
  } else {
    base = 262144, num = r - g;
  }
  int32_t t = static_cast<int32_t>(static_cast<double>(num) / (max - min) * 65536.0) + base;
  int32_t degrees = t * 60;
  if (degrees < 0) degrees += 23592960;
  *out = ((degrees / 360 + 127) >> 8) & 255;
  return 0;
}

// (max + min) / 2 of the three bytes, truncated: 0..255.
int32_t KMX_CALL PixelLightness(EffectRef, const ArgbPixel* pixel, int32_t* out) {
  if (int32_t fault = EnterForPixel("pixelLightness", pixel)) return fault;
  int32_t max = std::max({pixel->red, pixel->green, pixel->blue});
  int32_t min = std::min({pixel->red, pixel->green, pixel->blue});
  *out = (max + min) / 2;
  return 0;
}

// The HLS saturation scaled to 0..255, rounded: 255·(max − min) / (max + min) while
// max + min ≤ 255, else 255·(max − min) / (510 − max − min); greys 0.
int32_t KMX_CALL PixelSaturation(EffectRef, const ArgbPixel* pixel, int32_t* out) {
  if (int32_t fault = EnterForPixel("pixelSaturation", pixel)) return fault;
  int32_t max = std::max({pixel->red, pixel->green, pixel->blue});
  int32_t min = std::min({pixel->red, pixel->green, pixel->blue});
  int32_t sum = max + min;
  int32_t divisor = sum <= 255 ? sum : 510 - sum;
  *out = max == min ? 0 : ((max - min) * 255 + divisor / 2) / divisor;
  return 0;
}

}  // namespace

void FillColourServices(HostUtilities* utils) {
  utils->rgbToHls = RgbToHls;
  utils->hlsToRgb = HlsToRgb;
  utils->rgbToYiq = RgbToYiq;
  utils->pixelLuminance = PixelLuminance;
  utils->pixelHue = PixelHue;
  utils->pixelLightness = PixelLightness;
  utils->pixelSaturation = PixelSaturation;
}

}  // namespace standin
