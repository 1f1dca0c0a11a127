// The PrepareFrame of the effects whose output covers exactly the area the host asks
// for: neither shrunk to the input's content nor grown. They render through
// iterateWithOrigin with the origin the host hands back.
#pragma once

#include "effect_host.h"

// Asks for an output buffer the size of the output's extent (the requested area), with
// the input layer's pixel (0,0) at minus the area's top-left corner. Reads nothing but
// output->extent; always answers 0.
int32_t PrepareFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output);

// The origin the host handed back, as iterateWithOrigin takes it: the low 16 bits of
// originV and originH.
Point16 RenderOrigin(const EffectInput* in);
