// Color Key: keys out the pixels whose colour lies within a tolerance of a key colour,
// then thins and feathers the matte and multiplies it into the input's alpha.
#include "effect_frame.h"

#include "color/color_match.h"
#include "color/matte_pipeline.h"

namespace {

enum Texts { kTextAbout = 0, kTextKeyColor = 1, kTextTolerance = 2, kTextEdgeThin = 3, kTextEdgeFeather = 4 };
enum Params { kParamKeyColor = 1, kParamTolerance = 2, kParamEdgeThin = 3, kParamEdgeFeather = 4 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Color Key", "Make a range close to a key color be transparent."),
    "Key Color",
    "Color Tolerance",
    "Edge Thin",
    "Edge Feather",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamColor, kTextKeyColor);
  const ArgbPixel blue = {/*alpha*/ 255, /*red*/ 0, /*green*/ 0, /*blue*/ 255};
  definer.record.u.color.value = blue;
  definer.record.u.color.defaultValue = blue;
  int32_t result = AddParam(&definer);
  if (result != 0) return result;
  result = AddMatteIntSlider(&definer, kTextTolerance, 0, 255);
  if (result != 0) return result;
  result = AddMatteEdgeParams(&definer, kTextEdgeThin, kTextEdgeFeather);
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

struct ColorKeyContext {
  uint32_t key;
  int32_t toleranceSq;
};

// The matte: 0 (key out) within the tolerance of the key colour, else 255.
int32_t KMX_CALL RgbDistanceKeyPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ColorKeyContext& context = *static_cast<const ColorKeyContext*>(refcon);
  dst->red = RgbDistanceSq(nullptr, context.key, src) > context.toleranceSq ? 255 : 0;
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const int32_t tolerance = params[kParamTolerance]->u.slider.value;
  ColorKeyContext context = {RgbKey(params[kParamKeyColor]->u.color.value), tolerance * tolerance};
  return RenderMatte(in, params, output, RgbDistanceKeyPixel, &context, params[kParamEdgeThin]->u.slider.value,
                     params[kParamEdgeFeather]->u.slider.value);
}

}  // namespace

const EffectDefinition kEffect = {
    "Color Key",                             // display name
    4011,                                    // string-table number
    2, 4,                                    // version 2.4
    0x40,                                    // global flags
    false,                                   // flags are OR-ed in
    kTexts,
    "Color Key could not be initialized.",   // start-up failure message
    DefineParams,
    RenderFrame,
};
