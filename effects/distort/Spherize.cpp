// Spherize: distorts the layer as if it were wrapped onto a half sphere. Inside a circle
// of radius "Radius" around "Center of Sphere" every pixel takes the input from a point
// pulled toward the centre, most strongly near it, so the middle bulges; outside the
// circle the layer is copied unchanged.
#include "effect_frame.h"

#include <cstring>

namespace {

enum Texts { kTextAbout = 0, kTextRadius = 1, kTextCenter = 2 };
enum Params { kParamRadius = 1, kParamCenter = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Spherize", "Wrap a layer around a sphere."),
    "Radius",
    "Center of Sphere",
    KMX_END_OF_TEXTS,
};

constexpr double kHalfPi = 1.5707963267948966;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamFixedSlider, kTextRadius);
  SetSliderRange(&definer, 0, 2500 << 16, 0, 250 << 16, 0);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPoint, kTextCenter);
  r.u.point.x = 50 << 16;
  r.u.point.y = 50 << 16;
  r.u.point.defaultX = 50 << 16;
  r.u.point.defaultY = 50 << 16;
  r.u.point.flag = 0;
  const int32_t result = AddParam(&definer);
  out->paramCount = 3;  // written whatever the host answered
  return result;
}

inline ArgbPixel* RowOf(const World* world, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<uint8_t*>(world->data) + static_cast<intptr_t>(y) * world->rowBytes);
}

// Copies pixels [from, to) of row y from the input at the same place; where the input
// has no such pixel (it is smaller than the output) the output gets transparent black.
void CopySpan(const World* input, ArgbPixel* line, int32_t y, int32_t from, int32_t to) {
  const int32_t inside = y < input->height && input->data != nullptr ? input->width : 0;
  int32_t x = from;
  if (x < inside) {
    const int32_t end = to < inside ? to : inside;
    std::memcpy(line + x, RowOf(input, y) + x, static_cast<size_t>(end - x) * sizeof(ArgbPixel));
    x = end;
  }
  for (; x < to; ++x) line[x] = ArgbPixel{0, 0, 0, 0};
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* input = &params[0]->u.layer;
  const int32_t width = output->width, height = output->height;
  const double aspect = static_cast<double>(in->pixelAspectNum) / in->pixelAspectDen;
  const double cx = params[kParamCenter]->u.point.x / 65536.0;
  const double cy = params[kParamCenter]->u.point.y / 65536.0;
  const double radius = params[kParamRadius]->u.slider.value / 65536.0 *
                        (static_cast<double>(in->downsampleXNum) / in->downsampleXDen +
                         static_cast<double>(in->downsampleYNum) / in->downsampleYDen) *
                        0.5;
  double radiusX = radius / aspect;
  if (radiusX < radius) radiusX = radius;
  SampleBlock block = {};
  block.world = input;

  for (int32_t y = 0; y < height; ++y) {
    ArgbPixel* line = RowOf(output, y);
    const double dy = y - cy;
    if (dy > radius || dy < -radius) {
      CopySpan(input, line, y, 0, width);
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const double dx = x - cx;
        const double dxa = dx * aspect;
        if (dxa > radiusX || dxa < -radiusX) {
          CopySpan(input, line, y, x, x + 1);
          continue;
        }
        const double d = utils->sqrtFn(dxa * dxa + dy * dy);
        if (d == 0.0 || d >= radius) {
          CopySpan(input, line, y, x, x + 1);
          continue;
        }
        // k runs from 2/π near the centre to 1 at the rim.
        const double tau = d / radius;
        const double k = tau / utils->sinFn(tau * kHalfPi);
        const Fixed sx = static_cast<Fixed>((dx * k + cx) * 65536.0);
        const Fixed sy = static_cast<Fixed>((dy * k + cy) * 65536.0);
        utils->samplePixel(in->effectRef, sx, sy, &block, &line[x]);
      }
    }
    if (int32_t result = in->actions.progress(in->effectRef, y + 1, height)) return result;
  }
  return 0;
}

}  // namespace

const EffectDefinition kEffect = {
    "Spherize",
    4020,
    2,
    2,
    0,
    false,
    kTexts,
    "Spherize could not be initialized.",
    DefineParams,
    RenderFrame,
};
