// The host library's pen and rectangle routines. Drawing is only logged, with its
// coordinates; the rectangle arithmetic is real.
#include "toolbox.h"

#include "host_state.h"

#include <algorithm>
#include <string>

namespace {

using standin::Host;

// Joins two numbers with a comma. MoveTo and LineTo pass h before v.
std::string Pair(int32_t a, int32_t b) { return std::to_string(a) + "," + std::to_string(b); }

}  // namespace

void KMX_CALL PenNormal(void) { Host::Get().Enter("PenNormal"); }

void KMX_CALL PenSize(int16_t width, int16_t height) { Host::Get().Enter("PenSize", Pair(width, height)); }

void KMX_CALL _MoveTo(int16_t h, int16_t v) { Host::Get().Enter("MoveTo", Pair(h, v)); }

void KMX_CALL _LineTo(int16_t h, int16_t v) { Host::Get().Enter("LineTo", Pair(h, v)); }

// Only logged. The rectangle prints as top,left,bottom,right, followed by the oval size.
void KMX_CALL FrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight) {
  Host::Get().Enter("FrameRoundRect", Pair(rect->top, rect->left) + "," + Pair(rect->bottom, rect->right) + " " +
                                          Pair(ovalWidth, ovalHeight));
}

// A positive dh or dv shrinks the rectangle from both sides: {10,10,50,50} inset by 5,5 gives
// {15,15,45,45}. Negative values grow it. The int16 casts wrap on overflow, and an inverted result
// is not checked.
void KMX_CALL InsetRect(Rect* rect, int16_t dh, int16_t dv) {
  rect->top = static_cast<int16_t>(rect->top + dv);
  rect->left = static_cast<int16_t>(rect->left + dh);
  rect->bottom = static_cast<int16_t>(rect->bottom - dv);
  rect->right = static_cast<int16_t>(rect->right - dh);
}

// All four edges move together, so the size is kept: {top 10, left 10, bottom 50, right 50} offset
// by dh 3, dv -2 gives {8, 13, 48, 53}.
void KMX_CALL _OffsetRect(Rect* rect, int16_t dh, int16_t dv) {
  rect->top = static_cast<int16_t>(rect->top + dv);
  rect->left = static_cast<int16_t>(rect->left + dh);
  rect->bottom = static_cast<int16_t>(rect->bottom + dv);
  rect->right = static_cast<int16_t>(rect->right + dh);
}

// The arguments come in left, top, right, bottom order, but Rect is stored as top, left, bottom,
// right.
void KMX_CALL _SetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  *rect = Rect{top, left, bottom, right};
}

Boolean KMX_CALL SectRect(const Rect* a, const Rect* b, Rect* out) {
  // The intersection takes the larger top and left and the smaller bottom and right. It is built
  // before *out is written, so out may alias a or b.
  Rect meet = {std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
               std::min(a->right, b->right)};
  // {0,0,10,10} with {5,5,20,20} gives {5,5,10,10} and returns 1. {0,0,10,10} with {10,0,20,10}
  // only touch, so top 10 >= bottom 10; the result is all zero and the call returns 0.
  if (meet.top >= meet.bottom || meet.left >= meet.right) meet = Rect{0, 0, 0, 0};
  *out = meet;
  return meet.bottom > meet.top ? 1 : 0;
}

// This overload takes the same arguments but fills a WinRect, whose fields are in left, top,
// right, bottom order.
void KMX_CALL SetRect(WinRect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  *rect = WinRect{left, top, right, bottom};
}

// Off-screen worlds: a record of the depth and bounds asked for. Nothing the modules do
// draws into them; the log shows each one made and disposed of.
struct OpaqueGWorld {
  int16_t depth;
  Rect bounds;
};

// The two Handle arguments are ignored. The log shows depth, height x width and flags: depth 32
// with bounds {0,0,100,200} logs "32 100x200 flags 0". A fault from Enter is returned as the
// OSErr, with *world left null.
OSErr KMX_CALL NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, Handle, Handle, int32_t flags) {
  *world = nullptr;
  if (int32_t fault = Host::Get().Enter("NewGWorld", std::to_string(depth) + " " + std::to_string(bounds->bottom - bounds->top) +
                                                         "x" + std::to_string(bounds->right - bounds->left) + " flags " +
                                                         std::to_string(flags))) {
    return static_cast<OSErr>(fault);
  }
  *world = new OpaqueGWorld{depth, *bounds};
  return 0;
}

void KMX_CALL DisposeGWorld(GWorldPtr world) {
  Host::Get().Enter("DisposeGWorld");
  // A null world is only logged, since deleting null does nothing.
  delete world;
}
