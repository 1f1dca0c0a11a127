// Compound Blur's luminance of a blur-map pixel: three constant tables of 256 bytes, one
// per channel, each rising by 0 or 1 from one entry to the next, whose sum approximates
// Rec. 601 luma (0.299 R + 0.587 G + 0.114 B) and never exceeds 255.
#pragma once

#include "effect_host.h"

struct MapLuminanceTables {
  uint8_t red[256];    // reaches 77
  uint8_t green[256];  // reaches 150
  uint8_t blue[256];   // reaches 28
};

extern const MapLuminanceTables kMapLuminance;

inline int32_t MapLuminance(const ArgbPixel& p) {
  return kMapLuminance.red[p.red] + kMapLuminance.green[p.green] + kMapLuminance.blue[p.blue];
}
