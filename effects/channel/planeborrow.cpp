// Set Channels: builds the output's red, green, blue and alpha from a channel or measure
// of four source layers, a source that is not set standing for the layer itself. Each
// source is fitted to the layer (stretched, or 1:1 in the centre) in a work buffer, and
// one pass per output channel writes that channel.
#include "effect_frame.h"

#include "channel/centred_rects.h"
#include "channel/pixel_measures.h"

namespace {

enum Texts { kTextAbout = 0, kTextSource1 = 1, kTextSetRed = 2, kTextSource2 = 3, kTextSetGreen = 4,
             kTextSource3 = 5, kTextSetBlue = 6, kTextSource4 = 7, kTextSetAlpha = 8, kTextSelectors = 9,
             kTextStretch = 10, kTextSizesDiffer = 11, kTextNoMemory = 12 };
// Source layer c (1 red .. 4 alpha) is parameter 2c − 1, its selector parameter 2c.
enum Params { kParamStretch = 9 };
const int16_t kSelectorCount = 10;

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Set Channels", "Take each channel from a channel or measure of another layer."),
    "Source Layer 1",
    "Set Red To Source 1's",
    "Source Layer 2",
    "Set Green To Source 2's",
    "Source Layer 3",
    "Set Blue To Source 3's",
    "Source Layer 4",
    "Set Alpha To Source 4's",
    "Red|Green|Blue|Alpha|Luminance|Hue|Lightness|Saturation|Full|Off",
    "Stretch Layers to Fit",
    "If Layer Sizes Differ",
    "insufficient memory for Set Channels.",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  const int16_t defaults[] = {kSelectRed, kSelectGreen, kSelectBlue, kSelectAlpha};
  for (int c = 1; c <= 4; ++c) {
    StartParam(&definer, kParamLayer, kTextSource1 + 2 * (c - 1));
    definer.record.u.layerDefinition.defaultLayer = 0;
    if (int32_t result = AddParam(&definer)) return result;
    StartParam(&definer, kParamPopup, kTextSetRed + 2 * (c - 1));
    SetPopup(&definer, kTextSelectors, kSelectorCount, defaults[c - 1]);
    if (int32_t result = AddParam(&definer)) return result;
  }
  StartParam(&definer, kParamCheckbox, kTextSizesDiffer);
  SetCheckbox(&definer, kTextStretch, 1);
  if (int32_t result = AddParam(&definer)) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

// The refcon of SetChannelPixel.
struct ChannelSetContext {
  int16_t selector;  // the popup value
  int16_t target;    // 1 red, 2 green, 3 blue, 4 alpha
  PixelMeasures measures;
  EffectInput* input;
};

// Writes the selected byte of the work buffer's pixel into the target channel only.
int32_t KMX_CALL SetChannelPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ChannelSetContext& c = *static_cast<const ChannelSetContext*>(refcon);
  uint8_t byte = 0;
  const int32_t result = SelectedByte(c.measures, c.input->effectRef, c.selector, src, &byte);
  switch (c.target) {
    case 1: dst->red = byte; break;
    case 2: dst->green = byte; break;
    case 3: dst->blue = byte; break;
    default: dst->alpha = byte; break;
  }
  return result;
}

// A selector that names no measure copies one byte of the work buffer's pixel, or
// writes a constant, into the target's byte; resolved once per pass. Bytes are indexed
// in memory order: 0 alpha, 1 red, 2 green, 3 blue.
struct ByteCopyContext {
  uint8_t from;      // the work pixel's byte
  uint8_t constant;  // Full, Off (or any other selector without a measure)
  uint8_t to;        // the output pixel's byte
};

int32_t KMX_CALL CopyBytePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ByteCopyContext& c = *static_cast<const ByteCopyContext*>(refcon);
  (&dst->alpha)[c.to] = (&src->alpha)[c.from];
  return 0;
}

