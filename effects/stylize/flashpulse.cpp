// Strobe Light: flashes the layer at regular intervals, with optional random extra or
// missing flashes. The strobe is on during the last "Strobe Duration (secs)" of every
// "Strobe Period (secs)"; one random draw per render may invert that. While it is on,
// every pixel's colour is combined with the strobe colour by one of thirteen operators
// (and the layer may become transparent); the result can be mixed back toward the input.
#include "effect_frame.h"

#include "kmx_win32.h"

namespace {

enum Texts {
  kTextAbout = 0,
  kTextStrobeChoices = 1,
  kTextOperatorChoices = 2,
  kTextColor = 3,
  kTextBlend = 4,
  kTextDuration = 5,
  kTextPeriod = 6,
  kTextProbability = 7,
  kTextStrobe = 8,
  kTextOperator = 9,
};
enum Params {
  kParamStrobeColor = 1,
  kParamBlend = 2,
  kParamDuration = 3,
  kParamPeriod = 4,
  kParamProbability = 5,
  kParamStrobe = 6,
  kParamOperator = 7,
};
enum StrobeMode { kColorOnly = 1, kMakesTransparent = 2 };
enum Operator {
  kCopy = 1,
  kAdd,
  kSubtract,
  kMultiply,
  kDifference,
  kAnd,
  kOr,
  kXor,
  kLighter,
  kDarker,
  kMinimum,
  kMaximum,
  kScreen,
};

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Strobe Light", "Perform arithmetic on a layer at regular and irregular intervals."),
    "Operates On Color Only|Makes Layer Transparent",
    "Copy|Add|Subtract|Multiply|Difference|And|Or|Xor|Lighter|Darker|Minimum|Maximum|Screen",
    "Strobe Color",
    "Blend With Original",
    "Strobe Duration (secs)",
    "Strobe Period (secs)",
    "Random Strobe Probablity",
    "Strobe",
    "Strobe Operator",
    KMX_END_OF_TEXTS,
};

// The largest number the C runtime's rand gives (CrtRand: 0..0x7FFF).
constexpr int32_t kCrtRandMax = 0x7FFF;

struct StrobeContext {
  ArgbPixel colour;
  int16_t op;      // Operator
  int16_t mode;    // StrobeMode
  uint8_t on;
  int32_t luma;    // ColorLuma of the strobe colour
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamColor, kTextColor);
  r.u.color.value = ArgbPixel{255, 255, 255, 255};
  r.u.color.defaultValue = ArgbPixel{255, 255, 255, 255};
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextBlend);
  SetSliderRange(&definer, 0, 100 << 16, 0, 100 << 16, 0);
  r.u.slider.precision = 0;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextDuration);
  SetSliderRange(&definer, 0, 32000 << 16, 0, 5 << 16, 1 << 15);
  r.u.slider.precision = 2;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextPeriod);
  SetSliderRange(&definer, 0, 32000 << 16, 0, 5 << 16, 1 << 16);
  r.u.slider.precision = 2;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextProbability);
  SetSliderRange(&definer, 0, 100 << 16, 0, 100 << 16, 0);
  r.u.slider.precision = 0;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  // The value field is left as the previous parameter's bytes made it: 0 at definition.
  StartParam(&definer, kParamPopup, kTextStrobe);
  SetPopup(&definer, kTextStrobeChoices, 2, kColorOnly);
  r.u.popup.value = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextOperator);
  SetPopup(&definer, kTextOperatorChoices, 13, kCopy);
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

int32_t ColorLuma(const ArgbPixel& p) { return 30 * p.red + 59 * p.green + 11 * p.blue; }

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline int32_t Combine(int32_t op, int32_t c, int32_t k) {
  switch (op) {
    case kCopy: return k;
    case kAdd: return c + k;
    case kSubtract: return c - k;
    case kMultiply: return c * k / 255;
    case kDifference: return c > k ? c - k : k - c;
    case kAnd: return c & k;
    case kOr: return c | k;
    case kXor: return c ^ k;
    case kMinimum: return c < k ? c : k;
    case kMaximum: return c > k ? c : k;
    case kScreen: return ((c - 255) * (255 - k) - 127) / 255 + 255;
    default: return c;
  }
}

