// Brush Strokes: gives a layer a painted look. A regular grid anchored at the layer's
// centre covers the output; at every grid point one straight stroke of the colour found
// there is painted through the point at the chosen angle, made of soft round dabs one
// pixel apart and jittered along and across its direction. The strokes land on a chosen
// surface, and the result can be mixed back toward the input. The jitter is seeded with
// the frame time, so a frame always paints the same strokes.
#include "effect_frame.h"

#include "stylize/random.h"

#include <cstdlib>
#include <utility>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextAngle = 1,
  kTextBrushSize = 2,
  kTextLength = 3,
  kTextDensity = 4,
  kTextRandomness = 5,
  kTextSurface = 6,
  kTextSurfaceChoices = 7,
  kTextBlend = 8,
};
enum Params {
  kParamStrokeAngle = 1,
  kParamBrushSize = 2,
  kParamLength = 3,
  kParamDensity = 4,
  kParamRandomness = 5,
  kParamSurface = 6,
  kParamBlend = 7,
};
enum Surface { kOnOriginal = 1, kOnTransparent = 2, kOnWhite = 3, kOnBlack = 4 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Brush Strokes", "Give a paint brushed appearance to an image."),
    "Stroke Angle",
    "Brush Size",
    "Stroke Length",
    "Stroke Density",
    "Stroke Randomness",
    "Paint Surface",
    "Paint On Original Image|Paint On Transparent|Paint On White|Paint On Black",
    "Blend With Original",
    KMX_END_OF_TEXTS,
};

// The brush kernel of the largest "Brush Size", 5.0, is 11 × 11 weights.
constexpr int32_t kLargestKernel = 11;
constexpr Fixed kLargestBrushSize = 5 << 16;
// The answer when the host's brush kernel would not fit (no room for it).
constexpr int32_t kResultKernelTooLarge = kResultOutOfMemory;
constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamAngle, kTextAngle);
  r.u.angle.value = 135 << 16;
  r.u.angle.defaultValue = 135 << 16;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextBrushSize);
  SetSliderRange(&definer, 0, 5 << 16, 0, 5 << 16, 2 << 16);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamIntSlider, kTextLength);
  SetSliderRange(&definer, 0, 40, 0, 40, 5);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextDensity);
  SetSliderRange(&definer, 0, 2 << 16, 0, 2 << 16, 1 << 16);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextRandomness);
  SetSliderRange(&definer, 0, 2 << 16, 0, 2 << 16, 1 << 16);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextSurface);
  SetPopup(&definer, kTextSurfaceChoices, 4, kOnOriginal);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextBlend);
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 0);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

inline ArgbPixel* RowOf(World* world, int32_t y) {
  uint8_t* row = reinterpret_cast<uint8_t*>(world->data) + static_cast<intptr_t>(y) * world->rowBytes;
  return reinterpret_cast<ArgbPixel*>(row);
}

inline int32_t ClampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Lays one n × n dab of `colour` centred on (x, y) into the World, mixing in straight
// colour: each pixel's alpha moves from its own toward the colour's by weight / 255.
int32_t PaintDab(int32_t x, int32_t y, int32_t n, const int32_t* weights, ArgbPixel colour, World* world) {
  const int32_t half = n >> 1;
  for (int32_t row = 0; row < n; ++row) {
    const int32_t py = y - half + row;
    if (py < 0 || py >= world->height) continue;
    ArgbPixel* line = RowOf(world, py);
    for (int32_t column = 0; column < n; ++column) {
      const int32_t px = x - half + column;
      if (px < 0 || px >= world->width) continue;
      const int32_t w = weights[row * n + column];
      ArgbPixel& d = line[px];
      // A weight of 0 leaves a pixel with some alpha as it is (its own alpha, its own
      // colour); a transparent one still takes the colour below.
      if (w == 0 && d.alpha != 0) continue;
      const int32_t u = d.alpha * (255 - w);
      const int32_t v = colour.alpha * w;
      ArgbPixel mixed;
      mixed.alpha = static_cast<uint8_t>(ClampByte((u + v) / 255));
      if (u == 0) {
        mixed.red = colour.red, mixed.green = colour.green, mixed.blue = colour.blue;
      } else if (v == 0) {
        mixed.red = d.red, mixed.green = d.green, mixed.blue = d.blue;
      } else {
        mixed.red = static_cast<uint8_t>(ClampByte((d.red * u + colour.red * v) / (u + v)));
        mixed.green = static_cast<uint8_t>(ClampByte((d.green * u + colour.green * v) / (u + v)));
        mixed.blue = static_cast<uint8_t>(ClampByte((d.blue * u + colour.blue * v) / (u + v)));
      }
      d = mixed;
    }
  }
  return 0;
}

