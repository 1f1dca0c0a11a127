// Color Balance (HLS): rotates every pixel's hue through the effects' own fixed-point HLS
// conversions, then moves its colour toward white or black and away from or toward its
// grey. One pass over the shrunk output; alpha is kept.
#include "effect_frame.h"

#include "color/fixed_hls.h"
#include "color/output_shrink.h"

#include <initializer_list>

namespace {

enum Texts { kTextAbout = 0, kTextHue = 1, kTextLightness = 2, kTextSaturation = 3 };
enum Params { kParamHue = 1, kParamLightness = 2, kParamSaturation = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Color Balance (HLS)", "Adjust strength of hue, lightness, and saturation channels."),
    "Hue",
    "Lightness",
    "Saturation",
    KMX_END_OF_TEXTS,
};

constexpr Fixed kPercent100 = 100 << 16;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamAngle, kTextHue);
  definer.record.u.angle.value = 0;
  definer.record.u.angle.defaultValue = 0;
  int32_t result = AddParam(&definer);
  for (int32_t text : {kTextLightness, kTextSaturation}) {
    if (result != 0) return result;
    StartParam(&definer, kParamFixedSlider, text);
    SetSliderRange(&definer, -kPercent100, kPercent100, -kPercent100, kPercent100, 0);
    definer.record.u.slider.precision = 1;
    definer.record.u.slider.displayFlags = 0;
    result = AddParam(&definer);
  }
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

struct BalanceContext {
  Fixed hue;           // degrees, 0 <= hue < 360
  int32_t lightness;   // fraction, 65536 = 100 %
  int32_t saturation;
};

// The hue angle brought into 0 .. 360 degrees by whole turns; formed in 64 bits so that
// no angle can wrap, the divisions being of positive numbers.
Fixed NormalizedHue(Fixed raw) {
  int64_t h = raw;
  if (h >= kDegrees360) h -= kDegrees360 * (h / kDegrees360);
  if (h < 0) h += kDegrees360 * ((kDegrees360 - 1 - h) / kDegrees360);
  return static_cast<Fixed>(h);
}

uint8_t ClampLevel(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

int32_t KMX_CALL HlsBalancePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const BalanceContext& context = *static_cast<const BalanceContext*>(refcon);
  ArgbPixel p = *src;
  if (context.hue != 0) {
    // A grey keeps its no-hue mark (still negative after the addition), which RgbFromHls
    // does not read.
    HlsTriple hls;
    HlsFromRgb(&p, &hls);
    hls.hue += context.hue;
    if (hls.hue >= kDegrees360) hls.hue -= kDegrees360;
    RgbFromHls(&hls, &p);
  }
  uint8_t* channels[3] = {&p.red, &p.green, &p.blue};
  if (context.lightness < 0) {
    const int32_t toward = context.lightness + 65536;
    for (uint8_t* c : channels) *c = static_cast<uint8_t>((*c * toward + 32768) >> 16);
  } else if (context.lightness > 0) {
    for (uint8_t* c : channels) *c = static_cast<uint8_t>(*c + (((255 - *c) * context.lightness + 32768) >> 16));
  }
  if (context.saturation != 0) {
    const int32_t grey = (30 * p.red + 59 * p.green + 11 * p.blue) / 100;
    for (uint8_t* c : channels) *c = ClampLevel(*c + (((*c - grey) * context.saturation) >> 16));
  }
  *dst = p;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  BalanceContext context = {NormalizedHue(params[kParamHue]->u.angle.value),
                            params[kParamLightness]->u.slider.value / 100,
                            params[kParamSaturation]->u.slider.value / 100};
  if (context.hue == 0 && context.lightness == 0 && context.saturation == 0) {
    return PassThroughCopy(in, params, output);
  }
  Point16 origin = OutputOriginPoint(in);
  return in->utils->iterateWithOrigin(in, 0, output->height, &params[0]->u.layer, nullptr, &origin, &context,
                                      HlsBalancePixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Color Balance (HLS)",                             // display name
    4026,                                              // string-table number
    2, 2,                                              // version 2.2
    0x1440,                                            // global flags
    false,                                             // flags are OR-ed in
    kTexts,
    "Color Balance (HLS) could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
    ShrinkOutputToInput,                               // PrepareFrame: dispatch variant B
};
