// The buffer services: newWorld, disposeWorld, copyWorld, fillWorld, blendWorlds,
// premultiplyWorld.
#include "effect_fixture.h"
#include "premultiply_rows.h"
#include "world_access.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::Image;

// Adds nothing to ServiceTest; the tests use its host and utilities directly.
class WorldServicesTest : public ServiceTest {};

TEST_F(WorldServicesTest, NewWorldClearsOrLeavesPoisonAndIsCounted) {
  // Each row gets three pixels of padding, so a five-pixel-wide world has rowBytes (5 + 3) · 4 =
  // 32.
  host().worlds.SetRowPadPixels(3);
  World clear, raw, empty;
  ASSERT_EQ(utils().newWorld(ref(), 5, 4, 1, &clear), 0);
  // A clear flag of 0 leaves the buffer filled with the poison byte, and the loop below checks
  // every byte of it, padding included.
  ASSERT_EQ(utils().newWorld(ref(), 6, 2, 0, &raw), 0);
  // A zero width still makes and counts a world, but it has no pixel memory.
  ASSERT_EQ(utils().newWorld(ref(), 0, 7, 1, &empty), 0);
  EXPECT_EQ(host().Live().worlds, 3);

  EXPECT_EQ(clear.rowBytes, (5 + 3) * 4);
  EXPECT_EQ(clear.width, 5);
  EXPECT_EQ(clear.height, 4);
  EXPECT_EQ(clear.extent.bottom, 4);
  EXPECT_EQ(clear.extent.right, 5);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(clear.data);
  for (int i = 0; i < clear.rowBytes * clear.height; ++i) ASSERT_EQ(bytes[i], 0) << i;
  bytes = reinterpret_cast<const uint8_t*>(raw.data);
  for (int i = 0; i < raw.rowBytes * raw.height; ++i) ASSERT_EQ(bytes[i], standin::WorldMemory::kPoison) << i;
  EXPECT_EQ(empty.data, nullptr) << "no pixels to describe";

  // The record may be copied: the copy names the same buffer.
  World copy = raw;
  // Disposing the copy frees raw's buffer, because both records name it; that is why the later
  // dispose of raw counts as a second dispose.
  EXPECT_EQ(utils().disposeWorld(ref(), &copy), 0);
  EXPECT_EQ(utils().disposeWorld(ref(), &clear), 0);
  EXPECT_EQ(utils().disposeWorld(ref(), &empty), 0);
  EXPECT_EQ(host().Live().worlds, 0);

  EXPECT_EQ(utils().disposeWorld(ref(), &raw), 0);
  EXPECT_EQ(host().Misuses().size(), 1u) << "a second dispose is a misuse";
  host().ForgetMisuses();

  World refused;
  // A negative width and a width of 40000 are both refused with kResultNoMemory, and no world is
  // counted for either.
  EXPECT_EQ(utils().newWorld(ref(), -1, 4, 1, &refused), kResultNoMemory);
  EXPECT_EQ(utils().newWorld(ref(), 40000, 4, 1, &refused), kResultNoMemory);
  // Adding one to the calls made so far aims the fault at the very next newWorld call.
  host().faults.FailAt("newWorld", host().faults.Calls("newWorld") + 1, -108);
  EXPECT_EQ(utils().newWorld(ref(), 4, 4, 1, &refused), -108);
  EXPECT_EQ(host().Live().worlds, 0);

  // A planned world without pixels is made and counted, and described with no pixels.
  World bare;
  // This fault leaves the world without pixels, yet newWorld still returns 0 and the world has to
  // be disposed like any other.
  host().faults.FailAt("newWorld without pixels", host().faults.Calls("newWorld without pixels") + 1, 1);
  EXPECT_EQ(utils().newWorld(ref(), 4, 3, 1, &bare), 0);
  EXPECT_EQ(bare.data, nullptr);
  EXPECT_EQ(bare.width, 4);
  EXPECT_EQ(host().Live().worlds, 1);
  EXPECT_EQ(utils().disposeWorld(ref(), &bare), 0);
  EXPECT_EQ(host().Live().worlds, 0);
}

// Expected copy by nearest neighbour on pixel centres, computed independently in doubles.
int32_t NearestReference(int32_t s0, int32_t sn, int32_t i, int32_t dn) {
  return s0 + static_cast<int32_t>((i + 0.5) * sn / dn);
}

