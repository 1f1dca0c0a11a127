#include "blur/gaussian_filter.h"

#include "blur/gaussian_kernel.h"
#include "blur/gaussian_padded.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const GaussianFilterTexts kGaussianFilterTexts = {kTextKernelFailure, kTextLookupFailure, kTextScratchFailure};

namespace {

ArgbPixel* PixelAt(World* world, int32_t x, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes) +
         x;
}

GaussianLineKernel WholeKernel(int16_t taps, const GaussianKernelSlot* rows, int32_t sum) {
  return GaussianLineKernel{taps, rows, sum, 0xF, false};
}

// The plain kernel (all four bytes, the whole sum as divisor) goes through a buffer
// padded with zeros, so that every byte is filtered by the vector loop: a row with
// `reach` zero pixels on each side; a strip of kStripPixels columns copied row by row,
// with `reach` zero rows above and below, filtered down its columns a row of bytes at
// a time. Other kernels, sums too large for the multiplying division, and memory the
// C runtime cannot give take the line-by-line path.
constexpr int32_t kStripPixels = 16;
constexpr ptrdiff_t kStripBytes = kStripPixels * sizeof(ArgbPixel);
static_assert(kStripBytes == kGaussianStripBytes, "the strip loop's rows are one strip wide");

bool TakesPaddedPath(const GaussianLineKernel& kernel, const World* world) {
  return (kernel.byteMask & 0xF) == 0xF && !kernel.renormalise && world->width > 0 && world->height > 0 &&
         MakeKernelSumDivider(kernel.sum).multiplier != 0;
}

// The weights 0..reach (entry 1 of product row k is weight k).
void CopyWeights(const GaussianLineKernel& kernel, int32_t reach, uint16_t* weights) {
  for (int32_t k = 0; k <= reach; ++k) weights[k] = kernel.rows[k].products[1];
}

// FilterWorldRows through a padded row; *done false when the memory was not there.
int32_t PaddedRows(EffectInput* in, const GaussianLineKernel& kernel, int32_t top, int32_t bottom,
                   int32_t progressBase, int32_t progressTotal, World* world, bool* done) {
  const int32_t width = world->width;
  const int32_t reach = std::min<int32_t>(kernel.taps, width - 1);  // farther taps are all outside
  const size_t lineBytes = static_cast<size_t>(width + 2 * reach) * sizeof(ArgbPixel);
  uint8_t* line = static_cast<uint8_t*>(std::calloc(lineBytes + (reach + 1) * sizeof(uint16_t), 1));
  *done = line != nullptr;
  if (line == nullptr) return 0;
  uint16_t* weights = reinterpret_cast<uint16_t*>(line + lineBytes);
  CopyWeights(kernel, reach, weights);
  const KernelSumDivider divider = MakeKernelSumDivider(kernel.sum);
  uint8_t* inside = line + reach * sizeof(ArgbPixel);
  int32_t answer = 0;
  for (int32_t y = 0; y < world->height; ++y) {
    if (y >= top && y < bottom) {
      uint8_t* row = reinterpret_cast<uint8_t*>(PixelAt(world, 0, y));
      std::memcpy(inside, row, static_cast<size_t>(width) * sizeof(ArgbPixel));
      FilterPaddedBytes(inside, sizeof(ArgbPixel), width * 4, reach, weights, divider, row);
    }
    answer = in->actions.progress(in->effectRef, progressBase + y + 1, progressTotal);
    if (answer == kResultUserStop) break;
  }
  std::free(line);
  return answer;
}

// `rows` rows of `bytes` bytes each from src to dst, rows `srcStep` and `dstStep` bytes
// apart. A whole strip is a constant size, which the compiler copies inline.
void CopyRows(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, int32_t rows, size_t bytes) {
  if (bytes == kStripBytes) {
    for (int32_t y = 0; y < rows; ++y) std::memcpy(dst + y * dstStep, src + y * srcStep, kStripBytes);
    return;
  }
  for (int32_t y = 0; y < rows; ++y) std::memcpy(dst + y * dstStep, src + y * srcStep, bytes);
}

