// Color Balance: adds a level offset to each of the red, green and blue channels,
// clamped at black and white. It tells the host when all three offsets are 0, so that the
// frame may be treated as unchanged.
#include "effect_frame.h"

#include <initializer_list>

namespace {

enum Texts { kTextAbout = 0, kTextRed = 1, kTextGreen = 2, kTextBlue = 3 };
enum Params { kParamRed = 1, kParamGreen = 2, kParamBlue = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Color Balance", "Adjust strength of color channels."),
    "Red Balance",
    "Green Balance",
    "Blue Balance",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  for (int32_t text : {kTextRed, kTextGreen, kTextBlue}) {
    StartParam(&definer, kParamFixedSlider, text);
    SetSliderRange(&definer, -100 * 65536, 100 * 65536, -100 * 65536, 100 * 65536, 0);
    definer.record.u.slider.precision = 1;
    definer.record.u.slider.displayFlags = 0;
    const int32_t result = AddParam(&definer);
    if (result != 0) return result;
  }
  out->paramCount = definer.registered + 1;
  return 0;
}

// The level offsets of red, green and blue: (slider / 100) >> 8, so 100 % gives 256,
// anything from 0 to about 0.39 % gives 0 and any negative value at most -1.
struct BalanceOffsets {
  int32_t channel[3];
  bool None() const { return channel[0] == 0 && channel[1] == 0 && channel[2] == 0; }
};

BalanceOffsets OffsetsOf(ParamRecord** params) {
  BalanceOffsets offsets;
  const int indices[3] = {kParamRed, kParamGreen, kParamBlue};
  for (int c = 0; c < 3; ++c) offsets.channel[c] = (params[indices[c]]->u.slider.value / 100) >> 8;
  return offsets;
}

// No buffer of its own: it only reports a frame that its render would leave unchanged.
int32_t PrepareFrame(EffectInput*, EffectOutput* out, ParamRecord** params, World*) {
  if (OffsetsOf(params).None()) out->flags |= kFlagUnchangedFrame;
  return 0;
}

uint8_t Offset(uint8_t c, int32_t offset) {
  const int32_t v = c + offset;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Every level of red, green and blue with its offset applied, made once per render.
struct BalanceLevels {
  uint8_t channel[3][256];
};

int32_t KMX_CALL BalancePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const BalanceLevels& levels = *static_cast<const BalanceLevels*>(refcon);
  *dst = ArgbPixel{src->alpha, levels.channel[0][src->red], levels.channel[1][src->green],
                   levels.channel[2][src->blue]};
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const BalanceOffsets offsets = OffsetsOf(params);
  BalanceLevels levels;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) levels.channel[c][i] = Offset(static_cast<uint8_t>(i), offsets.channel[c]);
  }
  return in->utils->iterate(in, 0, output->extent.bottom - output->extent.top, &params[0]->u.layer, &output->extent,
                            &levels, BalancePixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Color Balance",                             // display name
    4004,                                        // string-table number
    1, 9,                                        // version 1.9
    0x440,                                       // global flags
    false,                                       // flags are OR-ed in
    kTexts,
    "Color Balance could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
    PrepareFrame,                                // dispatch variant B
};
