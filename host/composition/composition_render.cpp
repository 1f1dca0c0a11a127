// Rendering a composition frame: over a transparent background, from the bottom layer
// up, every layer whose video switch is on and that is active at the time, placed by
// its centre, with its opacity and transfer mode (straight alpha). Sampled
// nearest-neighbour at the downsample factor: frame pixel (x, y) shows composition
// pixel (x·factor, y·factor).
#include "composition_engine.h"
#include "engine_state.h"

#include "general_host.h"
#include "host_state.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace standin {
namespace {

// The transfer modes' blend of a source colour s over a colour d below it; modes
// without a formula here (dissolve, overlay, the lights, the HSL modes) show the
// source as normal does.
int Blend(int32_t mode, int s, int d) {
  switch (mode) {
    case 4: return std::min(255, s + d);                         // add
    case 5: return (s * d + 127) / 255;                          // multiply
    case 6: return 255 - ((255 - s) * (255 - d) + 127) / 255;    // screen
    case 10: return std::min(s, d);                              // darken
    case 11: return std::max(s, d);                              // lighten
    case 12: return std::abs(s - d);                             // difference
    default: return s;
  }
}

// Lays source pixel s over destination pixel d (alpha first) with an opacity 0..255.
// The mode's blend counts where there is something below; with preserved
// transparency the result keeps d's alpha.
void Composite(uint8_t* d, const uint8_t* s, int opacity, int32_t mode, bool preserve) {
  // The opacity scales the source alpha with rounding, e.g. alpha 255 at opacity 128 gives (32640
  // + 127) / 255 = 128. A zero result adds nothing, so the destination is left untouched.
  int sa = (s[0] * opacity + 127) / 255;
  if (sa == 0) return;
  int da = d[0];
  // Without preserved transparency this is the usual "over" alpha, sa + da·(1 − sa). For sa 128
  // over da 255 that is 128 + 127 = 255, and a fully opaque destination stays opaque.
  int outA = preserve ? da : sa + (da * (255 - sa) + 127) / 255;
  // Returning on a zero outA keeps the division in the non-preserve branch from dividing by zero.
  if (outA == 0) return;
  for (int c = 1; c < 4; ++c) {
    // The plain source is weighted by how transparent the destination is, and the mode's blend by
    // how opaque it is. So over da 0 every mode gives s, and only over an opaque destination does
    // the blend count in full.
    int mix = (s[c] * (255 - da) + Blend(mode, s[c], d[c]) * da + 127) / 255;
    if (preserve) {
      // With preserved transparency the colour is a straight interpolation by sa from d toward
      // mix, and the alpha stays da.
      d[c] = static_cast<uint8_t>((d[c] * (255 - sa) + mix * sa + 127) / 255);
    } else {
      // For straight (unpremultiplied) alpha, each colour is weighted by its alpha share and
      // divided by outA·255, rounding by half the divisor. With sa 255 the d term drops out and
      // the channel becomes mix.
      d[c] = static_cast<uint8_t>((mix * sa * 255 + d[c] * da * (255 - sa) + outA * 255 / 2) / (outA * 255));
    }
  }
  d[0] = static_cast<uint8_t>(outA);
}

int OpacityByte(double percent) {
  // Zero, negative and NaN percentages all fail percent > 0 and give 0. Otherwise 50 maps to 127.5
  // + 0.5 = 128.
  if (!(percent > 0)) return 0;
  if (percent >= 100) return 255;
  return static_cast<int>(percent * 255 / 100 + 0.5);
}

// The left (or top) edge of a layer of `size` pixels centred at `centre`.
int64_t LeadingEdge(Fixed centre, int32_t size) {
  // size · 32768 is half the size in 16.16. The result is floored rather than truncated toward
  // zero: centre 100.0 with size 51 gives 74.5 and so 74, and an edge of −0.5 gives −1.
  int64_t edge = static_cast<int64_t>(centre) - static_cast<int64_t>(size) * 32768;
  return edge >= 0 ? edge / 65536 : -((-edge + 65535) / 65536);
}

}  // namespace

