// The engine's own records of items, layers and images behind their handles (private
// to the engine's sources).
#pragma once

#include "composition_engine.h"

#include <map>
#include <memory>
#include <vector>

namespace standin {

// The largest composition side the engine makes (rectangles and rows are 16-bit).
constexpr int32_t kMaxCompSide = 8000;
// How deep compositions may show one another.
constexpr int kMaxNesting = 16;

// A composition's downsample factor as the engine uses it: 1 or more.
inline int32_t DownsampleOf(const CompItemRecord& record) { return record.downsample > 1 ? record.downsample : 1; }

struct Composer::ItemData {
  int16_t type = 0;
  std::string name;
  ItemHandle folder = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool video = false;
  std::vector<uint8_t> argb;        // footage pixels, alpha first
  std::vector<LayerHandle> layers;  // compositions: index 0 is the top layer
  Handle layerTable = nullptr;
  WorldHandle image = nullptr;
  int32_t aspectNumerator = 1;
  int32_t aspectDenominator = 1;
  int frameLocks = 0;
};

struct Composer::LayerData {
  LayerState state;
};

struct Composer::ImageData {
  std::unique_ptr<std::vector<uint8_t>> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  int locks = 0;

  // A new buffer of width x height pixels (rows padded by `padPixels`), poisoned: the
  // host does not clear new pixels.
  void Allocate(int32_t newWidth, int32_t newHeight, int32_t padPixels) {
    width = newWidth;
    height = newHeight;
    rowBytes = (newWidth + padPixels) * 4;
    pixels = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(rowBytes) * newHeight + 4, 0xCD);
  }
  // One lock fewer; pixels that are no longer locked move, so that a pointer kept across
  // the unlock goes stale.
  void Unlock() {
    if (--locks == 0) pixels = std::make_unique<std::vector<uint8_t>>(*pixels);
  }
};

// The project as an undo step restores it: items and layers with their blocks' bytes.
struct Composer::Snapshot {
  std::vector<ItemHandle> order;
  std::map<ItemHandle, std::pair<ItemData, std::vector<uint8_t>>> items;
  std::map<LayerHandle, std::pair<LayerState, std::vector<uint8_t>>> layers;
};

}  // namespace standin
