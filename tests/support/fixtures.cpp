/*
 * Builds, fills, compares and stores test images held in a World, a pixel buffer walked through
 * its own rowBytes. ImageBuilder gathers settings through chained calls, and Build makes the
 * Image, fills it with the chosen content and only then applies the extent. CodedPixel and
 * DecodePixel put coordinates into pixels and read them back. The comparisons walk two Worlds
 * pixel by pixel and, on a difference, write both through DumpPam, which uses WritePam. ReadPam
 * reads such files back into an Image.
 */
#include "fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fixtures {
namespace {

// Rows are found by byte offset y × rowBytes, so padded rows and views sharing a parent's stride
// are walked correctly. The row index is widened to intptr_t before the multiply.
uint8_t* RowBytes(const World& world, int32_t y) {
  return reinterpret_cast<uint8_t*>(world.data) + static_cast<intptr_t>(y) * world.rowBytes;
}

// Nothing is bounds-checked, so x and y must lie inside the buffer.
ArgbPixel& Pixel(const World& world, int32_t x, int32_t y) { return reinterpret_cast<ArgbPixel*>(RowBytes(world, y))[x]; }

// A small linear congruential generator, the same in every build.
uint8_t NextByte(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  // Answers the top byte of the state, because in a generator modulo 2^32 the low bits repeat with
  // short periods.
  return static_cast<uint8_t>(*state >> 24);
}

}  // namespace

ImageBuilder& ImageBuilder::Pad(int32_t pixels) {
  pad_ = pixels;
  return *this;
}

ImageBuilder& ImageBuilder::Extent(const Rect& extent) {
  extent_ = extent;
  hasExtent_ = true;
  return *this;
}

ImageBuilder& ImageBuilder::Fill(ArgbPixel pixel) {
  content_ = Content::kFill;
  fill_ = pixel;
  return *this;
}

ImageBuilder& ImageBuilder::Seeded(uint32_t seed, uint8_t minAlpha) {
  content_ = Content::kSeeded;
  seed_ = seed;
  minAlpha_ = minAlpha;
  return *this;
}

ImageBuilder& ImageBuilder::Coded() {
  content_ = Content::kCoded;
  return *this;
}

std::unique_ptr<Image> ImageBuilder::Build() const {
  auto image = std::make_unique<Image>(width_, height_, pad_);
  switch (content_) {
    case Content::kFill:
      image->Fill(fill_);
      break;
    case Content::kSeeded:
      FillSeeded(image.get(), seed_, minAlpha_);
      break;
    case Content::kCoded:
      FillCoded(image.get());
      break;
  }
  // The extent is applied after filling, so every fill covers the whole buffer whatever the
  // extent. Without Extent, the Image keeps the extent its constructor set.
  if (hasExtent_) image->world.extent = extent_;
  return image;
}

// For (300, 260), red is 300 & 255 = 44 and green is 260 & 255 = 4. Blue is (1) | (1 << 4) = 17.
// Coordinates above 4095 lose their high bits and wrap.
ArgbPixel CodedPixel(int32_t x, int32_t y) {
  return ArgbPixel{255, static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255),
                   static_cast<uint8_t>(((x >> 8) & 15) | ((y >> 8) & 15) << 4)};
}

// Blue 17 with red 44 and green 4 gives x = 44 | 1 << 8 = 300 and y = 4 | 1 << 8 = 260. Only alpha
// tells a coded pixel apart, so any opaque pixel decodes to some position.
bool DecodePixel(ArgbPixel pixel, int32_t* x, int32_t* y) {
  if (pixel.alpha != 255) return false;
  *x = pixel.red | (pixel.blue & 15) << 8;
  *y = pixel.green | (pixel.blue >> 4) << 8;
  return true;
}

void FillSeeded(Image* image, uint32_t seed, uint8_t minAlpha) {
  uint32_t state = seed;
  for (int32_t y = 0; y < image->height(); ++y) {
    for (int32_t x = 0; x < image->width(); ++x) {
      ArgbPixel& p = image->At(x, y);
      // Each pixel takes four generator steps in row order, so the same seed and size always give
      // the same image, and a different width changes every row after the first.
      uint8_t alpha = NextByte(&state);
      // Maps the byte into minAlpha…255 in int arithmetic. With minAlpha 200, byte 0 gives 200 and
      // byte 255 gives 200 + 255 × 56 / 256 = 255.
      p.alpha = static_cast<uint8_t>(minAlpha + alpha * (256 - minAlpha) / 256);
      p.red = NextByte(&state);
      p.green = NextByte(&state);
      p.blue = NextByte(&state);
    }
  }
}

void FillCoded(Image* image) {
  for (int32_t y = 0; y < image->height(); ++y) {
    for (int32_t x = 0; x < image->width(); ++x) image->At(x, y) = CodedPixel(x, y);
  }
}

// The view copies the parent's fields, rowBytes included. For area left 1, top 2, right 5, bottom
// 6, the view is 4 × 4 and its data starts at parent pixel (1, 2).
World WorldView(const World& parent, const Rect& area) {
  World view = parent;
  view.data = &Pixel(parent, area.left, area.top);
  view.width = area.right - area.left;
  view.height = area.bottom - area.top;
  // The extent is set in the view's own coordinates, cast to the int16_t fields of Rect.
  view.extent = Rect{0, 0, static_cast<int16_t>(view.height), static_cast<int16_t>(view.width)};
  return view;
}

std::string PixelString(ArgbPixel p) {
  std::ostringstream text;
  text << "{" << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << "}";
  return text.str();
}

