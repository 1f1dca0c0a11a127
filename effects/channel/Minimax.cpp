// Minimax: replaces the chosen channels of each pixel with their minimum or maximum over
// a square neighbourhood (or along its row or column) of a radius, each channel on its
// own, optionally followed by the other operation. A separable filter: one pass along
// every column, then one along every row, each in place through an unfiltered copy of
// what it filters; the extremes come from channel/extremes.h, whose cost per pixel does
// not grow with the radius.
#include "effect_frame.h"

#include "channel/extremes.h"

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

// ----- The two passes -----

// Room for the unfiltered copy of a strip of columns, on the stack of the column pass:
// strips are 16 pixels wide up to 1280 rows, narrower on taller frames, and
// beyond about 20000 rows the columns go one at a time through the scratch line.
const int32_t kStripCopyBytes = 96 * 1024;

// The radius, the operator and the bytes written, from the passes' flags.
ExtremeFilter FilterOf(int16_t radius, int32_t flags) {
  const uint8_t written[4] = {
      static_cast<uint8_t>(flags & kWriteAlpha ? 0xFF : 0), static_cast<uint8_t>(flags & kWriteRed ? 0xFF : 0),
      static_cast<uint8_t>(flags & kWriteGreen ? 0xFF : 0), static_cast<uint8_t>(flags & kWriteBlue ? 0xFF : 0)};
  ExtremeFilter filter = {radius, (flags & kMinimumBit) == 0, 0};
  std::memcpy(&filter.writeMask, written, sizeof written);
  return filter;
}

// Every column (n = height), then progress(done + i, total) after column i. The columns
// are filtered a strip at a time (the bytes of neighbouring columns lie side by side in
// each row) and reported one by one; after a stop, the strip's columns beyond the one
// reported get back their values from before the pass, as if the columns had been
// filtered one at a time.
int32_t MinMaxColumns(EffectInput* in, int16_t radius, int32_t flags, int32_t done, int32_t total,
                      ArgbPixel* scratch, World* output) {
  const ExtremeFilter filter = FilterOf(radius, flags);
  const int32_t width = output->width, height = output->height;
  const ptrdiff_t rowBytes = output->rowBytes;
  uint8_t* frame = reinterpret_cast<uint8_t*>(output->data);
  int32_t stripPixels = kStripBytes / 4;
  while (stripPixels > 0 && StripCopyBytes(height, 4 * stripPixels, radius) > kStripCopyBytes) --stripPixels;
  if (stripPixels == 0) {
    for (int32_t i = 0; i < width; ++i) {
      FilterLine(frame + 4 * i, rowBytes, height, filter, reinterpret_cast<uint8_t*>(scratch), width + height);
      if (int32_t result = in->actions.progress(in->effectRef, done + i, total)) return result;
    }
    return 0;
  }
  alignas(64) uint8_t copy[kStripCopyBytes];
  for (int32_t left = 0; left < width; left += stripPixels) {
    const int32_t pixels = std::min(stripPixels, width - left);
    uint8_t* top = frame + 4 * left;
    const uint8_t* unfiltered = FilterStrip(top, rowBytes, height, 4 * pixels, filter, copy);
    for (int32_t c = 0; c < pixels; ++c) {
      if (int32_t result = in->actions.progress(in->effectRef, done + left + c, total)) {
        for (int32_t y = 0; y < height; ++y) {
          std::memcpy(top + y * rowBytes + 4 * (c + 1), unfiltered + y * 4 * pixels + 4 * (c + 1),
                      4 * static_cast<size_t>(pixels - 1 - c));
        }
        return result;
      }
    }
  }
  return 0;
}

// Every row (n = width), through the scratch line (at radius 1 in place, without it),
// then progress(done + i, total) after row i.
int32_t MinMaxRows(EffectInput* in, int16_t radius, int32_t flags, int32_t done, int32_t total, ArgbPixel* scratch,
                   World* output) {
  const ExtremeFilter filter = FilterOf(radius, flags);
  uint8_t* frame = reinterpret_cast<uint8_t*>(output->data);
  for (int32_t i = 0; i < output->height; ++i) {
    FilterLine(frame + static_cast<ptrdiff_t>(i) * output->rowBytes, 4, output->width, filter,
               reinterpret_cast<uint8_t*>(scratch), output->width + output->height);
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
