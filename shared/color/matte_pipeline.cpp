#include "color/matte_pipeline.h"

#include <algorithm>
#include <cstdlib>

namespace {

ArgbPixel* RowsAway(ArgbPixel* pixel, int32_t rowBytes, int32_t rows) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<uint8_t*>(pixel) + static_cast<intptr_t>(rowBytes) * rows);
}

// The window of a pixel at `at` on an axis of `extent` pixels: offsets from the pixel to
// the first and last window entries, cut off at the buffer's edges.
struct Window {
  int32_t first;
  int32_t last;
};
Window WindowAt(int32_t at, const MatteFilterContext& context) {
  return Window{std::max(0, at - context.radius) - at, std::min(context.extent - 1, at + context.radius) - at};
}

// Keys out pixels from..to − 1 of a row (red and alpha 0).
void KeyOut(ArgbPixel* row, int32_t from, int32_t to) {
  for (int32_t x = from; x < to; ++x) {
    row[x].red = 0;
    row[x].alpha = 0;
  }
}

// Keys out every output pixel outside the key area (red and alpha 0): the widened thin
// and feather passes read matte bytes there, and the final pass covers the whole output,
// so none of them may see what the buffer held before the render.
void KeyOutsideArea(World* output, const Rect& key) {
  const int32_t width = output->width;
  for (int32_t y = 0; y < output->height; ++y) {
    ArgbPixel* row = RowsAway(output->data, output->rowBytes, y);
    if (y >= key.top && y < key.bottom) {
      // The columns left and right of the area (all of them when it has none).
      KeyOut(row, 0, std::min<int32_t>(key.left, width));
      KeyOut(row, std::max<int32_t>(key.right, 0), width);
    } else {
      KeyOut(row, 0, width);
    }
  }
}

// A filter pass over the output in place (source and destination alike).
int32_t RunPass(EffectInput* in, int32_t base, int32_t total, World* output, Rect* area, MatteFilterContext* context,
                PixelFunction pass) {
  return in->utils->iterate(in, base, total, output, area, context, pass, output);
}

void WidenRows(Rect* area, int32_t by, int32_t width) {
  area->left = static_cast<int16_t>(std::max(0, area->left - by));
  area->right = static_cast<int16_t>(std::min(width, area->right + by));
}

void WidenColumns(Rect* area, int32_t by, int32_t height) {
  area->top = static_cast<int16_t>(std::max(0, area->top - by));
  area->bottom = static_cast<int16_t>(std::min(height, area->bottom + by));
}

// Edge Feather: the kernel from the host in a locked handle, then a row and a column pass
// over the area widened by its radius. The handle is disposed of on every path.
int32_t FeatherMatte(EffectInput* in, World* output, Rect* area, Fixed feather, int32_t base, int32_t total) {
  HostUtilities* utils = in->utils;
  const double scale = static_cast<double>(in->downsampleXNum) / in->downsampleXDen +
                       static_cast<double>(in->downsampleYNum) / in->downsampleYDen;
  const double radius = feather / 65536.0 * scale * 0.5;
  const int16_t n = static_cast<int16_t>(utils->ceilFn(radius));
  const int32_t expected = 2 * n + 1;
  Handle weights = utils->newHandle(4 * expected);
  if (weights == nullptr) return kResultOutOfMemory;
  utils->lockHandle(weights);
  int32_t* kernel = reinterpret_cast<int32_t*>(*weights);
  int32_t count = expected;  // the room there is
  int32_t result = utils->makeKernel(in->effectRef, radius, 3, 1.0, &count, kernel);
  if (result == 0 && count != expected) result = kResultBadKernel;
  if (result == 0) {
    MatteFilterContext context = {n, static_cast<int16_t>(output->width), output->rowBytes, kernel};
    WidenRows(area, n, output->width);
    result = RunPass(in, base, total, output, area, &context, FeatherMatteRow);
    if (result == 0) {
      context.extent = static_cast<int16_t>(output->height);
      WidenColumns(area, n, output->height);
      result = RunPass(in, base + output->height, total, output, area, &context, FeatherMatteColumn);
    }
  }
  utils->disposeHandle(weights);
  return result;
}

}  // namespace

