/*
 * Builds the three luminance tables from lists of the values at which each table steps up by one:
 * Accumulate turns each list into a 256-entry running count, and MakeTables fills red, green and
 * blue in turn to initialise kMapLuminance, which MapLuminance reads.
 */
#include "blur/map_luminance.h"

#include <cstddef>

namespace {

// The values at which each table rises by one.
constexpr uint8_t kRedRises[] = {
    2,   6,   9,   12,  16,  19,  22,  26,  29,  33,  36,  39,  43,  46,  48,  53,  55,  58,  62,  65,
    70,  72,  75,  79,  82,  85,  89,  92,  95,  99,  102, 106, 109, 112, 116, 119, 122, 126, 129, 133,
    136, 139, 143, 146, 148, 153, 155, 158, 162, 165, 170, 172, 175, 179, 182, 185, 189, 192, 195, 199,
    202, 206, 209, 212, 216, 219, 222, 226, 229, 233, 236, 239, 243, 246, 248, 253, 255};
constexpr uint8_t kGreenRises[] = {
    1,   3,   5,   7,   8,   10,  11,  13,  15,  17,  18,  20,  21,  23,  25,  27,  28,  30,  32,  34,
    35,  37,  38,  40,  42,  44,  45,  47,  49,  50,  52,  54,  56,  57,  59,  61,  63,  64,  66,  67,
    69,  71,  73,  74,  76,  78,  80,  81,  83,  84,  86,  88,  90,  91,  93,  94,  96,  98,  100, 101,
    103, 105, 107, 108, 110, 111, 113, 115, 117, 118, 120, 121, 123, 125, 127, 128, 130, 132, 134, 135,
    137, 138, 140, 142, 144, 145, 147, 149, 150, 152, 154, 156, 157, 159, 161, 163, 164, 166, 167, 169,
    171, 173, 174, 176, 178, 180, 181, 183, 184, 186, 188, 190, 191, 193, 194, 196, 198, 200, 201, 203,
    205, 207, 208, 210, 211, 213, 215, 216, 218, 220, 221, 223, 225, 227, 228, 230, 232, 234, 235, 237,
    238, 240, 242, 244, 245, 247, 249, 250, 252, 254};
constexpr uint8_t kBlueRises[] = {4,   14,  24,  31,  41,  51,  60,  68,  77,  87,  97,  104, 114, 124,
                                  131, 141, 151, 160, 168, 177, 187, 197, 204, 214, 224, 231, 241, 251};

// Entry v is the number of rises at or below v.
template <size_t N>
constexpr void Accumulate(const uint8_t (&rises)[N], uint8_t* table) {
  // Each list ascends, so next only moves forward and each table costs 256 + N steps.
  size_t next = 0;
  uint8_t level = 0;
  for (int v = 0; v < 256; ++v) {
    // Example: kBlueRises starts 4, 14, so blue entries 0..3 hold 0, entries 4..13 hold 1 and
    // entry 14 holds 2.
    while (next < N && rises[next] <= v) {
      ++level;
      ++next;
    }
    table[v] = level;
  }
}

constexpr MapLuminanceTables MakeTables() {
  MapLuminanceTables t = {};
  Accumulate(kRedRises, t.red);
  Accumulate(kGreenRises, t.green);
  Accumulate(kBlueRises, t.blue);
  return t;
}

// Each list's length is its table's last value, and the tables never fall, so MapLuminance of any
// pixel stays within 0..255.
static_assert(sizeof kRedRises == 77 && sizeof kGreenRises == 150 && sizeof kBlueRises == 28,
              "77 + 150 + 28 = 255");

}  // namespace

const MapLuminanceTables kMapLuminance = MakeTables();
