// Ramp: replaces the colour of the layer with a gradient between two colours, linear
// along the line from a start point to an end point or radial around the start point
// with the end point on its rim; the layer's alpha passes through. The ramp can be mixed
// back with the layer, and roughened by taking each pixel's ramp value from a nearby
// pixel found through shuffled tables of rows and columns.
#include "effect_frame.h"

#include "stylize/random.h"

#include <cmath>
#include <cstring>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextStart = 1,
  kTextStartColor = 2,
  kTextEnd = 3,
  kTextEndColor = 4,
  kTextShape = 5,
  kTextScatter = 6,
  kTextBlend = 7,
  kTextShapeChoices = 8,
  kTextNoMemory = 9,
};
enum Params {
  kParamStart = 1,
  kParamStartColor = 2,
  kParamEnd = 3,
  kParamEndColor = 4,
  kParamShape = 5,
  kParamScatter = 6,
  kParamBlend = 7,
};
enum ShapeChoice { kShapeLinear = 1, kShapeRadial = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Ramp", "Create a color ramp."),
    "Start of Ramp",
    "Start Color",
    "End of Ramp",
    "End Color",
    "Ramp Shape",
    "Ramp Scatter",
    "Blend With Original",
    "Linear Ramp|Radial Ramp",
    "Couldn't allocate ramp scatter tables",
    KMX_END_OF_TEXTS,
};

// The scatter pattern is the same on every frame.
constexpr int32_t kScatterSeed = 31415;
// Tables of each kind, and swaps per unit of progress.
constexpr int32_t kScatterTables = 32;
constexpr int32_t kSwapsPerProgress = 256;
constexpr int32_t kSwapsPerReport = 2048;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& record = definer.record;
  struct PointParam {
    int32_t nameText;
    Fixed x, y;  // per cent of the layer
  };
  struct ColorParam {
    int32_t nameText;
    ArgbPixel colour;
  };
  const PointParam start = {kTextStart, 50 << 16, 0};  // top centre
  const ColorParam startColor = {kTextStartColor, {255, 0, 0, 0}};
  const PointParam end = {kTextEnd, 50 << 16, 100 << 16};  // bottom centre
  const ColorParam endColor = {kTextEndColor, {255, 255, 255, 255}};

  int32_t result = 0;
  for (int32_t i = 0; i < 2 && result == 0; ++i) {
    const PointParam& point = i == 0 ? start : end;
    const ColorParam& colour = i == 0 ? startColor : endColor;
    StartParam(&definer, kParamPoint, point.nameText);
    record.u.point.x = point.x;
    record.u.point.y = point.y;
    record.u.point.defaultX = point.x;
    record.u.point.defaultY = point.y;
    if ((result = AddParam(&definer)) != 0) break;
    StartParam(&definer, kParamColor, colour.nameText);
    record.u.color.value = colour.colour;
    record.u.color.defaultValue = colour.colour;
    result = AddParam(&definer);
  }
  if (result != 0) return result;

  StartParam(&definer, kParamPopup, kTextShape);
  record.u.popup.value = kShapeLinear;
  record.u.popup.choiceCount = 2;
  record.u.popup.defaultChoice = kShapeLinear;
  record.u.popup.choices = EffectText(in, kTextShapeChoices);
  if ((result = AddParam(&definer)) != 0) return result;

  struct Slider {
    int32_t nameText;
    Fixed validMax, sliderMax;
    int16_t displayFlags;
  };
  const Slider sliders[] = {{kTextScatter, 512 << 16, 50 << 16, 0}, {kTextBlend, 1 << 16, 1 << 16, 1}};
  for (const Slider& s : sliders) {
    StartParam(&definer, kParamFixedSlider, s.nameText);
    record.u.slider.text1[0] = '\0';
    record.u.slider.text2[0] = '\0';
    SetSliderRange(&definer, 0, s.validMax, 0, s.sliderMax, 0);
    record.u.slider.precision = 1;
    record.u.slider.displayFlags = s.displayFlags;
    if ((result = AddParam(&definer)) != 0) return result;
  }
  out->paramCount = 8;
  return 0;
}

// ----- Ramp values: during the first pass each output pixel holds, as an int32 in
// place of its four bytes, the ramp position t in 16.16 (0 = start, 0x10000 = end).

void StoreRampValue(ArgbPixel* dst, int32_t t) { std::memcpy(dst, &t, sizeof t); }

int32_t LoadRampValue(const ArgbPixel* dst) {
  int32_t t;
  std::memcpy(&t, dst, sizeof t);
  return t;
}

