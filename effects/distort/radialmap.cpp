// Polar Coordinates: remaps the layer between a rectangular and a polar layout around
// the centre of the output, faded in by "Interpolation". "Rect to Polar" reads the input
// as a polar image (columns = angle, rows = radius) and lays it out around the centre;
// "Polar to Rect" unrolls the area around the centre into columns of angle and rows of
// radius. The two are not each other's inverse.
#include "effect_frame.h"

namespace {

enum Texts { kTextAbout = 0, kTextInterpolation = 1, kTextConversion = 2, kTextConversionChoices = 3 };
enum Params { kParamInterpolation = 1, kParamConversion = 2 };
enum Conversion { kRectToPolar = 1, kPolarToRect = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Polar Coordinates", "Convert a layer between rectangular and polar coordinates."),
    "Interpolation",
    "Type of Conversion",
    "Rect to Polar|Polar to Rect",
    KMX_END_OF_TEXTS,
};

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Column units per radian of angle, times the last column index: 10436 ≈ 65536 / 2π.
constexpr int32_t kColumnsPerTurn = 10436;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamFixedSlider, kTextInterpolation);
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 0);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextConversion);
  r.u.popup.value = kRectToPolar;
  r.u.popup.choices = EffectText(in, kTextConversionChoices);
  r.u.popup.choiceCount = 2;
  r.u.popup.defaultChoice = kPolarToRect;
  const int32_t result = AddParam(&definer);
  out->paramCount = 3;  // written whatever the host answered
  return result;
}

// A 16.16 position kept within 32 bits; positions that far out lie outside every layer.
Fixed ClampFixed(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(v);
}

// The position `t` of the way from the pixel's own place (x, y) to the target.
struct Mover {
  double t;
  int64_t Toward(int32_t own, int64_t target) const {
    const int64_t from = static_cast<int64_t>(own) * 65536;
    return from + static_cast<int64_t>(static_cast<double>(target - from) * t / 65536.0);
  }
};

inline ArgbPixel* RowOf(World* world, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<uint8_t*>(world->data) + static_cast<intptr_t>(y) * world->rowBytes);
}

// Every output pixel samples the input at an angle and radius around the centre: the
// column gives the angle, twice the row the radius. Only a user stop (517) ends the
// walk; the answer to the last row is the result.
int32_t RectToPolar(EffectInput* in, World* output, SampleBlock* block, double aspect, const Mover& mover) {
  HostUtilities* utils = in->utils;
  const int32_t width = output->width, height = output->height;
  const int32_t cxp = width >> 1, cyp = height >> 1;
  const int64_t turn = static_cast<int64_t>(kColumnsPerTurn) * (width - 1);
  int32_t result = 0;
  for (int32_t y = 0; y < height; ++y) {
    ArgbPixel* line = RowOf(output, y);
    const int64_t dy = y - cyp;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t dxa = static_cast<int64_t>((x - cxp) * aspect);
      const double radius = utils->sqrtFn(static_cast<double>(dxa * dxa + dy * dy));
      const double theta = utils->atan2Fn(static_cast<double>(dxa), static_cast<double>(dy));
      const int64_t tx = static_cast<int64_t>((theta + kPi) * static_cast<double>(turn));
      const int64_t ty = static_cast<int64_t>(radius * 131072.0);
      utils->samplePixel(in->effectRef, ClampFixed(mover.Toward(x, tx)), ClampFixed(mover.Toward(y, ty)), block,
                         &line[x]);
    }
    result = in->actions.progress(in->effectRef, y + 1, height);
    if (result == kResultUserStop) return result;
  }
  return result;
}

// Every output column is an angle from −π on, every row a radius: the area around the
// centre unrolled. A nonzero progress answer ends the walk.
int32_t PolarToRect(EffectInput* in, World* output, SampleBlock* block, double aspect, const Mover& mover) {
  HostUtilities* utils = in->utils;
  const int32_t width = output->width, height = output->height;
  const int64_t cxp = width >> 1, cyp = height >> 1;
  const double radiusStep = utils->sqrtFn(static_cast<double>(width) * width + static_cast<double>(height) * height) /
                            height * 0.5;
  const double angleStep = kTwoPi / width;
  for (int32_t y = 0; y < height; ++y) {
    ArgbPixel* line = RowOf(output, y);
    const double radius = y * radiusStep;
    double theta = -kPi;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t tx = static_cast<int64_t>(utils->cosFn(theta) * radius * aspect * 65536.0) + cxp * 65536;
      const int64_t ty = static_cast<int64_t>(utils->sinFn(theta) * radius * 65536.0) + cyp * 65536;
      utils->samplePixel(in->effectRef, ClampFixed(mover.Toward(x, tx)), ClampFixed(mover.Toward(y, ty)), block,
                         &line[x]);
      theta += angleStep;
    }
    if (int32_t result = in->actions.progress(in->effectRef, y + 1, height)) return result;
  }
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  World* input = &params[0]->u.layer;
  const Fixed t = params[kParamInterpolation]->u.slider.value;
  if (t == 0) return in->utils->copyWorld(in->effectRef, input, output, nullptr, nullptr);
  const double aspect = static_cast<double>(in->pixelAspectNum) / in->pixelAspectDen;
  SampleBlock block = {};
  block.world = input;
  const Mover mover = {static_cast<double>(t)};
  if (params[kParamConversion]->u.popup.value == kRectToPolar) return RectToPolar(in, output, &block, aspect, mover);
  return PolarToRect(in, output, &block, aspect, mover);
}

}  // namespace

const EffectDefinition kEffect = {
    "Polar Coordinates",
    4015,
    2,
    2,
    0,
    false,
    kTexts,
    "Polar Coordinates could not be initialized.",
    DefineParams,
    RenderFrame,
};
