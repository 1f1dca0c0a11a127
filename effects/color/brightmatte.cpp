// Luma Key: keys out the pixels whose luminance is brighter than, darker than, near or far
// from a threshold, then thins and feathers the matte and multiplies it into the input's
// alpha.
#include "effect_frame.h"

#include "color/matte_pipeline.h"

#include <cstdlib>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextKeyType = 1,
  kTextThreshold = 2,
  kTextTolerance = 3,
  kTextEdgeThin = 4,
  kTextEdgeFeather = 5,
  kTextKeyTypeChoices = 6,
};
enum Params { kParamKeyType = 1, kParamThreshold = 2, kParamTolerance = 3, kParamEdgeThin = 4, kParamEdgeFeather = 5 };
enum KeyType { kKeyOutBrighter = 1, kKeyOutDarker = 2, kKeyOutSimilar = 3, kKeyOutDissimilar = 4 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Luma Key", "Make regions of image relative to a given luminance be transparent."),
    "Key Type",
    "Threshold",
    "Tolerance",
    "Edge Thin",
    "Edge Feather",
    "Key Out Brighter|Key Out Darker|Key Out Similar|Key Out Dissimilar",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamPopup, kTextKeyType);
  SetPopup(&definer, kTextKeyTypeChoices, 4, kKeyOutDarker);  // the value starts at the default too
  int32_t result = AddParam(&definer);
  if (result != 0) return result;
  result = AddMatteIntSlider(&definer, kTextThreshold, 0, 255);
  if (result != 0) return result;
  result = AddMatteIntSlider(&definer, kTextTolerance, 0, 255);
  if (result != 0) return result;
  result = AddMatteEdgeParams(&definer, kTextEdgeThin, kTextEdgeFeather);
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

struct LumaKeyContext {
  int16_t type;
  int16_t threshold;  // Threshold x 100
  int16_t tolerance;  // Tolerance x 100
};

// The matte: 0 (key out) where the luma 30 R + 59 G + 11 B meets the key type's rule,
// else 255; an unknown type keys out everything. One pixel function per key type, the
// type chosen once per render.
template <int32_t kType>
int32_t KMX_CALL LumaLevelKeyPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const LumaKeyContext& context = *static_cast<const LumaKeyContext*>(refcon);
  const int16_t luma = static_cast<int16_t>(30 * src->red + 59 * src->green + 11 * src->blue);
  const int32_t distance = std::abs(context.threshold - luma);
  bool keyedOut;
  switch (kType) {
    case kKeyOutBrighter: keyedOut = luma > context.threshold; break;
    case kKeyOutDarker: keyedOut = luma < context.threshold; break;
    case kKeyOutSimilar: keyedOut = distance < context.tolerance; break;
    case kKeyOutDissimilar: keyedOut = distance > context.tolerance; break;
    default: keyedOut = true; break;
  }
  dst->red = keyedOut ? 0 : 255;
  return 0;
}

PixelFunction KeyPassFor(int32_t type) {
  switch (type) {
    case kKeyOutBrighter: return LumaLevelKeyPixel<kKeyOutBrighter>;
    case kKeyOutDarker: return LumaLevelKeyPixel<kKeyOutDarker>;
    case kKeyOutSimilar: return LumaLevelKeyPixel<kKeyOutSimilar>;
    case kKeyOutDissimilar: return LumaLevelKeyPixel<kKeyOutDissimilar>;
    default: return LumaLevelKeyPixel<0>;
  }
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  LumaKeyContext context = {static_cast<int16_t>(params[kParamKeyType]->u.popup.value),
                            static_cast<int16_t>(params[kParamThreshold]->u.slider.value * 100),
                            static_cast<int16_t>(params[kParamTolerance]->u.slider.value * 100)};
  return RenderMatte(in, params, output, KeyPassFor(context.type), &context, params[kParamEdgeThin]->u.slider.value,
                     params[kParamEdgeFeather]->u.slider.value);
}

}  // namespace

const EffectDefinition kEffect = {
    "Luma Key",                             // display name
    4012,                                   // string-table number
    2, 4,                                   // version 2.4
    0x40,                                   // global flags
    false,                                  // flags are OR-ed in
    kTexts,
    "Luma Key could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
};
