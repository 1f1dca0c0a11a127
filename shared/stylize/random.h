// The effects' own 15-bit pseudo-random generator. The state is one word that the caller
// owns and seeds; the same seed always gives the same sequence, in every build.
#pragma once

#include <cstdint>

// Stores the seed unchanged; every value, 0 included, is a valid seed.
void SeedRandom(uint32_t* state, int32_t seed);

// Advances the state and answers a number in 0..32767.
int32_t NextRandom(uint32_t* state);
