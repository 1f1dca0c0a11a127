// The output preparation of the colour effects that shrink their buffer to the part of
// the requested area that the input layer's content covers, and the two values every
// such effect derives at render time from the origin the host hands back.
#pragma once

#include "effect_host.h"

// PrepareFrame handler: the output buffer is the intersection of the input's extent and
// the requested area (0 x 0 when they do not meet), and the input's pixel (0,0) lies at
// (-left, -top) of that intersection. Writes width, height and origin only; returns 0.
int32_t ShrinkOutputToInput(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output);

// The area of the input layer that the output buffer shows:
// {-originV, -originH, height - originV, width - originH}, in 16-bit arithmetic on the
// low 16 bits of the origin.
Rect OutputLayerRect(const EffectInput* in, const World* output);

// The origin handed to iterateWithOrigin: {originV, originH}, low 16 bits each.
Point16 OutputOriginPoint(const EffectInput* in);

// Copies the input area the output shows, unscaled: the render of an effect whose
// settings change nothing. Returns copyWorld's result.
int32_t PassThroughCopy(EffectInput* in, ParamRecord** params, World* output);
