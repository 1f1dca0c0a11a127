/*
 * Defines the matte effects' sliders: a plain integer slider, and the thin-and-feather pair, which
 * stops at the first nonzero result.
 */
#include "color/matte_pipeline.h"

#include "effect_frame.h"

int32_t AddMatteIntSlider(ParamDefiner* definer, int32_t nameText, int32_t min, int32_t max) {
  StartParam(definer, kParamIntSlider, nameText);
  SetSliderRange(definer, min, max, min, max, 0);
  return AddParam(definer);
}

int32_t AddMatteEdgeParams(ParamDefiner* definer, int32_t thinText, int32_t featherText) {
  // Thin runs from -5 to 5; a failure here returns before the feather slider is started.
  int32_t result = AddMatteIntSlider(definer, thinText, -5, 5);
  if (result != 0) return result;
  StartParam(definer, kParamFixedSlider, featherText);
  SetSliderRange(definer, 0, 100 << 16, 0, 10 << 16, 0);
  definer->record.u.slider.precision = 1;
  definer->record.u.slider.displayFlags = 0;
  return AddParam(definer);
}