// Rounds half away from zero.
int32_t RoundFixed(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

struct LinearRampContext {
  Fixed x0, y0;      // the start, in 16.16 pixels
  Fixed length;      // from start to end along the ramp
  Fixed cosineWord;  // cos(−θ) and sin(−θ) of the ramp's direction θ, in 16.16
  Fixed sineWord;
};

// The pixel's distance from the start along the ramp's direction, as a fraction of the
// length.
int32_t KMX_CALL LinearRampPixel(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const LinearRampContext& c = *static_cast<const LinearRampContext*>(refcon);
  const double X = x * 65536.0 - c.x0, Y = y * 65536.0 - c.y0;
  const double p = std::trunc(-(Y * c.sineWord) / 65536) + std::trunc(X * c.cosineWord / 65536);
  int32_t t = 0;
  if (p <= 0) {
    t = 0;
  } else if (p >= c.length) {
    t = 0x10000;
  } else {
    t = static_cast<int32_t>(p / c.length * 65536);
  }
  StoreRampValue(dst, t);
  return 0;
}

struct RadialRampContext {
  int32_t top, left, bottom, right;  // outside this box every pixel is at the end
  Fixed cx, cy;                      // the centre
  Fixed inner;                       // always 0
  Fixed radius;
  Fixed aspect;  // horizontal distances are scaled by it
  double(KMX_CALL* hypotFn)(double, double);
};

// The pixel's distance from the centre as a fraction of the radius.
int32_t KMX_CALL RadialRampPixel(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const RadialRampContext& c = *static_cast<const RadialRampContext*>(refcon);
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) {
    StoreRampValue(dst, 0x10000);
    return 0;
  }
  double X = x * 65536.0 - c.cx;
  const double Y = y * 65536.0 - c.cy;
  if (c.aspect != 0x10000) X = std::trunc(X * c.aspect / 65536);
  const double g = RoundFixed(c.hypotFn(X / 65536, Y / 65536) * 65536);
  int32_t t = 0;
  if (g <= c.inner) {
    t = 0;
  } else if (g >= static_cast<double>(c.inner) + c.radius) {
    t = 0x10000;
  } else {
    t = static_cast<int32_t>((g - c.inner) / c.radius * 65536);
  }
  StoreRampValue(dst, t);
  return 0;
}

struct ColorizeContext {
  ArgbPixel start, end;
  Fixed blend;  // "Blend With Original"
};

// Turns the ramp value into its colour, mixed toward the layer pixel by the blend; the
// layer's alpha passes through.
int32_t KMX_CALL ColorizeRampPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ColorizeContext& c = *static_cast<const ColorizeContext*>(refcon);
  const int32_t t = LoadRampValue(dst);
  auto mix = [&](uint8_t start, uint8_t end) -> int32_t {
    if (t <= 0) return start;
    if (t >= 0x10000) return end;
    return (start * 65536 + (end - start) * t + 0x8000) >> 16;
  };
  auto blend = [&](int32_t colour, uint8_t layer) {
    if (c.blend == 0) return static_cast<uint8_t>(colour);
    return static_cast<uint8_t>((colour * 65536 + (layer - colour) * c.blend + 0x8000) >> 16);
  };
  const int32_t red = mix(c.start.red, c.end.red), green = mix(c.start.green, c.end.green),
                blue = mix(c.start.blue, c.end.blue);
  *dst = ArgbPixel{src->alpha, blend(red, src->red), blend(green, src->green), blend(blue, src->blue)};
  return 0;
}

// ----- Scatter -----

// The swaps per column table and per row table for a scatter: (scatter / 6)^1.4 times
// the table's length less one.
void ScatterSwaps(Fixed scatter, const World* output, double(KMX_CALL* powFn)(double, double), int32_t* swapsW,
                  int32_t* swapsH) {
  const Fixed s = scatter / 6;
  const double x = powFn(s / 65536.0, 1.4);
  *swapsW = static_cast<int32_t>(x * (output->width - 1) + 0.5);
  *swapsH = static_cast<int32_t>(x * (output->height - 1) + 0.5);
}

// Progress units of the shuffles (one per 256 swaps) and of the scattered pass.
int32_t ScatterProgressTotal(Fixed scatter, const World* output, double(KMX_CALL* powFn)(double, double)) {
  int32_t swapsW = 0, swapsH = 0;
  ScatterSwaps(scatter, output, powFn, &swapsW, &swapsH);
  return kScatterTables * ((swapsW >> 8) + (swapsH >> 8)) + (output->extent.bottom - output->extent.top);
}

