// A small effect built with the frame, in three dispatch variants, so that the frame's
// handlers can be tested on their own. Its own handlers answer currentTime + command,
// which lets a test see which handler ran and that its result passes through.
#include "effect_frame.h"

namespace {

enum Texts { kTextAbout, kTextAmount, kTextMode, kTextModeChoices, kTextInvert };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Frame Probe", "Checks the frame around every effect."),
    "Amount",
    "Mode",
    "One|Two|Three",
    "Invert",
    KMX_END_OF_TEXTS,
};

int32_t Echo(EffectInput* in, int32_t command) { return in->currentTime + command; }

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner d;
  BeginParams(&d, in);
  StartParam(&d, kParamIntSlider, kTextAmount);
  d.record.u.slider.validMin = 0;
  d.record.u.slider.validMax = 1000;
  d.record.u.slider.sliderMin = 0;
  d.record.u.slider.sliderMax = 100;
  d.record.u.slider.defaultValue = 10;
  int32_t result = AddParam(&d);
  if (result != 0) return result;

  StartParam(&d, kParamPopup, kTextMode);
  d.record.u.popup.choiceCount = 3;
  d.record.u.popup.defaultChoice = 2;
  d.record.u.popup.choices = EffectText(in, kTextModeChoices);
  result = AddParam(&d);
  if (result != 0) return result;

  StartUnnamedParam(&d, kParamCheckbox);
  d.record.u.checkbox.defaultValue = 1;
  d.record.u.checkbox.label = EffectText(in, kTextInvert);
  result = AddParam(&d);
#if PROBE_VARIANT == 2
  out->paramCount = d.registered + (result == 0 ? 1 : 2);  // written whatever the last answer
#else
  if (result == 0) out->paramCount = d.registered + 1;
#endif
  return result;
}

[[maybe_unused]] int32_t PrepareFrame(EffectInput* in, EffectOutput*, ParamRecord**, World*) { return Echo(in, kCmdPrepareFrame); }
int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord**, World*) { return Echo(in, kCmdRenderFrame); }
[[maybe_unused]] int32_t SequenceSetUp(EffectInput* in, EffectOutput*, ParamRecord**, World*) { return Echo(in, kCmdSequenceSetUp); }
[[maybe_unused]] int32_t SequenceReSetUp(EffectInput* in, EffectOutput*, ParamRecord**, World*) {
  return Echo(in, kCmdSequenceReSetUp);
}
[[maybe_unused]] int32_t SequenceShutDown(EffectInput* in, EffectOutput*, ParamRecord**, World*) {
  return Echo(in, kCmdSequenceShutDown);
}
[[maybe_unused]] int32_t OptionsDialog(EffectInput* in, EffectOutput*, ParamRecord**, World*) { return Echo(in, kCmdOptionsDialog); }

}  // namespace

#if PROBE_VARIANT == 1
// Variant A, global flags OR-ed in.
const EffectDefinition kEffect = {"Frame Probe", 4900, 2, 6, 0x1040, false, kTexts,
                                  "Frame Probe could not be initialized.", DefineParams, RenderFrame};
#elif PROBE_VARIANT == 2
// Variant B, global flags assigned (as Gaussian Blur does).
const EffectDefinition kEffect = {"Frame Probe", 4900, 2, 6, 0x40, true, kTexts,
                                  "Frame Probe could not be initialized.", DefineParams, RenderFrame,
                                  PrepareFrame};
#else
// Variant C, with per-instance data and options commands; no global flags.
const EffectDefinition kEffect = {"Frame Probe", 4900, 1, 0, 0, false, kTexts,
                                  "Frame Probe could not be initialized.", DefineParams, RenderFrame,
                                  nullptr, SequenceSetUp, SequenceReSetUp, SequenceShutDown, OptionsDialog};
#endif
