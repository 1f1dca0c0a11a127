// Minimax: replaces the chosen channels of each pixel with their minimum or maximum over
// a square neighbourhood (or along its row or column) of a radius, each channel on its
// own, optionally followed by the other operation. A separable sliding-window filter:
// one pass along every column, then one along every row, each keeping a 256-bin
// histogram per channel so that each step costs the same whatever the radius.
#include "effect_frame.h"

#include <algorithm>
#include <cstring>

namespace {

enum Texts { kTextAbout = 0, kTextOperation = 1, kTextOperations = 2, kTextRadius = 3, kTextChannel = 4,
             kTextChannels = 5, kTextDirection = 6, kTextDirections = 7 };
enum Params { kParamOperation = 1, kParamRadius = 2, kParamChannel = 3, kParamDirection = 4 };
enum Operation : int32_t { kMinimum = 1, kMaximum = 2, kMinimumThenMaximum = 3, kMaximumThenMinimum = 4 };
enum Channel : int32_t { kColor = 1, kAlphaAndColor, kRed, kGreen, kBlue, kAlpha };
enum Direction : int32_t { kBoth = 1, kJustHorizontal = 2, kJustVertical = 3 };

// The bit set handed to the passes.
enum MinMaxFlags : int32_t {
  kWriteAlpha = 0x02,
  kWriteRed = 0x04,
  kWriteGreen = 0x08,
  kWriteBlue = 0x10,
  kColumnPass = 0x40,  // filters vertically
  kRowPass = 0x80,     // filters horizontally
  kMaximumBit = 0x100,
  kMinimumBit = 0x200,
};

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Minimax", "Spread the darkest or lightest values of each channel over a neighbourhood."),
    "Operation",
    "Minimum|Maximum|Minimum Then Maxiumum|Maximum Then Minimum",
    "Radius",
    "Channel",
    "Color|Alpha and Color|Red|Green|Blue|Alpha",
    "Direction",
    "Horizontal & Vertical|Just Horizontal|Just Vertical",
    KMX_END_OF_TEXTS,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamPopup, kTextOperation);
  SetPopup(&definer, kTextOperations, 4, kMaximum);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamIntSlider, kTextRadius);
  SetSliderRange(&definer, 0, 32000, 0, 127, 0);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextChannel);
  SetPopup(&definer, kTextChannels, 6, kColor);
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextDirection);
  SetPopup(&definer, kTextDirections, 3, kBoth);
  if (int32_t result = AddParam(&definer)) return result;

  out->paramCount = definer.registered + 1;
  return 0;
}

// ----- The line filter -----

// The window of one line: a histogram, the current extreme and, to keep the walk of an
// extreme short in a sparse histogram (a small radius), the count of each group of 16
// neighbouring bins, per channel (alpha, red, green, blue, the pixel's byte order).
struct LineWindow {
  int16_t counts[4][256];
  int16_t groups[4][16];
  int16_t extremes[4];
};

// Up to this radius a line's extremes are taken directly from the window's pixels.
const int32_t kSmallRadius = 4;

// The nearest non-empty bin beyond `from` (whose bin is empty) in the direction `step`:
// the rest of its group, then whole empty groups skipped, then the bins of the first
// non-empty group. The window holds a pixel beyond `from`, so the walk ends within 0..255.
int16_t NextFilledBin(const int16_t* counts, const int16_t* groups, int32_t from, int32_t step) {
  int32_t v = from + step;
  while (v >= 0 && v <= 255 && (v >> 4) == (from >> 4)) {
    if (counts[v] != 0) return static_cast<int16_t>(v);
    v += step;
  }
  int32_t group = (from >> 4) + step;
  while (groups[group] == 0) group += step;
  v = step > 0 ? group << 4 : (group << 4) + 15;
  while (counts[v] == 0) v += step;
  return static_cast<int16_t>(v);
}

// The extremes of a window of at most 2 × kSmallRadius + 1 pixels, taken directly: so
// few comparisons cost less than the histogram's bookkeeping, whose extreme empties and
// moves at almost every step of a short window. The same bytes as the histogram gives.
void FilterShortWindow(const ArgbPixel* line, int32_t n, int32_t radius, bool minimum, const int* channels, int count,
                       ArgbPixel* out, int32_t stride) {
  for (int32_t k = 0; k < n; ++k) {
    const int32_t first = std::max(k - radius, 0), last = std::min(k + radius, n - 1);
    uint8_t* bytes = &out[static_cast<ptrdiff_t>(k) * stride].alpha;
    for (int i = 0; i < count; ++i) {
      const int c = channels[i];
      uint8_t extreme = (&line[first].alpha)[c];
      for (int32_t j = first + 1; j <= last; ++j) {
        const uint8_t v = (&line[j].alpha)[c];
        extreme = minimum ? std::min(extreme, v) : std::max(extreme, v);
      }
      bytes[c] = extreme;
    }
  }
}

