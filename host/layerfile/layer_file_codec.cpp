/*
 * Writes and reads the layered file format laid out in the header. Each writer step builds its
 * bytes in a vector with the big-endian helpers and hands them to a Sink in one Write. The export
 * calls them in order: WriteHeader, BeginLayerWrites, one record per layer, the layer images,
 * EndLayerWrites (which seeks back to patch the two section lengths at offset 34), then
 * WriteFlatImage. The reader checks every count and length against the bytes left and records
 * where each channel starts, so ReadLayerPixels and ReadMergedPixels can copy planes straight out
 * of the same buffer. Encode and Decode drive both sides for whole files through a MemorySink and
 * a LayeredImage.
 */
#include "layer_file_codec.h"

#include "byte_reader.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace standin {
namespace layerfile {
namespace {

// Depth and mode are written by WriteHeader and required by ReadLayeredFile; any other value makes
// a file "not layered".
constexpr int16_t kDepth = 8;
constexpr int16_t kModeRgb = 3;
// The writer always declares and writes four merged planes; the reader also accepts three.
constexpr int16_t kMergedChannels = 4;
constexpr int16_t kRaw = 0;
constexpr int32_t kHeaderBytes = 26;
// Record bytes: rectangle and channel count, per channel id and length, then key,
// four flag bytes and the extra length.
constexpr int32_t kRecordFixedBytes = 18;
// Only a lower bound on record size in ReadLayeredFile: 18 + 6 + 12 = 36 bytes for a one-channel
// record before its extra data, which itself needs at least one byte.
constexpr int32_t kChannelEntryBytes = 6;
// Blend key (4), the four flag bytes (4) and the extra length (4).
constexpr int32_t kRecordTailBytes = 12;

// Keeps only the low 16 bits, high byte first: 4 gives 00 04, and a layer count of -3 gives FF FD.
void PutBe16(std::vector<uint8_t>* out, int32_t value) {
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

// High byte first: 0x40404040 gives four 0x40 bytes.
void PutBe32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// Answers the sink's own code, so a failed write surfaces unchanged to the export.
int32_t WriteAll(Sink& sink, const std::vector<uint8_t>& bytes) {
  return sink.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Both sides must lie in 1..kMaxSide; unlike ValidRows, a zero side is refused here.
bool ValidSize(int32_t width, int32_t height) { return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide; }

// Bytes of one plane of w·h pixels, or -1 when it does not fit an int32 length with
// its compression word.
int64_t PlaneBytes(int64_t width, int64_t height) {
  // Sides up to kMaxSide give at most 900,000,000 bytes, which fits; a reader rectangle of 65534 ×
  // 65534 exceeds int32 and gives -1.
  int64_t bytes = width * height;
  return bytes + 2 > std::numeric_limits<int32_t>::max() ? -1 : bytes;
}

// rowBytes must hold width 4-byte pixels per row; width * 4 cannot overflow since width is at most
// kMaxSide. Zero sides pass and give empty planes.
bool ValidRows(const PixelRows& image) {
  return image.base != nullptr && image.width >= 0 && image.height >= 0 && image.width <= kMaxSide &&
         image.height <= kMaxSide && image.rowBytes >= image.width * 4;
}

// One channel of `image` (byte `index` of every pixel) after its compression word.
void PutPlane(std::vector<uint8_t>* out, const PixelRows& image, int index) {
  // Row by row, taking one byte per pixel at a stride of 4 and skipping any padding beyond width *
  // 4 bytes.
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.base + static_cast<ptrdiff_t>(y) * image.rowBytes;
    for (int32_t x = 0; x < image.width; ++x) out->push_back(row[x * 4 + index]);
  }
}

// The pixel byte that a channel id fills: alpha first, then red, green, blue.
int PixelIndexOfChannel(int16_t id) { return id == kChannelAlpha ? 0 : id + 1; }

}  // namespace

// Overwrites in place and grows the buffer only past its end, so seeking back and writing patches
// earlier bytes without changing the size.
int32_t MemorySink::Write(const void* data, int32_t count) {
  if (count < 0) return kLayerFileBadParameter;
  if (position_ + count > bytes.size()) bytes.resize(position_ + count);
  if (count > 0) std::memcpy(bytes.data() + position_, data, count);
  position_ += count;
  return 0;
}

int32_t MemorySink::Tell(int32_t* position) {
  *position = static_cast<int32_t>(position_);
  return 0;
}

int32_t MemorySink::Seek(int32_t position) {
  // The end itself is a valid position but nothing beyond it, so a seek can never leave a gap in
  // the buffer.
  if (position < 0 || static_cast<size_t>(position) > bytes.size()) return kLayerFileBadParameter;
  position_ = position;
  return 0;
}

// 26 header bytes plus the two zero section lengths make 34 bytes, leaving a fresh sink at
// kSectionLengthAt.
int32_t WriteHeader(Sink& sink, int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (!ValidSize(width, height) || bitsPerPixel != kBitsPerPixel) return kLayerFileBadParameter;
  std::vector<uint8_t> bytes;
  PutBe32(&bytes, kSignature);
  PutBe16(&bytes, kVersion);
  // The six reserved zero bytes.
  bytes.insert(bytes.end(), 6, 0);
  PutBe16(&bytes, kMergedChannels);
  // Height is stored before width.
  PutBe32(&bytes, height);
  PutBe32(&bytes, width);
  PutBe16(&bytes, kDepth);
  PutBe16(&bytes, kModeRgb);
  PutBe32(&bytes, 0);  // colour-mode data
  PutBe32(&bytes, 0);  // image resources
  return WriteAll(sink, bytes);
}

// Ten bytes at 34..43 after WriteHeader, so the first record starts at kFirstLayerRecord; a count
// must fit a non-negative int16.
int32_t BeginLayerWrites(Sink& sink, int32_t layerCount, uint32_t filler) {
  if (layerCount < 0 || layerCount > std::numeric_limits<int16_t>::max()) return kLayerFileBadParameter;
  std::vector<uint8_t> bytes;
  PutBe32(&bytes, filler);
  PutBe32(&bytes, filler);
  PutBe16(&bytes, layerCount);
  return WriteAll(sink, bytes);
}

// Width and height come from int64 differences, so right - left cannot overflow. Each channel
// length is declared as plane + 2, which commits the record to the raw channel data
// AppendLayerImage writes later for an image of that size.
int32_t AppendLayerRecord(Sink& sink, const LayerEntry& record, const char* name, int32_t* recordBytes) {
  int64_t width = static_cast<int64_t>(record.right) - record.left;
  int64_t height = static_cast<int64_t>(record.bottom) - record.top;
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return kLayerFileBadParameter;
  int64_t plane = PlaneBytes(width, height);
  if (plane < 0) return kLayerFileTooLarge;
  std::vector<uint8_t> bytes;
  PutBe32(&bytes, record.top);
  PutBe32(&bytes, record.left);
  PutBe32(&bytes, record.bottom);
  PutBe32(&bytes, record.right);
  PutBe16(&bytes, kLayerChannels);
  // Four channels, in kLayerChannelIds order, each with the same length.
  for (int16_t id : kLayerChannelIds) {
    PutBe16(&bytes, id);
    PutBe32(&bytes, static_cast<uint32_t>(plane + 2));
  }
  PutBe32(&bytes, record.blendKey);
  bytes.push_back(record.opacity);
  bytes.push_back(record.clipping);
  bytes.push_back(record.flags);
  bytes.push_back(0);
  // The name: a length byte and at most 255 characters, padded to a multiple of 4.
  size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  if (nameLength > 255) nameLength = 255;
  // Rounds 1 + length up to a multiple of 4: "Layer 1" (7) gives 8 with no padding, an empty name
  // gives 4 (length byte and three zeros), and 255 gives 256.
  int32_t nameBlock = static_cast<int32_t>((1 + nameLength + 3) & ~size_t{3});
  PutBe32(&bytes, nameBlock);
  bytes.push_back(static_cast<uint8_t>(nameLength));
  bytes.insert(bytes.end(), name, name + nameLength);
  // Pads with nameBlock - 1 - nameLength zero bytes.
  bytes.resize(bytes.size() + (nameBlock - 1 - nameLength), 0);
  int32_t error = WriteAll(sink, bytes);
  // The record is 54 fixed bytes plus the name block, 58 for an empty name; *recordBytes is left
  // untouched on failure.
  if (error == 0) *recordBytes = static_cast<int32_t>(bytes.size());
  return error;
}

// The rectangle starts at the origin and clipping stays 0; any nonzero `visible` gives flags 0,
// otherwise kLayerFlagHidden.
int32_t AppendLayerHeader(Sink& sink, int32_t width, int32_t height, uint32_t blendKey, uint8_t opacity,
                          uint8_t visible, const char* name, int32_t* recordBytes) {
  if (!ValidSize(width, height)) return kLayerFileBadParameter;
  LayerEntry record;
  std::memset(&record, 0, sizeof record);
  record.bottom = height;
  record.right = width;
  record.blendKey = blendKey;
  record.opacity = opacity;
  record.flags = visible ? 0 : kLayerFlagHidden;
  return AppendLayerRecord(sink, record, name, recordBytes);
}

// The total is checked against int32 before anything is written. Each channel is a raw word plus
// one plane: a 10 × 10 image gives four lengths of 102 and adds 408 to *runningLength.
int32_t AppendLayerImage(Sink& sink, const PixelRows& image, int32_t layout, int32_t* runningLength,
                         int32_t lengths[kLayerChannels]) {
  if (layout != kLayerImageRaw || !ValidRows(image)) return kLayerFileBadParameter;
  int64_t plane = PlaneBytes(image.width, image.height);
  if (plane < 0 || *runningLength + kLayerChannels * (plane + 2) > std::numeric_limits<int32_t>::max()) {
    return kLayerFileTooLarge;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(kLayerChannels * (plane + 2)));
  for (int c = 0; c < kLayerChannels; ++c) {
    PutBe16(&bytes, kRaw);
    // Alpha, red, green and blue map to pixel bytes 0, 1, 2 and 3.
    PutPlane(&bytes, image, PixelIndexOfChannel(kLayerChannelIds[c]));
  }
  int32_t error = WriteAll(sink, bytes);
  if (error != 0) return error;
  // lengths[] and *runningLength change only after the write succeeded.
  for (int c = 0; c < kLayerChannels; ++c) lengths[c] = static_cast<int32_t>(plane + 2);
  *runningLength += static_cast<int32_t>(bytes.size());
  return 0;
}

// Remembers the end with Tell, overwrites the two filler words at 34 and 38, then seeks back so
// later writes append again.
int32_t EndLayerWrites(Sink& sink, int32_t sectionLength, int32_t layerInfoLength) {
  if (sectionLength < 0 || layerInfoLength < 0) return kLayerFileBadParameter;
  int32_t end = 0;
  int32_t error = sink.Tell(&end);
  if (error == 0) error = sink.Seek(kSectionLengthAt);
  if (error != 0) return error;
  std::vector<uint8_t> bytes;
  PutBe32(&bytes, sectionLength);
  PutBe32(&bytes, layerInfoLength);
  error = WriteAll(sink, bytes);
  // The seek back happens even when the patch failed; the write error takes precedence over the
  // seek's.
  int32_t back = sink.Seek(end);
  return error != 0 ? error : back;
}

// One compression word for the whole merged image, then the planes red, green, blue, alpha (pixel
// bytes 1, 2, 3, 0): 10 × 10 gives 402 bytes.
int32_t WriteFlatImage(Sink& sink, const PixelRows& image, int32_t bitsPerPixel, int32_t* runningLength) {
  if (bitsPerPixel != kBitsPerPixel || !ValidRows(image)) return kLayerFileBadParameter;
  int64_t plane = PlaneBytes(image.width, image.height);
  if (plane < 0 || 2 + kMergedChannels * plane > std::numeric_limits<int32_t>::max()) return kLayerFileTooLarge;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(2 + kMergedChannels * plane));
  PutBe16(&bytes, kRaw);
  for (int index : {1, 2, 3, 0}) PutPlane(&bytes, image, index);
  int32_t error = WriteAll(sink, bytes);
  if (error == 0) *runningLength += static_cast<int32_t>(bytes.size());
  return error;
}

// ----- Reader -----

namespace {

// Reads one layer record at the reader's position, which must stay below `end`.
int32_t ReadRecord(ByteReader& in, size_t end, LayerEntry* record) {
  // Zeroes channels beyond the count and the name; recordOffset keeps where the record began.
  std::memset(record, 0, sizeof *record);
  record->recordOffset = static_cast<int32_t>(in.offset());
  record->top = static_cast<int32_t>(in.U32BigEndian());
  record->left = static_cast<int32_t>(in.U32BigEndian());
  record->bottom = static_cast<int32_t>(in.U32BigEndian());
  record->right = static_cast<int32_t>(in.U32BigEndian());
  record->channelCount = static_cast<int16_t>(in.U16BigEndian());
  // After the fixed part, both the reader's ok() and the offset against the end of the layer
  // information are checked.
  if (!in.ok() || in.offset() > end) return kLayerFileDamaged;
  // A count within 1..kLayerRecordChannels keeps the channel loop inside the channels array.
  if (record->channelCount < 1 || record->channelCount > kLayerRecordChannels) return kLayerFileUnsupported;
  for (int c = 0; c < record->channelCount; ++c) {
    record->channels[c].id = static_cast<int16_t>(in.U16BigEndian());
    record->channels[c].length = static_cast<int32_t>(in.U32BigEndian());
  }
  record->blendKey = in.U32BigEndian();
  record->opacity = in.U8();
  record->clipping = in.U8();
  record->flags = in.U8();
  record->filler = in.U8();
  record->extraLength = static_cast<int32_t>(in.U32BigEndian());
  if (!in.ok() || in.offset() > end) return kLayerFileDamaged;
  // The extra data must hold at least the name's length byte and end before `end`; the unsigned
  // comparison also rejects a negative length.
  if (record->extraLength < 1 || static_cast<uint32_t>(record->extraLength) > end - in.offset()) {
    return kLayerFileDamaged;
  }
  size_t extraEnd = in.offset() + record->extraLength;
  uint8_t nameLength = in.U8();
  // The name must fit the extra data after its length byte: an extra length of 8 allows up to 7
  // characters.
  if (nameLength > static_cast<uint32_t>(record->extraLength) - 1) return kLayerFileDamaged;
  const uint8_t* name = in.Bytes(nameLength);
  if (name == nullptr) return kLayerFileDamaged;
  // Longer names are cut to the field's capacity and always terminated.
  size_t kept = nameLength < sizeof record->name - 1 ? nameLength : sizeof record->name - 1;
  std::memcpy(record->name, name, kept);
  record->name[kept] = 0;
  // Skips the name padding and any other extra data.
  in.Seek(extraEnd);

  // The rectangle must be one the host can hold, and its channels that size.
  const int32_t limit = std::numeric_limits<int16_t>::max();
  if (record->top < -limit || record->left < -limit || record->bottom > limit || record->right > limit ||
      record->bottom < record->top || record->right < record->left) {
    return kLayerFileDamaged;
  }
  // Sides up to 65534 can still overflow here, giving too large rather than damaged.
  int64_t plane = PlaneBytes(static_cast<int64_t>(record->right) - record->left,
                             static_cast<int64_t>(record->bottom) - record->top);
  if (plane < 0) return kLayerFileTooLarge;
  for (int c = 0; c < record->channelCount; ++c) {
    // Only raw-sized channels pass, so ReadLayerPixels can rely on length == plane + 2.
    if (record->channels[c].length != plane + 2) return kLayerFileDamaged;
  }
  return in.ok() ? 0 : kLayerFileDamaged;
}

}  // namespace

int32_t ReadLayeredFile(const uint8_t* data, size_t size, ParsedFile* out) {
  // Both outputs are reset first, so no earlier parse survives a new call.
  out->layers.clear();
  FileInfo& info = out->info;
  std::memset(&info, 0, sizeof info);
  // Keeps every offset and length within the int32 fields of FileInfo and LayerEntry.
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kLayerFileTooLarge;
  ByteReader in(data, size);
  info.signature = in.U32BigEndian();
  info.version = static_cast<int16_t>(in.U16BigEndian());
  in.Skip(6);
  info.channels = static_cast<int16_t>(in.U16BigEndian());
  info.height = static_cast<int32_t>(in.U32BigEndian());
  info.width = static_cast<int32_t>(in.U32BigEndian());
  info.depth = static_cast<int16_t>(in.U16BigEndian());
  info.mode = static_cast<int16_t>(in.U16BigEndian());
  info.fileSize = static_cast<int32_t>(size);
  if (!in.ok() || info.signature != kSignature || info.version != kVersion || info.depth != kDepth ||
      info.mode != kModeRgb) {
    return kLayerFileNotLayered;
  }
  if (info.channels != 3 && info.channels != 4) return kLayerFileUnsupported;
  if (info.width < 1 || info.height < 1) return kLayerFileDamaged;
  if (info.width > kMaxSide || info.height > kMaxSide) return kLayerFileTooLarge;

  // Colour-mode data and image resources are skipped; the layer section follows.
  for (int section = 0; section < 2; ++section) in.Skip(in.U32BigEndian());
  uint32_t sectionLength = in.U32BigEndian();
  if (!in.ok() || sectionLength > in.remaining()) return kLayerFileDamaged;
  size_t sectionEnd = in.offset() + sectionLength;
  if (sectionLength > 0) {
    uint32_t infoLength = in.U32BigEndian();
    // sectionLength < 4 is tested first, so sectionLength - 4 cannot wrap.
    if (!in.ok() || sectionLength < 4 || infoLength > sectionLength - 4) return kLayerFileDamaged;
    info.layerInfoLength = static_cast<int32_t>(infoLength);
    size_t infoEnd = in.offset() + infoLength;
    if (infoLength > 0) {
      info.layerCount = static_cast<int16_t>(in.U16BigEndian());
      if (!in.ok() || in.offset() > infoEnd) return kLayerFileDamaged;
      // The sign is ignored: -3 means three records, and -32768 becomes 32768 in int.
      int count = std::abs(static_cast<int>(info.layerCount));
      // Each record takes at least its fixed bytes: a count the section cannot hold is
      // rejected before anything is allocated for it.
      if (static_cast<size_t>(count) * (kRecordFixedBytes + kChannelEntryBytes + kRecordTailBytes) >
          infoEnd - in.offset()) {
        return kLayerFileDamaged;
      }
      // Allocated only after the bound above: 100 records need at least 3600 bytes.
      out->layers.resize(count);
      for (LayerEntry& record : out->layers) {
        int32_t error = ReadRecord(in, infoEnd, &record);
        if (error != 0) {
          out->layers.clear();
          return error;
        }
      }
      // Channel data, record after record, each channel opening with its compression.
      for (LayerEntry& record : out->layers) {
        for (int c = 0; c < record.channelCount; ++c) {
          LayerChannel& channel = record.channels[c];
          // Lengths are already plane + 2, at least 2, so the skip below is never negative.
          if (static_cast<uint32_t>(channel.length) > infoEnd - in.offset()) {
            out->layers.clear();
            return kLayerFileDamaged;
          }
          // The offset points at the compression word; ReadLayerPixels skips those 2 bytes.
          channel.offset = static_cast<int32_t>(in.offset());
          int16_t compression = static_cast<int16_t>(in.U16BigEndian());
          in.Skip(channel.length - 2);
          if (compression != kRaw) {
            out->layers.clear();
            return kLayerFileUnsupported;
          }
        }
      }
    }
  }
  // Skips any bytes the layer section holds after the layer information.
  in.Seek(sectionEnd);

  // The merged image.
  int64_t plane = PlaneBytes(info.width, info.height);
  // Three or four planes after one word: 100 × 50 with four channels gives 20,002 bytes.
  int64_t mergedLength = 2 + info.channels * plane;
  if (plane < 0 || mergedLength > std::numeric_limits<int32_t>::max()) return kLayerFileTooLarge;
  info.mergedOffset = static_cast<int32_t>(in.offset());
  info.mergedLength = static_cast<int32_t>(mergedLength);
  if (static_cast<uint64_t>(mergedLength) > in.remaining()) {
    out->layers.clear();
    return kLayerFileDamaged;
  }
  // Only the compression word is read here; ReadMergedPixels checks the planes' bounds itself.
  if (in.U16BigEndian() != kRaw) {
    out->layers.clear();
    return kLayerFileUnsupported;
  }
  return 0;
}

// Everything is recomputed from the entry and checked against data, so the entry need not come
// from ReadLayeredFile. Pixels start as opaque black, and channel ids outside alpha..blue are
// ignored.
int32_t ReadLayerPixels(const uint8_t* data, size_t size, const LayerEntry& layer, std::vector<uint8_t>* argb) {
  int64_t width = static_cast<int64_t>(layer.right) - layer.left;
  int64_t height = static_cast<int64_t>(layer.bottom) - layer.top;
  int64_t plane = width >= 0 && height >= 0 ? PlaneBytes(width, height) : -1;
  if (plane < 0 || layer.channelCount < 0 || layer.channelCount > kLayerRecordChannels) return kLayerFileDamaged;
  argb->assign(static_cast<size_t>(plane) * 4, 0);
  for (size_t i = 0; i < static_cast<size_t>(plane); ++i) (*argb)[i * 4] = 255;
  for (int c = 0; c < layer.channelCount; ++c) {
    const LayerChannel& channel = layer.channels[c];
    if (channel.id < kChannelAlpha || channel.id > kChannelBlue) continue;
    // Offset is checked against size first, so size - offset cannot wrap.
    if (channel.length != plane + 2 || channel.offset < 0 || static_cast<uint64_t>(channel.offset) > size ||
        static_cast<uint64_t>(channel.length) > size - channel.offset) {
      return kLayerFileDamaged;
    }
    // Skips the channel's compression word.
    const uint8_t* bytes = data + channel.offset + 2;
    int index = PixelIndexOfChannel(channel.id);
    for (size_t i = 0; i < static_cast<size_t>(plane); ++i) (*argb)[i * 4 + index] = bytes[i];
  }
  return 0;
}

int32_t ReadMergedPixels(const uint8_t* data, size_t size, const ParsedFile& file, std::vector<uint8_t>* argb) {
  const FileInfo& info = file.info;
  if (!ValidSize(info.width, info.height) || (info.channels != 3 && info.channels != 4)) return kLayerFileDamaged;
  // Planes are contiguous after one compression word; plane c starts at c * plane.
  size_t plane = static_cast<size_t>(info.width) * info.height;
  if (info.mergedOffset < 0 || static_cast<uint64_t>(info.mergedOffset) > size ||
      2 + info.channels * static_cast<uint64_t>(plane) > size - info.mergedOffset) {
    return kLayerFileDamaged;
  }
  const uint8_t* planes = data + info.mergedOffset + 2;
  // Starting at 255 leaves alpha opaque when the file has three channels.
  argb->assign(plane * 4, 255);
  for (int c = 0; c < info.channels; ++c) {
    int index = c == 3 ? 0 : c + 1;  // red, green, blue, alpha
    for (size_t i = 0; i < plane; ++i) (*argb)[i * 4 + index] = planes[c * plane + i];
  }
  return 0;
}

// ----- Whole files -----

std::vector<uint8_t> Encode(const LayeredImage& image) {
  MemorySink sink;
  auto rowsOf = [](const std::vector<uint8_t>& argb, int32_t width, int32_t height) {
    return PixelRows{argb.data(), width, height, width * 4};
  };
  // A merged image of the wrong size gives an empty result, as does any failing step below.
  if (image.merged.size() != static_cast<size_t>(image.width) * image.height * 4) return {};
  // A nonzero storedLayerCount is written even when it differs from layers.size();
  // BeginLayerWrites gets its absolute value.
  int32_t count = image.storedLayerCount != 0 ? image.storedLayerCount : static_cast<int32_t>(image.layers.size());
  // Starts at 2 to count the int16 layer count inside the layer information length.
  int32_t running = 2;
  int32_t error = WriteHeader(sink, image.width, image.height, kBitsPerPixel);
  if (error == 0) error = BeginLayerWrites(sink, std::abs(count), 0x40404040);
  // The count as stored, negative ones included.
  if (error == 0) {
    // Rewrites the count at 42 with its sign; after these two bytes the sink is back at 44, where
    // the records follow.
    sink.Seek(kFirstLayerRecord - 2);
    std::vector<uint8_t> stored;
    PutBe16(&stored, count);
    WriteAll(sink, stored);
  }
  for (size_t i = 0; error == 0 && i < image.layers.size(); ++i) {
    const LayerImage& layer = image.layers[i];
    LayerEntry record;
    std::memset(&record, 0, sizeof record);
    record.top = layer.top;
    record.left = layer.left;
    record.bottom = layer.bottom;
    record.right = layer.right;
    record.blendKey = layer.blendKey;
    record.opacity = layer.opacity;
    record.clipping = layer.clipping;
    record.flags = layer.flags;
    int32_t bytes = 0;
    error = AppendLayerRecord(sink, record, layer.name.c_str(), &bytes);
    // Adds 0 when the record failed, since bytes was set to 0.
    running += bytes;
  }
  for (size_t i = 0; error == 0 && i < image.layers.size(); ++i) {
    const LayerImage& layer = image.layers[i];
    int32_t width = layer.right - layer.left;
    int32_t height = layer.bottom - layer.top;
    // Layer pixels that do not match the layer's rectangle give an empty result.
    if (layer.argb.size() != static_cast<size_t>(width) * height * 4) return {};
    int32_t lengths[kLayerChannels];
    error = AppendLayerImage(sink, rowsOf(layer.argb, width, height), kLayerImageRaw, &running, lengths);
  }
  // Section length is the layer information plus its own 4-byte length word, as in the layout.
  if (error == 0) error = EndLayerWrites(sink, running + 4, running);
  if (error == 0) error = WriteFlatImage(sink, rowsOf(image.merged, image.width, image.height), kBitsPerPixel, &running);
  if (error != 0) return {};
  return sink.bytes;
}

int32_t Decode(const uint8_t* data, size_t size, LayeredImage* out) {
  ParsedFile file;
  int32_t error = ReadLayeredFile(data, size, &file);
  if (error != 0) return error;
  out->width = file.info.width;
  out->height = file.info.height;
  // Keeps the signed count so that Encode writes it back unchanged: -2 round-trips as -2.
  out->storedLayerCount = file.info.layerCount;
  out->layers.clear();
  for (const LayerEntry& record : file.layers) {
    LayerImage layer;
    layer.top = record.top;
    layer.left = record.left;
    layer.bottom = record.bottom;
    layer.right = record.right;
    layer.blendKey = record.blendKey;
    layer.opacity = record.opacity;
    layer.clipping = record.clipping;
    layer.flags = record.flags;
    layer.name = record.name;
    // On the first failing layer, out keeps the layers decoded before it.
    error = ReadLayerPixels(data, size, record, &layer.argb);
    if (error != 0) return error;
    out->layers.push_back(std::move(layer));
  }
  return ReadMergedPixels(data, size, file, &out->merged);
}

}  // namespace layerfile
}  // namespace standin
