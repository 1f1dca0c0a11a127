// The buffer services: newWorld, disposeWorld, copyWorld, fillWorld, blendWorlds and
// premultiplyWorld. Buffers hold straight colour; every service works on the whole
// buffer (rows 0..height, columns 0..width) unless given a rectangle, never only on the
// extent.
#include "host_state.h"
#include "premultiply_rows.h"
#include "service_tables.h"
#include "world_access.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace standin {
namespace {

// Flags bit 0 set: transparent black; clear: uninitialised (poisoned, see WorldMemory).
int32_t KMX_CALL NewWorld(EffectRef, int32_t width, int32_t height, int32_t flags, World* out) {
  if (int32_t fault = Host::Get().Enter("newWorld", Number(width) + "x" + Number(height) + " flags=" + Number(flags))) {
    return fault;
  }
  if (out == nullptr) {
    Host::Get().Misuse("newWorld without a World to describe the buffer");
    return kHostBadParameter;
  }
  // A test can plan "newWorld without pixels": the buffer is made (and must still be
  // disposed of) but described without pixels, as a host short of memory might.
  const bool withoutPixels = Host::Get().faults.Next("newWorld without pixels") != 0;
  const int32_t result = Host::Get().worlds.Make(width, height, (flags & 1) != 0, out);
  if (result == 0 && withoutPixels) out->data = nullptr;
  return result;
}

// The record is left as it is; its pixels are poisoned and freed.
int32_t KMX_CALL DisposeWorld(EffectRef, World* world) {
  if (int32_t fault = Host::Get().Enter("disposeWorld")) return fault;
  if (world == nullptr || !Host::Get().worlds.Dispose(*world)) {
    Host::Get().Misuse("disposeWorld of a World that newWorld did not make or that is disposed of already");
  }
  return 0;
}

// Source coordinate of destination pixel i of a span of dn pixels that shows a span of
// sn source pixels starting at s0: nearest neighbour by pixel centres,
// s0 + floor((2i + 1)·sn / (2·dn)); the identity when sn = dn.
int32_t NearestSource(int32_t s0, int32_t sn, int32_t i, int32_t dn) {
  return s0 + static_cast<int32_t>((static_cast<int64_t>(2 * i + 1) * sn) / (2 * static_cast<int64_t>(dn)));
}

// Whether copying s of src onto d of dst (equal sizes) is a plain copy of rows: both
// rectangles inside their buffers and the two areas apart in memory (src may be dst).
bool IsExactCopy(const World& src, const Rect& s, const World& dst, const Rect& clipped, const Rect& d) {
  if (clipped.top != d.top || clipped.left != d.left || clipped.bottom != d.bottom || clipped.right != d.right) {
    return false;
  }
  const Rect inside = ClipToWorld(s, src);
  if (inside.top != s.top || inside.left != s.left || inside.bottom != s.bottom || inside.right != s.right) return false;
  const char* srcFirst = reinterpret_cast<const char*>(PixelAt(src, s.left, s.top));
  const char* srcEnd = reinterpret_cast<const char*>(PixelAt(src, s.right, s.bottom - 1));
  const char* dstFirst = reinterpret_cast<const char*>(PixelAt(dst, d.left, d.top));
  const char* dstEnd = reinterpret_cast<const char*>(PixelAt(dst, d.right, d.bottom - 1));
  return srcEnd <= dstFirst || dstEnd <= srcFirst;
}

// srcRect of src onto dstRect of dst, NULL meaning the whole buffer. Equal sizes copy
// exactly; different sizes scale by nearest neighbour (NearestSource). Destination
// pixels outside dst are skipped and source pixels outside src read as transparent
// black. An empty or inverted rectangle copies nothing. src may be dst: what is read is
// gathered before anything is written.
int32_t KMX_CALL CopyWorld(EffectRef, World* src, World* dst, Rect* srcRect, Rect* dstRect) {
  if (int32_t fault = Host::Get().Enter("copyWorld", RectText(srcRect) + " -> " + RectText(dstRect))) return fault;
  if (src == nullptr || dst == nullptr) {
    Host::Get().Misuse("copyWorld without a source or destination World");
    return kHostBadParameter;
  }
  Rect s = srcRect ? *srcRect : WholeRect(*src);
  Rect d = dstRect ? *dstRect : WholeRect(*dst);
  if (IsEmpty(s) || IsEmpty(d) || dst->data == nullptr) return 0;
  int32_t sw = s.right - s.left, sh = s.bottom - s.top;
  int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  Rect clipped = ClipToWorld(d, *dst);
  if (IsEmpty(clipped)) return 0;
  int32_t cw = clipped.right - clipped.left;
  if (sw == dw && sh == dh && IsExactCopy(*src, s, *dst, clipped, d)) {
    for (int32_t y = 0; y < dh; ++y) {
      std::memcpy(PixelAt(*dst, d.left, d.top + y), PixelAt(*src, s.left, s.top + y), dw * sizeof(ArgbPixel));
    }
    return 0;
  }
  std::vector<ArgbPixel> gathered(static_cast<size_t>(cw) * (clipped.bottom - clipped.top));
  size_t k = 0;
  for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
    int32_t sy = NearestSource(s.top, sh, y - d.top, dh);
    for (int32_t x = clipped.left; x < clipped.right; ++x, ++k) {
      int32_t sx = NearestSource(s.left, sw, x - d.left, dw);
      gathered[k] = Contains(*src, sx, sy) ? *PixelAt(*src, sx, sy) : ArgbPixel{0, 0, 0, 0};
    }
  }
  k = 0;
  for (int32_t y = clipped.top; y < clipped.bottom; ++y, k += cw) {
    std::copy(gathered.begin() + k, gathered.begin() + k + cw, PixelAt(*dst, clipped.left, y));
  }
  return 0;
}

