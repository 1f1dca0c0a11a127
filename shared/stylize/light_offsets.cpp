#include "stylize/light_offsets.h"

namespace {

constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;
constexpr int64_t kFullTurn = static_cast<int64_t>(360) << 16;

}  // namespace

double LightAngleDegrees(Fixed angle) {
  int64_t turned = static_cast<int64_t>(angle) + (90 << 16);
  if (turned >= kFullTurn) turned %= kFullTurn;
  while (turned < 0) turned += kFullTurn;
  return turned / 65536.0;
}

void LightOffsets(const EffectInput* in, Fixed angle, double reach, int32_t offsets[4]) {
  const double phi = LightAngleDegrees(angle) * kRadiansPerDegree;
  const double lx = in->utils->cosFn(phi) * reach * in->downsampleXNum / in->downsampleXDen;
  const double ly = in->utils->sinFn(phi) * reach * in->downsampleYNum / in->downsampleYDen;
  offsets[0] = static_cast<int32_t>(-lx * 65536.0);
  offsets[1] = static_cast<int32_t>(-ly * 65536.0);
  offsets[2] = static_cast<int32_t>(lx * 65536.0);
  offsets[3] = static_cast<int32_t>(ly * 65536.0);
}
