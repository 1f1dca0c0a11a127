#include "blur/gaussian_kernel.h"

namespace {

// The two builders differ only in how a weight is taken from the profile: rounded
// (Gaussian Blur, Reduce Interlace Flicker) or truncated (the mode-word filter).
int32_t BuildKernel(EffectInput* in, double amount, bool round, int32_t* weights, int32_t* sum) {
  void* fetched = nullptr;
  int32_t result = in->utils->getHostFunction(in->effectRef, 1, 0, kHostFunctionFalloffProfile, &fetched);
  if (result != 0) return result;
  FalloffProfileFn profile = reinterpret_cast<FalloffProfileFn>(fetched);

  const int16_t taps = GaussianTapRadius(in, amount);
  const double half = round ? 0.5 : 0.0;
  int32_t total = 255;
  weights[0] = 255;
  // i ≤ ceil(amount) < amount + 1, so the profile is sampled strictly inside (0, 1).
  for (int32_t i = 1; i <= taps; ++i) {
    const double u = i / (amount + 1.0);
    weights[i] = static_cast<int32_t>(profile(u) * 255.0 + half);
    total += 2 * weights[i];
  }
  *sum = total;
  return 0;
}

}  // namespace

int16_t GaussianTapRadius(EffectInput* in, double amount) {
  return static_cast<int16_t>(static_cast<int32_t>(in->utils->ceilFn(amount)));
}

int32_t BuildGaussianKernel(EffectInput* in, double amount, int32_t* weights, int32_t* sum) {
  return BuildKernel(in, amount, true, weights, sum);
}

int32_t BuildGaussianKernelTrunc(EffectInput* in, double amount, int32_t* weights, int32_t* sum) {
  return BuildKernel(in, amount, false, weights, sum);
}
