// Drives the Targa module through the stand-in format host: its session, Targa files
// built in tests, the committed fixtures and the pixels another program decoded from
// them, and the file-info record the module keeps in savedOptions.
#pragma once

#include "format_fixture.h"
#include "fixtures.h"

#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Full path of a file in tests/fixtures/targa.
inline std::string TargaFixturePath(const std::string& name) {
  return std::string(KMX_FIXTURE_DIR) + "/targa/" + name;
}

// A Targa file put together field by field: header, image ID, colour map, data, and
// optionally areas after the data and a footer whose offsets the test chooses.
struct TgaFile {
  uint8_t colourMapType = 0;
  uint8_t imageType = 2;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  uint8_t descriptor = 0x20;
  Bytes id;
  Bytes map;
  Bytes data;
  Bytes trailer;  // areas between the data and the footer
  bool footer = false;
  uint32_t extensionOffset = 0;
  uint32_t developerOffset = 0;
  char footerPeriod = '.';

  // Where the trailer begins in the built file.
  uint32_t TrailerOffset() const { return uint32_t(18 + id.size() + map.size() + data.size()); }

  Bytes Build() const {
    Bytes bytes = {uint8_t(id.size()), colourMapType, imageType, uint8_t(mapFirst), uint8_t(mapFirst >> 8),
                   uint8_t(mapLength), uint8_t(mapLength >> 8), mapEntryBits, 0, 0, 0, 0,
                   uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), depth, descriptor};
    for (const Bytes* part : {&id, &map, &data, &trailer}) bytes.insert(bytes.end(), part->begin(), part->end());
    if (footer) {
      for (uint32_t value : {extensionOffset, developerOffset}) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
      }
      const char signature[] = "TRUEVISION-XFILE";
      bytes.insert(bytes.end(), signature, signature + 16);
      bytes.push_back(uint8_t(footerPeriod));
      bytes.push_back(0);
    }
    return bytes;
  }
};

inline void PutLe16(Bytes* bytes, uint32_t value) {
  bytes->push_back(uint8_t(value));
  bytes->push_back(uint8_t(value >> 8));
}

inline void PutLe32(Bytes* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(uint8_t(value >> (8 * i)));
}

// The file-info record as stored in savedOptions.
struct FileInfoView {
  int32_t fileLength, imageId, colourMapOffset, imageDataOffset, developerOffset, extensionOffset, footerOffset;
  uint8_t idLength;
  int32_t colourMapBytes, imageDataBytes, developerSize, extensionSize;
  uint8_t optionsConfirmed, bitsPerPixel;
  uint32_t signature;
  uint8_t runLength;
};

inline int32_t Le32At(const uint8_t* bytes, size_t at) {
  return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                 uint32_t(bytes[at + 3]) << 24);
}

inline FileInfoView ViewFileInfo(const uint8_t* b) {
  FileInfoView v;
  v.fileLength = Le32At(b, 0);
  v.imageId = Le32At(b, 4);
  v.colourMapOffset = Le32At(b, 8);
  v.imageDataOffset = Le32At(b, 12);
  v.developerOffset = Le32At(b, 16);
  v.extensionOffset = Le32At(b, 20);
  v.footerOffset = Le32At(b, 24);
  v.idLength = b[28];
  v.colourMapBytes = Le32At(b, 30);
  v.imageDataBytes = Le32At(b, 34);
  v.developerSize = Le32At(b, 38);
  v.extensionSize = Le32At(b, 42);
  v.optionsConfirmed = b[46];
  v.bitsPerPixel = b[47];
  v.signature = uint32_t(Le32At(b, 48));
  v.runLength = b[52];
  return v;
}

// A stored record of this module: 'Kelb' as a little-endian uint32 at byte 48, the
// bits per pixel at 47 and the run-length flag at 52.
inline Bytes TargaOptionsRecord(uint8_t bitsPerPixel, uint8_t runLength) {
  Bytes bytes(54, 0);
  bytes[47] = bitsPerPixel;
  bytes[48] = 'b';
  bytes[49] = 'l';
  bytes[50] = 'e';
  bytes[51] = 'K';
  bytes[52] = runLength;
  return bytes;
}

class TargaTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    Load("TGA");
  }

  standin::FormatSession& session() { return *session_; }
  FormatExchange& record() { return session_->record(); }

  // Blocks beyond the module's globals (in the slot) and the saved options, which the
  // host keeps.
  int LeftBehind() {
    int kept = (session().slot != 0 ? 1 : 0) + (record().savedOptions != nullptr ? 1 : 0);
    return LiveBlocks() - kept;
  }

  int16_t ReadFile(const std::string& path, standin::FormatImage* image) {
    int16_t result = session().Read(path, image);
    EXPECT_EQ(LeftBehind(), 0) << "every buffer and handle is freed by the end of each phase";
    EXPECT_EQ(record().pixels, nullptr);
    return result;
  }
  int16_t ReadTga(const Bytes& bytes, standin::FormatImage* image) {
    return ReadFile(WriteTempFile("read.tga", bytes), image);
  }

  void SetSaved(const Bytes& bytes) {
    if (record().savedOptions != nullptr) record().releaseHandle(record().savedOptions);
    Handle saved = record().allocateHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(*saved, bytes.data(), bytes.size());
    record().savedOptions = saved;
  }

  // Drops the saved record, as a host without one would call the module.
  void ForgetSaved() {
    if (record().savedOptions != nullptr) record().releaseHandle(record().savedOptions);
    record().savedOptions = nullptr;
  }

  Bytes Saved() {
    Handle saved = record().savedOptions;
    if (saved == nullptr) return {};
    return Bytes(*saved, *saved + host().handles.Size(saved));
  }

  FileInfoView Info() {
    Handle saved = record().savedOptions;
    EXPECT_NE(saved, nullptr);
    EXPECT_EQ(host().handles.Size(saved), 54);
    return ViewFileInfo(reinterpret_cast<const uint8_t*>(*saved));
  }

  // The colour an indexed image's byte stands for, from the record's tables.
  void TableColour(uint8_t index, uint8_t rgb[3]) {
    rgb[0] = record().redTable[index];
    rgb[1] = record().greenTable[index];
    rgb[2] = record().blueTable[index];
  }

  // The image as RGB with alpha, indexed images through the record's tables and grey as
  // three equal values, for comparison with another program's decode.
  std::unique_ptr<standin::Image> AsRgba(const standin::FormatImage& image) {
    auto rgba = std::make_unique<standin::Image>(image.width, image.height);
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        ArgbPixel& p = rgba->At(x, y);
        if (image.kind == kImageIndexed) {
          uint8_t rgb[3];
          TableColour(image.At(x, y, 0), rgb);
          p = ArgbPixel{255, rgb[0], rgb[1], rgb[2]};
        } else if (image.kind == kImageGrey) {
          uint8_t v = image.At(x, y, 0);
          p = ArgbPixel{255, v, v, v};
        } else {
          p = ArgbPixel{image.At(x, y, 3), image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2)};
        }
      }
    }
    return rgba;
  }
};