TEST_F(WorldServicesTest, CopyWorldIsExactForEqualSizesAndNearestNeighbourOtherwise) {
  // Coded pixels hold their own coordinates, so CodedPixel(x, y) tells which source pixel reached
  // each destination pixel.
  auto src = ImageBuilder(9, 7).Pad(2).Coded().Build();
  struct Case {
    const char* name;
    bool hasSrc;
    Rect srcRect;
    bool hasDst;
    Rect dstRect;
    int32_t dstWidth, dstHeight;
  };
  // Rects are top, left, bottom, right: {3, 0, 4, 9} is source row 3 across all nine columns, and
  // the cases cover equal sizes, shrinking, enlarging and uneven ratios.
  const Case cases[] = {
      {"whole to whole", false, {}, false, {}, 9, 7},
      {"one row", true, {3, 0, 4, 9}, true, {0, 0, 1, 9}, 9, 2},
      {"part moved", true, {1, 2, 4, 6}, true, {2, 1, 5, 5}, 8, 8},
      {"whole halved", false, {}, false, {}, 4, 3},
      {"whole enlarged", false, {}, false, {}, 20, 15},
      {"odd source into even destination", true, {0, 0, 5, 7}, true, {1, 1, 5, 7}, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The destination starts as 7s everywhere, so any pixel outside the destination rectangle that
    // changed would show up.
    auto dst = ImageBuilder(c.dstWidth, c.dstHeight).Pad(1).Fill({7, 7, 7, 7}).Build();
    Rect srcRect = c.srcRect, dstRect = c.dstRect;
    ASSERT_EQ(utils().copyWorld(ref(), &src->world, &dst->world, c.hasSrc ? &srcRect : nullptr,
                                c.hasDst ? &dstRect : nullptr),
              0);
    // A null source rectangle means the whole 9 by 7 source, written here as top 0, left 0, bottom
    // 7, right 9.
    Rect s = c.hasSrc ? srcRect : Rect{0, 0, 7, 9};
    Rect d = c.hasDst ? dstRect : Rect{0, 0, static_cast<int16_t>(c.dstHeight), static_cast<int16_t>(c.dstWidth)};
    for (int32_t y = 0; y < c.dstHeight; ++y) {
      for (int32_t x = 0; x < c.dstWidth; ++x) {
        bool inside = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
        ArgbPixel want = ArgbPixel{7, 7, 7, 7};
        if (inside) {
          want = fixtures::CodedPixel(NearestReference(s.left, s.right - s.left, x - d.left, d.right - d.left),
                                      NearestReference(s.top, s.bottom - s.top, y - d.top, d.bottom - d.top));
        }
        ASSERT_EQ(dst->At(x, y), want) << x << "," << y;
      }
    }
    // Only pixels inside the width may change; the one pixel of padding on each row must keep its
    // bytes.
    EXPECT_TRUE(fixtures::PaddingIntact(*dst));
  }
}

TEST_F(WorldServicesTest, CopyWorldEdges) {
  auto src = ImageBuilder(4, 4).Coded().Build();
  auto dst = ImageBuilder(4, 4).Pad(2).Fill({9, 9, 9, 9}).Build();
  auto untouched = ImageBuilder(4, 4).Pad(2).Fill({9, 9, 9, 9}).Build();

  // Empty and inverted rectangles copy nothing and succeed.
  for (Rect r : {Rect{1, 1, 1, 3}, Rect{2, 3, 1, 1}, Rect{0, 2, 4, 2}}) {
    EXPECT_EQ(utils().copyWorld(ref(), &src->world, &dst->world, &r, nullptr), 0);
    EXPECT_EQ(utils().copyWorld(ref(), &src->world, &dst->world, nullptr, &r), 0);
  }
  EXPECT_TRUE(fixtures::SameImages(untouched->world, dst->world, "copy-empty"));

  // A source rectangle that reaches outside the source (the pass-through copy of an
  // output larger than its layer): transparent black there.
  Rect outside = {-1, -2, 3, 2};
  ASSERT_EQ(utils().copyWorld(ref(), &src->world, &dst->world, &outside, nullptr), 0);
  EXPECT_EQ(dst->At(0, 0), (ArgbPixel{0, 0, 0, 0}));
  EXPECT_EQ(dst->At(1, 3), (ArgbPixel{0, 0, 0, 0}));
  EXPECT_EQ(dst->At(2, 1), fixtures::CodedPixel(0, 0));
  EXPECT_EQ(dst->At(3, 3), fixtures::CodedPixel(1, 2));

  // A destination rectangle beyond the buffer is clipped; padding stays.
  Rect beyond = {2, 2, 6, 6};
  ASSERT_EQ(utils().copyWorld(ref(), &src->world, &dst->world, nullptr, &beyond), 0);
  EXPECT_EQ(dst->At(3, 3), fixtures::CodedPixel(1, 1));
  EXPECT_TRUE(fixtures::PaddingIntact(*dst));

  // Source and destination the same World, overlapping: as if copied from a snapshot.
  auto same = ImageBuilder(6, 5).Coded().Build();
  // Five columns by four rows are shifted one pixel right and one down inside the same world;
  // copying straight in place would read pixels it had already overwritten, so every target must
  // still show its old neighbour up and to the left.
  Rect from = {0, 0, 4, 5}, to = {1, 1, 5, 6};
  ASSERT_EQ(utils().copyWorld(ref(), &same->world, &same->world, &from, &to), 0);
  for (int32_t y = 1; y < 5; ++y) {
    for (int32_t x = 1; x < 6; ++x) ASSERT_EQ(same->At(x, y), fixtures::CodedPixel(x - 1, y - 1)) << x << "," << y;
  }
}

TEST_F(WorldServicesTest, FillWorldNullColourIsZeroAndNullAreaTheWholeBuffer) {
  auto image = ImageBuilder(5, 4).Pad(3).Seeded(1).Build();
  ArgbPixel red = {255, 255, 0, 0};
  // Clipped to the 5 by 4 buffer, this fills columns 2 to 4 of rows 1 to 3, so (1, 1) keeps its
  // seeded value.
  Rect area = {1, 2, 9, 9};  // reaches beyond the buffer: clipped
  ASSERT_EQ(utils().fillWorld(ref(), &red, &area, &image->world), 0);
  EXPECT_EQ(image->At(2, 1), red);
  EXPECT_EQ(image->At(4, 3), red);
  EXPECT_NE(image->At(1, 1), red);
  EXPECT_TRUE(fixtures::PaddingIntact(*image));
  // A null colour fills with all-zero pixels and a null area covers the whole buffer, but not its
  // padding.
  ASSERT_EQ(utils().fillWorld(ref(), nullptr, nullptr, &image->world), 0);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(image->At(x, y), (ArgbPixel{0, 0, 0, 0}));
  }
  EXPECT_TRUE(fixtures::PaddingIntact(*image));
  // Null pointer arguments are logged as NULL.
  EXPECT_EQ(host().log.Entries().back(), "fillWorld NULL NULL");
}

