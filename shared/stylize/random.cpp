#include "stylize/random.h"

void SeedRandom(uint32_t* state, int32_t seed) { *state = static_cast<uint32_t>(seed); }

// 48271 × (s mod 44488) + 3399 × (s div 44488), with neither a subtraction nor a final
// modulus: the sum stays below 2,475,574,837, so it never wraps, and states above
// 2^31 − 1 do occur. A zero sum (only from state 0) becomes 2^31 − 1.
int32_t NextRandom(uint32_t* state) {
  const uint32_t s = *state;
  uint32_t next = 48271u * (s % 44488u) + 3399u * (s / 44488u);
  if (next == 0) next = 2147483647u;
  *state = next;
  return static_cast<int32_t>((next >> 7) & 0x7fffu);
}
