#include "transition/wipe_params.h"

int32_t AddCompletionSlider(ParamDefiner* definer, int32_t nameText) {
  StartParam(definer, kParamFixedSlider, nameText);
  SetSliderRange(definer, 0, 100 << 16, 0, 100 << 16, 0);
  definer->record.u.slider.precision = 0;
  definer->record.u.slider.displayFlags = 1;
  return AddParam(definer);
}

int32_t AddFeatherSlider(ParamDefiner* definer, int32_t nameText) {
  StartParam(definer, kParamFixedSlider, nameText);
  SetSliderRange(definer, 0, 32000 << 16, 0, 100 << 16, 0);
  definer->record.u.slider.precision = 1;
  definer->record.u.slider.displayFlags = 0;
  return AddParam(definer);
}

double WipeAspectFactor(const EffectInput* in) {
  return (static_cast<double>(in->downsampleYNum) / in->downsampleYDen) /
         (static_cast<double>(in->downsampleXNum) / in->downsampleXDen) *
         (static_cast<double>(in->pixelAspectNum) / in->pixelAspectDen);
}