int32_t KMX_CALL StrobePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const StrobeContext& c = *static_cast<const StrobeContext*>(refcon);
  *dst = *src;
  if (c.mode == kMakesTransparent && c.on == 1) dst->alpha = 0;
  if (c.on == 0) return 0;
  if (c.op == kLighter || c.op == kDarker) {
    // The whole strobe colour or the whole source colour; ties keep the source.
    const int32_t source = ColorLuma(*src);
    if (c.op == kLighter ? c.luma > source : c.luma < source) {
      dst->red = c.colour.red;
      dst->green = c.colour.green;
      dst->blue = c.colour.blue;
    }
    return 0;
  }
  dst->red = Clamp(Combine(c.op, src->red, c.colour.red));
  dst->green = Clamp(Combine(c.op, src->green, c.colour.green));
  dst->blue = Clamp(Combine(c.op, src->blue, c.colour.blue));
  return 0;
}

// The same pixel for one operator chosen per render, so that the operator's switch is
// not taken for every channel of every pixel. For a strobe that is on.
template <int32_t op>
int32_t KMX_CALL StrobeOnPixel(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  if (op == kLighter || op == kDarker) return StrobePixel(refcon, x, y, src, dst);
  const StrobeContext& c = *static_cast<const StrobeContext*>(refcon);
  *dst = *src;
  if (c.mode == kMakesTransparent) dst->alpha = 0;
  dst->red = Clamp(Combine(op, src->red, c.colour.red));
  dst->green = Clamp(Combine(op, src->green, c.colour.green));
  dst->blue = Clamp(Combine(op, src->blue, c.colour.blue));
  return 0;
}

int32_t KMX_CALL CopyPixel(void*, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  *dst = *src;
  return 0;
}

// StrobePixel's work for the context's operator; the general function for an operator
// outside the list.
PixelFunction PixelFunctionFor(const StrobeContext& c) {
  if (c.on == 0) return CopyPixel;
  switch (c.op) {
    case kCopy: return StrobeOnPixel<kCopy>;
    case kAdd: return StrobeOnPixel<kAdd>;
    case kSubtract: return StrobeOnPixel<kSubtract>;
    case kMultiply: return StrobeOnPixel<kMultiply>;
    case kDifference: return StrobeOnPixel<kDifference>;
    case kAnd: return StrobeOnPixel<kAnd>;
    case kOr: return StrobeOnPixel<kOr>;
    case kXor: return StrobeOnPixel<kXor>;
    case kMinimum: return StrobeOnPixel<kMinimum>;
    case kMaximum: return StrobeOnPixel<kMaximum>;
    case kScreen: return StrobeOnPixel<kScreen>;
    default: return StrobePixel;
  }
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* input = &params[0]->u.layer;
  const double probability = params[kParamProbability]->u.slider.value / 65536.0 * 0.01;

  StrobeContext context = {};
  context.colour = params[kParamStrobeColor]->u.color.value;
  context.luma = ColorLuma(context.colour);
  context.op = static_cast<int16_t>(params[kParamOperator]->u.popup.value);
  context.mode = static_cast<int16_t>(params[kParamStrobe]->u.popup.value);
  context.on = 0;

  // One draw per render, in [0, 1), computed in double so that no RAND_MAX overflows.
  const double u = CrtRand() / (static_cast<double>(kCrtRandMax) + 1.0);

  const Fixed duration = params[kParamDuration]->u.slider.value;
  const Fixed period = params[kParamPeriod]->u.slider.value;
  const double now = static_cast<double>(in->currentTime) / static_cast<int32_t>(in->timeScale);
  // A period of 0 has no window: the strobe stays off (as a not-a-number phase would).
  if (period != 0) {
    const double start = (static_cast<double>(period) - duration) / 65536.0;
    if (utils->fmodFn(now, period / 65536.0) >= start) context.on = 1;
  }
  if (u < probability) context.on = static_cast<uint8_t>(1 - context.on);

  int32_t result = utils->iterate(in, 0, output->height, input, nullptr, &context, PixelFunctionFor(context), output);
  if (result != 0) return result;
  const Fixed blend = params[kParamBlend]->u.slider.value / 100;
  return utils->blendWorlds(in->effectRef, input, output, 65536 - blend, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Strobe Light",
    4045,
    1,
    9,
    0x444,
    false,
    kTexts,
    "Strobe Light could not be initialized.",
    DefineParams,
    RenderFrame,
};
