// Remove Color Matting: recovers straight colour from a layer that was premultiplied
// against a background colour. The whole render is one host service.
#include "effect_frame.h"

namespace {

enum Texts { kTextAbout = 0, kTextBackgroundColor = 1 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Remove Color Matting", "Remove color haloing from a premultiplied image."),
    "Background Color",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamColor, kTextBackgroundColor);
  definer.record.u.color.value = ArgbPixel{0, 0, 0, 0};
  definer.record.u.color.defaultValue = ArgbPixel{0, 0, 0, 0};
  int32_t result = AddParam(&definer);
  out->paramCount = 2;  // written whatever the host answered
  return result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  return in->utils->removeMatting(in->effectRef, &params[0]->u.layer, &params[1]->u.color.value, nullptr, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Remove Color Matting",
    4092,
    1,
    0,
    0x400,
    false,
    kTexts,
    "Remove Color Matting could not be initialized.",
    DefineParams,
    RenderFrame,
};