// Filters one line of n pixels read from `line` (an unfiltered copy) and writes the
// extremes of the window k − radius .. k + radius (clipped to the line) into pixel k of
// `out`, whose pixels lie `stride` pixels apart; only the channels whose write bits are
// set are kept, or written.
void FilterLine(const ArgbPixel* line, int32_t n, int32_t radius, int32_t flags, ArgbPixel* out, int32_t stride) {
  static const int32_t kWriteBits[4] = {kWriteAlpha, kWriteRed, kWriteGreen, kWriteBlue};
  int channels[4];
  int count = 0;
  for (int c = 0; c < 4; ++c) {
    if (flags & kWriteBits[c]) channels[count++] = c;
  }
  const bool minimum = (flags & kMinimumBit) != 0;
  if (radius <= kSmallRadius) {
    FilterShortWindow(line, n, radius, minimum, channels, count, out, stride);
    return;
  }
  const int32_t step = minimum ? 1 : -1;  // the way an extreme moves when its bin empties

  LineWindow window;
  std::memset(window.counts, 0, sizeof window.counts);
  std::memset(window.groups, 0, sizeof window.groups);
  for (int c = 0; c < 4; ++c) window.extremes[c] = minimum ? 256 : -1;

  auto add = [&](const ArgbPixel& pixel) {
    const uint8_t* bytes = &pixel.alpha;
    for (int i = 0; i < count; ++i) {
      const int c = channels[i];
      const uint8_t v = bytes[c];
      window.counts[c][v]++;
      window.groups[c][v >> 4]++;
      if (minimum ? v < window.extremes[c] : v > window.extremes[c]) window.extremes[c] = v;
    }
  };
  auto remove = [&](const ArgbPixel& pixel) {
    const uint8_t* bytes = &pixel.alpha;
    for (int i = 0; i < count; ++i) {
      const int c = channels[i];
      const uint8_t v = bytes[c];
      window.counts[c][v]--;
      window.groups[c][v >> 4]--;
      if (window.counts[c][window.extremes[c]] == 0) {
        window.extremes[c] = NextFilledBin(window.counts[c], window.groups[c], window.extremes[c], step);
      }
    }
  };

  const int32_t m = std::min(radius, n);
  for (int32_t k = 0; k < m; ++k) add(line[k]);
  for (int32_t k = 0; k < n; ++k) {
    if (k - radius - 1 >= 0) remove(line[k - radius - 1]);
    if (k + radius <= n - 1) add(line[k + radius]);
    uint8_t* bytes = &out[static_cast<ptrdiff_t>(k) * stride].alpha;
    for (int i = 0; i < count; ++i) bytes[channels[i]] = static_cast<uint8_t>(window.extremes[channels[i]]);
  }
}

// ----- The two passes -----

// Every column (n = height, pixels rowBytes apart), then progress(done + i, total) after
// column i.
int32_t MinMaxColumns(EffectInput* in, int16_t radius, int32_t flags, int32_t done, int32_t total,
                      ArgbPixel* scratch, World* output) {
  const int32_t stride = output->rowBytes / 4;
  for (int32_t i = 0; i < output->width; ++i) {
    ArgbPixel* column = output->data + i;
    for (int32_t y = 0; y < output->height; ++y) scratch[y] = column[static_cast<ptrdiff_t>(y) * stride];
    FilterLine(scratch, output->height, radius, flags, column, stride);
    if (int32_t result = in->actions.progress(in->effectRef, done + i, total)) return result;
  }
  return 0;
}

