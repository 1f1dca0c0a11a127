// What the three geometric wipes define alike: their "Transition Completion" and
// "Feather" sliders, and the factor that keeps their angles true on the screen.
#pragma once

#include "effect_frame.h"

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A FixedSlider of 0..100 %, default 0, no decimals, shown as a proportion.
int32_t AddCompletionSlider(ParamDefiner* definer, int32_t nameText);
// A FixedSlider valid 0..32000 and shown 0..100, default 0, one decimal.
int32_t AddFeatherSlider(ParamDefiner* definer, int32_t nameText);

// (vertical downsample / horizontal downsample) × pixel aspect ratio: multiplies the
// horizontal part of a direction so that it keeps its angle on non-square or unevenly
// downsampled pixels.
double WipeAspectFactor(const EffectInput* in);
