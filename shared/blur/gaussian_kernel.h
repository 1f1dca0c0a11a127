// The integer kernel of the plug-ins' own Gaussian blurs, sampled from the host's
// falloff profile.
#pragma once

#include "effect_host.h"

// Tap radius of a blur of `amount` pixels: ceil(amount) through the host's ceilFn,
// truncated to 16 bits. The kernel has taps + 1 weights.
int16_t GaussianTapRadius(EffectInput* in, double amount);

// Fills weights[0..n] (n = GaussianTapRadius(in, amount); weights[0] is the centre,
// weights[i] the weight of both taps at distance i) with
// (profile(i / (amount + 1)) × 255 + 0.5) truncated, and *sum with the sum of all
// 2n + 1 taps. `amount` is in pixels of the buffer being filtered. When the host cannot
// supply the profile its code is returned and nothing is written.
int32_t BuildGaussianKernel(EffectInput* in, double amount, int32_t* weights, int32_t* sum);

// As BuildGaussianKernel, with each weight profile(i / (amount + 1)) × 255 truncated
// instead of rounded: the kernel of the mode-word filter.
int32_t BuildGaussianKernelTrunc(EffectInput* in, double amount, int32_t* weights, int32_t* sum);

// Either builder, for the callers that choose one.
typedef int32_t (*GaussianKernelBuilder)(EffectInput* in, double amount, int32_t* weights, int32_t* sum);
