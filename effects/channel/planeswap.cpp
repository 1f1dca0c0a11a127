// Shift Channels: rebuilds every pixel from the same input pixel, each output channel
// taken from one of its channels, from a measure of its colour, or set full on or off.
// The output covers the requested area, rendered through iterateWithOrigin.
#include "effect_frame.h"

#include "channel/pixel_measures.h"
#include "channel/requested_area.h"

namespace {

enum Texts { kTextAbout = 0, kTextTakeAlpha = 1, kTextTakeRed = 2, kTextTakeGreen = 3, kTextTakeBlue = 4,
             kTextSources = 5 };
enum Params { kParamTakeAlpha = 1, kParamTakeRed = 2, kParamTakeGreen = 3, kParamTakeBlue = 4 };
// The popup values 1 to 4 name the input's own channels, in the pixel's byte order.
enum ChannelSource : int32_t { kSourceAlpha = 1, kSourceRed = 2, kSourceGreen = 3, kSourceBlue = 4 };
const int16_t kSourceCount = 10;

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Shift Channels", "Replace each channel with another channel or a measure of the colour."),
    "Take Alpha From",
    "Take Red From",
    "Take Green From",
    "Take Blue From",
    "Alpha|Red|Green|Blue|Luminance|Hue|Lightness|Saturation|Full On|Full Off",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  const int32_t names[] = {kTextTakeAlpha, kTextTakeRed, kTextTakeGreen, kTextTakeBlue};
  const int16_t defaults[] = {kSourceAlpha, kSourceRed, kSourceGreen, kSourceBlue};
  for (int k = 0; k < 4; ++k) {
    StartParam(&definer, kParamPopup, names[k]);
    SetPopup(&definer, kTextSources, kSourceCount, defaults[k]);
    if (int32_t result = AddParam(&definer)) return result;
  }
  out->paramCount = definer.registered + 1;
  return 0;
}

// The refcon of the pixel function: the sources of alpha, red, green and blue, then
// what the measures need.
struct ChannelSourceContext {
  uint8_t sources[4];
  EffectInput* input;
  PixelMeasures measures;
};

// One output channel's byte from the input pixel; answers the measure's result.
int32_t SourceByte(const ChannelSourceContext& context, int32_t source, const ArgbPixel* pixel, uint8_t* byte) {
  switch (source) {
    case kSourceAlpha: *byte = pixel->alpha; return 0;
    case kSourceRed: *byte = pixel->red; return 0;
    case kSourceGreen: *byte = pixel->green; return 0;
    case kSourceBlue: *byte = pixel->blue; return 0;
    default: return MeasuredByte(context.measures, context.input->effectRef, source, pixel, byte);
  }
}

// Writes all four bytes; the first failing measure's result stops the walk (a later
// measure's success does not hide it).
int32_t KMX_CALL ChannelSourcePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ChannelSourceContext& context = *static_cast<const ChannelSourceContext*>(refcon);
  uint8_t bytes[4];
  int32_t result = 0;
  for (int k = 0; k < 4; ++k) {
    const int32_t measured = SourceByte(context, context.sources[k], src, &bytes[k]);
    if (result == 0) result = measured;
  }
  *dst = ArgbPixel{bytes[0], bytes[1], bytes[2], bytes[3]};
  return result;
}

// Without measures every output byte is one of the input pixel's four bytes or a
// constant, so the sources are resolved once per render into picks from the input's
// bytes (0 alpha .. 3 blue, in memory order), then full on and full off.
enum Pick : uint8_t { kPickFullOn = 4, kPickFullOff = 5 };

// The pick of a source that names no measure; false for a measure.
bool PickOf(int32_t source, uint8_t* pick) {
  if (source >= kSourceAlpha && source <= kSourceBlue) {
    *pick = static_cast<uint8_t>(source - kSourceAlpha);
    return true;
  }
  if (source >= kSelectLuminance && source <= kSelectSaturation) return false;
  *pick = source == kSelectFull ? kPickFullOn : kPickFullOff;  // any other source gives 0
  return true;
}

struct PickContext {
  uint8_t picks[4];  // alpha, red, green, blue
};

int32_t KMX_CALL PickedBytesPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const uint8_t* picks = static_cast<const PickContext*>(refcon)->picks;
  const uint8_t* in = &src->alpha;
  const uint8_t bytes[6] = {in[0], in[1], in[2], in[3], 255, 0};
  *dst = ArgbPixel{bytes[picks[0]], bytes[picks[1]], bytes[picks[2]], bytes[picks[3]]};
  return 0;
}

// Every channel from itself.
int32_t KMX_CALL SamePixel(void*, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  *dst = *src;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  ChannelSourceContext context;
  const int32_t params4[] = {kParamTakeAlpha, kParamTakeRed, kParamTakeGreen, kParamTakeBlue};
  for (int k = 0; k < 4; ++k) context.sources[k] = static_cast<uint8_t>(params[params4[k]]->u.popup.value);
  context.input = in;
  context.measures = HostPixelMeasures(in->utils);
  PickContext picked;
  bool noMeasure = true, same = true;
  for (int k = 0; k < 4; ++k) {
    uint8_t pick = kPickFullOff;
    if (!PickOf(context.sources[k], &pick)) noMeasure = false;
    picked.picks[k] = pick;
    same = same && pick == k;
  }
  void* refcon = &context;
  PixelFunction fn = ChannelSourcePixel;
  if (noMeasure) {
    refcon = &picked;
    fn = same ? SamePixel : PickedBytesPixel;
  }
  Point16 origin = RenderOrigin(in);
  return in->utils->iterateWithOrigin(in, 0, output->height, &params[0]->u.layer, nullptr, &origin, refcon, fn,
                                      output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Shift Channels",                           // display name
    4019,                                       // string-table number
    1,                                          // major version
    8,                                          // minor version
    0x1440,                                     // global flags
    false,                                      // flags are OR-ed in
    kTexts,
    "Shift Channels could not be initialized.",
    DefineParams,
    RenderFrame,
    PrepareFrame,
};
