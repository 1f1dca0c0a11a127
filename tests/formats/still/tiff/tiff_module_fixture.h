// Drives the TIFF module through the stand-in format host: its session, files made in
// tests, and the images the host holds compared with what another program decoded.
#pragma once

#include "format_fixture.h"
#include "tiff_fixture_files.h"

#include <string>
#include <vector>

class TiffTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    Load("TIFF");
  }

  standin::FormatSession& session() { return *session_; }
  FormatExchange& record() { return session_->record(); }

  // Blocks beyond the saved options, which the host keeps.
  int LeftBehind() { return LiveBlocks() - (record().savedOptions != nullptr ? 1 : 0); }

  int16_t ReadFile(const std::string& path, standin::FormatImage* image) {
    int16_t result = session().Read(path, image);
    EXPECT_EQ(LeftBehind(), 0) << "every block is freed by the end of each phase";
    EXPECT_EQ(record().pixels, nullptr);
    return result;
  }
  int16_t ReadTiff(const std::vector<uint8_t>& bytes, standin::FormatImage* image) {
    return ReadFile(WriteTempFile("read.tif", bytes), image);
  }
};

// The image the host holds after reading a file whose pixels another program decoded
// into `pam`: RGB with alpha (opaque where the file has none), grey, or a bitmap with
// 1 for black (the PAM has 1 for white).
inline standin::FormatImage HostImageOf(const PamImage& pam) {
  using standin::FormatImage;
  int32_t width = int32_t(pam.width), height = int32_t(pam.height);
  if (pam.tupleType == "GRAYSCALE") {
    FormatImage image(kImageGrey, width, height, 1);
    image.bytes = pam.samples;
    return image;
  }
  if (pam.tupleType == "BLACKANDWHITE") {
    FormatImage image(kImageBitmap, width, height, 1);
    for (size_t i = 0; i < pam.samples.size(); ++i) image.bytes[i] = pam.samples[i] ? 0 : 1;
    return image;
  }
  FormatImage image(kImageRgb, width, height, 4, 255);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    for (uint32_t c = 0; c < pam.depth; ++c) image.bytes[4 * i + c] = pam.samples[pam.depth * i + c];
  }
  return image;
}
