// The frame around every effect: the entry dispatch, about, start-up, shut-down and the
// helpers of parameter definition. Each effect module defines kEffect; the frame
// (compiled into every effect module) does the rest.
#pragma once

#include "effect_host.h"

typedef int32_t (*EffectHandler)(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output);

// Runs after a successful start-up (Change Color builds its chroma tables there).
typedef void (*StartUpHook)(EffectInput* in, EffectOutput* out);

struct EffectDefinition {
  const char* displayName;
  int32_t stringTableNumber;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t globalFlags;
  bool assignsFlags;              // start-up assigns the flags instead of OR-ing them in
  StringList texts;
  const char* startUpFailure;     // "<display name> could not be initialized."
  EffectHandler defineParams;
  EffectHandler renderFrame;
  EffectHandler prepareFrame;     // dispatch variant B
  EffectHandler sequenceSetUp;    // variant C: per-instance data and options
  EffectHandler sequenceReSetUp;
  EffectHandler sequenceShutDown;
  EffectHandler optionsDialog;
  StartUpHook afterStartUp;
};

// Defined once in every effect module.
extern const EffectDefinition kEffect;

// The maker line of every about text: exactly 35 characters.
#define KMX_MAKER_LINE "Kinemix plug-in effects collection."
// Text 0 of every effect: name, version placeholders, maker line, description, 46 blanks.
#define KMX_ABOUT_TEXT(name, description)                                                 \
  name ", v%ld.%ld\r\r" KMX_MAKER_LINE "\r\r" description "                              " \
       "                "

// The exported entry point; on ELF it carries the exported name through an assembler
// label, on Windows the module's .def file exports it as "main".
#if defined(_WIN32)
extern "C" int32_t KMX_CALL EffectMain(int32_t command, EffectInput* in, EffectOutput* out, ParamRecord** params,
                                       World* output);
#else
extern "C" KMX_EXPORT int32_t KMX_CALL EffectMain(int32_t command, EffectInput* in, EffectOutput* out,
                                                  ParamRecord** params, World* output) __asm__("main");
#endif

int32_t ShowAbout(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output);
int32_t StartUp(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output);
int32_t ShutDown(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output);

// The effect's Ball, read from the first word of the global handle's block.
Ball EffectBall(const EffectInput* in);
// Text `index` of the effect's string table.
char* EffectText(const EffectInput* in, int32_t index);

// One definition record, zeroed once and reused for every parameter, so that a field
// set for one parameter stays set for the next unless the effect writes it again.
struct ParamDefiner {
  EffectInput* in;
  ParamRecord record;
  int32_t registered;
};

void BeginParams(ParamDefiner* definer, EffectInput* in);
// Sets kind and copies the name from the effect's text `nameText`.
void StartParam(ParamDefiner* definer, int32_t kind, int32_t nameText);
// Sets kind and leaves the name empty (a checkbox whose text is its label).
void StartUnnamedParam(ParamDefiner* definer, int32_t kind);
// Appends the record with index -1; counts it when the host accepts it.
int32_t AddParam(ParamDefiner* definer);
// Sets a slider's ranges and default (Fixed numbers for a FixedSlider), starts its
// value at the default and empties its two texts (another kind may have left bytes there).
void SetSliderRange(ParamDefiner* definer, int32_t validMin, int32_t validMax, int32_t sliderMin, int32_t sliderMax,
                    int32_t defaultValue);

// Sets a popup's choices (the effect's text `choicesText`, choices separated by '|'), its
// number of choices and its 1-based default, and starts its value at the default.
void SetPopup(ParamDefiner* definer, int32_t choicesText, int16_t choiceCount, int16_t defaultChoice);
// Sets a checkbox's label (the effect's text `labelText`) and its default (0 or 1), and
// starts its value at the default.
void SetCheckbox(ParamDefiner* definer, int32_t labelText, uint8_t defaultValue);

// The mean of the horizontal and vertical downsample factors: a distance in layer pixels
// times this is one in pixels of the buffer.
inline double MeanDownsample(const EffectInput* in) {
  return (static_cast<double>(in->downsampleXNum) / in->downsampleXDen +
          static_cast<double>(in->downsampleYNum) / in->downsampleYDen) /
         2.0;
}

// Shows text `text` of the effect: copies it into the output message with copyString and
// sets showMessage. Answers `result`, so that a handler can return it.
int32_t FailWithText(EffectInput* in, EffectOutput* out, int32_t text, int32_t result);