// FilterWorldColumns by strips of columns; *done false when the memory was not there.
int32_t PaddedColumns(EffectInput* in, const GaussianLineKernel& kernel, int32_t left, int32_t right,
                      int32_t progressBase, int32_t progressTotal, World* world, bool* done) {
  const int32_t height = world->height;
  const int32_t reach = std::min<int32_t>(kernel.taps, height - 1);
  const size_t stripBytes = static_cast<size_t>(height + 2 * reach) * kStripBytes;
  const size_t outBytes = static_cast<size_t>(height) * kStripBytes;
  uint8_t* strip = static_cast<uint8_t*>(std::calloc(stripBytes + outBytes + (reach + 1) * sizeof(uint16_t), 1));
  *done = strip != nullptr;
  if (strip == nullptr) return 0;
  uint8_t* filtered = strip + stripBytes;
  uint16_t* weights = reinterpret_cast<uint16_t*>(filtered + outBytes);
  CopyWeights(kernel, reach, weights);
  const KernelSumDivider divider = MakeKernelSumDivider(kernel.sum);
  uint8_t* inside = strip + reach * kStripBytes;  // row 0 of the strip
  int32_t answer = 0;
  for (int32_t x = 0; x < world->width;) {
    if (x < left || x >= right) {
      answer = in->actions.progress(in->effectRef, progressBase + x + 1, progressTotal);
      if (answer == kResultUserStop) break;
      ++x;
      continue;
    }
    // Columns x .. end − 1, each down the whole column.
    const int32_t end = std::min(right, x + kStripPixels);
    const size_t bytes = static_cast<size_t>(end - x) * sizeof(ArgbPixel);
    uint8_t* top = reinterpret_cast<uint8_t*>(PixelAt(world, x, 0));
    CopyRows(inside, kStripBytes, top, world->rowBytes, height, bytes);
    if (bytes == kStripBytes) {
      // A whole strip's rows are filtered straight into the frame.
      FilterPaddedStrip(inside, height, reach, weights, divider, top, world->rowBytes);
    } else {
      FilterPaddedBytes(inside, kStripBytes, height * static_cast<int32_t>(kStripBytes), reach, weights, divider,
                        filtered);
      CopyRows(top, world->rowBytes, filtered, kStripBytes, height, bytes);
    }
    // Progress after every column; a stop puts the strip's later columns back as they were.
    for (int32_t c = x; c < end; ++c) {
      answer = in->actions.progress(in->effectRef, progressBase + c + 1, progressTotal);
      if (answer != kResultUserStop) continue;
      const size_t later = static_cast<size_t>(end - c - 1) * sizeof(ArgbPixel);
      const size_t skip = static_cast<size_t>(c + 1 - x) * sizeof(ArgbPixel);
      for (int32_t y = 0; later != 0 && y < height; ++y) {
        std::memcpy(PixelAt(world, c + 1, y), inside + y * kStripBytes + skip, later);
      }
      std::free(strip);
      return answer;
    }
    x = end;
  }
  std::free(strip);
  return answer;
}

}  // namespace

int32_t MakeGaussianTables(EffectInput* in, double amount, GaussianTables* tables, int32_t* failureText) {
  return MakeGaussianTablesWith(in, amount, BuildGaussianKernel, kGaussianFilterTexts, tables, failureText);
}

int32_t MakeGaussianTablesWith(EffectInput* in, double amount, GaussianKernelBuilder build,
                               const GaussianFilterTexts& texts, GaussianTables* tables, int32_t* failureText) {
  HostUtilities* utils = in->utils;
  tables->taps = GaussianTapRadius(in, amount);
  const int32_t slots = tables->taps + 1;
  tables->kernel = utils->newHandle(slots * static_cast<int32_t>(sizeof(GaussianKernelSlot)));
  if (tables->kernel == nullptr) {
    *failureText = texts.kernel;
    return kResultOutOfMemory;
  }
  utils->lockHandle(tables->kernel);
  int32_t result = build(in, amount, reinterpret_cast<int32_t*>(*tables->kernel), &tables->sum);
  if (result != 0) return result;

  tables->lookup = utils->newHandle(slots * kGaussianProductRowBytes);
  if (tables->lookup == nullptr) {
    *failureText = texts.lookup;
    return kResultOutOfMemory;
  }
  utils->lockHandle(tables->lookup);
  FillProductRows(*tables->kernel, tables->taps, reinterpret_cast<uint16_t*>(*tables->lookup));
  return 0;
}

void DisposeGaussianTables(EffectInput* in, GaussianTables* tables) {
  // Disposed of while locked, as the host allows.
  if (tables->lookup != nullptr) in->utils->disposeHandle(tables->lookup);
  if (tables->kernel != nullptr) in->utils->disposeHandle(tables->kernel);
  tables->lookup = nullptr;
  tables->kernel = nullptr;
}