// Mixes with t in 16.16 fixed point and rounds to nearest; a = 0, b = 255, t = 32768 gives
// (8355840 + 32768) / 65536 = 128.
uint8_t BlendReference(uint8_t a, uint8_t b, int64_t t) {
  return static_cast<uint8_t>((a * (65536 - t) + b * t + 32768) / 65536);
}

TEST_F(WorldServicesTest, BlendWorldsIsExactAtTheEndsAndMayWriteIntoA) {
  auto a = ImageBuilder(8, 5).Pad(1).Seeded(11).Build();
  auto b = ImageBuilder(8, 5).Pad(2).Seeded(12).Build();
  auto dst = ImageBuilder(8, 5).Build();
  ASSERT_EQ(utils().blendWorlds(ref(), &a->world, &b->world, 0, &dst->world), 0);
  EXPECT_TRUE(fixtures::SameImages(a->world, dst->world, "blend-0"));
  ASSERT_EQ(utils().blendWorlds(ref(), &a->world, &b->world, 65536, &dst->world), 0);
  EXPECT_TRUE(fixtures::SameImages(b->world, dst->world, "blend-1"));
  // A t above 65536 is treated as 65536, so the result is b exactly.
  ASSERT_EQ(utils().blendWorlds(ref(), &a->world, &b->world, 70000, &dst->world), 0);
  EXPECT_TRUE(fixtures::SameImages(b->world, dst->world, "blend-above-1")) << "t is clamped";

  for (Fixed t : {1, 21845, 32768, 65535}) {
    SCOPED_TRACE(t);
    // Built with the same seed as a, so a->At still gives the pixels this copy had before it is
    // blended in place.
    auto aliased = ImageBuilder(8, 5).Pad(1).Seeded(11).Build();  // a copy of a, blended in place
    ASSERT_EQ(utils().blendWorlds(ref(), &aliased->world, &b->world, t, &aliased->world), 0);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        ArgbPixel pa = a->At(x, y), pb = b->At(x, y);
        ArgbPixel want = {BlendReference(pa.alpha, pb.alpha, t), BlendReference(pa.red, pb.red, t),
                          BlendReference(pa.green, pb.green, t), BlendReference(pa.blue, pb.blue, t)};
        ASSERT_EQ(aliased->At(x, y), want) << x << "," << y;
      }
    }
    EXPECT_TRUE(fixtures::PaddingIntact(*aliased));
  }
}

