// Moving one row or one column of a World by a signed 16.16 distance, interpolating
// linearly in steps of 1/32 pixel: Motion Blur shears its layer with them, Drop Shadow
// moves its shadow by the fraction of its offset.
#pragma once

#include "effect_host.h"

// Row r (0..32), entry v = v × r × 8: v × r/32 in 8.8 fixed point. 16,896 bytes, made on
// the caller's stack.
struct ShiftTable {
  uint16_t rows[33][256];
};

int32_t BuildShiftTable(ShiftTable* table);

// Moves row y of the world right by `distance` (negative: left): pixel x takes the value
// at x − distance, between its two neighbours with the fraction rounded to 1/32 (halves
// up), transparent black beyond the ends. The row is first copied into the scratch's
// first row with copyWorld (whose failure is returned). A scratch narrower than the
// world answers 1 and changes nothing.
int32_t ShiftRow(EffectInput* in, World* world, Fixed distance, int16_t y, const ShiftTable* table, World* scratch);
// The same down column x (positive moves down); the column is copied into the scratch's
// first row directly, which must be at least as wide as the world is tall (else 1).
int32_t ShiftColumn(EffectInput* in, World* world, Fixed distance, int16_t x, const ShiftTable* table,
                    World* scratch);
