// iterate and iterateWithOrigin. Both run through entry 42 of the table of internal
// routines (the row iterator), so that a replacement (the multiprocessing extension, or
// the stand-in's split mode) takes effect for every effect that iterates.
#include "accel_table.h"
#include "host_state.h"
#include "service_tables.h"
#include "world_access.h"

namespace standin {

namespace {

// The host's own row loop with the source pixel of destination (x, y) at (x − dx, y − dy):
// a pointer into the source's buffer, or a transparent black pixel of its own (fresh for
// every call) where the source has none.
int32_t HostRows(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src, int32_t dx, int32_t dy,
                 Rect* area, void* refcon, PixelFunction fn, World* dst) {
  if (dst == nullptr || dst->data == nullptr || fn == nullptr) return 0;
  Rect r = ClipToWorld(area ? *area : WholeRect(*dst), *dst);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    ArgbPixel* row = PixelAt(*dst, 0, y);
    // The columns whose source pixel lies in the source's buffer, and that row of it.
    ArgbPixel* sourceRow = nullptr;
    int32_t insideLeft = 0, insideRight = 0;
    if (src != nullptr && Contains(*src, 0, y - dy)) {
      sourceRow = PixelAt(*src, 0, y - dy);
      insideLeft = dx > 0 ? dx : 0;
      insideRight = src->width + dx;
    }
    for (int32_t x = r.left; x < r.right; ++x) {
      ArgbPixel outside = {0, 0, 0, 0};
      ArgbPixel* s = nullptr;
      if (src != nullptr) s = sourceRow != nullptr && x >= insideLeft && x < insideRight ? sourceRow + (x - dx) : &outside;
      if (int32_t result = fn(refcon, x, y, s, row + x)) return result;
    }
    if (in != nullptr) {
      if (int32_t result = in->actions.progress(in->effectRef, progressBase + (y - r.top + 1), progressTotal)) {
        return result;
      }
    }
  }
  return 0;
}

}  // namespace

// The host's own row iterator. The area (NULL = the whole destination) is clipped to the
// destination's buffer. For every pixel, rows top to bottom and each row left to right,
// the function gets pointers into the real buffers: the destination pixel and, when a
// source is given, the source pixel at the same (x, y), or a transparent black pixel of
// its own where the source has none; with no source, src is NULL. After each row,
// progress(base + rows done in this area, total). The first nonzero result of the
// function or of progress is answered at once.
int32_t KMX_CALL HostRowIterator(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                 Rect* area, void* refcon, PixelFunction fn, World* dst) {
  return HostRows(in, progressBase, progressTotal, src, 0, 0, area, refcon, fn, dst);
}

namespace {

// iterateWithOrigin's arguments, carried through the row iterator as its refcon.
struct OriginBridge {
  World* src;
  int32_t originH;
  int32_t originV;
  void* refcon;
  PixelFunction fn;
};

// Finds the source pixel of output pixel (x, y) at (x − originH, y − originV), or a
// transparent black pixel of its own outside the source, and calls the effect's function.
int32_t KMX_CALL OriginTrampoline(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  const OriginBridge& bridge = *static_cast<const OriginBridge*>(refcon);
  ArgbPixel outside = {0, 0, 0, 0};
  ArgbPixel* s = nullptr;
  if (bridge.src != nullptr) {
    int32_t sx = x - bridge.originH, sy = y - bridge.originV;
    s = Contains(*bridge.src, sx, sy) ? PixelAt(*bridge.src, sx, sy) : &outside;
  }
  return bridge.fn(bridge.refcon, x, y, s, dst);
}

std::string IterationText(int32_t base, int32_t total, const Rect* area) {
  return Number(base) + "/" + Number(total) + " " + RectText(area);
}

int32_t KMX_CALL Iterate(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src, Rect* area,
                         void* refcon, PixelFunction fn, World* dst) {
  if (int32_t fault = Host::Get().Enter("iterate", IterationText(progressBase, progressTotal, area))) return fault;
  return CurrentRowIterator()(in, progressBase, progressTotal, src, area, refcon, fn, dst);
}

// x and y are output coordinates; the source pixel is at (x − originH, y − originV), the
// origin NULL meaning (0, 0).
int32_t KMX_CALL IterateWithOrigin(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                   Rect* area, Point16* origin, void* refcon, PixelFunction fn, World* dst) {
  std::string detail = IterationText(progressBase, progressTotal, area) + " origin=" +
                       (origin ? Number(origin->h) + "," + Number(origin->v) : std::string("NULL"));
  if (int32_t fault = Host::Get().Enter("iterateWithOrigin", detail)) return fault;
  if (fn == nullptr) return 0;
  OriginBridge bridge = {src, origin ? origin->h : 0, origin ? origin->v : 0, refcon, fn};
  // The host's own routine walks with the origin itself; a replacement gets the
  // trampoline, which needs no more than entry 42's arguments.
  if (CurrentRowIterator() == HostRowIterator) {
    return HostRows(in, progressBase, progressTotal, src, bridge.originH, bridge.originV, area, refcon, fn, dst);
  }
  return CurrentRowIterator()(in, progressBase, progressTotal, nullptr, area, &bridge, OriginTrampoline, dst);
}

}  // namespace

void FillIterationServices(HostUtilities* utils) {
  utils->iterate = Iterate;
  utils->iterateWithOrigin = IterateWithOrigin;
}

}  // namespace standin
