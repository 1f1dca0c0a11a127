// Images for effect and service tests: a builder (padded rows, extents, views into a
// larger buffer), seeded and coordinate-coded contents, comparisons that say where two
// images differ, and PAM (P7) files for looking at what a failing test saw.
#pragma once

#include "image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace fixtures {

using standin::Image;

// Builds an Image: ImageBuilder(8, 6).Pad(3).Extent({1, 1, 5, 7}).Seeded(42).Build().
class ImageBuilder {
 public:
  ImageBuilder(int32_t width, int32_t height) : width_(width), height_(height) {}
  // Unused pixels at the end of every row (rowBytes = (width + pixels) × 4), holding
  // Image::kPadGuard.
  ImageBuilder& Pad(int32_t pixels);
  // The extent (the area that holds content); the whole buffer unless set.
  ImageBuilder& Extent(const Rect& extent);
  // Every pixel the same.
  ImageBuilder& Fill(ArgbPixel pixel);
  // Every byte from a seeded generator; alpha at least `minAlpha` (255 = opaque).
  ImageBuilder& Seeded(uint32_t seed, uint8_t minAlpha = 0);
  // Every pixel telling where it is (CodedPixel).
  ImageBuilder& Coded();
  std::unique_ptr<Image> Build() const;

 private:
  enum class Content { kFill, kSeeded, kCoded };
  int32_t width_, height_;
  int32_t pad_ = 0;
  bool hasExtent_ = false;
  Rect extent_ = {0, 0, 0, 0};
  Content content_ = Content::kFill;
  ArgbPixel fill_ = {0, 0, 0, 0};
  uint32_t seed_ = 0;
  uint8_t minAlpha_ = 0;
};

// The pixel at (x, y) of a coded image: alpha 255, red x & 255, green y & 255, blue the
// high bits (x >> 8 | (y >> 8) << 4), for coordinates up to 4095.
ArgbPixel CodedPixel(int32_t x, int32_t y);
// Where a coded pixel came from; false when it is not one.
bool DecodePixel(ArgbPixel pixel, int32_t* x, int32_t* y);

void FillSeeded(Image* image, uint32_t seed, uint8_t minAlpha = 0);
void FillCoded(Image* image);
// Whether nothing was written past the end of a row (Image::PaddingIntact).
inline bool PaddingIntact(const Image& image) { return image.PaddingIntact(); }

// A World showing `area` of another World's buffer: data points at the area's top-left
// pixel and rowBytes is the parent's, so the pixels around the view exist in memory and
// a service that reaches outside the view changes or reads them.
World WorldView(const World& parent, const Rect& area);

// Every pixel equal, else the first difference; on failure both images are written as
// PAM files named after `name` (DumpPam).
::testing::AssertionResult SameImages(const World& expected, const World& actual, const std::string& name);
// Every byte within `tolerance`.
::testing::AssertionResult NearImages(const World& expected, const World& actual, int tolerance,
                                      const std::string& name);

// PAM (P7) files, TUPLTYPE RGB_ALPHA (bytes red, green, blue, alpha per pixel). Reading
// also takes RGB (alpha 255) and GRAYSCALE; a damaged file gives NULL and *error.
bool WritePam(const std::string& path, const World& world);
std::unique_ptr<Image> ReadPam(const std::string& path, std::string* error);
// Writes the World into the dump directory ($KMX_DUMP_DIR, else "kmx-dumps" in the
// working directory) as <name>.pam and answers the path ("" when it could not).
std::string DumpPam(const std::string& name, const World& world);

std::string PixelString(ArgbPixel pixel);

}  // namespace fixtures