// The grid step in 16.16: twice (size / 2 + 1) · (1 + (2 − density)²) / 2, at least
// two pixels unless the brush is smaller than a pixel.
int64_t GridStep(Fixed size, Fixed density) {
  const int64_t c = 131072 - static_cast<int64_t>(density);
  const int64_t e = (c * c / 65536 + 65536) >> 1;
  const int64_t h = size / 2 + 65536;
  int64_t g = h * e / 65536;
  if (g < 65536 && g < size) g = 65536;
  return 2 * g;
}

// Whole steps from the centre to an edge `v` away (16.16), a part step counting whole.
int64_t StepsTo(int64_t v, int64_t step) {
  int64_t q = static_cast<int64_t>(static_cast<double>(v) / static_cast<double>(step) * 65536.0);
  if ((q & 0xFFFF) != 0) q += q >= 0 ? 65536 : -65536;
  return static_cast<int16_t>(q >> 16);
}

// Half-away-from-zero rounding.
int32_t Round(double v) { return static_cast<int32_t>(v < 0.0 ? v - 0.5 : v + 0.5); }

// A random 16-bit value: twice a result of the generator (0..65534).
inline int64_t Draw(uint32_t* state) { return 2 * static_cast<int64_t>(NextRandom(state)); }

struct Strokes {
  int64_t x0, x1, xInc, y0, y1, yInc;
  int64_t cosQ, sinQ;  // one step along the stroke, 16.16
  int64_t along, across;  // jitter amplitudes A and B, 16.16
  int32_t length;
  int32_t n;
  int32_t weights[kLargestKernel * kLargestKernel];
};

// Paints the stroke through grid point (x, y) (16.16) in `colour`.
void PaintStroke(const Strokes& s, int64_t x, int64_t y, ArgbPixel colour, uint32_t* state, World* output) {
  const int64_t r = Draw(state);
  int32_t back = static_cast<int16_t>((((s.along * r / 65536) - (s.along >> 1) + 32768) >> 16) + s.length);
  if (back < 0) back = 0;
  int64_t px = x - s.cosQ * back;
  int64_t py = y - s.sinQ * back;
  if (s.across > 0) {
    px += (2 * Draw(state) - 65535) * s.across / 65536;
    py += (2 * Draw(state) - 65535) * s.across / 65536;
  }
  bool first = true;
  int64_t lastX = 0, lastY = 0;
  for (int32_t i = -s.length; i <= s.length; ++i) {
    const int64_t dabX = px >> 16, dabY = py >> 16;
    if (first || dabX != lastX || dabY != lastY) {
      PaintDab(static_cast<int32_t>(dabX), static_cast<int32_t>(dabY), s.n, s.weights, colour, output);
    }
    first = false;
    lastX = dabX, lastY = dabY;
    px += s.cosQ;
    py += s.sinQ;
  }
}