// NULL colour = all four bytes 0; NULL area = the whole buffer; the area is clipped to
// the buffer.
int32_t KMX_CALL FillWorld(EffectRef, ArgbPixel* colour, Rect* area, World* dst) {
  if (int32_t fault = Host::Get().Enter("fillWorld", PixelText(colour) + " " + RectText(area))) return fault;
  if (dst == nullptr) {
    Host::Get().Misuse("fillWorld without a World");
    return kHostBadParameter;
  }
  if (dst->data == nullptr) return 0;
  Rect r = ClipToWorld(area ? *area : WholeRect(*dst), *dst);
  ArgbPixel value = colour ? *colour : ArgbPixel{0, 0, 0, 0};
  for (int32_t y = r.top; y < r.bottom; ++y) {
    ArgbPixel* row = PixelAt(*dst, 0, y);
    for (int32_t x = r.left; x < r.right; ++x) row[x] = value;
  }
  return 0;
}

uint8_t BlendByte(int32_t a, int32_t b, int32_t t) { return static_cast<uint8_t>((a * (65536 - t) + b * t + 32768) >> 16); }

// dst = a·(1 − t) + b·t on all four bytes over dst's whole buffer, each byte
// (a·(65536 − t) + b·t + 32768) >> 16 with t clamped to 0..65536: exactly a at t = 0 and
// exactly b at t = 65536. A pixel that a or b does not have counts as transparent black.
// dst may be the same World as a or b (each pixel is read before it is written).
int32_t KMX_CALL BlendWorlds(EffectRef, World* a, World* b, Fixed t, World* dst) {
  if (int32_t fault = Host::Get().Enter("blendWorlds", "t=" + Number(t))) return fault;
  if (a == nullptr || b == nullptr || dst == nullptr) {
    Host::Get().Misuse("blendWorlds without its three Worlds");
    return kHostBadParameter;
  }
  if (dst->data == nullptr) return 0;
  int32_t weight = t < 0 ? 0 : t > 65536 ? 65536 : t;
  const ArgbPixel none = {0, 0, 0, 0};
  for (int32_t y = 0; y < dst->height; ++y) {
    // The columns that both a and b have on this row go byte by byte through row
    // pointers; the rest of the row pixel by pixel.
    int32_t both = Contains(*a, 0, y) && Contains(*b, 0, y) ? std::min(a->width, b->width) : 0;
    if (both > dst->width) both = dst->width;
    const uint8_t* ra = reinterpret_cast<const uint8_t*>(both > 0 ? PixelAt(*a, 0, y) : nullptr);
    const uint8_t* rb = reinterpret_cast<const uint8_t*>(both > 0 ? PixelAt(*b, 0, y) : nullptr);
    uint8_t* rd = reinterpret_cast<uint8_t*>(PixelAt(*dst, 0, y));
    for (int32_t i = 0; i < 4 * both; ++i) rd[i] = BlendByte(ra[i], rb[i], weight);
    for (int32_t x = both; x < dst->width; ++x) {
      ArgbPixel pa = Contains(*a, x, y) ? *PixelAt(*a, x, y) : none;
      ArgbPixel pb = Contains(*b, x, y) ? *PixelAt(*b, x, y) : none;
      *PixelAt(*dst, x, y) = ArgbPixel{BlendByte(pa.alpha, pb.alpha, weight), BlendByte(pa.red, pb.red, weight),
                                       BlendByte(pa.green, pb.green, weight), BlendByte(pa.blue, pb.blue, weight)};
    }
  }
  return 0;
}

// forward nonzero: c = (c·a + 127) / 255. forward 0: alpha 0 leaves the pixel as it is,
// otherwise c = min(255, (c·255 + a/2) / a). Both are the identity at alpha 255; alpha
// itself is never changed.
int32_t KMX_CALL PremultiplyWorld(EffectRef, int32_t forward, World* world) {
  if (int32_t fault = Host::Get().Enter("premultiplyWorld", Number(forward))) return fault;
  if (world == nullptr) {
    Host::Get().Misuse("premultiplyWorld without a World");
    return kHostBadParameter;
  }
  if (world->data == nullptr) return 0;
  for (int32_t y = 0; y < world->height; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(PixelAt(*world, 0, y));
    if (forward != 0) {
      PremultiplyRow(row, world->width);
    } else {
      UnpremultiplyRow(row, world->width);
    }
  }
  return 0;
}

}  // namespace

void FillWorldServices(HostUtilities* utils) {
  utils->newWorld = NewWorld;
  utils->disposeWorld = DisposeWorld;
  utils->copyWorld = CopyWorld;
  utils->fillWorld = FillWorld;
  utils->blendWorlds = BlendWorlds;
  utils->premultiplyWorld = PremultiplyWorld;
}

}  // namespace standin
