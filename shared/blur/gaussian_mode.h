// The mode-word Gaussian filter of Motion Blur and Drop Shadow: the plug-ins' own
// Gaussian (truncated kernel weights) with a word that chooses the bytes to filter, the
// passes to run and whether the divisor follows the taps inside the line at the edges.
#pragma once

#include "blur/gaussian_filter.h"
#include "effect_host.h"

// Bits of the mode word.
enum GaussianMode : uint32_t {
  kModeAlpha = 0x02,        // byte 0
  kModeRed = 0x04,          // byte 1
  kModeGreen = 0x08,        // byte 2
  kModeBlue = 0x10,         // byte 3
  kModeRenormalise = 0x20,  // divide by the weights of the taps inside the line
  kModeColumns = 0x40,      // run the column pass
  kModeRows = 0x80,         // run the row pass
};

// Passed from the caller through the filter to its passes. The box passes of Drop Shadow
// read `passes` and `radii`; the Gaussian passes only the progress fields.
struct BlurPassRecord {
  int16_t passes;       // number of box passes
  int16_t passesCopy;   // the same number again
  const double* radii;  // one radius per box pass
  const double* radiiCopy;
  int32_t progressBase;  // progress units done before this filter
  int32_t progressTotal;
};
KMX_ASSERT_OFFSET(BlurPassRecord, passesCopy, 2);
KMX_ASSERT_OFFSET(BlurPassRecord, radii, 4);
KMX_ASSERT_OFFSET(BlurPassRecord, radiiCopy, 8);
KMX_ASSERT_OFFSET(BlurPassRecord, progressBase, 12);
KMX_ASSERT_OFFSET(BlurPassRecord, progressTotal, 16);
KMX_ASSERT_SIZE(BlurPassRecord, 20);

// The bytes a mode filters, as a GaussianLineKernel byte mask.
inline uint32_t ModeByteMask(uint32_t mode) { return (mode >> 1) & 0xF; }

// Filters the world in place: kernel and product rows from BuildGaussianKernelTrunc,
// the world premultiplied, the row pass (mode 0x80; then progressBase grows by the
// world's height; a nonzero answer ends the filter with the world premultiplied), the
// column pass (0x40), the world unpremultiplied (also after a nonzero column answer,
// which then wins). A handle the host cannot give ends it with 4 and *failureText set to
// the module's text; every handle is disposed of on every path.
int32_t GaussianFilterMode(EffectInput* in, World* world, BlurPassRecord* record, double amount, uint32_t mode,
                           const GaussianFilterTexts& texts, int32_t* failureText);

// Every row of the world along the row with the mode's bytes and divisor; after every
// row progress(y + progressBase + 1, progressTotal); 517 ends the pass at once, else the
// answer of the last call is returned.
int32_t GaussianRowPassMode(EffectInput* in, int16_t taps, const BlurPassRecord* record,
                            const GaussianKernelSlot* rows, uint32_t mode, int32_t sum, ArgbPixel* scratch,
                            World* world);
// The same down every column, with progress(x + progressBase + 1, progressTotal).
int32_t GaussianColumnPassMode(EffectInput* in, int16_t taps, const BlurPassRecord* record,
                               const GaussianKernelSlot* rows, uint32_t mode, int32_t sum, ArgbPixel* scratch,
                               World* world);