// Where a or b has no pixel (a smaller World, on either side) the blend takes
// transparent black for it.
TEST_F(WorldServicesTest, BlendWorldsTakesTransparentBlackWhereAWorldEnds) {
  // Widths and heights of a and b; the destination is always 8 by 5.
  struct Sizes {
    int32_t aw, ah, bw, bh;
  };
  // First a is the smaller one, then b is; in the last case a is wider than the destination but
  // shorter, and b is narrower but taller.
  const Sizes cases[] = {{5, 3, 8, 5}, {8, 5, 6, 4}, {9, 2, 3, 7}};
  for (const Sizes& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aw << "x" << c.ah << " " << c.bw << "x" << c.bh);
    auto a = ImageBuilder(c.aw, c.ah).Pad(1).Seeded(21).Build();
    auto b = ImageBuilder(c.bw, c.bh).Pad(2).Seeded(22).Build();
    auto dst = ImageBuilder(8, 5).Pad(1).Build();
    const Fixed t = 21845;
    ASSERT_EQ(utils().blendWorlds(ref(), &a->world, &b->world, t, &dst->world), 0);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const ArgbPixel none = {0, 0, 0, 0};
        ArgbPixel pa = x < c.aw && y < c.ah ? a->At(x, y) : none;
        ArgbPixel pb = x < c.bw && y < c.bh ? b->At(x, y) : none;
        ArgbPixel want = {BlendReference(pa.alpha, pb.alpha, t), BlendReference(pa.red, pb.red, t),
                          BlendReference(pa.green, pb.green, t), BlendReference(pa.blue, pb.blue, t)};
        ASSERT_EQ(dst->At(x, y), want) << x << "," << y;
      }
    }
    EXPECT_TRUE(fixtures::PaddingIntact(*dst));
  }
}