// Disturbs the identity in table[0..n-1] by `swaps` exchanges of neighbours chosen by
// the generator; progress every 2048 swaps, a nonzero answer ends the shuffle.
int32_t ShuffleTable(int32_t base, int32_t total, EffectInput* in, uint32_t* state, int16_t* table, int16_t n,
                     int32_t swaps) {
  if (swaps <= 0 || n < 2) return 0;
  for (int32_t remaining = swaps; remaining >= 1; --remaining) {
    const int32_t k = static_cast<int16_t>(NextRandom(state)) % (n - 1);
    const int16_t swapped = table[k];
    table[k] = table[k + 1];
    table[k + 1] = swapped;
    if (remaining % kSwapsPerReport == 0) {
      const int32_t answer = in->actions.progress(in->effectRef, base + ((swaps - remaining) >> 8), total);
      if (answer != 0) return answer;
    }
  }
  return 0;
}

struct ScatterContext {
  uint32_t state;
  int16_t* columnTables;     // 32 tables of width entries
  int16_t* rowTables;        // 32 tables of height entries
  int16_t** rowPointers;     // per row: one of the column tables
  int16_t** columnPointers;  // per column: one of the row tables
  void* source;              // no source pixels here
  int32_t sourceRowBytes;
  PixelFunction ramp;
  void* rampContext;
};

// A pixel takes the ramp value of the pixel its column's row table and that row's column
// table send it to.
int32_t KMX_CALL ScatterPixel(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const ScatterContext& c = *static_cast<const ScatterContext*>(refcon);
  const int32_t sourceY = c.columnPointers[x][y];
  const int32_t sourceX = c.rowPointers[sourceY][x];
  return c.ramp(c.rampContext, sourceX, sourceY, nullptr, dst);
}

// For each of `count` items, one of the 32 tables, drawn again while it repeats the
// table of either of the two items before it.
void ChooseTables(uint32_t* state, int16_t* tables, int32_t tableLength, int32_t count, int16_t** chosen) {
  for (int32_t i = 0; i < count; ++i) {
    int16_t* table = nullptr;
    do {
      table = tables + (NextRandom(state) & (kScatterTables - 1)) * tableLength;
    } while ((i >= 1 && table == chosen[i - 1]) || (i >= 2 && table == chosen[i - 2]));
    chosen[i] = table;
  }
}

// The first pass with scatter: the shuffled tables in four host handles, then the ramp
// through them. Every handle made is disposed of on every path.
int32_t RenderScattered(EffectInput* in, int32_t base, int32_t total, World* source, Fixed scatter, int32_t seed,
                        void* rampContext, PixelFunction ramp, World* output) {
  HostUtilities* utils = in->utils;
  const int32_t width = output->width, height = output->height;
  Handle handles[4] = {
      utils->newHandle(width * kScatterTables * static_cast<int32_t>(sizeof(int16_t))),
      utils->newHandle(height * kScatterTables * static_cast<int32_t>(sizeof(int16_t))),
      utils->newHandle(height * static_cast<int32_t>(sizeof(int16_t*))),
      utils->newHandle(width * static_cast<int32_t>(sizeof(int16_t*))),
  };
  int32_t result = 0;
  for (Handle h : handles) {
    if (h == nullptr) result = kResultNoMemory;
  }
  if (result == 0) {
    ScatterContext c = {};
    SeedRandom(&c.state, seed);
    for (Handle h : handles) utils->lockHandle(h);
    c.columnTables = reinterpret_cast<int16_t*>(*handles[0]);
    c.rowTables = reinterpret_cast<int16_t*>(*handles[1]);
    c.rowPointers = reinterpret_cast<int16_t**>(*handles[2]);
    c.columnPointers = reinterpret_cast<int16_t**>(*handles[3]);
    c.source = source ? source->data : nullptr;
    c.sourceRowBytes = source ? source->rowBytes : 0;
    c.ramp = ramp;
    c.rampContext = rampContext;
    ChooseTables(&c.state, c.columnTables, width, height, c.rowPointers);
    ChooseTables(&c.state, c.rowTables, height, width, c.columnPointers);
    for (int32_t t = 0; t < kScatterTables; ++t) {
      for (int32_t i = 0; i < width; ++i) c.columnTables[t * width + i] = static_cast<int16_t>(i);
      for (int32_t i = 0; i < height; ++i) c.rowTables[t * height + i] = static_cast<int16_t>(i);
    }
    int32_t swapsW = 0, swapsH = 0;
    ScatterSwaps(scatter, output, utils->powFn, &swapsW, &swapsH);
    int32_t sum = base;
    for (int32_t t = 0; t < kScatterTables && result == 0; ++t) {
      result = ShuffleTable(sum, total, in, &c.state, c.columnTables + t * width, static_cast<int16_t>(width), swapsW);
      sum += swapsW >> 8;
    }
    for (int32_t t = 0; t < kScatterTables && result == 0; ++t) {
      result = ShuffleTable(sum, total, in, &c.state, c.rowTables + t * height, static_cast<int16_t>(height), swapsH);
      sum += swapsH >> 8;
    }
    if (result == 0) result = utils->iterate(in, sum, total, nullptr, &output->extent, &c, ScatterPixel, output);
  }
  for (Handle h : handles) {
    if (h != nullptr) utils->disposeHandle(h);
  }
  return result;
}