::testing::AssertionResult NearImages(const World& expected, const World& actual, int tolerance,
                                      const std::string& name) {
  // Sizes are checked first because the pixel loop indexes both Worlds with the expected size.
  if (expected.width != actual.width || expected.height != actual.height) {
    return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height << ", expected "
                                         << expected.width << "x" << expected.height;
  }
  int differing = 0;
  std::ostringstream first;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      const uint8_t* e = reinterpret_cast<const uint8_t*>(&Pixel(expected, x, y));
      const uint8_t* a = reinterpret_cast<const uint8_t*>(&Pixel(actual, x, y));
      bool same = true;
      // The byte difference is taken as int, so std::abs sees a signed value. For example, 9
      // against 12 with tolerance 3 passes.
      for (int c = 0; c < 4; ++c) same = same && std::abs(e[c] - a[c]) <= tolerance;
      // Every differing pixel is counted, but the post-increment equals 0 only once, so only the
      // first is described.
      if (!same && differing++ == 0) {
        first << "first at (" << x << ", " << y << "): " << PixelString(Pixel(actual, x, y)) << ", expected "
              << PixelString(Pixel(expected, x, y));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // Files are written only on failure. A dump that fails leaves an empty path in the message.
  std::string expectedPath = DumpPam(name + "-expected", expected);
  std::string actualPath = DumpPam(name + "-actual", actual);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ, " << first.str()
                                       << "; written to " << expectedPath << " and " << actualPath;
}

::testing::AssertionResult SameImages(const World& expected, const World& actual, const std::string& name) {
  return NearImages(expected, actual, 0, name);
}

bool WritePam(const std::string& path, const World& world) {
  std::ofstream file(path, std::ios::binary);
  if (!file) return false;
  file << "P7\nWIDTH " << world.width << "\nHEIGHT " << world.height
       << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // One row buffer of width × 4 bytes is reused for every row, and padding pixels are never
  // written.
  std::vector<char> row(static_cast<size_t>(world.width) * 4);
  for (int32_t y = 0; y < world.height; ++y) {
    for (int32_t x = 0; x < world.width; ++x) {
      const ArgbPixel& p = Pixel(world, x, y);
      char* out = &row[static_cast<size_t>(x) * 4];
      // Reorders the alpha-first fields into the red, green, blue, alpha order of TUPLTYPE
      // RGB_ALPHA.
      out[0] = static_cast<char>(p.red);
      out[1] = static_cast<char>(p.green);
      out[2] = static_cast<char>(p.blue);
      out[3] = static_cast<char>(p.alpha);
    }
    file.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  // The stream state reports whether the header or any row failed to be written.
  return static_cast<bool>(file);
}

std::unique_ptr<Image> ReadPam(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return nullptr;
  }
  std::string line;
  if (!std::getline(file, line) || line != "P7") {
    *error = "not a PAM file";
    return nullptr;
  }
  long width = -1, height = -1, depth = -1, maxval = -1;
  std::string tupleType;
  // Reads header lines until ENDHDR or the end of the file. Unknown keys are ignored, and a
  // missing value leaves the field at -1, which the checks below refuse.
  while (std::getline(file, line) && line != "ENDHDR") {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "WIDTH") fields >> width;
    else if (key == "HEIGHT") fields >> height;
    else if (key == "DEPTH") fields >> depth;
    else if (key == "MAXVAL") fields >> maxval;
    else if (key == "TUPLTYPE") fields >> tupleType;
  }
  bool known = (depth == 4 && tupleType == "RGB_ALPHA") || (depth == 3 && tupleType == "RGB") ||
               (depth == 1 && tupleType == "GRAYSCALE");
  // If the loop ran out of lines, line is not "ENDHDR", which catches a file with no header end.
  // Each side is capped at 32767 before the casts to int32_t and the row allocation.
  if (line != "ENDHDR" || width <= 0 || height <= 0 || width > 32767 || height > 32767 || maxval != 255 || !known) {
    *error = "unsupported or damaged PAM header";
    return nullptr;
  }
  auto image = std::make_unique<Image>(static_cast<int32_t>(width), static_cast<int32_t>(height));
  std::vector<unsigned char> row(static_cast<size_t>(width) * depth);
  for (long y = 0; y < height; ++y) {
    // A row shorter than width × depth bytes fails the read, so a cut-off file gives nullptr
    // rather than a partial image.
    if (!file.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) {
      *error = "PAM file ends early";
      return nullptr;
    }
    for (long x = 0; x < width; ++x) {
      const unsigned char* in = &row[static_cast<size_t>(x) * depth];
      ArgbPixel& p = image->At(static_cast<int32_t>(x), static_cast<int32_t>(y));
      // Grayscale repeats its one byte into red, green and blue. RGB gets alpha 255.
      if (depth == 1) p = ArgbPixel{255, in[0], in[0], in[0]};
      else p = ArgbPixel{depth == 4 ? in[3] : static_cast<uint8_t>(255), in[0], in[1], in[2]};
    }
  }
  return image;
}

std::string DumpPam(const std::string& name, const World& world) {
  const char* configured = std::getenv("KMX_DUMP_DIR");
  // An empty KMX_DUMP_DIR counts as unset.
  std::string directory = configured && *configured ? configured : "kmx-dumps";
  // The result of mkdir is ignored, so an existing directory is fine. A directory that cannot be
  // made shows up as WritePam failing, which returns "".
  mkdir(directory.c_str(), 0777);
  std::string path = directory + "/" + name + ".pam";
  return WritePam(path, world) ? path : std::string();
}

}  // namespace fixtures