int32_t Composer::Render(ItemHandle composition, const HostTime& time, int32_t factor, std::vector<uint8_t>* argb,
                         int32_t width, int32_t height, int depth) {
  // The frame starts as all zero bytes, which is transparent ARGB, so areas no layer covers stay
  // empty.
  argb->assign(static_cast<size_t>(width) * height * 4, 0);
  ItemData* comp = FindItem(composition);
  int32_t total = static_cast<int32_t>(comp->layers.size());
  // Index 0 is drawn last, so it ends up on top, and the last index is drawn first as the bottom
  // layer.
  for (int32_t index = total - 1; index >= 0; --index) {
    LayerHandle layer = comp->layers[index];
    const CompLayerRecord& record = *LayerRecordOf(layer);
    const LayerState& state = FindLayer(layer)->state;
    ItemData* source = FindItem(record.source);
    // A layer is shown only for in ≤ time < out, so at exactly the out time it is already hidden.
    bool shown = (record.switches & kSwitchVideo) != 0 && CompareTimes(time, state.in) >= 0 &&
                 CompareTimes(time, state.out) < 0 && source != nullptr && source->video;
    if (shown) {
      const std::vector<uint8_t>* pixels = &source->argb;
      std::vector<uint8_t> nested;
      // A nested composition is rendered at full resolution (factor 1) into a local buffer, one
      // level deeper. Past kMaxNesting, or on any error from the nested render, the whole render
      // stops with that result.
      if (source->type == kItemComposition) {
        if (depth >= kMaxNesting) return kEngineBadParameter;
        int32_t error = Render(record.source, time, 1, &nested, source->width, source->height, depth + 1);
        if (error != 0) return error;
        pixels = &nested;
      }
      int64_t left = LeadingEdge(state.x, source->width);
      int64_t top = LeadingEdge(state.y, source->height);
      int opacity = OpacityByte(state.opacity);
      bool preserve = (record.transfer.flags & kPreserveTransparency) != 0;
      for (int32_t y = 0; y < height; ++y) {
        // Frame row y samples composition row y·factor, made relative to the layer's top edge.
        // With factor 2 and top 10, frame row 7 reads source row 4. Rows outside the source are
        // skipped.
        int64_t sy = static_cast<int64_t>(y) * factor - top;
        if (sy < 0 || sy >= source->height) continue;
        for (int32_t x = 0; x < width; ++x) {
          int64_t sx = static_cast<int64_t>(x) * factor - left;
          if (sx < 0 || sx >= source->width) continue;
          Composite(argb->data() + (static_cast<size_t>(y) * width + x) * 4,
                    pixels->data() + (static_cast<size_t>(sy) * source->width + sx) * 4, opacity,
                    record.transfer.mode, preserve);
        }
      }
    }
    // The host's callback hears of every layer done; any answer but 0 stops the render.
    BeeGlobals words = *callbackWords_;
    if (words.callback != nullptr) {
      // Progress is passed as (layers done, total): the bottom layer reports 1 of total, and the
      // top layer reports total of total.
      int32_t answer = words.callback(words.refcon, total - index, total);
      if (answer != 0) return answer;
    }
  }
  return 0;
}

int32_t Composer::RenderLock(ItemHandle composition, const RenderRequest* request) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_RenderCompFrameLock");
  if (fault != 0) return fault;
  ItemData* comp = FindItem(composition);
  // Only a known composition with a request can be rendered.
  if (comp == nullptr || comp->type != kItemComposition || request == nullptr) {
    host.Misuse("BEE_RenderCompFrameLock of an unknown composition");
    return kEngineBadParameter;
  }
  // A composition's frame can be locked only once at a time; RenderUnlock must come before the
  // next lock.
  if (comp->frameLocks > 0) {
    host.Misuse("BEE_RenderCompFrameLock of a frame that is locked already");
    return kEngineBadParameter;
  }
  int32_t factor = DownsampleOf(*ItemRecordOf(composition));
  // The frame size is rounded up, so every composition pixel's sample row and column is covered:
  // 1921 wide at factor 3 gives 641.
  int32_t width = (comp->width + factor - 1) / factor;
  int32_t height = (comp->height + factor - 1) / factor;
  std::vector<uint8_t> frame;
  // The render goes into a temporary buffer, so a failed or cancelled render leaves the image as
  // it was.
  int32_t error = Render(composition, request->time, factor, &frame, width, height, 0);
  if (error != 0) return error;
  ImageData* image = FindWorld(comp->image);
  // Allocate replaces the pixels, so resizing is refused while the image is locked, since a held
  // pointer would go stale.
  if (image->width != width || image->height != height) {
    if (image->locks > 0) {
      host.Misuse("BEE_RenderCompFrameLock at a new size while the image's pixels are locked");
      return kEngineBadParameter;
    }
    image->Allocate(width, height, worldRowPadPixels);
  }
  // Rows are copied one at a time because the image's rows are rowBytes long, padding included,
  // while the frame's rows are exactly width·4.
  for (int32_t y = 0; y < height; ++y) {
    std::copy(frame.begin() + static_cast<ptrdiff_t>(y) * width * 4,
              frame.begin() + static_cast<ptrdiff_t>(y + 1) * width * 4,
              image->pixels->begin() + static_cast<ptrdiff_t>(y) * image->rowBytes);
  }
  // The frame lock is paired with an image lock, so SetWorldAddress can publish the pixel address;
  // RenderUnlock undoes both.
  ++comp->frameLocks;
  ++image->locks;
  SetWorldAddress(comp->image);
  return 0;
}

