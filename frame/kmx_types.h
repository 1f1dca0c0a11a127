// The plain types that every host interface shares: fixed-point numbers, handles,
// rectangles and points.
#pragma once

#include "kmx_abi.h"

#include <cstdint>

typedef int32_t Fixed;              // 16.16 fixed point, 65536 = 1.0
typedef char** Handle;              // pointer to a master pointer to a movable block

// Bottom and right are exclusive.
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
KMX_ASSERT_SIZE(Rect, 8);

struct Point16 {
  int16_t v;
  int16_t h;
};
KMX_ASSERT_SIZE(Point16, 4);

// A four-character code as the host stores it: the first character in the most
// significant byte.
constexpr uint32_t FourCharCode(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}
