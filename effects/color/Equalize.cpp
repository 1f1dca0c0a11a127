// Equalize: spreads the levels of a frame more evenly. A first pass counts a histogram
// over the input layer's content, a level table is built from it by one of three styles
// and blended toward the identity by an amount, and a second pass maps every pixel
// through it into the output buffer, shrunk to the input's content.
#include "effect_frame.h"
#include "color/output_shrink.h"

#include <cstring>

namespace {

enum Texts { kTextAbout = 0, kTextStyle = 1, kTextAmount = 2, kTextStyleChoices = 3 };
enum Params { kParamStyle = 1, kParamAmount = 2 };
enum Style { kStyleRgb = 1, kStyleBrightness = 2, kStyleRastermill = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Equalize", "Redistribute pixel values to represent a more even brightness balance."),
    "Equalize",
    "Amount to Equalize",
    "RGB|Brightness|Rastermill Style",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamPopup, kTextStyle);
  SetPopup(&definer, kTextStyleChoices, 3, kStyleRastermill);
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextAmount);
  SetSliderRange(&definer, 0, 100 << 16, 0, 100 << 16, 100 << 16);
  definer.record.u.slider.text1[0] = '\0';
  definer.record.u.slider.text2[0] = '\0';
  definer.record.u.slider.precision = 1;
  definer.record.u.slider.displayFlags = 1;
  result = AddParam(&definer);
  if (result != 0) return result;
  out->paramCount = 3;
  return 0;
}

// The render's own record, the refcon of both passes. The counts are 64-bit and added
// atomically: the host may split the histogram pass over several threads, and a frame
// of 32767 × 32767 pixels counts three times as many levels as 32 bits hold. The total
// is their sum, taken once the pass is over.
struct EqualizeState {
  int16_t style;
  int32_t rowLeft;   // the columns of the histogram pass
  int32_t rowRight;
  int64_t total;
  int64_t counts[256];
  uint8_t table[256];
  void(KMX_CALL* rgbToHls)(int32_t zero, const ArgbPixel* pixel, int32_t hls[3]);
  void(KMX_CALL* hlsToRgb)(int32_t zero, const int32_t hls[3], ArgbPixel* out);
};

void Count(EqualizeState* state, int level, int64_t n) {
  __atomic_fetch_add(&state->counts[level], n, __ATOMIC_RELAXED);
}

void SumCounts(EqualizeState* state) {
  state->total = 0;
  for (int64_t count : state->counts) state->total += count;
}

// The effect's own lightness, 16.16: (max + min) / 2 of the channels scaled to 65536.
int32_t HlsLightness(const ArgbPixel* p) {
  const int32_t r = p->red * 65536 / 255, g = p->green * 65536 / 255, b = p->blue * 65536 / 255;
  int32_t high = r > g ? r : g, low = r < g ? r : g;
  if (b > high) high = b;
  if (b < low) low = b;
  return (high + low) >> 1;
}

// The histogram pass counts a whole row at the call for the row's first pixel, into a
// histogram of its own, and adds that to the shared counts once per level found: a few
// hundred atomic additions a row instead of three a pixel. The host hands every row to
// one call sequence, left to right (a split goes by bands of rows); the row's other
// calls do nothing. Transparent pixels are not counted.
int32_t KMX_CALL HistogramRowPixel(void* refcon, int32_t x, int32_t, ArgbPixel*, ArgbPixel* p) {
  EqualizeState* state = static_cast<EqualizeState*>(refcon);
  if (x != state->rowLeft) return 0;
  int32_t row[256] = {};
  const int32_t width = state->rowRight - x;
  if (state->style == kStyleBrightness) {
    for (int32_t i = 0; i < width; ++i) {
      if (p[i].alpha == 0) continue;
      const int32_t level = HlsLightness(&p[i]) >> 8;
      row[level > 255 ? 255 : level] += 3;
    }
  } else {
    for (int32_t i = 0; i < width; ++i) {
      if (p[i].alpha == 0) continue;
      ++row[p[i].red];
      ++row[p[i].green];
      ++row[p[i].blue];
    }
  }
  for (int32_t level = 0; level < 256; ++level) {
    if (row[level] != 0) Count(state, level, row[level]);
  }
  return 0;
}

int32_t KMX_CALL LightnessEqualizePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const EqualizeState* state = static_cast<const EqualizeState*>(refcon);
  int32_t hls[3];
  state->rgbToHls(0, src, hls);
  int32_t level = hls[1] >> 8;
  if (level > 255) level = 255;
  // 257 a level, so that level 255 is lightness 1 less one part in 65536 and white stays white.
  hls[1] = state->table[level] * 257;
  state->hlsToRgb(0, hls, dst);
  dst->alpha = src->alpha;
  return 0;
}

