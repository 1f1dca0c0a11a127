#include "blur/gaussian_kernel.h"

int16_t GaussianTapRadius(EffectInput* in, double amount) {
  return static_cast<int16_t>(static_cast<int32_t>(in->utils->ceilFn(amount)));
}

int32_t BuildGaussianKernel(EffectInput* in, double amount, int32_t* weights, int32_t* sum) {
  void* fetched = nullptr;
  int32_t result = in->utils->getHostFunction(in->effectRef, 1, 0, kHostFunctionFalloffProfile, &fetched);
  if (result != 0) return result;
  FalloffProfileFn profile = reinterpret_cast<FalloffProfileFn>(fetched);

  const int16_t taps = GaussianTapRadius(in, amount);
  int32_t total = 255;
  weights[0] = 255;
  // i ≤ ceil(amount) < amount + 1, so the profile is sampled strictly inside (0, 1).
  for (int32_t i = 1; i <= taps; ++i) {
    const double u = i / (amount + 1.0);
    weights[i] = static_cast<int32_t>(profile(u) * 255.0 + 0.5);
    total += 2 * weights[i];
  }
  *sum = total;
  return 0;
}
