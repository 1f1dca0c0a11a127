// The table between transfer modes and blend keys, both ways, with its unsupported
// cases, against the table written out here.
#include "blend_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs four characters with the first as the most significant byte, so "norm" gives 0x6E6F726D.
// The array reference type accepts only literals of exactly four characters.
BlendKey Key(const char (&text)[5]) { return static_cast<BlendKey>(FourCharCode(text[0], text[1], text[2], text[3])); }

// The inverse of Key: it reads bytes from the top down, so a zero byte stays in the string as a
// zero character.
std::string Text(BlendKey key) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((static_cast<uint32_t>(key) >> shift) & 0xFF);
  return text;
}

struct Row {
  int32_t mode;
  const char* key;
};
// Modes 2 to 16 have keys, except mode 4; any mode outside this table has none.
const Row kTable[] = {{2, "norm"},  {3, "diss"},  {5, "mul "},  {6, "scrn"},  {7, "over"},
                      {8, "sLit"},  {9, "hLit"},  {10, "dark"}, {11, "lite"}, {12, "diff"},
                      {13, "hue "}, {14, "sat "}, {15, "colr"}, {16, "lum "}};

TEST(BlendKeys, ModesWithAKeyExportAndImportOneToOne) {
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.mode);
    TransferModeRecord transfer = {row.mode, 0, 0};
    BlendKey key = 0;
    // Starting at 7 proves the call writes 0 rather than leaving the value alone.
    int32_t unsupported = 7;
    TransferModeToBlendKey(&transfer, &key, &unsupported);
    EXPECT_EQ(Text(key), row.key);
    EXPECT_EQ(unsupported, 0);
    EXPECT_EQ(BlendKeyToTransferMode(key), row.mode) << "a mode read back equals the mode written";
  }
  EXPECT_EQ(Key("norm"), 0x6E6F726D) << "the first character is the most significant byte";
}

// A mode without a key falls back to "norm". Bit 0 of flags marks the mode unsupported but keeps
// its own key, so mode 5 with flags 1 still gives "mul ".
TEST(BlendKeys, ModesWithoutAKeyOrPreservingTransparencyAreNormalAndUnsupported) {
  struct Case {
    int32_t mode;
    int32_t flags;
    const char* key;
  };
  const Case cases[] = {
      {4, 0, "norm"},  {0, 0, "norm"},  {1, 0, "norm"},          {17, 0, "norm"},
      {-1, 0, "norm"}, {5, 1, "mul "},  {2, 1, "norm"},          {16, 3, "lum "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " flags " + std::to_string(c.flags));
    TransferModeRecord transfer = {c.mode, c.flags, 0};
    BlendKey key = 0;
    int32_t unsupported = 0;
    TransferModeToBlendKey(&transfer, &key, &unsupported);
    EXPECT_EQ(Text(key), c.key);
    EXPECT_EQ(unsupported, 1);
  }
  // Flags other than bit 0 say nothing about support.
  TransferModeRecord transfer = {7, 2, 0};
  BlendKey key = 0;
  int32_t unsupported = 1;
  // Starting at 1 proves the call writes 0 here.
  TransferModeToBlendKey(&transfer, &key, &unsupported);
  EXPECT_EQ(unsupported, 0);
}

// Every unknown key reads back as mode 2, including keys that differ only in case, keys with a
// zero byte, 0 and -1.
TEST(BlendKeys, KeysNotInTheTableImportAsNormal) {
  for (BlendKey key : {Key("xxxx"), Key("Norm"), Key("MUL "), Key("mul\0"), Key("lum\0"), BlendKey{0}, BlendKey{-1}}) {
    SCOPED_TRACE(Text(key));
    EXPECT_EQ(BlendKeyToTransferMode(key), 2);
  }
}

}  // namespace
