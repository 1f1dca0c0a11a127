// Find Edges rendering through the stand-in host: Sobel lengths against a plainly
// written reference, translucent layers against their premultiplied colours, work areas
// of every shape, the mix with the layer, and stops and failures, always leaving the
// host's layer as it was.
#include "effect_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;

enum { kInvert = 1, kBlend = 2 };

// The bytes of an image, to show that a render left it alone.
std::vector<uint8_t> Bytes(const Image& image) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < image.height(); ++y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(&image.At(0, y));
    bytes.insert(bytes.end(), row, row + image.width() * 4);
  }
  return bytes;
}

std::unique_ptr<Image> Copy(const Image& image) {
  auto copy = std::make_unique<Image>(image.width(), image.height());
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) copy->At(x, y) = image.At(x, y);
  }
  return copy;
}

class ContourTest : public EffectTest {
 protected:
  int32_t RenderEdges(EffectSession& s, Image* layer, bool invert, Fixed blend) {
    s.SetInput(layer);
    s.Value(kInvert).u.checkbox.value = invert ? 1 : 0;
    s.Value(kBlend).u.slider.value = blend;
    return s.Render();
  }
};

// Sobel on an opaque layer, edge pixels repeated beyond its border, lengths by a square
// root: the effect's table lengths are at most this and less than two below it.
TEST_F(ContourTest, OpaqueEdgesAreSobelLengths) {
  std::unique_ptr<Image> layer = ImageBuilder(13, 11).Seeded(7, 255).Build();
  const int32_t w = layer->width(), h = layer->height();
  auto channel = [&](int32_t x, int32_t y, int c) {
    const ArgbPixel& p = layer->At(std::min(std::max(x, 0), w - 1), std::min(std::max(y, 0), h - 1));
    return c == 0 ? p.red : c == 1 ? p.green : p.blue;
  };
  EffectSession& s = Start("contour");
  for (bool invert : {true, false}) {
    SCOPED_TRACE(invert ? "inverted" : "default");
    ASSERT_EQ(RenderEdges(s, layer.get(), invert, 0), 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const ArgbPixel out = s.output()->At(x, y);
        ASSERT_EQ(out.alpha, 255);
        for (int c = 0; c < 3; ++c) {
          const int gx = channel(x + 1, y - 1, c) + 2 * channel(x + 1, y, c) + channel(x + 1, y + 1, c) -
                         channel(x - 1, y - 1, c) - 2 * channel(x - 1, y, c) - channel(x - 1, y + 1, c);
          const int gy = channel(x - 1, y + 1, c) + 2 * channel(x, y + 1, c) + channel(x + 1, y + 1, c) -
                         channel(x - 1, y - 1, c) - 2 * channel(x, y - 1, c) - channel(x + 1, y - 1, c);
          const double truth = std::min(255.0, std::hypot(gx, gy));
          const int value = c == 0 ? out.red : c == 1 ? out.green : out.blue;
          const int length = invert ? value : 255 - value;
          ASSERT_LE(length, truth + 0.05) << x << "," << y << " channel " << c;
          ASSERT_GT(length, truth - 2.0) << x << "," << y << " channel " << c;
        }
      }
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// A translucent layer gives what its premultiplied colours give laid opaque, held to the
// pixel's alpha and turned back into straight colour by the host; the layer itself is
// never written.
TEST_F(ContourTest, TranslucentEdgesAreThoseOfThePremultipliedColours) {
  std::unique_ptr<Image> layer = ImageBuilder(12, 9).Seeded(21).Build();
  const std::vector<uint8_t> before = Bytes(*layer);
  std::unique_ptr<Image> premultiplied = Copy(*layer);
  EffectSession& s = Start("contour");
  ASSERT_EQ(s.utils.premultiplyWorld(s.in.effectRef, 1, &premultiplied->world), 0);
  for (int32_t y = 0; y < premultiplied->height(); ++y) {
    for (int32_t x = 0; x < premultiplied->width(); ++x) premultiplied->At(x, y).alpha = 255;
  }
  for (bool invert : {true, false}) {
    SCOPED_TRACE(invert ? "inverted" : "default");
    ASSERT_EQ(RenderEdges(s, premultiplied.get(), true, 0), 0);
    std::unique_ptr<Image> expected = Copy(*s.output());
    for (int32_t y = 0; y < expected->height(); ++y) {
      for (int32_t x = 0; x < expected->width(); ++x) {
        ArgbPixel& p = expected->At(x, y);
        p.alpha = layer->At(x, y).alpha;
        for (uint8_t* c : {&p.red, &p.green, &p.blue}) {
          *c = std::min(*c, p.alpha);
          if (!invert) *c = static_cast<uint8_t>(p.alpha - *c);
        }
      }
    }
    ASSERT_EQ(s.utils.premultiplyWorld(s.in.effectRef, 0, &expected->world), 0);

    host().log.Clear();
    ASSERT_EQ(RenderEdges(s, layer.get(), invert, 0), 0);
    EXPECT_TRUE(fixtures::SameImages(expected->world, s.output()->world, "contour-translucent"));
    EXPECT_EQ(Bytes(*layer), before) << "the layer was written";
    EXPECT_EQ(host().log.EntriesOf("premultiplyWorld"), std::vector<std::string>{"premultiplyWorld 0"})
        << "only the output is turned back into straight colour";
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ContourTest, FlatAreasAndAStepEdge) {
  struct FlatCase {
    ArgbPixel colour, plain, inverted;
  };
  const FlatCase flats[] = {
      {{255, 200, 100, 30}, {255, 255, 255, 255}, {255, 0, 0, 0}},  // white ground, black when inverted
      {{128, 200, 100, 30}, {128, 255, 255, 255}, {128, 0, 0, 0}},
      {{0, 200, 100, 30}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // transparent stays transparent
  };
  EffectSession& s = Start("contour");
  for (const FlatCase& c : flats) {
    SCOPED_TRACE(fixtures::PixelString(c.colour));
    std::unique_ptr<Image> layer = ImageBuilder(7, 5).Fill(c.colour).Build();
    for (bool invert : {false, true}) {
      ASSERT_EQ(RenderEdges(s, layer.get(), invert, 0), 0);
      std::unique_ptr<Image> expected = ImageBuilder(7, 5).Fill(invert ? c.inverted : c.plain).Build();
      EXPECT_TRUE(fixtures::SameImages(expected->world, s.output()->world, "contour-flat"));
    }
  }

  // Black columns 0..3, white 4..7: the last black and the first white column measure
  // 4 × 255, clamped to 255, a line two pixels wide.
  std::unique_ptr<Image> step = ImageBuilder(8, 5).Fill({255, 0, 0, 0}).Build();
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 4; x < 8; ++x) step->At(x, y) = ArgbPixel{255, 255, 255, 255};
  }
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "step inverted" : "step");
    ASSERT_EQ(RenderEdges(s, step.get(), invert, 0), 0);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const bool line = x == 3 || x == 4;
        const uint8_t v = (line != invert) ? 0 : 255;
        ASSERT_EQ(s.output()->At(x, y), (ArgbPixel{255, v, v, v})) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// Whatever the output's extent, each pixel inside it (clipped to the buffer) is the one a
// whole-frame render gives: neighbours beyond the layer repeat its edge, never the
// area's. An empty extent draws nothing and writes nowhere.
TEST_F(ContourTest, WorkAreasOfEveryShape) {
  std::unique_ptr<Image> layer = ImageBuilder(9, 7).Seeded(3, 40).Build();
  EffectSession& s = Start("contour");
  s.outputRowPad = 2;
  ASSERT_EQ(RenderEdges(s, layer.get(), false, 0), 0);
  std::unique_ptr<Image> whole = Copy(*s.output());

  const Rect areas[] = {
      {0, 0, 1, 1},      // one pixel at a corner
      {3, 4, 4, 5},      // one pixel inside
      {6, 0, 7, 9},      // the last row
      {0, 8, 7, 9},      // the last column
      {2, 1, 3, 8},      // one row inside
      {1, 3, 6, 4},      // one column inside
      {1, 2, 2, 4},      // two pixels
      {2, 2, 5, 7},      // an inner block
      {-4, -3, 20, 30},  // beyond the buffer: clipped
  };
  for (const Rect& area : areas) {
    SCOPED_TRACE(testing::Message() << "extent " << area.top << "," << area.left << "," << area.bottom << ","
                                    << area.right);
    s.SetOutputExtent(area);
    s.outputFill = 0x5A;
    ASSERT_EQ(RenderEdges(s, layer.get(), false, 0), 0);
    EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
    for (int32_t y = std::max<int32_t>(area.top, 0); y < std::min<int32_t>(area.bottom, 7); ++y) {
      for (int32_t x = std::max<int32_t>(area.left, 0); x < std::min<int32_t>(area.right, 9); ++x) {
        ASSERT_EQ(s.output()->At(x, y), whole->At(x, y)) << x << "," << y;
      }
    }
  }

  const Rect empties[] = {{0, 0, 0, 0}, {3, 3, 3, 6}, {2, 5, 6, 5}, {5, 6, 2, 2}, {7, 0, 9, 9}, {0, 9, 7, 12}};
  for (const Rect& area : empties) {
    SCOPED_TRACE(testing::Message() << "empty extent " << area.top << "," << area.left << "," << area.bottom << ","
                                    << area.right);
    host().log.Clear();
    s.SetOutputExtent(area);
    s.outputFill = 0x5A;
    ASSERT_EQ(RenderEdges(s, layer.get(), false, 0), 0);
    EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
    std::unique_ptr<Image> untouched = ImageBuilder(9, 7).Fill({0x5A, 0x5A, 0x5A, 0x5A}).Build();
    EXPECT_TRUE(fixtures::SameImages(untouched->world, s.output()->world, "contour-empty"));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// One pixel, one row and one column of a layer are drawn by the outline alone.
TEST_F(ContourTest, ThinLayers) {
  struct Case {
    int32_t width, height;
  };
  const Case cases[] = {{1, 1}, {6, 1}, {1, 6}, {2, 2}};
  EffectSession& s = Start("contour");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::unique_ptr<Image> layer = ImageBuilder(c.width, c.height).Fill({255, 90, 90, 90}).Build();
    layer->At(0, 0) = ArgbPixel{255, 250, 250, 250};
    ASSERT_EQ(RenderEdges(s, layer.get(), true, 0), 0);
    // Along a one-pixel row or column only one gradient survives: |differences| of the
    // neighbours on either side, weighted 4 (1 + 2 + 1).
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        auto at = [&](int32_t px, int32_t py) {
          return static_cast<int>(
              layer->At(std::min(std::max(px, 0), c.width - 1), std::min(std::max(py, 0), c.height - 1)).red);
        };
        const int gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
        const int gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
        const double truth = std::min(255.0, std::hypot(gx, gy));
        const int red = s.output()->At(x, y).red;
        EXPECT_LE(red, truth + 0.05) << x << "," << y;
        EXPECT_GT(red, truth - 2.0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ContourTest, BlendMixesTowardTheLayer) {
  std::unique_ptr<Image> layer = ImageBuilder(10, 8).Seeded(11, 1).Build();
  const std::vector<uint8_t> before = Bytes(*layer);
  EffectSession& s = Start("contour");

  // 1.0: an exact copy, and nothing premultiplied.
  host().log.Clear();
  ASSERT_EQ(RenderEdges(s, layer.get(), false, 0x10000), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "contour-blend-1"));
  EXPECT_EQ(host().log.Count("premultiplyWorld"), 0);
  EXPECT_EQ(host().log.Count("copyWorld"), 1);

  // Between: the host's blend of the layer and the pure edges.
  ASSERT_EQ(RenderEdges(s, layer.get(), false, 0), 0);
  std::unique_ptr<Image> edges = Copy(*s.output());
  for (Fixed blend : {0x4000, 0x8000, 0xF000}) {
    SCOPED_TRACE(blend);
    Image expected(10, 8);
    ASSERT_EQ(s.utils.blendWorlds(s.in.effectRef, &layer->world, &edges->world, 0x10000 - blend, &expected.world), 0);
    ASSERT_EQ(RenderEdges(s, layer.get(), false, blend), 0);
    EXPECT_TRUE(fixtures::SameImages(expected.world, s.output()->world, "contour-blend"));
  }
  EXPECT_EQ(Bytes(*layer), before);
  EXPECT_EQ(s.ShutDown(), 0);
}

// Progress comes after interior rows 32, 64, ... and a stop is checked on rows 0, 64, ...
// of the finishing passes; stops and host failures are returned as they come, and the
// layer is never left changed.
TEST_F(ContourTest, StopsAndFailuresLeaveTheLayerAlone) {
  std::unique_ptr<Image> layer = ImageBuilder(3, 70).Seeded(5, 1).Build();
  const std::vector<uint8_t> before = Bytes(*layer);
  EffectSession& s = Start("contour");
  host().log.Clear();
  ASSERT_EQ(RenderEdges(s, layer.get(), false, 0), 0);
  EXPECT_EQ(host().log.EntriesOf("progress"), (std::vector<std::string>{"progress 31/68", "progress 63/68"}));
  EXPECT_EQ(host().log.Count("checkAbort"), 4) << "rows 0 and 64 of each finishing pass";
  ASSERT_EQ(RenderEdges(s, layer.get(), true, 0), 0);
  EXPECT_EQ(host().log.Count("checkAbort"), 4 + 2) << "inverted, only the clamp pass";

  struct Case {
    const char* service;
    int call;
    int32_t code;
    Fixed blend;
    const char* notCalled;  // a later service the failure skips
  };
  const Case cases[] = {
      {"progress", 2, 517, 0, "premultiplyWorld"},   {"checkAbort", 1, 517, 0, "premultiplyWorld"},
      {"checkAbort", 2, 517, 0, "premultiplyWorld"}, {"premultiplyWorld", 1, -4321, 0, "blendWorlds"},
      {"blendWorlds", 1, -77, 0, nullptr},           {"copyWorld", 1, -9, 0x10000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " call " << c.call);
    host().log.Clear();
    host().faults.Clear();
    host().faults.FailAt(c.service, c.call, c.code);
    EXPECT_EQ(RenderEdges(s, layer.get(), false, c.blend), c.code);
    if (c.notCalled) {
      EXPECT_EQ(host().log.Count(c.notCalled), 0);
    }
    EXPECT_EQ(Bytes(*layer), before);
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