int32_t MakeScratchLine(EffectInput* in, int32_t pixels, Handle* scratch, int32_t* failureText, int32_t scratchText) {
  *scratch = in->utils->newHandle(pixels * static_cast<int32_t>(sizeof(ArgbPixel)));
  if (*scratch == nullptr) {
    *failureText = scratchText;
    return kResultOutOfMemory;
  }
  in->utils->lockHandle(*scratch);
  return 0;
}

void FillProductRows(void* kernelBlock, int16_t taps, uint16_t* lookup) {
  const int32_t* weights = static_cast<const int32_t*>(kernelBlock);
  GaussianKernelSlot* slots = static_cast<GaussianKernelSlot*>(kernelBlock);
  // In the 32-bit builds slot i is weight i's own four bytes. In the 64-bit build the
  // slots are wider, so slot i covers weights 2i and 2i + 1: going from the last tap down
  // reads every weight before its bytes are reused. The weight is read bytewise because
  // the same bytes are then written as a pointer.
  for (int32_t i = taps; i >= 0; --i) {
    int32_t weight;
    std::memcpy(&weight, &weights[i], sizeof weight);
    uint16_t* row = lookup + static_cast<ptrdiff_t>(i) * 256;
    for (int32_t v = 0; v < 256; ++v) row[v] = static_cast<uint16_t>(weight * v);
    slots[i].products = row;
  }
}

int32_t FilterWorldRows(EffectInput* in, const GaussianLineKernel& kernel, ArgbPixel* scratch, int32_t top,
                        int32_t bottom, int32_t progressBase, int32_t progressTotal, World* world) {
  if (TakesPaddedPath(kernel, world)) {
    bool done = false;
    const int32_t answer = PaddedRows(in, kernel, top, bottom, progressBase, progressTotal, world, &done);
    if (done) return answer;
  }
  int32_t answer = 0;
  for (int32_t y = 0; y < world->height; ++y) {
    if (y >= top && y < bottom) {
      ArgbPixel* row = PixelAt(world, 0, y);
      std::memcpy(scratch, row, static_cast<size_t>(world->width) * sizeof(ArgbPixel));
      FilterGaussianLineWith(scratch, world->width, kernel, row, sizeof(ArgbPixel));
    }
    answer = in->actions.progress(in->effectRef, progressBase + y + 1, progressTotal);
    if (answer == kResultUserStop) return answer;
  }
  return answer;
}

int32_t FilterWorldColumns(EffectInput* in, const GaussianLineKernel& kernel, ArgbPixel* scratch, int32_t left,
                           int32_t right, int32_t progressBase, int32_t progressTotal, World* world) {
  if (TakesPaddedPath(kernel, world)) {
    bool done = false;
    const int32_t answer = PaddedColumns(in, kernel, left, right, progressBase, progressTotal, world, &done);
    if (done) return answer;
  }
  int32_t answer = 0;
  for (int32_t x = 0; x < world->width; ++x) {
    if (x >= left && x < right) {
      for (int32_t y = 0; y < world->height; ++y) scratch[y] = *PixelAt(world, x, y);
      FilterGaussianLineWith(scratch, world->height, kernel, PixelAt(world, x, 0), world->rowBytes);
    }
    answer = in->actions.progress(in->effectRef, progressBase + x + 1, progressTotal);
    if (answer == kResultUserStop) return answer;
  }
  return answer;
}

int32_t GaussianRowPass(EffectInput* in, int16_t taps, const GaussianKernelSlot* rows, int32_t sum,
                        ArgbPixel* scratch, const Rect* area, World* world) {
  return FilterWorldRows(in, WholeKernel(taps, rows, sum), scratch, area->top, area->bottom, 0,
                         world->width + world->height, world);
}

int32_t GaussianColumnPass(EffectInput* in, int16_t taps, const GaussianKernelSlot* rows, int32_t sum,
                           ArgbPixel* scratch, const Rect* area, World* world) {
  return FilterWorldColumns(in, WholeKernel(taps, rows, sum), scratch, area->left, area->right, world->height,
                            world->width + world->height, world);
}

int32_t VerticalGaussianPass(EffectInput* in, int16_t taps, const GaussianKernelSlot* rows, int32_t sum,
                             ArgbPixel* scratch, World* world) {
  return FilterWorldColumns(in, WholeKernel(taps, rows, sum), scratch, 0, world->width, 0, world->width, world);
}