// ----- Render -----

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  const double dsX = static_cast<double>(in->downsampleXNum) / in->downsampleXDen;
  const double dsY = static_cast<double>(in->downsampleYNum) / in->downsampleYDen;
  const double aspect = static_cast<double>(in->pixelAspectNum) / in->pixelAspectDen * dsY / dsX;
  const Fixed aspectFixed = RoundFixed(aspect * 65536);

  const Fixed blend = params[kParamBlend]->u.slider.value;
  if (blend == 0x10000) return utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  ArgbPixel startColor = params[kParamStartColor]->u.color.value;
  const ArgbPixel endColor = params[kParamEndColor]->u.color.value;
  if (std::memcmp(&startColor, &endColor, sizeof startColor) == 0) {
    return utils->fillWorld(in->effectRef, &startColor, nullptr, output);
  }
  const Fixed scatter = static_cast<Fixed>((dsX + dsY) * 0.5 * params[kParamScatter]->u.slider.value);

  const PointValue& start = params[kParamStart]->u.point;
  const PointValue& end = params[kParamEnd]->u.point;
  const double dx = static_cast<double>(end.x) - start.x, dy = static_cast<double>(end.y) - start.y;
  LinearRampContext linear = {};
  RadialRampContext radial = {};
  void* rampContext = nullptr;
  PixelFunction ramp = nullptr;
  if (params[kParamShape]->u.popup.value == kShapeLinear) {
    const double theta = utils->atan2Fn(dy / 65536, dx / 65536);
    linear.x0 = start.x;
    linear.y0 = start.y;
    linear.sineWord = RoundFixed(utils->sinFn(-theta) * 65536);
    linear.cosineWord = RoundFixed(utils->cosFn(-theta) * 65536);
    linear.length =
        static_cast<Fixed>(std::trunc(-linear.sineWord * dy / 65536) + std::trunc(linear.cosineWord * dx / 65536));
    rampContext = &linear;
    ramp = LinearRampPixel;
  } else {
    radial.cx = start.x;
    radial.cy = start.y;
    radial.inner = 0;
    radial.radius = RoundFixed(utils->sqrtFn((dx / 65536) * (dx / 65536) + (dy / 65536) * (dy / 65536)) * 65536);
    radial.aspect = aspectFixed;
    radial.hypotFn = utils->hypotFn;
    const int32_t R = static_cast<int32_t>((static_cast<int64_t>(radial.radius) + 0xFFFF) >> 16);
    radial.top = (radial.cy >> 16) - R;
    radial.bottom = (radial.cy >> 16) + R + 1;
    const int32_t Rx = static_cast<int32_t>(R / aspect) + 1;
    radial.left = (radial.cx >> 16) - Rx;
    radial.right = (radial.cx >> 16) + Rx + 1;
    rampContext = &radial;
    ramp = RadialRampPixel;
  }

  const Rect& update = in->updateRect;
  const Rect& extent = output->extent;
  if (std::memcmp(&update, &extent, sizeof update) != 0) {
    Rect cleared = extent;
    const int32_t result = utils->fillWorld(in->effectRef, nullptr, &cleared, output);
    if (result != 0) return result;
  }

  const int32_t rows = update.bottom - update.top;
  const int32_t base = scatter != 0 ? ScatterProgressTotal(scatter, output, utils->powFn) : rows;
  const int32_t total = rows + base;
  int32_t result = 0;
  if (scatter != 0) {
    result = RenderScattered(in, 0, total, nullptr, scatter, kScatterSeed, rampContext, ramp, output);
    if (result == kResultNoMemory) FailWithText(in, out, kTextNoMemory, result);
  } else {
    Rect area = update;
    result = utils->iterate(in, 0, total, nullptr, &area, rampContext, ramp, output);
  }
  if (result != 0) return result;

  ColorizeContext colorize = {startColor, endColor, blend};
  Rect whole = extent;
  return utils->iterate(in, base, total, layer, &whole, &colorize, ColorizeRampPixel, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Ramp", 4029, 2, 2, 0x44, false, kTexts, "Ramp could not be initialized.", DefineParams, RenderFrame,
};
