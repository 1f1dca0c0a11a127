// The host library's layered-file codec: the writer that the export drives step by
// step, and the reader behind the import, which treats every file as untrusted.
//
// Layout (big-endian throughout):
//   0  'QVRM', int16 version 1, 6 zero bytes, int16 channels (4), int32 height,
//      int32 width, int16 depth (8), int16 mode (3 = RGB)              (26 bytes)
//  26  int32 colour-mode data length (0), the data
//  30  int32 image-resource length (0), the data
//  34  int32 layer section length L = 4 + layer information length
//  38  int32 layer information length N: the bytes from 42 on that hold
//  42  int16 layer count (its sign is ignored), then the layer records, bottom layer
//      first, then every layer's channel data in record order
//  44  the first layer record:
//        int32 top, left, bottom, right; int16 channel count; per channel int16 id
//        (-1 alpha, 0 red, 1 green, 2 blue) and int32 data length; the blend key;
//        bytes opacity, clipping, flags (2 = hidden), filler; int32 extra length; the
//        extra data: the name as a length byte and its characters, padded to 4 bytes
//      channel data: int16 compression (0 = raw), then bottom-top rows of right-left
//      bytes
//  38 + L  the merged image: int16 compression (0), then the planes red, green, blue,
//      alpha, each height rows of width bytes
// While layers are written the two section lengths hold a filler (the export passes
// 0x40404040), so a file whose writing stopped half way is recognisably unfinished.
#pragma once

#include "kmx_types.h"
#include "layer_file_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {
namespace layerfile {

constexpr uint32_t kSignature = FourCharCode('Q', 'V', 'R', 'M');
constexpr int16_t kVersion = 1;
constexpr int32_t kFirstLayerRecord = 44;
constexpr int32_t kSectionLengthAt = 34;
constexpr int32_t kLayerInfoLengthAt = 38;
// The byte count of a layer record up to its first channel-length field.
constexpr int32_t kFirstChannelLengthInRecord = 20;
// Bits per pixel of the images the codec writes: four 8-bit channels.
constexpr int32_t kBitsPerPixel = 32;
// The one layer-image layout: the channels alpha, red, green and blue, raw.
constexpr int32_t kLayerImageRaw = 38;
constexpr int kLayerChannels = 4;
constexpr int16_t kLayerChannelIds[kLayerChannels] = {kChannelAlpha, kChannelRed, kChannelGreen, kChannelBlue};
// Sizes the codec handles: a side of at most this many pixels (the host's rectangles
// are 16-bit).
constexpr int32_t kMaxSide = 30000;

// Error codes of the codec.
constexpr int32_t kLayerFileBadParameter = -50;   // a call the writer cannot honour
constexpr int32_t kLayerFileNotLayered = -3901;   // not a layered file: signature, version, depth or mode
constexpr int32_t kLayerFileDamaged = -3902;      // a length, count, rectangle or offset that the file contradicts
constexpr int32_t kLayerFileUnsupported = -3903;  // a compression or channel layout the codec does not read
constexpr int32_t kLayerFileTooLarge = -3904;     // sizes beyond kMaxSide or 2 GB

// Where the writer writes (the host's open file). Each call answers 0 or an error.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual int32_t Write(const void* bytes, int32_t count) = 0;
  virtual int32_t Tell(int32_t* position) = 0;
  virtual int32_t Seek(int32_t position) = 0;
};

// A Sink into memory, for encoding whole files.
class MemorySink : public Sink {
 public:
  int32_t Write(const void* bytes, int32_t count) override;
  int32_t Tell(int32_t* position) override;
  int32_t Seek(int32_t position) override;
  std::vector<uint8_t> bytes;

 private:
  size_t position_ = 0;
};

// Pixels of 4 bytes, alpha first, rows rowBytes apart.
struct PixelRows {
  const uint8_t* base;
  int32_t width;
  int32_t height;
  int32_t rowBytes;
};

// ----- The writer, in the order the export calls it -----

// The header, colour-mode and image-resource sections. bitsPerPixel must be 32.
int32_t WriteHeader(Sink& sink, int32_t width, int32_t height, int32_t bitsPerPixel);
// The two section lengths (both `filler` until EndLayerWrites) and the layer count.
int32_t BeginLayerWrites(Sink& sink, int32_t layerCount, uint32_t filler);
// A layer record with the provisional rectangle {0, 0, height, width} and channel
// lengths of that size; *recordBytes = its byte count.
int32_t AppendLayerHeader(Sink& sink, int32_t width, int32_t height, uint32_t blendKey, uint8_t opacity,
                          uint8_t visible, const char* name, int32_t* recordBytes);
// A layer record of any rectangle and flags (whole-file encoding).
int32_t AppendLayerRecord(Sink& sink, const LayerEntry& record, const char* name, int32_t* recordBytes);
// The four channels of a layer image (alpha, red, green, blue; `layout` must be
// kLayerImageRaw); lengths[] = their byte counts in that order, *runningLength grows
// by their sum.
int32_t AppendLayerImage(Sink& sink, const PixelRows& image, int32_t layout, int32_t* runningLength,
                         int32_t lengths[kLayerChannels]);
// Writes the two section lengths over their fillers and returns to the end.
int32_t EndLayerWrites(Sink& sink, int32_t sectionLength, int32_t layerInfoLength);
// The merged image (red, green, blue, alpha planes); *runningLength grows by its bytes.
int32_t WriteFlatImage(Sink& sink, const PixelRows& image, int32_t bitsPerPixel, int32_t* runningLength);

// ----- The reader -----

// What a file holds, every length and offset checked against the file.
struct ParsedFile {
  FileInfo info;              // info.layers is not set
  std::vector<LayerEntry> layers;  // bottom layer first; channel offsets filled in
};
// 0, or kLayerFileNotLayered, kLayerFileDamaged, kLayerFileUnsupported, kLayerFileTooLarge.
int32_t ReadLayeredFile(const uint8_t* data, size_t size, ParsedFile* out);
// A layer's pixels (alpha first, (bottom-top)·(right-left) of them) from a parsed file's
// bytes; missing channels give opaque alpha or zero colour.
int32_t ReadLayerPixels(const uint8_t* data, size_t size, const LayerEntry& layer, std::vector<uint8_t>* argb);
// The merged image, alpha first (opaque when the file has three channels).
int32_t ReadMergedPixels(const uint8_t* data, size_t size, const ParsedFile& file, std::vector<uint8_t>* argb);

// ----- Whole files -----

struct LayerImage {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  uint32_t blendKey = FourCharCode('n', 'o', 'r', 'm');
  uint8_t opacity = 255;
  uint8_t clipping = 0;
  uint8_t flags = 0;
  std::string name;
  std::vector<uint8_t> argb;  // (bottom-top)·(right-left) pixels, alpha first
};
struct LayeredImage {
  int32_t width = 0;
  int32_t height = 0;
  int16_t storedLayerCount = 0;  // the count as stored; Encode writes layers.size() when 0
  std::vector<LayerImage> layers;  // bottom layer first
  std::vector<uint8_t> merged;     // width·height pixels, alpha first
};
// A whole file; empty when the image cannot be written (sizes that do not match).
std::vector<uint8_t> Encode(const LayeredImage& image);
int32_t Decode(const uint8_t* data, size_t size, LayeredImage* out);

}  // namespace layerfile
}  // namespace standin
