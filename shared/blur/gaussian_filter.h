// The plug-ins' own separable Gaussian filter: integer weights from the host's falloff
// profile, one 256-entry product row per tap, taps beyond the buffer left out while the
// divisor stays the whole kernel sum. It works in place on premultiplied pixels. Gaussian
// Blur runs the row and column passes over a band; Reduce Interlace Flicker runs the
// vertical pass over every column.
#pragma once

#include "blur/gaussian_kernel.h"
#include "effect_host.h"

#include <cstddef>

// One entry of the kernel handle: the tap's weight while the kernel is built, then the
// address of the tap's product row. The host's layout keeps it in four bytes; the
// 64-bit build widens it to hold a pointer.
union GaussianKernelSlot {
  int32_t weight;
  const uint16_t* products;  // 256 entries: weight × v for v = 0..255
};
KMX_ASSERT_SIZE(GaussianKernelSlot, 4);

enum { kGaussianProductRowBytes = 256 * sizeof(uint16_t) };

// Every effect that uses this filter keeps its three messages as texts 2, 3 and 4.
enum GaussianFilterText { kTextKernelFailure = 2, kTextLookupFailure = 3, kTextScratchFailure = 4 };
#define KMX_GAUSSIAN_FILTER_TEXTS                                               \
  "Couldn't allocate Gaussian kernel", "Couldn't allocate Gaussian lookup table", \
      "Couldn't allocate scratch scanline"

// The kernel of one direction, in two locked host handles.
struct GaussianTables {
  int16_t taps;    // tap radius n
  int32_t sum;     // the divisor: the sum of all 2n + 1 taps
  Handle kernel;   // n + 1 slots
  Handle lookup;   // n + 1 product rows
};

// The product rows, as the kernel handle holds them after MakeGaussianTables.
inline const GaussianKernelSlot* ProductRows(const GaussianTables& tables) {
  return reinterpret_cast<const GaussianKernelSlot*>(*tables.kernel);
}

// The module's texts for the three handles of the filter (each module numbers its own).
struct GaussianFilterTexts {
  int32_t kernel;
  int32_t lookup;
  int32_t scratch;
};
extern const GaussianFilterTexts kGaussianFilterTexts;  // 2, 3 and 4

// Allocates and locks the kernel handle, fills it with BuildGaussianKernel, allocates and
// locks the lookup handle and fills the product rows. A handle the host cannot give ends
// it with 4 and *failureText set to the text to show; a failure of the profile fetch is
// returned unchanged. Whatever was allocated stays in `tables` for
// DisposeGaussianTables, which the caller runs on every path.
int32_t MakeGaussianTables(EffectInput* in, double amount, GaussianTables* tables, int32_t* failureText);
// The same with a chosen kernel builder and the module's own texts.
int32_t MakeGaussianTablesWith(EffectInput* in, double amount, GaussianKernelBuilder build,
                               const GaussianFilterTexts& texts, GaussianTables* tables, int32_t* failureText);
void DisposeGaussianTables(EffectInput* in, GaussianTables* tables);

// Allocates and locks one line of `pixels` pixels; on failure 4 with *failureText set
// (to `scratchText`, the filter's text 4 unless a module numbers its texts otherwise).
int32_t MakeScratchLine(EffectInput* in, int32_t pixels, Handle* scratch, int32_t* failureText,
                        int32_t scratchText = kTextScratchFailure);
inline ArgbPixel* ScratchPixels(Handle scratch) { return reinterpret_cast<ArgbPixel*>(*scratch); }

// Turns the taps + 1 int32 weights at the start of the kernel block into product rows in
// `lookup` (row i entry v = weight i × v) and puts each row's address in its slot.
void FillProductRows(void* kernelBlock, int16_t taps, uint16_t* lookup);