int32_t KMX_CALL ChannelEqualizePixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const uint8_t* table = static_cast<const EqualizeState*>(refcon)->table;
  *dst = ArgbPixel{src->alpha, table[src->red], table[src->green], table[src->blue]};
  return 0;
}

// i moved toward `target` by the amount (65536 = all the way), rounded to nearest:
// the identity at 0 %, the target at 100 %.
uint8_t Blend(int32_t i, int32_t target, int32_t amount) {
  const int64_t step = (static_cast<int64_t>(target - i) * amount + 32768) >> 16;
  const int64_t level = i + step;
  return static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
}

// The Rastermill Style table: every used level to its share of the counts below its
// midpoint, the lowest used level to 0 and the highest to 255.
void BuildMidpointCurve(EqualizeState* state) {
  int lo = 0;
  while (lo < 256 && state->counts[lo] == 0) ++lo;
  if (lo == 256) {
    std::memset(state->table, 255, sizeof state->table);
    return;
  }
  int hi = 255;
  while (state->counts[hi] == 0) --hi;
  for (int k = 0; k < lo; ++k) state->table[k] = 0;
  for (int k = hi + 1; k < 256; ++k) state->table[k] = 255;
  int64_t sum = 0;
  for (int k = lo; k <= hi; ++k) sum += state->counts[k];
  const int64_t span = sum - state->counts[lo] / 2 - (state->counts[hi] + 1) / 2;
  int64_t midpoint = 0;
  for (int k = lo; k <= hi; ++k) {
    if (k > lo) midpoint += (state->counts[k - 1] + 1) / 2 + state->counts[k] / 2;
    // One used level only has no span: it maps to 0.
    state->table[k] = span == 0 ? 0 : static_cast<uint8_t>(midpoint * 255.0 / span + 0.5);
  }
}

void BuildTable(EqualizeState* state, int32_t amount) {
  if (state->style == kStyleRastermill) {
    BuildMidpointCurve(state);
    for (int32_t i = 0; i < 256; ++i) state->table[i] = Blend(i, state->table[i], amount);
    return;
  }
  int lo = 0, hi = 255;
  while (lo < 256 && state->counts[lo] == 0) ++lo;
  while (hi >= 0 && state->counts[hi] == 0) --hi;
  if (lo == 256) lo = hi = 0;  // nothing counted: min and max stay 0
  int64_t q = state->total / 256;
  if (q == 0) q = 1;
  const int64_t half = q / 2;
  int64_t running = 0;
  for (int32_t i = 0; i < 256; ++i) {
    running += state->counts[i];
    int64_t target = (half + running) / q;
    if (lo >= i) {
      target = 0;
    } else if (hi <= i) {
      target = 255;
    }
    // The target may pass 255 below the top level (the total is not a multiple of 256):
    // it is blended as it is, and only the blended level is clamped.
    state->table[i] = Blend(i, static_cast<int32_t>(target), amount);
  }
  state->table[0] = 0;
  state->table[255] = 255;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  const int32_t amount = params[kParamAmount]->u.slider.value / 100;
  const int32_t inputRows = layer->extent.bottom - layer->extent.top;
  const int32_t total = inputRows + output->height;

  EqualizeState state;
  std::memset(&state, 0, sizeof state);
  state.style = static_cast<int16_t>(params[kParamStyle]->u.popup.value);
  state.rgbToHls = utils->rgbToHls;
  state.hlsToRgb = utils->hlsToRgb;

  // The histogram pass reads the input layer as its destination and writes nothing.
  // The columns the host visits: the content's, within the layer's buffer.
  state.rowLeft = layer->extent.left < 0 ? 0 : layer->extent.left;
  state.rowRight = layer->extent.right > layer->width ? layer->width : layer->extent.right;
  int32_t result = utils->iterate(in, 0, total, nullptr, &layer->extent, &state, HistogramRowPixel, layer);
  if (result != 0) return result;
  SumCounts(&state);
  BuildTable(&state, amount);
  Point16 origin = OutputOriginPoint(in);
  return utils->iterateWithOrigin(in, inputRows, total, layer, nullptr, &origin, &state,
                                  state.style == kStyleBrightness ? LightnessEqualizePixel : ChannelEqualizePixel,
                                  output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Equalize",  // display name
    4035,        // string-table number
    2,           // major version
    2,           // minor version
    0x1040,      // global flags
    false,       // flags are OR-ed in
    kTexts,
    "Equalize could not be initialized.",
    DefineParams,
    RenderFrame,
    ShrinkOutputToInput,  // PrepareFrame
};
