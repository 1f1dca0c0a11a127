// Set Matte: a travelling matte. The layer keeps its colour and takes its alpha from a
// channel or measure of another layer, optionally inverted and optionally multiplied
// with its own alpha. The matte layer is laid into the output first (stretched, or 1:1 in
// the centre) and optionally premultiplied; one pass then combines it with the layer.
#include "effect_frame.h"

#include "channel/centred_rects.h"
#include "channel/pixel_measures.h"

namespace {

enum Texts { kTextAbout = 0, kTextMatteLayer = 1, kTextUseForMatte = 2, kTextSizesDiffer = 3, kTextSelectors = 4,
             kTextInvert = 5, kTextStretch = 6, kTextComposite = 7, kTextPremultiply = 8 };
enum Params { kParamMatteLayer = 1, kParamUseForMatte = 2, kParamInvert = 3, kParamStretch = 4,
              kParamComposite = 5, kParamPremultiply = 6 };
const int16_t kSelectorCount = 10;

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Set Matte", "Take the alpha channel from a channel or measure of another layer."),
    "Take Matte From Layer",
    "Use For Matte",
    "If Layer Sizes Differ",
    "Red Channel|Green Channel|Blue Channel|Alpha Channel|Luminance|Hue|Lightness|Saturation|Full|Off",
    "Invert Matte",
    "Stretch Matte to Fit",
    "Composite Matte with Original",
    "Premultiply Matte Layer",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamLayer, kTextMatteLayer);
  definer.record.u.layerDefinition.defaultLayer = -1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextUseForMatte);
  SetPopup(&definer, kTextSelectors, kSelectorCount, kSelectAlpha);
  if (int32_t result = AddParam(&definer)) return result;

  StartUnnamedParam(&definer, kParamCheckbox);
  SetCheckbox(&definer, kTextInvert, 0);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamCheckbox, kTextSizesDiffer);
  SetCheckbox(&definer, kTextStretch, 1);
  if (int32_t result = AddParam(&definer)) return result;

  StartUnnamedParam(&definer, kParamCheckbox);
  SetCheckbox(&definer, kTextComposite, 1);
  if (int32_t result = AddParam(&definer)) return result;

  StartUnnamedParam(&definer, kParamCheckbox);
  SetCheckbox(&definer, kTextPremultiply, 1);
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// The refcon of the pixel functions.
struct MatteContext {
  uint8_t invert;
  uint8_t composite;
  int16_t selector;
  const uint8_t* products;  // the host's product table, a × b / 255 at a × 256 + b
  EffectInput* input;
  PixelMeasures measures;
};

// The matte value of the matte pixel that dst holds, inverted when asked; dst becomes the
// layer's pixel.
int32_t MatteValue(const MatteContext& c, const ArgbPixel* src, ArgbPixel* dst, uint8_t* value) {
  const ArgbPixel matte = *dst;
  *dst = *src;
  int32_t result = SelectedByte(c.measures, c.input->effectRef, c.selector, &matte, value);
  if (c.invert) *value = static_cast<uint8_t>(255 - *value);
  return result;
}

int32_t KMX_CALL MatteAlphaPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  uint8_t v = 0;
  const int32_t result = MatteValue(*static_cast<const MatteContext*>(refcon), src, dst, &v);
  dst->alpha = v;
  return result;
}

// The matte multiplied with the layer's own alpha through the host's product table.
int32_t KMX_CALL MatteCompositePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const MatteContext& c = *static_cast<const MatteContext*>(refcon);
  uint8_t v = 0;
  const int32_t result = MatteValue(c, src, dst, &v);
  dst->alpha = c.products[v * 256 + src->alpha];
  return result;
}

// Without a measure the matte value is one byte of the matte pixel or a constant, the
// inversion folded in (255 − v is v XOR 255): resolved once per render. Bytes are
// indexed in memory order: 0 alpha, 1 red, 2 green, 3 blue.
struct PickedMatteContext {
  uint8_t from;      // the matte pixel's byte, or kPickConstant
  uint8_t invert;    // 0, or 255 to invert a picked byte
  uint8_t constant;  // Full or Off (or any other selector without a measure), inverted as asked
  const uint8_t* products;
};
constexpr uint8_t kPickConstant = 4;

