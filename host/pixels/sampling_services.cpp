// samplePixel and the scaled copy that getHostFunction hands out (selector 9).
#include "host_state.h"
#include "service_tables.h"
#include "world_access.h"

namespace standin {
namespace {

// Accumulates pixels with weights; colour is weighted by alpha as well, so that
// transparent pixels (and the transparent black outside a World) lend no colour. Acc must
// hold Σ w·a·c plus half of Σ w·a: 64 bits for blocks of any size, 32 bits when the weights
// add up to at most 65536 (Σ w·a·c ≤ 65536·255·255).
template <typename Acc>
struct WeightedSum {
  Acc weight = 0;
  Acc alpha = 0;               // Σ w·a
  Acc colour[3] = {0, 0, 0};   // Σ w·a·c
  Acc plain[3] = {0, 0, 0};    // Σ w·c, for when every weighted alpha is 0

  void Add(const ArgbPixel& p, Acc w) {
    weight += w;
    const Acc wa = w * p.alpha;
    alpha += wa;
    const uint8_t c[3] = {p.red, p.green, p.blue};
    for (int i = 0; i < 3; ++i) {
      colour[i] += wa * c[i];
      plain[i] += w * c[i];
    }
  }

  // Alpha is the weighted mean of the alphas; colour the alpha-weighted mean, or the plain
  // mean when all alpha is 0; all rounded half up.
  ArgbPixel Mean() const {
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
      c[i] = alpha > 0 ? static_cast<uint8_t>((colour[i] + alpha / 2) / alpha)
                       : static_cast<uint8_t>((plain[i] + weight / 2) / weight);
    }
    return ArgbPixel{static_cast<uint8_t>((alpha + weight / 2) / weight), c[0], c[1], c[2]};
  }
};

// Bilinear: pixel centres lie at integer coordinates; the four pixels around (x, y) are
// weighted with the 8-bit fractions of x and y (the low 8 of the 16 fraction bits are
// dropped, so x + 1/65536 still gives pixel x exactly); outside the World the pixels are
// transparent black. At integral positions the answer is the pixel itself. Colour is
// weighted by alpha (WeightedSum).
int32_t KMX_CALL SamplePixel(EffectRef, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out) {
  // Called for every sampled pixel: the position's text is made only when it is logged.
  if (int32_t fault = Host::Get().EnterWith("samplePixel", [x, y] { return Number(x) + "," + Number(y); })) {
    return fault;
  }
  if (block == nullptr || block->world == nullptr || out == nullptr) {
    Host::Get().Misuse("samplePixel without a SampleBlock World or an output pixel");
    return kHostBadParameter;
  }
  const World& world = *block->world;
  int32_t ix = x >> 16, iy = y >> 16;  // arithmetic shifts: floor, also below 0
  int32_t fx = (x & 0xFFFF) >> 8, fy = (y & 0xFFFF) >> 8;
  // The four weights add up to 65536, so the sums fit 32 bits. A pixel of weight 0 adds
  // nothing; one outside the World adds only its weight.
  const ArgbPixel none = {0, 0, 0, 0};
  WeightedSum<uint32_t> sum;
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      const uint32_t w = static_cast<uint32_t>((i ? fx : 256 - fx) * (j ? fy : 256 - fy));
      const int32_t px = ix + i, py = iy + j;
      if (w == 0) continue;
      sum.Add(Contains(world, px, py) ? *PixelAt(world, px, py) : none, w);
    }
  }
  *out = sum.Mean();
  return 0;
}

}  // namespace

// The whole source scaled to the whole destination by area averaging: destination pixel
// (x, y) is the WeightedSum mean of the source block of columns
// [x·sw/dw, max((x+1)·sw/dw, x·sw/dw + 1)) and the rows likewise (integer divisions).
// Halving is thus an exact 2×2 box average; enlarging repeats pixels. Rectangles are not
// used (every caller passes NULL).
int32_t KMX_CALL ScaledCopy(EffectRef, World* src, World* dst, Rect* srcRect, Rect* dstRect) {
  if (int32_t fault = Host::Get().Enter("scaledCopy", RectText(srcRect) + " -> " + RectText(dstRect))) return fault;
  if (src == nullptr || dst == nullptr) {
    Host::Get().Misuse("scaledCopy without a source or destination World");
    return kHostBadParameter;
  }
  if (srcRect != nullptr || dstRect != nullptr) Host::Get().Misuse("scaledCopy with rectangles; it copies whole buffers");
  if (dst->data == nullptr) return 0;
  const ArgbPixel none = {0, 0, 0, 0};
  int32_t sw = src->data ? src->width : 0, sh = src->data ? src->height : 0;
  for (int32_t y = 0; y < dst->height; ++y) {
    int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(y) * sh / dst->height);
    int32_t y1 = static_cast<int32_t>(static_cast<int64_t>(y + 1) * sh / dst->height);
    if (y1 <= y0) y1 = y0 + 1;
    for (int32_t x = 0; x < dst->width; ++x) {
      int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(x) * sw / dst->width);
      int32_t x1 = static_cast<int32_t>(static_cast<int64_t>(x + 1) * sw / dst->width);
      if (x1 <= x0) x1 = x0 + 1;
      WeightedSum<int64_t> sum;
      for (int32_t sy = y0; sy < y1; ++sy) {
        for (int32_t sx = x0; sx < x1; ++sx) sum.Add(Contains(*src, sx, sy) ? *PixelAt(*src, sx, sy) : none, 1);
      }
      *PixelAt(*dst, x, y) = sum.Mean();
    }
  }
  return 0;
}

void FillSamplingServices(HostUtilities* utils) { utils->samplePixel = SamplePixel; }

}  // namespace standin
