// Compound Arithmetic: combines the layer with a second layer channel by channel with
// one of fifteen operators. The second layer is laid into the output first (stretched
// or 1:1 at the top left); the operators then run in place, the layer as source and the
// output as destination, with a choice of channels, of what happens to sums and
// differences outside 0..255, and of a blend back toward the layer.
#include "effect_frame.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

enum Texts { kTextAbout = 0, kTextSecondSource = 1, kTextOperator = 2, kTextChannels = 3, kTextOverflow = 4,
             kTextBlend = 5, kTextOperators = 6, kTextOverflows = 7, kTextChannelChoices = 8, kTextStretch = 9 };
enum Params { kParamSecondSource = 1, kParamOperator = 2, kParamChannels = 3, kParamOverflow = 4,
              kParamStretch = 5, kParamBlend = 6 };

enum Operator : int32_t {
  kOpCopy = 1, kOpAdd, kOpSubtract, kOpMultiply, kOpDifference, kOpAnd, kOpOr, kOpXor, kOpLighter, kOpDarker,
  kOpMinimum, kOpMaximum, kOpScreen, kOpOverlay, kOpHardLight,
};
enum Channels : uint8_t { kChannelsRgb = 1, kChannelsArgb = 2, kChannelsAlpha = 3 };
// The popup's three choices, and the second pass of Scale.
enum Overflow : uint8_t { kOverflowClip = 1, kOverflowWrap = 2, kOverflowScale = 3, kOverflowScaleApply = 5 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Compound Arithmetic", "Combine two layers with an arithmetic operator."),
    "Second Source Layer",
    "Operator",
    "Operate on Channels",
    "Overflow Behavior",
    "Blend With Original",
    "Copy|Add|Subtract|Multiply|Difference|And|Or|Xor|Lighter|Darker|Minimum|Maximum|Screen|Overlay|Hard Light",
    "Clip|Wrap|Scale",
    "RGB|ARGB|Alpha",
    "Stretch Second Source to Fit",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamLayer, kTextSecondSource);
  definer.record.u.layerDefinition.defaultLayer = -1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextOperator);
  SetPopup(&definer, kTextOperators, 15, kOpCopy);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextChannels);
  SetPopup(&definer, kTextChannelChoices, 3, kChannelsRgb);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextOverflow);
  SetPopup(&definer, kTextOverflows, 3, kOverflowClip);
  if (int32_t result = AddParam(&definer)) return result;

  StartUnnamedParam(&definer, kParamCheckbox);
  SetCheckbox(&definer, kTextStretch, 1);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextBlend);
  SetSliderRange(&definer, 0, 100 << 16, 0, 100 << 16, 0);
  definer.record.u.slider.precision = 0;
  definer.record.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// ----- The operators: a from the effect's layer, b from the second source -----

typedef int16_t (*OperatorFn)(uint8_t a, uint8_t b);

int16_t MulRounded(int32_t p, int32_t q) { return static_cast<int16_t>((p * q + 127) / 255); }
int16_t Screen(int32_t a, int32_t b) { return static_cast<int16_t>(255 - MulRounded(255 - a, 255 - b)); }
int16_t HardLight(int32_t p, int32_t q) {
  if (p < 128) return MulRounded(2 * p, q);
  if (p == 128) return static_cast<int16_t>(q);
  return Screen(2 * p - 256, q);
}

int16_t OpCopy(uint8_t, uint8_t b) { return b; }
int16_t OpAdd(uint8_t a, uint8_t b) { return static_cast<int16_t>(a + b); }
int16_t OpSubtract(uint8_t a, uint8_t b) { return static_cast<int16_t>(a - b); }
int16_t OpMultiply(uint8_t a, uint8_t b) { return static_cast<int16_t>(a * b / 255); }
int16_t OpDifference(uint8_t a, uint8_t b) { return static_cast<int16_t>(std::abs(a - b)); }
int16_t OpAnd(uint8_t a, uint8_t b) { return static_cast<int16_t>(a & b); }
int16_t OpOr(uint8_t a, uint8_t b) { return static_cast<int16_t>(a | b); }
int16_t OpXor(uint8_t a, uint8_t b) { return static_cast<int16_t>(a ^ b); }
int16_t OpMinimum(uint8_t a, uint8_t b) { return std::min(a, b); }
int16_t OpMaximum(uint8_t a, uint8_t b) { return std::max(a, b); }
int16_t OpScreen(uint8_t a, uint8_t b) { return Screen(a, b); }
int16_t OpOverlay(uint8_t a, uint8_t b) { return HardLight(b, a); }
int16_t OpHardLight(uint8_t a, uint8_t b) { return HardLight(a, b); }

// ----- The pixel functions -----

