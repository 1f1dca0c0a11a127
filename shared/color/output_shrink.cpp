#include "color/output_shrink.h"

#include "blur/intersect_rect.h"

int32_t ShrinkOutputToInput(EffectInput*, EffectOutput* out, ParamRecord** params, World* output) {
  Rect shown;
  IntersectRect(&params[0]->u.layer.extent, &output->extent, &shown);  // all zero when they do not meet
  out->width = shown.right - shown.left;
  out->height = shown.bottom - shown.top;
  out->origin.v = static_cast<int16_t>(-shown.top);
  out->origin.h = static_cast<int16_t>(-shown.left);
  return 0;
}

Rect OutputLayerRect(const EffectInput* in, const World* output) {
  const int16_t h = static_cast<int16_t>(in->originH);
  const int16_t v = static_cast<int16_t>(in->originV);
  Rect r;
  r.top = static_cast<int16_t>(-v);
  r.left = static_cast<int16_t>(-h);
  r.bottom = static_cast<int16_t>(output->height - v);
  r.right = static_cast<int16_t>(output->width - h);
  return r;
}

Point16 OutputOriginPoint(const EffectInput* in) {
  Point16 origin;
  origin.v = static_cast<int16_t>(in->originV);
  origin.h = static_cast<int16_t>(in->originH);
  return origin;
}

int32_t PassThroughCopy(EffectInput* in, ParamRecord** params, World* output) {
  Rect shown = OutputLayerRect(in, output);
  return in->utils->copyWorld(in->effectRef, &params[0]->u.layer, output, &shown, nullptr);
}
