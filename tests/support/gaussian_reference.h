// The plug-ins' integer Gaussian filter written out plainly, for checking the filter and
// the effects built on it: the kernel from a falloff profile, each filtered byte as the
// sum of product-table entries of the taps inside the line divided by the whole kernel
// sum, and the host's premultiplication around it. Deliberately naive: no chunks, no
// shortcuts, nothing shared with the code under test.
#pragma once

#include "effect_host.h"
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gaussian_reference {

typedef std::function<double(double)> Profile;

struct Kernel {
  int n = 0;
  std::vector<int> weights;                // weights[i]: each tap at distance i
  std::vector<std::vector<int>> products;  // products[i][v] = weights[i] × v
  int sum = 0;
};

inline Kernel MakeKernel(double amount, const Profile& profile) {
  Kernel k;
  k.n = static_cast<int16_t>(static_cast<int>(std::ceil(amount)));
  k.weights.assign(k.n + 1, 0);
  k.weights[0] = 255;
  k.sum = 255;
  for (int i = 1; i <= k.n; ++i) {
    k.weights[i] = static_cast<int>(profile(i / (amount + 1.0)) * 255.0 + 0.5);
    k.sum += 2 * k.weights[i];
  }
  for (int i = 0; i <= k.n; ++i) {
    k.products.emplace_back(256);
    for (int v = 0; v < 256; ++v) k.products[i][v] = k.weights[i] * v;
  }
  return k;
}

// An image as a plain array of pixels.
struct Plain {
  int width = 0, height = 0;
  std::vector<ArgbPixel> pixels;
  ArgbPixel& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Plain FromWorld(const World& world) {
  Plain p;
  p.width = world.width;
  p.height = world.height;
  for (int y = 0; y < world.height; ++y) {
    const ArgbPixel* row =
        reinterpret_cast<const ArgbPixel*>(reinterpret_cast<const char*>(world.data) + static_cast<ptrdiff_t>(y) * world.rowBytes);
    p.pixels.insert(p.pixels.end(), row, row + world.width);
  }
  return p;
}

// An Image holding the pixels, with unused pixels at the end of every row.
inline std::unique_ptr<standin::Image> ToImage(Plain& p, int rowPadPixels = 3) {
  auto image = std::make_unique<standin::Image>(p.width, p.height, rowPadPixels);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) image->At(x, y) = p.At(x, y);
  }
  return image;
}

// Small test images: "impulse", "edge" (a step), "vstripes" and "hstripes" (one pixel
// wide), and "noise" (every byte from a fixed generator).
inline Plain MakeFixture(const std::string& kind, int width, int height) {
  Plain p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, ArgbPixel{0, 0, 0, 0});
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ArgbPixel& px = p.At(x, y);
      if (kind == "impulse") {
        if (x == width / 2 && y == height / 2) px = {255, 250, 128, 3};
      } else if (kind == "edge") {
        px = x < width / 3 ? ArgbPixel{255, 255, 40, 0} : ArgbPixel{128, 0, 64, 128};
      } else if (kind == "vstripes") {
        px = x % 2 ? ArgbPixel{255, 255, 255, 255} : ArgbPixel{255, 0, 0, 0};
      } else if (kind == "hstripes") {
        px = y % 2 ? ArgbPixel{255, 255, 255, 255} : ArgbPixel{0, 0, 0, 0};
      } else {  // noise
        uint8_t bytes[4];
        for (uint8_t& b : bytes) {
          seed = seed * 1103515245u + 12345u;
          b = static_cast<uint8_t>(seed >> 16);
        }
        px = {bytes[0], bytes[1], bytes[2], bytes[3]};
      }
    }
  }
  return p;
}

inline uint8_t& Channel(ArgbPixel& p, int c) {
  uint8_t* bytes[] = {&p.alpha, &p.red, &p.green, &p.blue};
  return *bytes[c];
}

// One line: each byte is the sum of the product-table entries of the taps that lie
// inside the line, divided by the whole kernel sum.
inline std::vector<ArgbPixel> FilterLine(std::vector<ArgbPixel> line, const Kernel& k) {
  std::vector<ArgbPixel> out = line;
  const int length = static_cast<int>(line.size());
  for (int x = 0; x < length; ++x) {
    for (int c = 0; c < 4; ++c) {
      int acc = k.products[0][Channel(line[x], c)];
      for (int t = 1; t <= k.n; ++t) {
        if (x + t < length) acc += k.products[t][Channel(line[x + t], c)];
        if (x - t >= 0) acc += k.products[t][Channel(line[x - t], c)];
      }
      Channel(out[x], c) = static_cast<uint8_t>(acc / k.sum);
    }
  }
  return out;
}

// Rows top ≤ y < bottom (clipped to the image), each along its whole length.
inline void FilterRows(Plain* image, const Kernel& k, int top, int bottom) {
  for (int y = std::max(top, 0); y < std::min(bottom, image->height); ++y) {
    std::vector<ArgbPixel> row(image->width);
    for (int x = 0; x < image->width; ++x) row[x] = image->At(x, y);
    row = FilterLine(row, k);
    for (int x = 0; x < image->width; ++x) image->At(x, y) = row[x];
  }
}

// Columns left ≤ x < right (clipped to the image), each down its whole length.
inline void FilterColumns(Plain* image, const Kernel& k, int left, int right) {
  for (int x = std::max(left, 0); x < std::min(right, image->width); ++x) {
    std::vector<ArgbPixel> column(image->height);
    for (int y = 0; y < image->height; ++y) column[y] = image->At(x, y);
    column = FilterLine(column, k);
    for (int y = 0; y < image->height; ++y) image->At(x, y) = column[y];
  }
}

// The stand-in host's premultiplyWorld: forward c = (c·a + 127) / 255; back, alpha 0
// leaves the pixel alone, otherwise c = min(255, (c·255 + a/2) / a).
inline void Premultiply(Plain* image) {
  for (ArgbPixel& p : image->pixels) {
    for (int c = 1; c < 4; ++c) Channel(p, c) = static_cast<uint8_t>((Channel(p, c) * p.alpha + 127) / 255);
  }
}
inline void Unpremultiply(Plain* image) {
  for (ArgbPixel& p : image->pixels) {
    if (p.alpha == 0) continue;
    for (int c = 1; c < 4; ++c) {
      Channel(p, c) = static_cast<uint8_t>(std::min(255, (Channel(p, c) * 255 + p.alpha / 2) / p.alpha));
    }
  }
}

}  // namespace gaussian_reference