// The refcon of the pixel functions. The first Scale pass widens low and high from
// every thread the host iterates on; atomic minima and maxima keep them exact.
struct ArithContext {
  int16_t blend;        // 0..255 toward the effect's own layer
  uint8_t channels;     // Channels
  uint8_t overflow;     // Overflow
  std::atomic<int16_t> low[4];   // alpha, red, green, blue
  std::atomic<int16_t> high[4];
  decltype(HostUtilities::pixelLuminance) luminance;
  EffectInput* input;
};

// v moved toward the layer's byte s by blend / 256, rounding toward minus infinity; the
// low 8 bits are stored.
uint8_t Blend(int32_t v, int32_t s, int32_t blend) {
  if (blend != 0) v += ((s - v) * blend) >> 8;
  return static_cast<uint8_t>(v);
}

void WidenLow(std::atomic<int16_t>* low, int16_t v) {
  int16_t seen = low->load(std::memory_order_relaxed);
  while (v < seen && !low->compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

void WidenHigh(std::atomic<int16_t>* high, int16_t v) {
  int16_t seen = high->load(std::memory_order_relaxed);
  while (v > seen && !high->compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

// Brings a sum or difference of channel k (0 alpha .. 3 blue) into 0..255. In the first
// Scale pass it only widens the channel's range and the value is not used.
int32_t HandleOverflow(ArithContext* context, int k, int16_t v) {
  switch (context->overflow) {
    case kOverflowWrap: return v & 0xFF;
    case kOverflowScale:
      WidenLow(&context->low[k], v);
      WidenHigh(&context->high[k], v);
      return v;
    case kOverflowScaleApply: {
      const int32_t low = context->low[k].load(std::memory_order_relaxed);
      const int32_t high = context->high[k].load(std::memory_order_relaxed);
      return (v - low) * 255 / (high - low);
    }
    default: return std::min<int32_t>(std::max<int32_t>(v, 0), 255);  // Clip
  }
}

// The operator is a template argument, so that each operator's pixel function has it
// inlined rather than called through a pointer for every byte.
template <OperatorFn Op>
int32_t KMX_CALL ArithPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ArithContext& c = *static_cast<const ArithContext*>(refcon);
  if (c.overflow == kOverflowScaleApply) return 0;  // Scale changes nothing for these operators
  ArgbPixel result = *src;
  if (c.channels != kChannelsRgb) result.alpha = Blend(Op(src->alpha, dst->alpha), src->alpha, c.blend);
  if (c.channels != kChannelsAlpha) {
    result.red = Blend(Op(src->red, dst->red), src->red, c.blend);
    result.green = Blend(Op(src->green, dst->green), src->green, c.blend);
    result.blue = Blend(Op(src->blue, dst->blue), src->blue, c.blend);
  }
  *dst = result;
  return 0;
}

// Add and Subtract, whose results leave 0..255.
template <OperatorFn Op>
int32_t KMX_CALL ArithOverflowPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  ArithContext* c = static_cast<ArithContext*>(refcon);
  const uint8_t* s = &src->alpha;  // alpha, red, green, blue in memory order
  const uint8_t* d = &dst->alpha;
  int32_t v[4] = {s[0], s[1], s[2], s[3]};
  const int first = c->channels == kChannelsRgb ? 1 : 0;
  const int last = c->channels == kChannelsAlpha ? 0 : 3;
  for (int k = first; k <= last; ++k) v[k] = HandleOverflow(c, k, Op(s[k], d[k]));
  if (c->overflow == kOverflowScale) return 0;  // the first Scale pass only measures
  *dst = ArgbPixel{Blend(v[0], s[0], c->blend), Blend(v[1], s[1], c->blend), Blend(v[2], s[2], c->blend),
                   Blend(v[3], s[3], c->blend)};
  return 0;
}

// Lighter and Darker take the whole pixel of greater or smaller luminance, ties going to
// the second source. A failing measure counts as luminance 0 and its result stops the walk.
int32_t ChooseByLuminance(const ArithContext& c, bool lighter, ArgbPixel* src, ArgbPixel* dst) {
  if (c.overflow == kOverflowScaleApply) return 0;
  int32_t ls = 0, ld = 0;
  int32_t result = c.luminance(c.input->effectRef, src, &ls);
  const int32_t second = c.luminance(c.input->effectRef, dst, &ld);
  if (result == 0) result = second;
  const bool takeSecond = lighter ? ld >= ls : ld <= ls;
  const ArgbPixel chosen = takeSecond ? *dst : *src;
  ArgbPixel out = *src;
  if (c.channels != kChannelsRgb) out.alpha = Blend(chosen.alpha, src->alpha, c.blend);
  if (c.channels != kChannelsAlpha) {
    out.red = Blend(chosen.red, src->red, c.blend);
    out.green = Blend(chosen.green, src->green, c.blend);
    out.blue = Blend(chosen.blue, src->blue, c.blend);
  }
  *dst = out;
  return result;
}

int32_t KMX_CALL LighterPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  return ChooseByLuminance(*static_cast<const ArithContext*>(refcon), true, src, dst);
}

int32_t KMX_CALL DarkerPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  return ChooseByLuminance(*static_cast<const ArithContext*>(refcon), false, src, dst);
}