template <bool kComposite>
int32_t KMX_CALL PickedMattePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const PickedMatteContext& c = *static_cast<const PickedMatteContext*>(refcon);
  const uint8_t v = c.from == kPickConstant ? c.constant : static_cast<uint8_t>((&dst->alpha)[c.from] ^ c.invert);
  *dst = *src;
  dst->alpha = kComposite ? c.products[v * 256 + src->alpha] : v;
  return 0;
}

// The picked context of a selector without a measure; false for a measure.
bool PickMatte(const MatteContext& context, PickedMatteContext* picked) {
  const int16_t selector = context.selector;
  if (selector >= kSelectLuminance && selector <= kSelectSaturation) return false;
  picked->invert = context.invert ? 255 : 0;
  picked->products = context.products;
  picked->from = kPickConstant;
  picked->constant = static_cast<uint8_t>((selector == kSelectFull ? 255 : 0) ^ picked->invert);
  if (selector >= kSelectRed && selector <= kSelectAlpha) {
    picked->from = static_cast<uint8_t>(selector == kSelectAlpha ? 0 : selector);
  }
  return true;
}

// Lays the matte into the output: transparent black when it has no pixels, scaled to the
// output's size, or 1:1 in its centre with transparent black around it.
int32_t LayMatte(EffectInput* in, World* matte, bool stretch, World* output) {
  HostUtilities* utils = in->utils;
  if (matte->data == nullptr) return utils->fillWorld(in->effectRef, nullptr, &output->extent, output);
  if (stretch) return utils->copyWorld(in->effectRef, matte, output, nullptr, nullptr);
  int32_t result = utils->fillWorld(in->effectRef, nullptr, &output->extent, output);
  if (result != 0) return result;
  Rect src, dst;
  CentredRects(output->width, output->height, matte->width, matte->height, &src, &dst);
  return utils->copyWorld(in->effectRef, matte, output, &src, &dst);
}

bool IsOn(const ParamRecord* param) { return (param->u.checkbox.value & 0xFF) != 0; }

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  Rect whole = {0, 0, static_cast<int16_t>(output->height), static_cast<int16_t>(output->width)};
  ParamRecord matte;
  int32_t result = in->actions.checkoutParam(in->effectRef, kParamMatteLayer, in->currentTime, in->timeStep,
                                             in->timeScale, &matte);
  if (result != 0) return result;

  result = LayMatte(in, &matte.u.layer, IsOn(params[kParamStretch]), output);
  if (result == 0 && IsOn(params[kParamPremultiply])) result = utils->premultiplyWorld(in->effectRef, 1, output);
  MatteContext context;
  context.invert = IsOn(params[kParamInvert]) ? 1 : 0;
  context.composite = IsOn(params[kParamComposite]) ? 1 : 0;
  context.selector = static_cast<int16_t>(params[kParamUseForMatte]->u.popup.value);
  context.products = nullptr;
  context.input = in;
  context.measures = HostPixelMeasures(utils);
  bool tablesTaken = false;
  PixelFunction fn = MatteAlphaPixel;
  if (result == 0 && context.composite) {
    void* tables = nullptr;
    result = utils->sharedTables(in->effectRef, kSharedTablesAcquire, &tables);
    if (result == 0) {
      tablesTaken = true;
      context.products = static_cast<const uint8_t*>(tables);
      fn = MatteCompositePixel;
    }
  }
  void* refcon = &context;
  PickedMatteContext picked;
  if (PickMatte(context, &picked)) {
    refcon = &picked;
    fn = fn == MatteCompositePixel ? PickedMattePixel<true> : PickedMattePixel<false>;
  }
  if (result == 0) result = utils->iterate(in, 0, output->height, &params[0]->u.layer, &whole, refcon, fn, output);
  if (tablesTaken) {
    const int32_t released = utils->sharedTables(in->effectRef, kSharedTablesRelease, nullptr);
    if (result == 0) result = released;
  }
  const int32_t checkin = in->actions.checkinParam(in->effectRef, &matte);
  return result != 0 ? result : checkin;
}

}  // namespace

const EffectDefinition kEffect = {
    "Set Matte",                           // display name
    4017,                                  // string-table number
    2,                                     // major version
    2,                                     // minor version
    0x40,                                  // global flags
    false,                                 // flags are OR-ed in
    kTexts,
    "Set Matte could not be initialized.",
    DefineParams,
    RenderFrame,
};
