/*
 * Routes each host command to a handler and supplies the handlers that every effect shares.
 * EffectMain handles about, start-up and shut-down itself and sends every other command to the
 * matching slot of the module's kEffect. StartUp builds the host string table and keeps its Ball
 * in the first word of a host handle that it returns as the global data. EffectBall and EffectText
 * read that Ball back, so texts can only be reached between a successful StartUp and ShutDown. A
 * parameter definition calls BeginParams once and then, for each parameter, StartParam or
 * StartUnnamedParam, a Set call and AddParam.
 */
#include "effect_frame.h"

#include <cstring>

// The unsigned cast turns a negative command into a huge value, so -1 becomes 0xFFFFFFFF, which is
// above 11, and is refused. Commands 2 and 7 pass the test but match no case. An effect that
// leaves a kEffect slot NULL gets the same answer of 0.
extern "C" int32_t KMX_CALL EffectMain(int32_t command, EffectInput* in, EffectOutput* out, ParamRecord** params,
                                       World* output) {
  // Unknown commands, negative ones included, are answered with 0 and touch nothing.
  if (static_cast<uint32_t>(command) > static_cast<uint32_t>(kCmdLast)) return 0;
  EffectHandler handler = nullptr;
  switch (command) {
    case kCmdShowAbout: handler = ShowAbout; break;
    case kCmdStartUp: handler = StartUp; break;
    case kCmdShutDown: handler = ShutDown; break;
    case kCmdDefineParams: handler = kEffect.defineParams; break;
    case kCmdSequenceSetUp: handler = kEffect.sequenceSetUp; break;
    case kCmdSequenceReSetUp: handler = kEffect.sequenceReSetUp; break;
    case kCmdSequenceShutDown: handler = kEffect.sequenceShutDown; break;
    case kCmdOptionsDialog: handler = kEffect.optionsDialog; break;
    case kCmdPrepareFrame: handler = kEffect.prepareFrame; break;
    case kCmdRenderFrame: handler = kEffect.renderFrame; break;
    default: break;
  }
  return handler ? handler(in, out, params, output) : 0;
}

Ball EffectBall(const EffectInput* in) { return *reinterpret_cast<Ball*>(*in->globalData); }

char* EffectText(const EffectInput* in, int32_t index) { return in->actions.getString(EffectBall(in), index); }

// Fills text 0's two placeholders, so major 2 and minor 6 give "<name>, v2.6" on its first line.
int32_t ShowAbout(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  in->utils->formatString(out->message, EffectText(in, 0), static_cast<int32_t>(kEffect.majorVersion),
                          static_cast<int32_t>(kEffect.minorVersion));
  return 0;
}

int32_t StartUp(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  Ball ball = nullptr;
  int32_t result =
      in->actions.makeStringTable(kEffect.texts, kEffect.stringTableNumber, kEffect.displayName, 1, &ball);
  if (result == 0) {
    Handle global = in->utils->newHandle(static_cast<int32_t>(sizeof(Ball)));
    if (global == nullptr) {
      result = kResultOutOfMemory;
    } else {
      *reinterpret_cast<Ball*>(*global) = ball;  // written without locking, as the host allows
      out->globalData = global;
    }
  }
  // On failure the fixed startUpFailure text is copied directly, because the string table that
  // EffectText needs may not exist yet. A table that was already made is disposed here so that
  // nothing stays allocated.
  if (result != 0) {
    if (ball != nullptr) in->actions.disposeStringTable(ball);
    out->flags |= kFlagShowMessage;
    in->utils->copyString(out->message, kEffect.startUpFailure);
    return result;
  }
  // For major 2 and minor 6 this is 0x130600.
  out->version = EffectVersionWord(kEffect.majorVersion, kEffect.minorVersion);
  // Assigning replaces every bit already in flags, including any the host set, whereas OR-ing
  // keeps them.
  if (kEffect.assignsFlags) {
    out->flags = kEffect.globalFlags;
  } else {
    out->flags |= kEffect.globalFlags;
  }
  if (kEffect.afterStartUp) kEffect.afterStartUp(in, out);
  return 0;
}

// The string table is released while its Ball can still be read from the handle. The handle is
// freed last, and out->globalData is set to NULL.
int32_t ShutDown(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  in->actions.disposeStringTable(EffectBall(in));
  *reinterpret_cast<Ball*>(*out->globalData) = nullptr;
  in->utils->disposeHandle(in->globalData);
  out->globalData = nullptr;
  return 0;
}

// Zeroing leaves every reserved byte and unset field at 0 for the first parameter. Later
// parameters inherit whatever earlier ones wrote.
void BeginParams(ParamDefiner* definer, EffectInput* in) {
  definer->in = in;
  std::memset(&definer->record, 0, sizeof definer->record);
  definer->registered = 0;
}

void StartParam(ParamDefiner* definer, int32_t kind, int32_t nameText) {
  definer->record.kind = kind;
  definer->in->utils->copyString(definer->record.name, EffectText(definer->in, nameText));
}

void StartUnnamedParam(ParamDefiner* definer, int32_t kind) {
  definer->record.kind = kind;
  definer->record.name[0] = '\0';
}

int32_t AddParam(ParamDefiner* definer) {
  int32_t result = definer->in->actions.addParam(definer->in->effectRef, -1, &definer->record);
  if (result == 0) definer->registered++;
  return result;
}

void SetSliderRange(ParamDefiner* definer, int32_t validMin, int32_t validMax, int32_t sliderMin, int32_t sliderMax,
                    int32_t defaultValue) {
  SliderValue& slider = definer->record.u.slider;
  // The record is reused: a popup or checkbox before may have left bytes in the texts.
  slider.text1[0] = '\0';
  slider.text2[0] = '\0';
  slider.value = defaultValue;
  slider.validMin = validMin;
  slider.validMax = validMax;
  slider.sliderMin = sliderMin;
  slider.sliderMax = sliderMax;
  slider.defaultValue = defaultValue;
}

// choices keeps the pointer that getString returned, not a copy of the text.
void SetPopup(ParamDefiner* definer, int32_t choicesText, int16_t choiceCount, int16_t defaultChoice) {
  PopupValue& popup = definer->record.u.popup;
  popup.value = defaultChoice;
  popup.choiceCount = choiceCount;
  popup.defaultChoice = defaultChoice;
  popup.choices = EffectText(definer->in, choicesText);
}

void SetCheckbox(ParamDefiner* definer, int32_t labelText, uint8_t defaultValue) {
  CheckboxValue& checkbox = definer->record.u.checkbox;
  checkbox.value = defaultValue;
  checkbox.defaultValue = defaultValue;
  checkbox.label = EffectText(definer->in, labelText);
}

// Typical use is return FailWithText(in, out, text, kResultOutOfMemory); so that the handler's
// answer and the message are set in one step.
int32_t FailWithText(EffectInput* in, EffectOutput* out, int32_t text, int32_t result) {
  in->utils->copyString(out->message, EffectText(in, text));
  out->flags |= kFlagShowMessage;
  return result;
}