// The pixel function of a popup value; Lighter and Darker choose whole pixels and have
// no byte operator; values outside the popup are Copy.
PixelFunction PixelFunctionFor(int32_t op) {
  switch (op) {
    case kOpAdd: return ArithOverflowPixel<OpAdd>;
    case kOpSubtract: return ArithOverflowPixel<OpSubtract>;
    case kOpMultiply: return ArithPixel<OpMultiply>;
    case kOpDifference: return ArithPixel<OpDifference>;
    case kOpAnd: return ArithPixel<OpAnd>;
    case kOpOr: return ArithPixel<OpOr>;
    case kOpXor: return ArithPixel<OpXor>;
    case kOpLighter: return LighterPixel;
    case kOpDarker: return DarkerPixel;
    case kOpMinimum: return ArithPixel<OpMinimum>;
    case kOpMaximum: return ArithPixel<OpMaximum>;
    case kOpScreen: return ArithPixel<OpScreen>;
    case kOpOverlay: return ArithPixel<OpOverlay>;
    case kOpHardLight: return ArithPixel<OpHardLight>;
    default: return ArithPixel<OpCopy>;
  }
}

// ----- The render -----

// Lays the second source into the output: transparent black when it has no pixels,
// scaled to the output's size, or 1:1 at the top left, cropped, with transparent black
// around it.
int32_t LaySecondSource(EffectInput* in, World* second, bool stretch, World* output) {
  HostUtilities* utils = in->utils;
  if (second->data == nullptr) return utils->fillWorld(in->effectRef, nullptr, &output->extent, output);
  if (stretch) return utils->copyWorld(in->effectRef, second, output, nullptr, nullptr);
  Rect r = {0, 0, static_cast<int16_t>(std::min(second->height, output->height)),
            static_cast<int16_t>(std::min(second->width, output->width))};
  int32_t result = utils->fillWorld(in->effectRef, nullptr, &output->extent, output);
  if (result == 0) result = utils->copyWorld(in->effectRef, second, output, &r, &r);
  return result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  // 0 % gives 0, 50 % gives 128, 100 % gives 256: a plain copy of the layer.
  const int32_t blend = (params[kParamBlend]->u.slider.value / 100) >> 8;
  if (blend == 256) return utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);

  ParamRecord second;
  int32_t result =
      in->actions.checkoutParam(in->effectRef, kParamSecondSource, in->currentTime, in->timeStep, in->timeScale,
                                &second);
  if (result != 0) return result;
  const bool stretch = (params[kParamStretch]->u.checkbox.value & 0xFF) != 0;
  result = LaySecondSource(in, &second.u.layer, stretch, output);
  const int32_t checkin = in->actions.checkinParam(in->effectRef, &second);
  if (result == 0) result = checkin;
  if (result != 0) return result;

  const int32_t op = params[kParamOperator]->u.popup.value;
  const uint8_t overflow = static_cast<uint8_t>(params[kParamOverflow]->u.popup.value);
  ArithContext context;
  context.blend = static_cast<int16_t>(blend);
  context.channels = static_cast<uint8_t>(params[kParamChannels]->u.popup.value);
  context.overflow = overflow;
  for (int k = 0; k < 4; ++k) {
    context.low[k].store(0, std::memory_order_relaxed);
    context.high[k].store(255, std::memory_order_relaxed);
  }
  context.luminance = utils->pixelLuminance;
  context.input = in;
  const PixelFunction fn = PixelFunctionFor(op);

  const int32_t height = static_cast<int16_t>(output->extent.bottom - output->extent.top);
  const int32_t total = overflow == kOverflowScale ? 2 * height : height;
  result = utils->iterate(in, 0, total, layer, &output->extent, &context, fn, output);
  if (overflow != kOverflowScale || result != 0) return result;
  // The iteration has returned, so every thread's widening is complete and visible.
  context.overflow = kOverflowScaleApply;
  return utils->iterate(in, height, total, layer, &output->extent, &context, fn, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Compound Arithmetic",                           // display name
    4006,                                            // string-table number
    2,                                               // major version
    0,                                               // minor version
    0x40,                                            // global flags
    false,                                           // flags are OR-ed in
    kTexts,
    "Compound Arithmetic could not be initialized.",
    DefineParams,
    RenderFrame,
};