int32_t RenderMatte(EffectInput* in, ParamRecord** params, World* output, PixelFunction keyPass, void* keyContext,
                    int32_t thin, Fixed feather) {
  World* layer = &params[0]->u.layer;
  const int32_t rows = static_cast<int16_t>(output->height);
  const int32_t total = 2 * rows + (thin != 0 ? 2 * rows : 0) + (feather != 0 ? 2 * rows : 0);
  Rect area = layer->extent;
  KeyOutsideArea(output, area);
  int32_t result = in->utils->iterate(in, 0, total, layer, &area, keyContext, keyPass, output);
  if (result != 0) return result;
  int32_t base = rows;

  if (thin != 0) {
    const int16_t radius = static_cast<int16_t>(std::abs(thin));
    MatteFilterContext context = {radius, static_cast<int16_t>(output->width), output->rowBytes, nullptr};
    WidenRows(&area, radius, output->width);
    result = RunPass(in, base, total, output, &area, &context, thin < 0 ? GrowMatteRow : ShrinkMatteRow);
    if (result != 0) return result;
    context.extent = static_cast<int16_t>(output->height);
    WidenColumns(&area, radius, output->height);
    result = RunPass(in, base + rows, total, output, &area, &context, thin < 0 ? GrowMatteColumn : ShrinkMatteColumn);
    if (result != 0) return result;
    base += 2 * rows;
  }
  if (feather != 0) {
    result = FeatherMatte(in, output, &area, feather, base, total);
    if (result != 0) return result;
    base += 2 * rows;
  }
  return in->utils->iterate(in, base, total, layer, &output->extent, nullptr, ApplyMattePixel, output);
}

int32_t KMX_CALL GrowMatteRow(void* refcon, int32_t x, int32_t, ArgbPixel*, ArgbPixel* dst) {
  const Window w = WindowAt(x, *static_cast<const MatteFilterContext*>(refcon));
  uint8_t kept = 0;
  for (int32_t k = w.first; k <= w.last && kept == 0; ++k) kept = dst[k].red != 0 ? 255 : 0;
  dst->alpha = kept;
  return 0;
}

int32_t KMX_CALL ShrinkMatteRow(void* refcon, int32_t x, int32_t, ArgbPixel*, ArgbPixel* dst) {
  const Window w = WindowAt(x, *static_cast<const MatteFilterContext*>(refcon));
  uint8_t kept = 255;
  for (int32_t k = w.first; k <= w.last && kept != 0; ++k) kept = dst[k].red == 0 ? 0 : 255;
  dst->alpha = kept;
  return 0;
}

int32_t KMX_CALL GrowMatteColumn(void* refcon, int32_t, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const MatteFilterContext& context = *static_cast<const MatteFilterContext*>(refcon);
  const Window w = WindowAt(y, context);
  for (int32_t k = w.first; k <= w.last; ++k) {
    if (RowsAway(dst, context.rowBytes, k)->alpha != 0) {
      dst->red = 255;
      break;
    }
  }
  return 0;
}

int32_t KMX_CALL ShrinkMatteColumn(void* refcon, int32_t, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const MatteFilterContext& context = *static_cast<const MatteFilterContext*>(refcon);
  const Window w = WindowAt(y, context);
  for (int32_t k = w.first; k <= w.last; ++k) {
    if (RowsAway(dst, context.rowBytes, k)->alpha == 0) {
      dst->red = 0;
      break;
    }
  }
  return 0;
}

// The weighted mean of the window, by the weights actually used, so that a window cut
// off at the edge keeps full strength; weights that sum to 0 leave the value as it was.
int32_t KMX_CALL FeatherMatteRow(void* refcon, int32_t x, int32_t, ArgbPixel*, ArgbPixel* dst) {
  const MatteFilterContext& context = *static_cast<const MatteFilterContext*>(refcon);
  const Window w = WindowAt(x, context);
  const int32_t* weights = context.kernel + context.radius + w.first;  // the entry of offset w.first
  uint32_t weighted = 0, sum = 0;
  for (int32_t k = w.first; k <= w.last; ++k) {
    const uint32_t weight = static_cast<uint32_t>(weights[k - w.first]);
    weighted += weight * dst[k].red;
    sum += weight;
  }
  dst->alpha = static_cast<uint8_t>(sum != 0 ? weighted / sum : dst->red);
  return 0;
}

int32_t KMX_CALL FeatherMatteColumn(void* refcon, int32_t, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const MatteFilterContext& context = *static_cast<const MatteFilterContext*>(refcon);
  const Window w = WindowAt(y, context);
  const int32_t* weights = context.kernel + context.radius + w.first;
  uint32_t weighted = 0, sum = 0;
  for (int32_t k = w.first; k <= w.last; ++k) {
    const uint32_t weight = static_cast<uint32_t>(weights[k - w.first]);
    weighted += weight * RowsAway(dst, context.rowBytes, k)->alpha;
    sum += weight;
  }
  dst->red = static_cast<uint8_t>(sum != 0 ? weighted / sum : dst->alpha);
  return 0;
}

int32_t KMX_CALL ApplyMattePixel(void*, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const int32_t matte = dst->red, alpha = src->alpha;
  ArgbPixel result = *src;
  if (alpha == 255) {
    result.alpha = static_cast<uint8_t>(matte);
  } else if (alpha != 0) {
    result.alpha = static_cast<uint8_t>(matte * alpha / 255);
  }
  *dst = result;
  return 0;
}
