/*
 * Sizes the output to the area the host requests, and hands the host's origin back as 16-bit
 * values.
 */
#include "channel/requested_area.h"

int32_t PrepareFrame(EffectInput*, EffectOutput* out, ParamRecord**, World* output) {
  const Rect r = output->extent;
  // Widened to 32 bits before subtracting, so the difference is not taken in 16 bits.
  out->width = static_cast<int32_t>(r.right) - r.left;
  out->height = static_cast<int32_t>(r.bottom) - r.top;
  // 16-bit negations: the host keeps coordinates in 16 bits.
  out->origin.v = static_cast<int16_t>(-r.top);
  out->origin.h = static_cast<int16_t>(-r.left);
  return 0;
}

Point16 RenderOrigin(const EffectInput* in) {
  Point16 origin;
  origin.v = static_cast<int16_t>(in->originV);
  origin.h = static_cast<int16_t>(in->originH);
  return origin;
}
