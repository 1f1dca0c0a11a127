// How the layered-file codec fills the host's records of a file it has read: the
// header information (the host's LayerFileInfo, 56 bytes with a 4-byte list reference)
// and one record per layer (the host's LayerRecord, 254 bytes), with the bytes that the
// modules leave alone filled in. Host order.
#pragma once

#include "kmx_abi.h"

#include <cstdint>

namespace standin {
namespace layerfile {

// Channel ids of a layer: transparency, then the three colours.
enum LayerChannelId : int16_t { kChannelAlpha = -1, kChannelRed = 0, kChannelGreen = 1, kChannelBlue = 2 };
// Flag bits of a layer record.
enum : uint8_t { kLayerFlagHidden = 2 };
// The most channels a layer record describes.
constexpr int kLayerRecordChannels = 16;

#pragma pack(push, 1)
struct FileInfo {
  uint32_t signature;        // 'QVRM'
  int16_t version;           // 1
  uint8_t reserved6[6];
  int16_t channels;          // of the merged image: 3 or 4
  int32_t height;
  int32_t width;
  int16_t depth;             // bits per channel: 8
  int16_t mode;              // colour mode: 3 (RGB)
  int32_t layerInfoLength;   // bytes of the layer information (count, records, channel data)
  int16_t layerCount;        // as stored: its absolute value is the number of layers
  int32_t mergedOffset;      // file offset of the merged image's compression word
  int32_t mergedLength;      // its bytes, compression word included
  int32_t fileSize;
  uint8_t reserved44[8];
  void* layers;              // the host list of LayerRecords, the bottom-most layer first
};

// One channel of a layer record: its id, its data length in the file (the compression
// word included) and where that data starts.
struct LayerChannel {
  int16_t id;
  int32_t length;
  int32_t offset;
};

struct LayerEntry {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int16_t channelCount;
  LayerChannel channels[kLayerRecordChannels];
  uint32_t blendKey;         // BlendKey, first character in the most significant byte
  uint8_t opacity;           // 0 to 255
  uint8_t clipping;          // 1: clipped to the layer below
  uint8_t flags;             // kLayerFlagHidden
  uint8_t filler;
  int32_t extraLength;       // bytes after the record's fixed part (the name block)
  int32_t recordOffset;      // file offset of the record
  char name[60];             // zero-terminated, cut to 59 characters
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(FileInfo, height, 14);
KMX_ASSERT_OFFSET(FileInfo, width, 18);
KMX_ASSERT_OFFSET(FileInfo, layerCount, 30);
KMX_ASSERT_OFFSET(FileInfo, layers, 52);
KMX_ASSERT_SIZE(FileInfo, 56);
static_assert(sizeof(LayerChannel) == 10, "a layer channel entry is 10 bytes");
static_assert(offsetof(LayerEntry, blendKey) == 178, "LayerEntry.blendKey must be at 178");
static_assert(offsetof(LayerEntry, opacity) == 182, "LayerEntry.opacity must be at 182");
static_assert(offsetof(LayerEntry, clipping) == 183, "LayerEntry.clipping must be at 183");
static_assert(offsetof(LayerEntry, flags) == 184, "LayerEntry.flags must be at 184");
static_assert(offsetof(LayerEntry, name) == 194, "LayerEntry.name must be at 194");
static_assert(sizeof(LayerEntry) == 254, "a LayerEntry is 254 bytes");

}  // namespace layerfile
}  // namespace standin
