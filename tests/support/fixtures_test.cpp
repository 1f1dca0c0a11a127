// The test fixtures themselves: builder, coded and seeded images, PAM files.
#include "fixtures.h"

#include <cstdio>
#include <fstream>

namespace {

using fixtures::ImageBuilder;

TEST(FixturesTest, BuilderPadsRowsAndGuardsThem) {
  auto image = ImageBuilder(5, 3).Pad(2).Extent({1, 1, 3, 4}).Fill({255, 1, 2, 3}).Build();
  // Width 5 plus pad 2 gives 7 pixels of 4 bytes per row.
  EXPECT_EQ(image->world.rowBytes, 7 * 4);
  // The extent is given as top, left, bottom, right, so top is 1 and right is 4.
  EXPECT_EQ(image->world.extent.top, 1);
  EXPECT_EQ(image->world.extent.right, 4);
  EXPECT_EQ(image->At(4, 2), (ArgbPixel{255, 1, 2, 3}));
  EXPECT_TRUE(fixtures::PaddingIntact(*image));
  // x 5 is the first padding pixel of row 1, so changing one byte there must make PaddingIntact
  // false.
  image->At(5, 1).red = 0;  // one byte past the end of row 1
  EXPECT_FALSE(fixtures::PaddingIntact(*image));
}

TEST(FixturesTest, CodedPixelsTellWhereTheyAre) {
  auto image = ImageBuilder(300, 260).Coded().Build();
  // The points cover x above 255 (299), y above 255 (259) and both at once (256, 257), so both
  // nibbles of blue are exercised.
  for (auto [x, y] : {std::pair<int, int>{0, 0}, {299, 0}, {17, 259}, {256, 257}}) {
    int32_t dx, dy;
    ASSERT_TRUE(fixtures::DecodePixel(image->At(x, y), &dx, &dy));
    EXPECT_EQ(dx, x);
    EXPECT_EQ(dy, y);
  }
  int32_t dx, dy;
  EXPECT_FALSE(fixtures::DecodePixel(ArgbPixel{0, 0, 0, 0}, &dx, &dy)) << "transparent is no coded pixel";
}

TEST(FixturesTest, SeededImagesRepeatAndHonourTheAlphaFloor) {
  // a and b share seed 7 and must match exactly; c uses seed 8 and must differ somewhere.
  auto a = ImageBuilder(16, 16).Seeded(7, 200).Build();
  auto b = ImageBuilder(16, 16).Seeded(7, 200).Build();
  auto c = ImageBuilder(16, 16).Seeded(8, 200).Build();
  EXPECT_TRUE(fixtures::SameImages(a->world, b->world, "seeded"));
  EXPECT_FALSE(fixtures::SameImages(a->world, c->world, "seeded-other"));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_GE(a->At(x, y).alpha, 200);
  }
}

TEST(FixturesTest, PamRoundTripAndDamagedFiles) {
  // A padded source checks that WritePam skips padding. The unpadded image read back is compared
  // through each World's own rowBytes.
  auto image = ImageBuilder(7, 5).Pad(3).Seeded(3).Build();
  std::string path = testing::TempDir() + "fixtures_round_trip.pam";
  ASSERT_TRUE(fixtures::WritePam(path, image->world));
  std::string error;
  auto back = fixtures::ReadPam(path, &error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_TRUE(fixtures::SameImages(image->world, back->world, "pam-round-trip"));

  // The header that another program writes: comments, RGB without alpha.
  std::string rgbPath = testing::TempDir() + "fixtures_rgb.pam";
  {
    std::ofstream file(rgbPath, std::ios::binary);
    file << "P7\n# made by hand\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    // Two RGB pixels; the second is bytes 4, 5, 6 and reads back with alpha 255.
    file.write("\x01\x02\x03\x04\x05\x06", 6);
  }
  auto rgb = fixtures::ReadPam(rgbPath, &error);
  ASSERT_NE(rgb, nullptr) << error;
  EXPECT_EQ(rgb->At(1, 0), (ArgbPixel{255, 4, 5, 6}));

  // Cut short, and a header out of range: both refused.
  std::string shortPath = testing::TempDir() + "fixtures_short.pam";
  {
    std::ofstream file(shortPath, std::ios::binary);
    // A 4 × 4 RGB_ALPHA image needs 64 data bytes, but only 3 follow the header.
    file << "P7\nWIDTH 4\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabc";
  }
  EXPECT_EQ(fixtures::ReadPam(shortPath, &error), nullptr);
  {
    std::ofstream file(shortPath, std::ios::binary);
    // A width over 32767 is refused in the header, before any pixel data is expected.
    file << "P7\nWIDTH 99999999\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  }
  EXPECT_EQ(fixtures::ReadPam(shortPath, &error), nullptr);
  std::remove(path.c_str());
  std::remove(rgbPath.c_str());
  std::remove(shortPath.c_str());
}

TEST(FixturesTest, AFailedComparisonNamesTheFirstDifferenceAndDumpsBoth) {
  auto a = ImageBuilder(3, 2).Fill({255, 9, 9, 9}).Build();
  auto b = ImageBuilder(3, 2).Fill({255, 9, 9, 9}).Build();
  // Only (2, 1) differs, by 3 in green, so SameImages fails while NearImages with tolerance 3
  // passes.
  b->At(2, 1).green = 12;
  testing::AssertionResult same = fixtures::SameImages(a->world, b->world, "fixtures-difference");
  ASSERT_FALSE(same);
  std::string message = same.message();
  EXPECT_NE(message.find("(2, 1)"), std::string::npos) << message;
  EXPECT_NE(message.find(".pam"), std::string::npos) << message;
  EXPECT_TRUE(fixtures::NearImages(a->world, b->world, 3, "fixtures-near"));
}

}  // namespace
