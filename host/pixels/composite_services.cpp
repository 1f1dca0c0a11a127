// compositeWorld and transferWorld, and the host's area routine and area worker (entries
// 32 and 48 of the table of internal routines) through which both run.
//
// Compositing is on straight colour with the separable blend formula: with source alpha
// as (the pixel's alpha times the opacity), destination alpha ad and a blend B(s, d) per
// colour channel, the result in premultiplied terms is
//   (1 − as)·ad·d + (1 − ad)·as·s + as·ad·B(s, d),  alpha as + ad − as·ad,
// turned back into straight colour. B is s for over, d for under (so under is the
// destination over the source), min(s + d, 1) for add, s + d − s·d for screen, and the
// smaller or larger of s and d for minimum and maximum. Where the source is transparent
// every operator leaves the destination as it is; onto transparent black every operator
// gives the source at its opacity.
#include "accel_table.h"
#include "host_state.h"
#include "service_tables.h"
#include "world_access.h"

#include <algorithm>
#include <atomic>

namespace standin {
namespace {

typedef int32_t (*BlendFn)(int32_t s, int32_t d);

int32_t BlendOver(int32_t s, int32_t) { return s; }
int32_t BlendUnder(int32_t, int32_t d) { return d; }
int32_t BlendAdd(int32_t s, int32_t d) { return std::min(s + d, 255); }
int32_t BlendScreen(int32_t s, int32_t d) { return s + d - (s * d + 127) / 255; }
int32_t BlendMinimum(int32_t s, int32_t d) { return std::min(s, d); }
int32_t BlendMaximum(int32_t s, int32_t d) { return std::max(s, d); }

// In integers scaled by 255: the weights of d, s and B sum to W = 255·(result alpha), and
// each channel is the weighted sum divided by W, rounded; alpha is W / 255, rounded.
// With one side transparent the sums reduce to the other pixel exactly (W = 255·a and
// every channel (W·c + W/2) / W = c), which is most of the first echo onto a cleared
// output, so those are answered directly.
template <BlendFn blend>
ArgbPixel CompositePixel(ArgbPixel s, int32_t as, ArgbPixel d) {
  int32_t ad = d.alpha;
  if (as == 0) return ad == 0 ? ArgbPixel{0, 0, 0, 0} : d;
  if (ad == 0) return ArgbPixel{static_cast<uint8_t>(as), s.red, s.green, s.blue};
  int32_t wd = (255 - as) * ad, ws = (255 - ad) * as, wb = as * ad;
  int32_t w = wd + ws + wb;
  auto channel = [&](int32_t sc, int32_t dc) {
    return ClampByte((wd * dc + ws * sc + wb * blend(sc, dc) + w / 2) / w);
  };
  return ArgbPixel{static_cast<uint8_t>((w + 127) / 255), channel(s.red, d.red), channel(s.green, d.green),
                   channel(s.blue, d.blue)};
}

template <BlendFn blend>
void CompositePiece(const ArgbPixel* src, const uint8_t* opacity, ArgbPixel* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = CompositePixel<blend>(src[i], opacity[src[i].alpha], dst[i]);
}

typedef void (*PieceFn)(const ArgbPixel* src, const uint8_t* opacity, ArgbPixel* dst, int32_t n);

// NULL for an operator the host does not have.
PieceFn PieceFor(int32_t mode) {
  switch (mode) {
    case kCompositeOver: return CompositePiece<BlendOver>;
    case kCompositeUnder: return CompositePiece<BlendUnder>;
    case kCompositeAdd: return CompositePiece<BlendAdd>;
    case kCompositeScreen: return CompositePiece<BlendScreen>;
    case kCompositeMinimum: return CompositePiece<BlendMinimum>;
    case kCompositeMaximum: return CompositePiece<BlendMaximum>;
    default: return nullptr;
  }
}

// The head of the first scratch block: the token of the call using the set (the blocks
// come uninitialised, so nothing is assumed about what they hold on entry), then the
// opacity table.
struct ScratchHead {
  uint32_t owner;
  uint32_t reserved[3];
  uint8_t opacity[256];  // source alpha -> alpha at the call's opacity
};
static_assert(sizeof(ScratchHead) <= kScratchFirstBytes, "the head fits the first block");

constexpr int32_t kChunkPixels = kScratchSecondBytes / 4;  // one row piece of source and of destination

std::atomic<uint32_t> gNextToken{1};

int32_t ScratchConflict() {
  Host::Get().Misuse("areaWorker: two threads at once on one scratch set");
  return kScratchSetShared;
}

}  // namespace

// Works through the area row by row in pieces of 4000 pixels: the source piece goes into
// the second scratch block and the destination piece into the third, the third is
// composited and written back; the first block holds the token of the call and the
// opacity table. A set that another thread uses at the same time (its token replaces
// this call's before a piece is written back) is a fault of the caller: reported and
// answered with kScratchSetShared, the piece not written.
int32_t KMX_CALL HostAreaWorker(EffectRef, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                const int32_t* mode, int32_t, ScratchSet* scratch, int32_t, int32_t, uint8_t opacity,
                                Rect* area, int32_t) {
  PieceFn composite = mode ? PieceFor(*mode) : nullptr;
  if (scratch == nullptr || scratch->first == nullptr || scratch->second == nullptr || scratch->third == nullptr ||
      composite == nullptr || area == nullptr || dst == nullptr || src == nullptr) {
    Host::Get().Misuse("areaWorker without its scratch set, operator, area or Worlds");
    return kHostBadParameter;
  }
  ScratchHead* head = reinterpret_cast<ScratchHead*>(scratch->first);
  uint32_t token = gNextToken.fetch_add(1);
  __atomic_store_n(&head->owner, token, __ATOMIC_RELEASE);
  for (int32_t a = 0; a < 256; ++a) head->opacity[a] = static_cast<uint8_t>((a * opacity + 127) / 255);
  ArgbPixel* srcPiece = reinterpret_cast<ArgbPixel*>(scratch->second);
  ArgbPixel* dstPiece = reinterpret_cast<ArgbPixel*>(scratch->third);
  Rect r = dst->data ? ClipToWorld(*area, *dst) : Rect{0, 0, 0, 0};
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x0 = r.left; x0 < r.right; x0 += kChunkPixels) {
      int32_t n = std::min(kChunkPixels, r.right - x0);
      const int32_t sy = y + srcOffsetV;
      const ArgbPixel* srcRow = Contains(*src, 0, sy) ? PixelAt(*src, 0, sy) : nullptr;
      for (int32_t i = 0; i < n; ++i) {
        int32_t sx = x0 + i + srcOffsetH;
        srcPiece[i] = srcRow != nullptr && sx >= 0 && sx < src->width ? srcRow[sx] : ArgbPixel{0, 0, 0, 0};
      }
      std::copy(PixelAt(*dst, x0, y), PixelAt(*dst, x0, y) + n, dstPiece);
      composite(srcPiece, head->opacity, dstPiece, n);
      if (__atomic_load_n(&head->owner, __ATOMIC_ACQUIRE) != token) return ScratchConflict();
      std::copy(dstPiece, dstPiece + n, PixelAt(*dst, x0, y));
    }
  }
  return 0;
}

