// Echo: combines the layer with copies of itself from other times. The frame at the
// current time and then the frames 1, 2, ... echo times away are composited onto a
// cleared output with one operator, each at an opacity that starts at "Starting
// Intensity" and is multiplied by "Decay" from echo to echo.
#include "effect_frame.h"

#include <cmath>
#include <cstring>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextOperatorChoices = 1,
  kTextEchoTime = 2,
  kTextEchoCount = 3,
  kTextIntensity = 4,
  kTextDecay = 5,
  kTextOperator = 6,
};
enum Params { kParamEchoTime = 1, kParamEchoCount = 2, kParamIntensity = 3, kParamDecay = 4, kParamOperator = 5 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Echo", "Combine a layer with copies of itself from other times."),
    "Add|Maximum|Minimum|Screen|Composite In Back|Composite In Front",
    "Echo Time (seconds)",
    "Number Of Echoes",
    "Starting Intensity",
    "Decay",
    "Echo Operator",
    KMX_END_OF_TEXTS,
};

// The host's compositing operator of each "Echo Operator" choice (1-based).
const int32_t kOperatorModes[] = {
    kCompositeAdd,      // Add
    kCompositeMaximum,  // Maximum
    kCompositeMinimum,  // Minimum
    kCompositeScreen,   // Screen
    kCompositeUnder,    // Composite In Back
    kCompositeOver,     // Composite In Front
};

// Times given to checkoutParam are in ticks of 1/6000 second.
constexpr double kTicksPerSecond = 6000.0;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  SliderValue& slider = definer.record.u.slider;

  StartParam(&definer, kParamFixedSlider, kTextEchoTime);
  SetSliderRange(&definer, -(30000 << 16), 30000 << 16, -(5 << 16), 5 << 16, -2184);  // about -1/30 s
  slider.precision = 2;
  slider.displayFlags = 0;
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamIntSlider, kTextEchoCount);
  SetSliderRange(&definer, 0, 30000, 0, 10, 1);
  if ((result = AddParam(&definer)) != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextIntensity);
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 1 << 16);
  slider.precision = 2;
  slider.displayFlags = 0;
  if ((result = AddParam(&definer)) != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextDecay);
  SetSliderRange(&definer, 0, 100 << 16, 0, 1 << 16, 1 << 16);
  if ((result = AddParam(&definer)) != 0) return result;

  StartParam(&definer, kParamPopup, kTextOperator);
  definer.record.u.popup.value = 1;
  definer.record.u.popup.choiceCount = 6;
  definer.record.u.popup.defaultChoice = 1;
  definer.record.u.popup.choices = EffectText(in, kTextOperatorChoices);
  if ((result = AddParam(&definer)) != 0) return result;
  out->paramCount = 6;
  return 0;
}

// Seconds as whole ticks, rounded to the nearest: a time on a frame's start (1/30 s is
// 200 ticks) must not come out one tick early. -1 for a time beyond the ticks' 32 bits.
int64_t Ticks(double seconds) {
  const double ticks = std::floor(seconds * kTicksPerSecond + 0.5);
  return ticks > 2147483647.0 || ticks < -2147483648.0 ? -1 : static_cast<int64_t>(ticks);
}

// The host record behind effectRef: during the echo loop its word at byte 8 holds the
// word at byte 4, and gets its own value back afterwards.
struct EffectRefWords {
  int32_t word0;
  int32_t word4;
  int32_t word8;
};

int32_t CompositeEchoes(EffectInput* in, ParamRecord** params, World* output) {
  const int32_t count = params[kParamEchoCount]->u.slider.value + 1;
  const double frameSeconds = static_cast<double>(in->timeStep) / in->timeScale;
  const double now = static_cast<double>(in->currentTime) / in->timeScale;
  const double echoSeconds = params[kParamEchoTime]->u.slider.value / 65536.0;
  const double decay = params[kParamDecay]->u.slider.value / 65536.0;
  const int32_t choice = params[kParamOperator]->u.popup.value;
  const int32_t mode = choice >= 1 && choice <= 6 ? kOperatorModes[choice - 1] : kCompositeOver;
  double intensity = params[kParamIntensity]->u.slider.value / 65536.0;
  const int32_t frameTicks = static_cast<int32_t>(Ticks(frameSeconds) < 0 ? 0 : Ticks(frameSeconds));

  int32_t error = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t ticks = Ticks(echoSeconds * k + now);
    // An echo under 1/256 is invisible; intensities above 1 (Decay above 1) are full.
    const bool visible = intensity * 256 >= 1;
    const uint8_t opacity = intensity >= 1 ? 255 : static_cast<uint8_t>(intensity * 255);
    if (error == 0 && ticks >= 0 && visible) {
      ParamRecord layer;
      std::memset(&layer, 0, sizeof layer);
      error = in->actions.checkoutParam(in->effectRef, 0, static_cast<int32_t>(ticks), frameTicks, 6000, &layer);
      if (error == 0) {
        // A frame without pixels adds nothing.
        if (layer.u.layer.data != nullptr) {
          CompositeMode composite = {mode, 0, opacity, 0};
          Rect& extent = output->extent;
          error = in->utils->compositeWorld(in->effectRef, in->quality, 0, 0, &extent, &layer.u.layer, &composite, 0,
                                            extent.left, extent.top, output);
        }
        const int32_t checkin = in->actions.checkinParam(in->effectRef, &layer);
        if (error == 0) error = checkin;
      }
      intensity = intensity * decay;
    }
    const int32_t answer = in->actions.progress(in->effectRef, k, count - 1);
    if (error == 0) error = answer;
  }
  return error;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const int32_t filled = in->utils->fillWorld(in->effectRef, nullptr, &output->extent, output);
  EffectRefWords* words = static_cast<EffectRefWords*>(in->effectRef);
  const int32_t saved = words->word8;
  words->word8 = words->word4;
  const int32_t result = filled != 0 ? filled : CompositeEchoes(in, params, output);
  words->word8 = saved;
  return result;
}

}  // namespace

const EffectDefinition kEffect = {
    "Echo", 4066, 2, 3, 0x42, false, kTexts, "Echo could not be initialized.", DefineParams, RenderFrame,
};