// Premultiplication is checked against every alpha and colour pair, then the reverse against every
// stored value, through the service and each vector routine.
TEST_F(WorldServicesTest, PremultiplyWorldBothWays) {
  // Through the service (the widest vectors here), then row by row at each vector width
  // this processor has: 256 pixels a row, so every width's loop does every pixel.
  std::vector<std::pair<std::string, std::function<void(int32_t, World*)>>> ways = {
      {"service", [this](int32_t forward, World* world) { ASSERT_EQ(utils().premultiplyWorld(ref(), forward, world), 0); }}};
  for (standin::PremultiplyVectors vectors :
       {standin::PremultiplyVectors::kSse2, standin::PremultiplyVectors::kAvx2, standin::PremultiplyVectors::kAvx512}) {
    // Vector widths this processor lacks are skipped rather than run.
    if (!standin::PremultiplyVectorsAvailable(vectors)) continue;
    ways.push_back({"vectors " + std::to_string(static_cast<int>(vectors)), [vectors](int32_t forward, World* world) {
                      for (int32_t y = 0; y < world->height; ++y) {
                        // The world is walked row by row through PixelAt because the padding keeps
                        // rows from being contiguous.
                        uint8_t* row = reinterpret_cast<uint8_t*>(standin::PixelAt(*world, 0, y));
                        if (forward) {
                          standin::PremultiplyRow(row, world->width, vectors);
                        } else {
                          standin::UnpremultiplyRow(row, world->width, vectors);
                        }
                      }
                    }});
  }
  for (const auto& way : ways) {
    SCOPED_TRACE(way.first);
    // Pixel (c, a) holds alpha a and colour c in all three channels.
    auto grid = ImageBuilder(256, 256).Pad(1).Build();
    for (int32_t a = 0; a < 256; ++a) {
      for (int32_t c = 0; c < 256; ++c) {
        // The fields go alpha, red, green, blue: red and green hold c and blue holds 255 - c, so
        // both ends of the colour range are tried on each row.
        grid->At(c, a) = ArgbPixel{static_cast<uint8_t>(a), static_cast<uint8_t>(c), static_cast<uint8_t>(c),
                                   static_cast<uint8_t>(255 - c)};
      }
    }
    way.second(1, &grid->world);
    for (int32_t a = 0; a < 256; ++a) {
      for (int32_t c = 0; c < 256; ++c) {
        ArgbPixel p = grid->At(c, a);
        ASSERT_EQ(p.alpha, a);
        // The same rounded product as the shared tables: (c·a + 127) / 255.
        ASSERT_EQ(p.red, (c * a + 127) / 255) << c << "," << a;
        ASSERT_EQ(p.blue, ((255 - c) * a + 127) / 255) << c << "," << a;
      }
    }
    // Back: pixel (v, a) now holds v = c·a/255 rounded; alpha 0 stays as it is.
    for (int32_t a = 0; a < 256; ++a) {
      // Red is set to every value v before going back, because premultiplied values alone would
      // not reach every input at low alpha.
      for (int32_t v = 0; v < 256; ++v) grid->At(v, a).red = static_cast<uint8_t>(v);
    }
    way.second(0, &grid->world);
    for (int32_t a = 0; a < 256; ++a) {
      for (int32_t v = 0; v < 256; ++v) {
        // Alpha 0 leaves the value as it is, unlike the quotient table, whose alpha 0 row is all
        // zero.
        int32_t want = a == 0 ? v : std::min(255, (v * 255 + a / 2) / a);
        ASSERT_EQ(grid->At(v, a).red, want) << v << "," << a;
        ASSERT_EQ(grid->At(v, a).alpha, a);
      }
    }
    // At alpha 255 a round trip gives back the original green, since both directions are the
    // identity there.
    for (int32_t c = 0; c < 256; ++c) EXPECT_EQ(grid->At(c, 255).green, c) << "identity at alpha 255";
    EXPECT_TRUE(fixtures::PaddingIntact(*grid));
  }
}

TEST_F(WorldServicesTest, PlannedFaultsComeBackAndTouchNothing) {
  auto image = ImageBuilder(2, 2).Seeded(5).Build();
  auto before = ImageBuilder(2, 2).Seeded(5).Build();
  // A copy of the record, so that the planned dispose fault cannot disturb the fixture's own
  // World.
  World w = image->world;
  struct Case {
    const char* service;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"copyWorld", [&] { return utils().copyWorld(ref(), &w, &w, nullptr, nullptr); }},
      {"fillWorld", [&] { return utils().fillWorld(ref(), nullptr, nullptr, &w); }},
      {"blendWorlds", [&] { return utils().blendWorlds(ref(), &w, &w, 0, &w); }},
      {"premultiplyWorld", [&] { return utils().premultiplyWorld(ref(), 1, &w); }},
      {"disposeWorld", [&] { return utils().disposeWorld(ref(), &w); }},
  };
  // Each case gets its own code, 1001 to 1005, so a result cannot pass on the strength of another
  // service's fault.
  int32_t code = 1000;
  for (const Case& c : cases) {
    host().faults.FailAt(c.service, 1, ++code);
    EXPECT_EQ(c.call(), code) << c.service;
    // A faulted call is still logged, once.
    EXPECT_EQ(host().log.Count(c.service), 1) << c.service;
  }
  // After all five faults the pixels still match an untouched twin built from the same seed, the
  // failed dispose included.
  EXPECT_TRUE(fixtures::SameImages(before->world, image->world, "faulted-services"));
}

}  // namespace