int32_t Composer::RenderUnlock(ItemHandle composition) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_RenderCompFrameUnlock");
  if (fault != 0) return fault;
  ItemData* comp = FindItem(composition);
  if (comp == nullptr || comp->frameLocks == 0) {
    host.Misuse("BEE_RenderCompFrameUnlock of a frame that is not locked");
    return kEngineBadParameter;
  }
  --comp->frameLocks;
  // This releases the image lock taken with the frame lock in RenderLock.
  FindWorld(comp->image)->Unlock();
  SetWorldAddress(comp->image);
  return 0;
}

int Composer::LockedFrames() const {
  int locked = 0;
  // This is the sum of the outstanding frame locks over every composition.
  for (const auto& item : items_) locked += item.second->frameLocks;
  return locked;
}

int32_t Composer::LayerHandles(LayerHandle layer, const HostTime* time, FixedPoint* points) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_GetLayerHandles");
  if (fault != 0) return fault;
  LayerData* found = FindLayer(layer);
  ItemData* source = found != nullptr ? FindItem(LayerRecordOf(layer)->source) : nullptr;
  if (source == nullptr || time == nullptr) {
    host.Misuse("BEE_GetLayerHandles of an unknown layer");
    return kEngineBadParameter;
  }
  // The half width and half height are in 16.16, in 64 bits, so the sums below cannot overflow
  // before they are clamped.
  int64_t halfWidth = static_cast<int64_t>(source->width) * 32768;
  int64_t halfHeight = static_cast<int64_t>(source->height) * 32768;
  int n = 0;
  // Nine points are written, row by row from top to bottom and left to right within each row:
  // corners, edge midpoints and the centre. `points` must hold nine. The time is only checked for
  // null.
  for (int row = -1; row <= 1; ++row) {
    for (int column = -1; column <= 1; ++column) {
      int64_t x = found->state.x + column * halfWidth;
      int64_t y = found->state.y + row * halfHeight;
      points[n].x = static_cast<Fixed>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, x)));
      points[n].y = static_cast<Fixed>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, y)));
      ++n;
    }
  }
  return 0;
}

int32_t Composer::AdjustForDownsample(int32_t h, int32_t v, int32_t factor, int16_t* outH, int16_t* outV) {
  int32_t fault = GeneralHost::Get().Enter("BEE_AdjustForDSF", std::to_string(h) + "," + std::to_string(v));
  if (fault != 0) return fault;
  // A factor below 2 is treated as 1.
  int64_t n = factor > 1 ? factor : 1;
  auto scale = [n](int32_t value) {
    // Division floors rather than truncating toward zero, so −5 at factor 2 gives −3 and 7 gives
    // 3. The result is clamped to the int16 range.
    int64_t q = value >= 0 ? value / n : -((-static_cast<int64_t>(value) + n - 1) / n);
    return static_cast<int16_t>(std::max<int64_t>(INT16_MIN, std::min<int64_t>(INT16_MAX, q)));
  };
  *outH = scale(h);
  *outV = scale(v);
  return 0;
}

}  // namespace standin