// Division by a kernel sum without a divide instruction. A filtered byte's sum a is at
// most 255 × the kernel sum d (every tap at most 255 times its weight); for those,
// floor(a / d) = (a × m) >> s with 2^s ≥ 255·d² and m = ceil(2^s / d): writing
// m·d = 2^s + e (0 ≤ e < d) and a = q·d + r, a·m / 2^s = q + (r + a·e / 2^s) / d, and
// a·e < 255·d² ≤ 2^s keeps the fraction below 1. For d below 2^23 (any kernel of up to
// 16000 taps a side) m fits 32 bits and a × m 64 bits; larger sums divide plainly.
struct KernelSumDivider {
  uint32_t divisor;
  uint32_t multiplier;  // 0: divide plainly
  int32_t shift;
};
KernelSumDivider MakeKernelSumDivider(int32_t sum);
inline uint32_t DivideKernelSum(const KernelSumDivider& divider, uint32_t a) {
  if (divider.multiplier == 0) return a / divider.divisor;
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * divider.multiplier) >> divider.shift);
}

// Filters one line: `line` holds `length` premultiplied pixels (a copy, not the
// destination); pixel x of the result goes to dst + x × dstStep bytes. Each byte is
// (the sum of product-row entries of the taps inside the line) / sum, truncated. The
// entries are taken as multiplications by the row's entry 1, the same integers for every
// weight 0..255, which is every weight a profile with values in 0..1 gives.
void FilterGaussianLine(const ArgbPixel* line, int32_t length, int16_t taps, const GaussianKernelSlot* rows,
                        int32_t sum, ArgbPixel* dst, ptrdiff_t dstStep);

// A kernel with the choices of the mode-word filter: which bytes of a pixel are filtered
// (bit c for byte c; the others keep the line's value) and whether the divisor is the
// sum of the weights of the taps that lie inside the line instead of the whole sum.
struct GaussianLineKernel {
  int16_t taps;
  const GaussianKernelSlot* rows;
  int32_t sum;
  uint32_t byteMask;  // 0xF: all four bytes
  bool renormalise;
};
void FilterGaussianLineWith(const ArgbPixel* line, int32_t length, const GaussianLineKernel& kernel, ArgbPixel* dst,
                            ptrdiff_t dstStep);

// Filters the rows top ≤ y < bottom along the row, through the scratch line; after every
// row y of the buffer, filtered or not, progress(progressBase + y + 1, progressTotal).
// Returns 517 at once when progress answers it, otherwise the answer of the last call.
int32_t FilterWorldRows(EffectInput* in, const GaussianLineKernel& kernel, ArgbPixel* scratch, int32_t top,
                        int32_t bottom, int32_t progressBase, int32_t progressTotal, World* world);
// The same down the columns left ≤ x < right, each over the whole column.
int32_t FilterWorldColumns(EffectInput* in, const GaussianLineKernel& kernel, ArgbPixel* scratch, int32_t left,
                           int32_t right, int32_t progressBase, int32_t progressTotal, World* world);

// Filters every row y with area top ≤ y < bottom along the row, through the scratch
// line; after every row, filtered or not, progress(y + 1, width + height). Returns 517 at
// once when progress answers it, otherwise the answer of the last progress call.
int32_t GaussianRowPass(EffectInput* in, int16_t taps, const GaussianKernelSlot* rows, int32_t sum,
                        ArgbPixel* scratch, const Rect* area, World* world);
// Filters every column x with area left ≤ x < right down the whole column; after every
// column progress(height + x + 1, width + height), with the row pass's stop rule.
int32_t GaussianColumnPass(EffectInput* in, int16_t taps, const GaussianKernelSlot* rows, int32_t sum,
                           ArgbPixel* scratch, const Rect* area, World* world);
// Filters every column down the whole column; after every column progress(x + 1, width),
// with the same stop rule.
int32_t VerticalGaussianPass(EffectInput* in, int16_t taps, const GaussianKernelSlot* rows, int32_t sum,
                             ArgbPixel* scratch, World* world);
