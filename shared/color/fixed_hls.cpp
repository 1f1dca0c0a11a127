#include "color/fixed_hls.h"

#include <algorithm>

namespace {

// The hue in Fixed degrees, 0 <= hue < 360, of channels that are not all equal:
// t = trunc(num / (max - min) * 65536) + base, where (base, num) is (0, g - b) when red
// is the largest (tested first), (2.0, b - r) when green is, else (4.0, r - g); the hue
// is t * 60, raised by one turn when negative.
int32_t HueDegrees(int32_t r, int32_t g, int32_t b, int32_t max, int32_t min) {
  int32_t base, num;
  if (max == r) {
    base = 0, num = g - b;
  } else if (max == g) {
    base = 131072, num = b - r;
  } else {
    base = 262144, num = r - g;
  }
  const int32_t t = static_cast<int32_t>(static_cast<double>(num) / (max - min) * 65536.0) + base;
  int32_t hue = t * 60;
  if (hue < 0) hue += kDegrees360;
  return hue;
}

}  // namespace

void HlsFromRgb(const ArgbPixel* pixel, HlsTriple* out) {
  const int32_t r = ChannelFraction(pixel->red), g = ChannelFraction(pixel->green), b = ChannelFraction(pixel->blue);
  const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  out->lightness = (max + min) >> 1;
  if (max == min) {
    out->hue = kHlsNoHue;
    out->saturation = 0;
    return;
  }
  const int32_t divisor = out->lightness <= 32768 ? max + min : 131072 - max - min;
  out->saturation = static_cast<int32_t>(static_cast<double>(max - min) / divisor * 65536.0);
  out->hue = HueDegrees(r, g, b, max, min);
}

// Products of a 16.16 fraction and a hue or another fraction exceed 32 bits (l x s
// reaches 2^32, (m2 - m1) x hue 1.5e12), so they are formed in 64 bits.
int32_t HlsValue(int32_t m1, int32_t m2, int32_t hue) {
  if (hue > kDegrees360) {
    hue -= kDegrees360;
  } else if (hue < 0) {
    hue += kDegrees360;
  }
  const int64_t span = static_cast<int64_t>(m2) - m1;
  if (hue < kDegrees60) return m1 + static_cast<int32_t>(span * hue / 65536 / 60);
  if (hue < 180 * 65536) return m2;
  if (hue < 240 * 65536) return m1 + static_cast<int32_t>(span * (240 * 65536 - hue) / 65536 / 60);
  return m1;
}

void RgbFromHls(const HlsTriple* hls, ArgbPixel* out) {
  const int32_t l = hls->lightness, s = hls->saturation;
  int32_t red = l, green = l, blue = l;
  if (s != 0) {
    int32_t m2;
    if (l <= 32768) {
      m2 = static_cast<int32_t>(static_cast<double>(s + 65536) * l / 65536.0);
    } else {
      m2 = l + s + static_cast<int32_t>(-(static_cast<int64_t>(l) * s) / 65536);
    }
    const int32_t m1 = 2 * l - m2;
    red = HlsValue(m1, m2, hls->hue + kDegrees120);
    green = HlsValue(m1, m2, hls->hue);
    blue = HlsValue(m1, m2, hls->hue - kDegrees120);
  }
  out->red = static_cast<uint8_t>((red * 255 + 32768) >> 16);
  out->green = static_cast<uint8_t>((green * 255 + 32768) >> 16);
  out->blue = static_cast<uint8_t>((blue * 255 + 32768) >> 16);
}

uint8_t KeyHueByte(const ArgbPixel* pixel) {
  const int32_t r = ChannelFraction(pixel->red), g = ChannelFraction(pixel->green), b = ChannelFraction(pixel->blue);
  const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  if (max == min) return 0;
  const int32_t turn = HueDegrees(r, g, b, max, min) / 360;  // the hue as a 16.16 fraction of a turn
  return static_cast<uint8_t>(((turn + 127) >> 8) & 255);
}