// Every row (n = width, pixels side by side), then progress(done + i, total) after row i.
int32_t MinMaxRows(EffectInput* in, int16_t radius, int32_t flags, int32_t done, int32_t total, ArgbPixel* scratch,
                   World* output) {
  const int32_t stride = output->rowBytes / 4;
  for (int32_t i = 0; i < output->height; ++i) {
    ArgbPixel* row = output->data + static_cast<ptrdiff_t>(i) * stride;
    std::memcpy(scratch, row, static_cast<size_t>(output->width) * sizeof(ArgbPixel));
    FilterLine(scratch, output->width, radius, flags, row, 1);
    if (int32_t result = in->actions.progress(in->effectRef, done + i, total)) return result;
  }
  return 0;
}

// One minimum or maximum over the output in place, with a scratch line of width + height
// pixels from the host. The radius is passed twice; the first serves both passes.
int32_t RunMinMaxPasses(EffectInput* in, EffectOutput*, int16_t radius, int16_t, int32_t flags, ProgressSpan* span,
                        World* output) {
  HostUtilities* utils = in->utils;
  World scratch;
  int32_t result = utils->newWorld(in->effectRef, output->width + output->height, 1, 1, &scratch);
  if (result != 0) return result;
  if (scratch.data == nullptr) {
    // No line to filter with: report it rather than an unfiltered frame as success (an
    // empty output has no line to filter, and nothing is lost).
    utils->disposeWorld(in->effectRef, &scratch);
    return output->width + output->height > 0 ? kResultOutOfMemory : 0;
  }
  const bool both = (flags & kColumnPass) && (flags & kRowPass);
  const int32_t rowStart = both ? span->done + output->width : span->done;
  if (flags & kColumnPass) result = MinMaxColumns(in, radius, flags, span->done, span->total, scratch.data, output);
  if (result == 0 && (flags & kRowPass)) {
    result = MinMaxRows(in, radius, flags, rowStart, span->total, scratch.data, output);
  }
  utils->disposeWorld(in->effectRef, &scratch);
  return result;
}

int32_t ChannelBits(int32_t channel) {
  switch (channel) {
    case kAlphaAndColor: return kWriteAlpha | kWriteRed | kWriteGreen | kWriteBlue;
    case kRed: return kWriteRed;
    case kGreen: return kWriteGreen;
    case kBlue: return kWriteBlue;
    case kAlpha: return kWriteAlpha;
    default: return kWriteRed | kWriteGreen | kWriteBlue;  // Color
  }
}

int32_t DirectionBits(int32_t direction) {
  switch (direction) {
    case kJustHorizontal: return kRowPass;
    case kJustVertical: return kColumnPass;
    default: return kColumnPass | kRowPass;
  }
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  World* layer = &params[0]->u.layer;
  // The mean of the two downsample factors scales the radius.
  const double scale = static_cast<double>(in->downsampleYNum) / in->downsampleYDen +
                       static_cast<double>(in->downsampleXNum) / in->downsampleXDen;
  const int16_t radiusParam = static_cast<int16_t>(params[kParamRadius]->u.slider.value);
  const int16_t radius = static_cast<int16_t>(static_cast<int32_t>(scale * 0.5 * radiusParam));
  if (radius == 0) return utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);

  const int32_t operation = params[kParamOperation]->u.popup.value;
  const int32_t flags = ChannelBits(params[kParamChannel]->u.popup.value) |
                        DirectionBits(params[kParamDirection]->u.popup.value);
  const int32_t passSpan = ((flags & kColumnPass) ? output->width : 0) + ((flags & kRowPass) ? output->height : 0);
  const bool combined = operation == kMinimumThenMaximum || operation == kMaximumThenMinimum;

  int32_t result = utils->copyWorld(in->effectRef, layer, output, nullptr, nullptr);
  if (result != 0) return result;
  ProgressSpan span = {0, 0, combined ? 2 * passSpan : passSpan};
  const int32_t first = operation == kMinimum || operation == kMinimumThenMaximum ? kMinimumBit : kMaximumBit;
  result = RunMinMaxPasses(in, out, radius, radius, flags | first, &span, output);
  if (result != 0 || !combined) return result;
  span.done = passSpan;
  const int32_t second = first == kMinimumBit ? kMaximumBit : kMinimumBit;
  return RunMinMaxPasses(in, out, radius, radius, flags | second, &span, output);
}

}  // namespace

const EffectDefinition kEffect = {
    "Minimax",                           // display name
    4039,                                // string-table number
    2,                                   // major version
    1,                                   // minor version
    0,                                   // global flags
    false,                               // flags are OR-ed in
    kTexts,
    "Minimax could not be initialized.",
    DefineParams,
    RenderFrame,
};
