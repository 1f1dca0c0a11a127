/*
 * Turns a channel selector into one byte for a pixel. HostPixelMeasures copies the host's four
 * measure services into a PixelMeasures. SelectedByte answers red, green, blue and alpha straight
 * from the pixel and passes every other selector to MeasuredByte, which picks a service, calls it
 * and scales what it gives.
 */
#include "channel/pixel_measures.h"

PixelMeasures HostPixelMeasures(const HostUtilities* utils) {
  PixelMeasures measures;
  measures.luminance = utils->pixelLuminance;
  measures.hue = utils->pixelHue;
  measures.lightness = utils->pixelLightness;
  measures.saturation = utils->pixelSaturation;
  return measures;
}

int32_t MeasuredByte(const PixelMeasures& measures, EffectRef ref, int32_t selector, const ArgbPixel* pixel,
                     uint8_t* byte) {
  // Stays null only on the Full and default paths, and both return before any call is made.
  PixelMeasureFn measure = nullptr;
  switch (selector) {
    case kSelectLuminance: measure = measures.luminance; break;
    case kSelectHue: measure = measures.hue; break;
    case kSelectLightness: measure = measures.lightness; break;
    case kSelectSaturation: measure = measures.saturation; break;
    // Full, Off and unknown selectors call no service, so they always answer 0.
    case kSelectFull: *byte = 255; return 0;
    default: *byte = 0; return 0;
  }
  int32_t value = 0;  // what a failing service leaves
  const int32_t result = measure(ref, pixel, &value);
  // Luminance comes as luminance × 100; the others as 0..255, of which the low byte counts.
  *byte = static_cast<uint8_t>(selector == kSelectLuminance ? value / 100 : value);
  return result;
}

int32_t SelectedByte(const PixelMeasures& measures, EffectRef ref, int32_t selector, const ArgbPixel* pixel,
                     uint8_t* byte) {
  switch (selector) {
    case kSelectRed: *byte = pixel->red; return 0;
    case kSelectGreen: *byte = pixel->green; return 0;
    case kSelectBlue: *byte = pixel->blue; return 0;
    case kSelectAlpha: *byte = pixel->alpha; return 0;
    // Covers 5..10 and any unknown selector, which comes out as 0.
    default: return MeasuredByte(measures, ref, selector, pixel, byte);
  }
}
