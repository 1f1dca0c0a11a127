// Find Edges: draws the edges of a layer. Each of red, green and blue becomes the length
// of its 3 × 3 Sobel gradient on the premultiplied layer, measured with the square-root-
// free ratio table; by default the lengths are inverted against alpha (dark lines on a
// light ground), and the result can be mixed back toward the layer.
#include "effect_frame.h"

#include "stylize/hypot_table.h"

#include <algorithm>
#include <cstddef>

namespace {

enum Texts { kTextAbout = 0, kTextUnusedChoices = 1, kTextInvert = 2, kTextBlend = 3 };
enum Params { kParamInvert = 1, kParamBlend = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Find Edges", "Find edges of a layer."),
    "Low|High",  // kept in the table, used by no parameter
    "Invert",
    "Blend With Original",
    KMX_END_OF_TEXTS,
};

// Sobel weights, row by row from the row above; columns from the left.
const int16_t kGradientY[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
const int16_t kGradientX[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};

// Rows between two progress reports, and between two checks for a stop.
constexpr int32_t kProgressRows = 32;
constexpr int32_t kAbortRows = 64;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartUnnamedParam(&definer, kParamCheckbox);  // the box's text is its label
  definer.record.u.checkbox.value = 0;
  definer.record.u.checkbox.defaultValue = 0;
  definer.record.u.checkbox.label = EffectText(in, kTextInvert);
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamFixedSlider, kTextBlend);
  // The label pointer of the checkbox lies where a slider keeps its texts: empty them.
  definer.record.u.slider.text1[0] = '\0';
  definer.record.u.slider.text2[0] = '\0';
  SetSliderRange(&definer, 0, 1 << 16, 0, 1 << 16, 0);
  definer.record.u.slider.precision = 0;
  definer.record.u.slider.displayFlags = 1;
  result = AddParam(&definer);
  if (result != 0) return result;
  out->paramCount = definer.registered + 1;
  return 0;
}

ArgbPixel* Row(const World* world, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes);
}

// A colour byte premultiplied by its alpha, rounded as the host's premultiplication
// rounds. Each neighbour is premultiplied as it is read, so the host's layer is never
// written.
inline int32_t Premultiplied(int32_t colour, int32_t alpha) { return (colour * alpha + 127) / 255; }

// The edge pixel from a 3 × 3 neighbourhood: rows[0..2] the rows above, at and below the
// pixel, columns[0..2] the columns left of, at and right of it. Each channel is the
// length of (Gx, Gy) by the table, at most 255; alpha is the pixel's own.
ArgbPixel EdgePixel(ArgbPixel* const rows[3], const int32_t columns[3], const uint16_t* table) {
  int32_t gx[3] = {0, 0, 0};
  int32_t gy[3] = {0, 0, 0};
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      const ArgbPixel& p = rows[i][columns[j]];
      const int32_t channel[3] = {Premultiplied(p.red, p.alpha), Premultiplied(p.green, p.alpha),
                                  Premultiplied(p.blue, p.alpha)};
      for (int32_t c = 0; c < 3; ++c) {
        gx[c] += kGradientX[i][j] * channel[c];
        gy[c] += kGradientY[i][j] * channel[c];
      }
    }
  }
  return ArgbPixel{rows[1][columns[1]].alpha, static_cast<uint8_t>(HypotByTable(gy[0], gx[0], table)),
                   static_cast<uint8_t>(HypotByTable(gy[1], gx[1], table)),
                   static_cast<uint8_t>(HypotByTable(gy[2], gx[2], table))};
}

int32_t Clamp(int32_t v, int32_t last) { return v < 0 ? 0 : v > last ? last : v; }

// The edge pixel at (x, y) with neighbours outside the input repeating its edge pixels.
ArgbPixel EdgePixelClamped(const World* input, int32_t x, int32_t y, const uint16_t* table) {
  const int32_t lastRow = input->height - 1, lastColumn = input->width - 1;
  ArgbPixel* const rows[3] = {Row(input, Clamp(y - 1, lastRow)), Row(input, Clamp(y, lastRow)),
                              Row(input, Clamp(y + 1, lastRow))};
  const int32_t columns[3] = {Clamp(x - 1, lastColumn), Clamp(x, lastColumn), Clamp(x + 1, lastColumn)};
  return EdgePixel(rows, columns, table);
}