int32_t KMX_CALL ConstantBytePixel(void* refcon, int32_t, int32_t, ArgbPixel*, ArgbPixel* dst) {
  const ByteCopyContext& c = *static_cast<const ByteCopyContext*>(refcon);
  (&dst->alpha)[c.to] = c.constant;
  return 0;
}

// The pixel function and refcon of the pass for target c (1 red .. 4 alpha) with the
// selector in `context`: a byte copy or constant unless the selector names a measure.
PixelFunction PassFunction(ChannelSetContext* context, ByteCopyContext* copy, void** refcon) {
  const int16_t selector = context->selector;
  *refcon = context;
  if (selector >= kSelectLuminance && selector <= kSelectSaturation) return SetChannelPixel;
  copy->to = static_cast<uint8_t>(context->target == 4 ? 0 : context->target);
  *refcon = copy;
  if (selector >= kSelectRed && selector <= kSelectAlpha) {
    copy->from = static_cast<uint8_t>(selector == kSelectAlpha ? 0 : selector);
    return CopyBytePixel;
  }
  copy->constant = selector == kSelectFull ? 255 : 0;
  return ConstantBytePixel;
}

// Fits a source into the work buffer: the layer itself when the source has no pixels,
// scaled to the buffer, or 1:1 in its centre with zero bytes around it.
int32_t FitSource(EffectInput* in, World* layer, World* source, bool stretch, World* output, World* work) {
  HostUtilities* utils = in->utils;
  if (source->data == nullptr) return utils->copyWorld(in->effectRef, layer, work, nullptr, nullptr);
  if (stretch) return utils->copyWorld(in->effectRef, source, work, nullptr, nullptr);
  int32_t result = utils->fillWorld(in->effectRef, nullptr, &output->extent, work);
  if (result != 0) return result;
  Rect src, dst;
  CentredRects(work->width, work->height, source->width, source->height, &src, &dst);
  return utils->copyWorld(in->effectRef, source, work, &src, &dst);
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World work;
  int32_t result = utils->newWorld(in->effectRef, output->width, output->height, 0, &work);
  if (result != 0) {
    utils->copyString(out->message, EffectText(in, kTextNoMemory));
    out->flags = kFlagShowMessage;  // assigned, not OR-ed
    return result;
  }
  const int32_t h = static_cast<int16_t>(output->extent.bottom - output->extent.top);
  const bool stretch = (params[kParamStretch]->u.checkbox.value & 0xFF) != 0;
  ChannelSetContext context;
  context.measures = HostPixelMeasures(utils);
  context.input = in;
  for (int16_t c = 1; c <= 4 && result == 0; ++c) {
    ParamRecord source;
    result = in->actions.checkoutParam(in->effectRef, 2 * c - 1, in->currentTime, in->timeStep, in->timeScale,
                                       &source);
    if (result != 0) break;
    result = FitSource(in, &params[0]->u.layer, &source.u.layer, stretch, output, &work);
    if (result == 0) {
      context.selector = static_cast<int16_t>(params[2 * c]->u.popup.value);
      context.target = c;
      ByteCopyContext copy;
      void* refcon = nullptr;
      const PixelFunction fn = PassFunction(&context, &copy, &refcon);
      result = utils->iterate(in, (c - 1) * h, 4 * h, &work, &output->extent, refcon, fn, output);
    }
    const int32_t checkin = in->actions.checkinParam(in->effectRef, &source);
    if (result == 0) result = checkin;
  }
  const int32_t disposed = utils->disposeWorld(in->effectRef, &work);
  return result != 0 ? result : disposed;
}

}  // namespace

const EffectDefinition kEffect = {
    "Set Channels",                           // display name
    4044,                                     // string-table number
    2,                                        // major version
    3,                                        // minor version
    0x440,                                    // global flags
    false,                                    // flags are OR-ed in
    kTexts,
    "Set Channels could not be initialized.",
    DefineParams,
    RenderFrame,
};
