/*
 * Filters a world in place with a truncated Gaussian, steered by the mode word. It builds the
 * kernel tables, premultiplies the world, runs the row pass and then the column pass as the mode
 * bits ask, and unpremultiplies. ModeKernel packs the taps, product rows, kernel sum, byte mask
 * and renormalise flag into one GaussianLineKernel used by both passes. One scratch line serves
 * both passes, and record->progressBase is advanced between them.
 */
#include "blur/gaussian_mode.h"

#include <algorithm>

namespace {

GaussianLineKernel ModeKernel(int16_t taps, const GaussianKernelSlot* rows, uint32_t mode, int32_t sum) {
  // Mode 0xC4 (red, columns, rows) gives the mask (0xC4 >> 1) & 0xF = 2 (byte 1 only) and no
  // renormalising, since bit 0x20 is clear.
  return GaussianLineKernel{taps, rows, sum, ModeByteMask(mode), (mode & kModeRenormalise) != 0};
}

}  // namespace

int32_t GaussianRowPassMode(EffectInput* in, int16_t taps, const BlurPassRecord* record,
                            const GaussianKernelSlot* rows, uint32_t mode, int32_t sum, ArgbPixel* scratch,
                            World* world) {
  // The row pass covers rows 0 to height; the progress numbers come straight from the record.
  return FilterWorldRows(in, ModeKernel(taps, rows, mode, sum), scratch, 0, world->height, record->progressBase,
                         record->progressTotal, world);
}

int32_t GaussianColumnPassMode(EffectInput* in, int16_t taps, const BlurPassRecord* record,
                               const GaussianKernelSlot* rows, uint32_t mode, int32_t sum, ArgbPixel* scratch,
                               World* world) {
  return FilterWorldColumns(in, ModeKernel(taps, rows, mode, sum), scratch, 0, world->width, record->progressBase,
                            record->progressTotal, world);
}

int32_t GaussianFilterMode(EffectInput* in, World* world, BlurPassRecord* record, double amount, uint32_t mode,
                           const GaussianFilterTexts& texts, int32_t* failureText) {
  // Zeroed so the final DisposeGaussianTables gets defined fields even when building fails.
  GaussianTables tables = {};
  Handle scratch = nullptr;
  // Each later step runs only while result is 0, so the first nonzero answer is what the filter
  // returns.
  int32_t result = MakeGaussianTablesWith(in, amount, BuildGaussianKernelTrunc, texts, &tables, failureText);
  if (result == 0) result = in->utils->premultiplyWorld(in->effectRef, 1, world);
  if (result == 0) {
    // A line of max(width, height) pixels holds either a row or a column; for 640×480 that is 640.
    result = MakeScratchLine(in, std::max(world->width, world->height), &scratch, failureText, texts.scratch);
  }
  if (result == 0 && (mode & kModeRows) != 0) {
    result = GaussianRowPassMode(in, tables.taps, record, ProductRows(tables), mode, tables.sum,
                                 ScratchPixels(scratch), world);
    // This runs whatever the row pass answered, and the record keeps the change. With height 480
    // the column pass's first report is progressBase + 481.
    record->progressBase += world->height;
  }
  // A failure so far leaves the world as it is (premultiplied once premultiplyWorld ran).
  if (result == 0) {
    if ((mode & kModeColumns) != 0) {
      result = GaussianColumnPassMode(in, tables.taps, record, ProductRows(tables), mode, tables.sum,
                                      ScratchPixels(scratch), world);
    }
    // Runs whenever the world was premultiplied and the scratch line was obtained, even after a
    // failed column pass, so the world leaves in straight form; the column pass's error still
    // wins.
    const int32_t unpremultiplied = in->utils->premultiplyWorld(in->effectRef, 0, world);
    if (result == 0) result = unpremultiplied;
  }
  if (scratch != nullptr) in->utils->disposeHandle(scratch);
  DisposeGaussianTables(in, &tables);
  return result;
}