// The host's own area routine: the worker on the calling thread with processor 0's set.
int32_t KMX_CALL HostAreaRoutine(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                 const int32_t* mode, int32_t quality, int32_t a8, int32_t a9, uint8_t opacity,
                                 Rect* area, int32_t a12) {
  return CurrentAreaWorker()(ref, src, srcOffsetH, srcOffsetV, dst, mode, quality, HostScratchSet(0), a8, a9, opacity,
                             area, a12);
}

namespace {

// srcRect of src (NULL = the whole source) laid onto dst with its top-left corner at
// (dstLeft, dstTop), with the operator and opacity of the mode record, clipped to dst;
// source pixels outside src are transparent and leave dst alone. quality and the three
// words every caller passes as 0 go to the area routine unused.
int32_t KMX_CALL CompositeWorld(EffectRef ref, int32_t quality, int32_t a, int32_t b, Rect* srcRect, World* src,
                                CompositeMode* mode, int32_t c, int32_t dstLeft, int32_t dstTop, World* dst) {
  std::string detail = (mode ? "mode=" + Number(mode->mode) + " opacity=" + Number(mode->opacity) : "mode=NULL") +
                       " quality=" + Number(quality) + " " + RectText(srcRect) + " at " + Number(dstLeft) + "," +
                       Number(dstTop);
  if (int32_t fault = Host::Get().Enter("compositeWorld", detail)) return fault;
  if (mode == nullptr || PieceFor(mode->mode) == nullptr || src == nullptr || dst == nullptr) {
    Host::Get().Misuse("compositeWorld with an unknown operator or without its Worlds");
    return kHostBadParameter;
  }
  Rect s = srcRect ? *srcRect : WholeRect(*src);
  if (IsEmpty(s) || dst->data == nullptr) return 0;
  Rect area = {static_cast<int16_t>(dstTop), static_cast<int16_t>(dstLeft),
               static_cast<int16_t>(dstTop + (s.bottom - s.top)), static_cast<int16_t>(dstLeft + (s.right - s.left))};
  area = ClipToWorld(area, *dst);
  if (IsEmpty(area)) return 0;
  return CurrentAreaRoutine()(ref, src, s.left - dstLeft, s.top - dstTop, dst, &mode->mode, quality, a, b,
                              mode->opacity, &area, c);
}

// Lays srcRect of src (NULL = the whole source) under dst at the same coordinates:
// dst over src, the source at `opacity` (0..255). The four words every caller passes
// (0, 0, 0, 1) are the only ones the stand-in knows.
int32_t KMX_CALL TransferWorld(EffectRef ref, Rect* srcRect, int32_t opacity, World* src, int32_t a, int32_t b,
                               int32_t c, int32_t d, World* dst) {
  std::string detail = RectText(srcRect) + " opacity=" + Number(opacity) + " " + Number(a) + "," + Number(b) + "," +
                       Number(c) + "," + Number(d);
  if (int32_t fault = Host::Get().Enter("transferWorld", detail)) return fault;
  if (src == nullptr || dst == nullptr || a != 0 || b != 0 || c != 0 || d != 1) {
    Host::Get().Misuse("transferWorld with arguments other than (…, 0, 0, 0, 1, …) or without its Worlds");
    return kHostBadParameter;
  }
  Rect area = srcRect ? *srcRect : WholeRect(*src);
  if (IsEmpty(area) || dst->data == nullptr) return 0;
  area = ClipToWorld(area, *dst);
  if (IsEmpty(area)) return 0;
  const int32_t under = kCompositeUnder;
  return CurrentAreaRoutine()(ref, src, 0, 0, dst, &under, 1, 0, 0, ClampByte(opacity), &area, 0);
}

}  // namespace

void FillCompositeServices(HostUtilities* utils) {
  utils->compositeWorld = CompositeWorld;
  utils->transferWorld = TransferWorld;
}

}  // namespace standin