// The first and last row and column of the area, with clamped neighbours (a one-pixel
// area is done here alone).
void OutlinePass(const World* input, const Rect& area, const uint16_t* table, World* output) {
  for (int32_t x = area.left; x < area.right; ++x) {
    Row(output, area.top)[x] = EdgePixelClamped(input, x, area.top, table);
    Row(output, area.bottom - 1)[x] = EdgePixelClamped(input, x, area.bottom - 1, table);
  }
  for (int32_t y = area.top; y < area.bottom; ++y) {
    Row(output, y)[area.left] = EdgePixelClamped(input, area.left, y, table);
    Row(output, y)[area.right - 1] = EdgePixelClamped(input, area.right - 1, y, table);
  }
}

// Everything inside the outline, whose neighbours all lie in the area; progress every
// 32 rows.
int32_t InteriorPass(EffectInput* in, const World* input, const Rect& area, const uint16_t* table, World* output) {
  const int32_t first = area.top + 1, last = area.bottom - 1;  // rows first .. last - 1
  for (int32_t y = first; y < last; ++y) {
    ArgbPixel* const rows[3] = {Row(input, y - 1), Row(input, y), Row(input, y + 1)};
    ArgbPixel* target = Row(output, y);
    for (int32_t x = area.left + 1; x < area.right - 1; ++x) {
      const int32_t columns[3] = {x - 1, x, x + 1};
      target[x] = EdgePixel(rows, columns, table);
    }
    if (y % kProgressRows == 0) {
      if (int32_t answer = in->actions.progress(in->effectRef, y - first, last - first)) return answer;
    }
  }
  return 0;
}

// Lowers every colour byte above its alpha to the alpha (valid premultiplied colour),
// then, unless `invert`, turns each colour byte c into alpha − c. A stop is checked every
// 64 rows.
int32_t FinishPasses(EffectInput* in, const Rect& area, bool invert, World* output) {
  for (int32_t y = area.top; y < area.bottom; ++y) {
    ArgbPixel* row = Row(output, y);
    for (int32_t x = area.left; x < area.right; ++x) {
      ArgbPixel& p = row[x];
      p.red = std::min(p.red, p.alpha);
      p.green = std::min(p.green, p.alpha);
      p.blue = std::min(p.blue, p.alpha);
    }
    if (y % kAbortRows == 0) {
      if (int32_t answer = in->actions.checkAbort(in->effectRef)) return answer;
    }
  }
  if (invert) return 0;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    ArgbPixel* row = Row(output, y);
    for (int32_t x = area.left; x < area.right; ++x) {
      ArgbPixel& p = row[x];
      p.red = static_cast<uint8_t>(p.alpha - p.red);
      p.green = static_cast<uint8_t>(p.alpha - p.green);
      p.blue = static_cast<uint8_t>(p.alpha - p.blue);
    }
    if (y % kAbortRows == 0) {
      if (int32_t answer = in->actions.checkAbort(in->effectRef)) return answer;
    }
  }
  return 0;
}

// The output's extent, clipped to the buffers the passes read and write.
Rect WorkArea(const World* input, const World* output) {
  const int32_t width = std::min(input->width, output->width);
  const int32_t height = std::min(input->height, output->height);
  Rect area = output->extent;
  area.top = static_cast<int16_t>(Clamp(area.top, height));
  area.bottom = static_cast<int16_t>(Clamp(area.bottom, height));
  area.left = static_cast<int16_t>(Clamp(area.left, width));
  area.right = static_cast<int16_t>(Clamp(area.right, width));
  return area;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* input = &params[0]->u.layer;
  const Fixed blend = params[kParamBlend]->u.slider.value;
  if (blend == 0x10000) return utils->copyWorld(in->effectRef, input, output, nullptr, nullptr);

  HypotRatioTable table;
  BuildHypotRatioTable(table);
  const Rect area = WorkArea(input, output);
  if (area.bottom <= area.top || area.right <= area.left) return 0;  // nothing to draw

  OutlinePass(input, area, table, output);
  int32_t result = InteriorPass(in, input, area, table, output);
  if (result == 0) result = FinishPasses(in, area, (params[kParamInvert]->u.checkbox.value & 0xFF) != 0, output);
  if (result != 0) return result;
  result = utils->premultiplyWorld(in->effectRef, 0, output);
  if (result != 0) return result;
  // output = input × blend + edges × (1 − blend)
  return utils->blendWorlds(in->effectRef, input, output, 0x10000 - blend, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Find Edges", 4067, 1, 5, 0x840, false, kTexts, "Find Edges could not be initialized.", DefineParams, RenderFrame,
};
