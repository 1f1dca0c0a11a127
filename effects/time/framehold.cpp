// Posterize Time: holds the layer at a frame rate of its own. Every output frame shows
// the layer as it was at the start of the current period of the chosen rate.
#include "effect_frame.h"

#include <cstring>

namespace {

enum Texts { kTextAbout = 0, kTextFrameRate = 1 };
enum Params { kParamFrameRate = 1 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Posterize Time", "Hold a layer at a frame rate of its own."),
    "Frame Rate",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamFixedSlider, kTextFrameRate);
  SetSliderRange(&definer, 655, 99 << 16, 1 << 16, 64 << 16, 24 << 16);  // about 0.01 .. 99, 24
  definer.record.u.slider.precision = 1;
  definer.record.u.slider.displayFlags = 0;
  definer.record.paramFlags = 4;
  const int32_t result = AddParam(&definer);
  if (result != 0) return result;
  out->paramCount = 2;
  return 0;
}

// The start of the period that `time` falls in, in the same units: with the period
// timeScale / rate, n = trunc(time / period) and the start trunc(n × period), both
// taken exactly on the 16.16 rate, so that a time on a period's start is never put one
// unit (or one period) early. A rate of 0 or below (outside its valid range) holds the
// frame at time 0.
int32_t HeldTime(int32_t time, uint32_t timeScale, Fixed rate) {
  if (rate <= 0 || timeScale == 0) return 0;
  const int64_t n = static_cast<int64_t>(time) * rate / (static_cast<int64_t>(timeScale) * 65536);
  return static_cast<int32_t>(n * static_cast<int64_t>(timeScale) * 65536 / rate);
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const int32_t held = HeldTime(in->currentTime, in->timeScale, params[kParamFrameRate]->u.slider.value);
  ParamRecord layer;
  std::memset(&layer, 0, sizeof layer);
  int32_t result = in->actions.checkoutParam(in->effectRef, 0, held, in->timeStep, in->timeScale, &layer);
  if (result != 0) return result;
  // A layer without pixels at that time leaves the frame transparent.
  if (layer.u.layer.data == nullptr) {
    result = in->utils->fillWorld(in->effectRef, nullptr, nullptr, output);
  } else {
    result = in->utils->copyWorld(in->effectRef, &layer.u.layer, output, nullptr, nullptr);
  }
  const int32_t checkin = in->actions.checkinParam(in->effectRef, &layer);
  return result != 0 ? result : checkin;
}

}  // namespace

const EffectDefinition kEffect = {
    "Posterize Time", 4072,        1, 4, 0x2, false, kTexts, "Posterize Time could not be initialized.",
    DefineParams,     RenderFrame,
};
