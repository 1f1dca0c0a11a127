// The host's four pixel measures as the channel effects use them: a channel byte from a
// pixel's luminance, hue, lightness or saturation, or a constant full or off.
#pragma once

#include "effect_host.h"

typedef int32_t(KMX_CALL* PixelMeasureFn)(EffectRef ref, const ArgbPixel* pixel, int32_t* out);

// The measure services, in the order the contexts of the channel effects keep them.
struct PixelMeasures {
  PixelMeasureFn luminance;
  PixelMeasureFn hue;
  PixelMeasureFn lightness;
  PixelMeasureFn saturation;
};

// The selectors of the channel popups of Set Channels and Set Matte; Shift Channels
// shares 5 to 10 and orders its channel choices alpha first.
enum ChannelSelector : int32_t {
  kSelectRed = 1,
  kSelectGreen = 2,
  kSelectBlue = 3,
  kSelectAlpha = 4,
  kSelectLuminance = 5,
  kSelectHue = 6,
  kSelectLightness = 7,
  kSelectSaturation = 8,
  kSelectFull = 9,
  kSelectOff = 10,
};

PixelMeasures HostPixelMeasures(const HostUtilities* utils);

// The byte of selector 5..10 for `pixel`: luminance / 100 (truncating), the low byte of
// hue, lightness or saturation, 255 for Full, 0 for Off and for any other selector.
// Answers the measure service's result (0 when none is called). A measure that fails
// leaves 0 as its value, so the byte is always defined.
int32_t MeasuredByte(const PixelMeasures& measures, EffectRef ref, int32_t selector, const ArgbPixel* pixel,
                     uint8_t* byte);

// The byte of selector 1..10 for `pixel`: its red, green, blue or alpha, or MeasuredByte.
int32_t SelectedByte(const PixelMeasures& measures, EffectRef ref, int32_t selector, const ArgbPixel* pixel,
                     uint8_t* byte);