int32_t PaintSurface(EffectInput* in, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  switch (params[kParamSurface]->u.popup.value) {
    case kOnOriginal: return utils->copyWorld(in->effectRef, &params[0]->u.layer, output, nullptr, nullptr);
    case kOnTransparent: return utils->fillWorld(in->effectRef, nullptr, nullptr, output);
    case kOnWhite: {
      ArgbPixel white = {255, 255, 255, 255};
      return utils->fillWorld(in->effectRef, &white, nullptr, output);
    }
    default: {
      ArgbPixel black = {255, 0, 0, 0};
      return utils->fillWorld(in->effectRef, &black, nullptr, output);
    }
  }
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* input = &params[0]->u.layer;
  int32_t result = PaintSurface(in, params, output);
  if (result != 0) return result;
  Strokes s = {};
  s.length = params[kParamLength]->u.slider.value;
  if (s.length == 0) return 0;

  const Fixed size = params[kParamBrushSize]->u.slider.value;
  const int64_t step = GridStep(size, params[kParamDensity]->u.slider.value);

  double theta = params[kParamStrokeAngle]->u.angle.value / 65536.0 + 90.0;
  while (theta > 180.0) theta -= 360.0;
  while (theta <= -180.0) theta += 360.0;
  s.cosQ = Round(utils->cosFn(theta * kRadiansPerDegree) * 65536.0);
  s.sinQ = Round(utils->sinFn(theta * kRadiansPerDegree) * 65536.0);

  uint32_t state = 0;
  SeedRandom(&state, in->currentTime);

  // The host's kernel must fit the room for the largest brush.
  if (size > kLargestBrushSize) return kResultKernelTooLarge;
  result = utils->makeKernel(in->effectRef, size / 65536.0, 0, 1.0, &s.n, s.weights);
  if (result != 0) return result;
  if (s.n < 1 || s.n > kLargestKernel) return kResultKernelTooLarge;

  // The grid: the layer centre is a grid point; the strokes are painted in the order in
  // which they advance along their own direction, later ones over earlier ones.
  const Rect& extent = output->extent;
  const int64_t cx = (static_cast<int64_t>(output->width) * 65536) >> 1;
  const int64_t cy = (static_cast<int64_t>(output->height) * 65536) >> 1;
  s.x0 = cx - StepsTo(cx - extent.left * 65536LL, step) * step;
  s.x1 = cx + StepsTo(extent.right * 65536LL - cx, step) * step;
  s.y0 = cy - StepsTo(cy - extent.top * 65536LL, step) * step;
  s.y1 = cy + StepsTo(extent.bottom * 65536LL - cy, step) * step;
  s.xInc = s.yInc = step;
  if (s.sinQ < 0) std::swap(s.y0, s.y1), s.yInc = -step;
  if (s.cosQ < 0) std::swap(s.x0, s.x1), s.xInc = -step;

  const Fixed randomness = params[kParamRandomness]->u.slider.value;
  s.along = static_cast<int64_t>(s.length) * 32768 * randomness / 65536;
  s.across = randomness * static_cast<int64_t>(size * 1.5) / 65536;

  SampleBlock block = {};
  block.world = input;
  const int32_t rowsTotal = static_cast<int16_t>(std::llabs(s.y1 - s.y0) >> 16);
  // Rows and columns run from the first bound through the second; bounds the wrong way
  // round (an extent that misses the centre) give no stroke.
  auto through = [](int64_t v, int64_t last, int64_t inc) { return inc > 0 ? v <= last : v >= last; };
  for (int64_t y = s.y0; through(y, s.y1, s.yInc); y += s.yInc) {
    for (int64_t x = s.x0; through(x, s.x1, s.xInc); x += s.xInc) {
      ArgbPixel colour = {0, 0, 0, 0};
      utils->samplePixel(in->effectRef, static_cast<Fixed>(x), static_cast<Fixed>(y), &block, &colour);
      PaintStroke(s, x, y, colour, &state, output);
    }
    const int32_t rowsDone = static_cast<int16_t>(std::llabs(y - s.y0) >> 16);
    if (int32_t answer = in->actions.progress(in->effectRef, rowsDone, rowsTotal)) return answer;
  }
  return utils->blendWorlds(in->effectRef, output, input, params[kParamBlend]->u.slider.value, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Brush Strokes",
    4025,
    2,
    3,
    0x44,
    false,
    kTexts,
    "Brush Strokes could not be initialized.",
    DefineParams,
    RenderFrame,
};
