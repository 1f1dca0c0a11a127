#include "blur/gaussian_filter.h"

#include "blur/gaussian_kernel.h"

#include <algorithm>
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
