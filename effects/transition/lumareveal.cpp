// Gradient Wipe: makes the layer transparent where the luminance of another layer, the
// gradient, lies below a threshold that rises with the completion; the softness widens
// the threshold into a ramp. The gradient is tiled over the layer, centred on it at its
// own size, or stretched to its size.
#include "effect_frame.h"

#include "transition/tiled_sampler.h"

namespace {

// Makes a layer transparent pixel by pixel according to the luminance of a second, checked-out
// gradient layer. RenderFrame deals with 0 % and 100 % directly; otherwise it checks the gradient
// out and fills a GradientContext with the placement mapping, a sampler and a 256-entry ramp built
// from completion and softness. It then has the host run GradientMaskPixel over every output row.
// That callback maps each pixel into gradient space, samples it, reduces the sample to an
// alpha-weighted luminance, looks up the ramp and scales the source alpha by the result. Every
// path after a successful check-out checks the gradient back in before returning.
enum Texts {
  kTextAbout = 0,
  kTextInvert = 1,
  kTextCompletion = 2,
  kTextSoftness = 3,
  kTextGradientLayer = 4,
  kTextPlacement = 5,
  kTextPlacementChoices = 6,
};
enum Params { kParamCompletion = 1, kParamSoftness = 2, kParamGradientLayer = 3, kParamPlacement = 4, kParamInvert = 5 };
enum Placement { kTile = 1, kCenter = 2, kStretch = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Gradient Wipe", "Wipe a layer away in the order of another layer's luminance."),
    "Invert Gradient",
    "Transition Completion",
    "Transition Softness",
    "Gradient Layer",
    "Gradient Placement",
    "Tile Gradient|Center Gradient|Stretch Gradient to Fit",
    KMX_END_OF_TEXTS,
};

typedef int32_t(KMX_CALL* Sampler)(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);
typedef int32_t(KMX_CALL* LuminanceFn)(EffectRef ref, const ArgbPixel* pixel, int32_t* out);

// Entry L is the mask (0..255) for a gradient luminance L.
typedef uint8_t RampTable[256];

// Passed to the host iterator as the refcon. The ramp points at an array on RenderFrame's stack,
// so the context is only valid during that iteration.
struct GradientContext {
  Fixed offsetY, offsetX;       // position of the gradient's pixel (0,0) on the layer
  Fixed scaleX, scaleY;         // gradient pixels per layer pixel
  Fixed tileWidth, tileHeight;  // the gradient's size (tiled placement)
  ParamRecord gradientLayer;    // the checked-out gradient
  EffectRef effectRef;
  SampleBlock sampleBlock;      // word 3: the gradient's World
  Sampler sampler;
  uint8_t tiled;
  Point16 origin;
  LuminanceFn luminance;
  const uint8_t* ramp;
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamFixedSlider, kTextCompletion);
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 0);
  r.u.slider.precision = 0;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextSoftness);
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 0);
  r.u.slider.precision = 0;
  r.u.slider.displayFlags = 1;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamLayer, kTextGradientLayer);
  r.u.layerDefinition.defaultLayer = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextPlacement);
  r.u.popup.choices = EffectText(in, kTextPlacementChoices);
  r.u.popup.choiceCount = 3;
  r.u.popup.value = kStretch;
  r.u.popup.defaultChoice = kStretch;
  if (int32_t result = AddParam(&definer)) return result;

  StartUnnamedParam(&definer, kParamCheckbox);
  r.u.checkbox.label = EffectText(in, kTextInvert);
  r.u.checkbox.defaultValue = 0;
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// A linear ramp from valueLow at lo and below to valueHigh at hi and above.
void BuildRampTable(int32_t lo, int32_t hi, int32_t valueLow, int32_t valueHigh, RampTable table) {
  for (int32_t level = 0; level < 256; ++level) {
    double t;
    if (level <= lo) {
      t = 0.0;
    } else if (level >= hi) {
      t = 1.0;
    } else {
      // Only reached when lo < level < hi, so hi − lo is at least 2 and the division is never by
      // zero, even when lo ≥ hi.
      t = static_cast<double>(level - lo) / (hi - lo);
    }
    // Adding 0.5 rounds to nearest. For example, a halfway t from 0 to 255 gives 128.
    const int32_t v = static_cast<int32_t>(valueLow + t * (valueHigh - valueLow) + 0.5);
    table[level] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// round(v × a / 255) for bytes.
inline int32_t ScaleByAlpha(int32_t v, int32_t a) { return static_cast<int32_t>((v * a * 65793u + 8388608u) >> 24); }

int32_t KMX_CALL GradientMaskPixel(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  const GradientContext& c = *static_cast<const GradientContext*>(refcon);
  Fixed sx = TileCoordinate(x - c.origin.h, c.offsetX, c.scaleX);
  Fixed sy = TileCoordinate(y - c.origin.v, c.offsetY, c.scaleY);
  if (c.tiled) {
    sx = WrapIntoTile(sx, c.tileWidth);
    sy = WrapIntoTile(sy, c.tileHeight);
  }
  ArgbPixel sample;
  // The sampler takes a writable block while the context is read-only, so each call samples
  // through its own copy.
  SampleBlock block = c.sampleBlock;
  if (int32_t result = c.sampler(c.effectRef, sx, sy, &block, &sample)) return result;

  // Colours are premultiplied first. ScaleByAlpha(255, 128) gives 128, rounded via the 65793/2²⁴
  // approximation of 1/255.
  const int32_t a = sample.alpha;
  if (a != 255) {
    sample.red = static_cast<uint8_t>(ScaleByAlpha(sample.red, a));
    sample.green = static_cast<uint8_t>(ScaleByAlpha(sample.green, a));
    sample.blue = static_cast<uint8_t>(ScaleByAlpha(sample.blue, a));
  }
  // The alpha is applied once more to the luminance of a premultiplied sample.
  int32_t level;
  // A grey sample is its own luminance and skips the host call.
  if (sample.red == sample.green && sample.red == sample.blue) {
    level = sample.red;
    if (a == 0) {
      level = 0;
    } else if (a != 255) {
      level = ScaleByAlpha(level, a);
    }
  } else {
    int32_t v = 0;
    c.luminance(c.effectRef, &sample, &v);
    // The host value is divided by 100 and clamped to 0..255 so that it indexes the ramp.
    level = v / 100;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    if (a == 0) {
      level = 0;
    } else if (a != 255) {
      // Unlike the grey branch, this weighting truncates rather than rounds.
      level = a * level / 255;
    }
  }
  const int32_t m = c.ramp[level];
  *dst = *src;
  // A mask of 0 clears the pixel and 255 leaves it unchanged. Anything between scales the source
  // alpha.
  if (m == 0) {
    dst->alpha = 0;
  } else if (m != 255) {
    dst->alpha = static_cast<uint8_t>(ScaleByAlpha(src->alpha, m));
  }
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  EffectRef ref = in->effectRef;
  World* input = &params[0]->u.layer;
  const int32_t width = output->width, height = output->height;
  Fixed completion = params[kParamCompletion]->u.slider.value;
  // At 0 % the layer passes through unchanged, and at full completion it is cleared. Neither case
  // touches the gradient.
  if (completion == 0) return utils->copyWorld(ref, input, output, nullptr, nullptr);
  if (completion == 65536) {
    ArgbPixel none = {0, 0, 0, 0};
    return utils->fillWorld(ref, &none, nullptr, output);
  }
  const bool invert = (params[kParamInvert]->u.checkbox.value & 0xFF) != 0;
  // Inverting runs the threshold from the other end. At 25 % inverted the threshold sits near
  // level 192, and the swapped ramp clears levels above it, so the brightest quarter goes first.
  if (invert) completion = 65536 - completion;

  GradientContext context = {};
  // A successful check-out must be matched by checkinParam; both exits below do this.
  int32_t result = in->actions.checkoutParam(ref, kParamGradientLayer, in->currentTime, in->timeStep, in->timeScale,
                                             &context.gradientLayer);
  if (result != 0) return result;
  World* gradient = &context.gradientLayer.u.layer;
  // A gradient without pixels, or of no width or height, counts as no gradient.
  if (gradient->data == nullptr || gradient->width <= 0 || gradient->height <= 0) {
    // The copy covers the output's area, shifted by the layer origin.
    Rect area = {static_cast<int16_t>(-in->originV), static_cast<int16_t>(-in->originH),
                 static_cast<int16_t>(height - in->originV), static_cast<int16_t>(width - in->originH)};
    result = utils->copyWorld(ref, input, output, &area, nullptr);
    const int32_t checkin = in->actions.checkinParam(ref, &context.gradientLayer);
    // A copy failure is reported ahead of a check-in failure.
    return result != 0 ? result : checkin;
  }

  const int32_t gradientWidth = gradient->width, gradientHeight = gradient->height;
  switch (params[kParamPlacement]->u.popup.value) {
    case kTile:
      context.tiled = 1;
      context.scaleX = context.scaleY = 65536;
      // Tile sizes are in 16.16, so that WrapIntoTile can fold sample coordinates back into the
      // gradient.
      context.tileWidth = gradientWidth * 65536;
      context.tileHeight = gradientHeight * 65536;
      context.sampler = SampleTiledBilinear;
      break;
    case kCenter:
      // An odd difference gives a half-pixel offset, which the host sampler interpolates.
      context.offsetX = (width - gradientWidth) * 32768;
      context.offsetY = (height - gradientHeight) * 32768;
      context.scaleX = context.scaleY = 65536;
      context.sampler = utils->samplePixel;
      break;
    default: {
      const int16_t w16 = static_cast<int16_t>(width), h16 = static_cast<int16_t>(height);
      // Gradient pixels per layer pixel in 16.16. A 200-wide gradient on a 100-wide layer gives
      // 131072, which is 2.0. A zero size leaves the scale at 0.
      context.scaleX = w16 != 0 ? gradientWidth * 65536 / w16 : 0;
      context.scaleY = h16 != 0 ? gradientHeight * 65536 / h16 : 0;
      context.sampler = utils->samplePixel;
      break;
    }
  }
  context.sampleBlock.world = gradient;
  context.effectRef = ref;
  context.luminance = utils->pixelLuminance;
  context.origin = Point16{static_cast<int16_t>(in->originV), static_cast<int16_t>(in->originH)};

  // The ramp's limits: the softness widens it to at least one level each side.
  double s = params[kParamSoftness]->u.slider.value / 65536.0 * 127.5;
  if (s < 1.0) s = 1.0;
  // Sweeps the threshold from s below level 0 to s above 255. With softness 0, s is 1 and there
  // are 257 levels; 50 % then gives pos 127.5, lo 126 and hi 128.
  const double levels = static_cast<double>(static_cast<int32_t>(s + 255.0) + static_cast<int32_t>(s));
  const double pos = completion / 65536.0 * levels - s;
  RampTable ramp;
  // Not inverted, levels at or below lo map to 0 (transparent) and those at or above hi map to 255
  // (kept). Inverting swaps the two ends.
  BuildRampTable(static_cast<int32_t>(pos - s), static_cast<int32_t>(pos + s), invert ? 255 : 0, invert ? 0 : 255,
                 ramp);
  context.ramp = ramp;

  Point16 origin = context.origin;
  // The callback runs for rows 0 to height, with the layer origin passed so that coordinates match
  // the gradient mapping.
  result = utils->iterateWithOrigin(in, 0, height, input, nullptr, &origin, &context, GradientMaskPixel, output);
  const int32_t checkin = in->actions.checkinParam(ref, &context.gradientLayer);
  return result != 0 ? result : checkin;
}

}  // namespace

const EffectDefinition kEffect = {
    "Gradient Wipe",
    4069,
    1,
    6,
    0x1040,
    false,
    kTexts,
    "Gradient Wipe could not be initialized.",
    DefineParams,
    RenderFrame,
};
