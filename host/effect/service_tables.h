// How the service table is put together: each service family fills its own entries.
#pragma once

#include "effect_host.h"

namespace standin {

void FillWorldServices(HostUtilities* utils);       // newWorld .. premultiplyWorld
void FillIterationServices(HostUtilities* utils);   // iterate, iterateWithOrigin
void FillSamplingServices(HostUtilities* utils);    // samplePixel
void FillCompositeServices(HostUtilities* utils);   // compositeWorld, transferWorld
void FillColourServices(HostUtilities* utils);      // HLS, YIQ, pixel measures
void FillKernelServices(HostUtilities* utils);      // makeKernel, getHostFunction
void FillTableServices(HostUtilities* utils);       // sharedTables, maths, getDialogOwner

// The functions that getHostFunction hands out besides the falloff profile.
int32_t KMX_CALL HostBlur(EffectInput* in, EffectOutput* out, double radius, ProgressSpan* span, int32_t mode,
                          World* buffer);
int32_t KMX_CALL ScaledCopy(EffectRef ref, World* src, World* dst, Rect* srcRect, Rect* dstRect);

}  // namespace standin
