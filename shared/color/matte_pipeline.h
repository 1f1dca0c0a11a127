// The matte pipeline of the keying effects. A key pass writes a two-valued matte into the
// red byte of every output pixel (255 keep, 0 key out); Edge Thin grows or shrinks it by
// a few pixels and Edge Feather blurs it with a kernel from the host, each as a row pass
// into the alpha bytes and a column pass back into the red bytes; the last pass writes
// the input colours with the matte multiplied into their alpha. Every pass is one call of
// the host's iterate, and the output buffer is the matte's only store.
#pragma once

#include "effect_host.h"

// The answer when the host's kernel has another number of weights than asked for.
constexpr int32_t kResultBadKernel = -50;

// Context of the thin and feather passes.
struct MatteFilterContext {
  int16_t radius;
  int16_t extent;     // the output's width for row passes, its height for column passes
  int32_t rowBytes;   // of the output
  int32_t* kernel;    // the feather weights, 2 x radius + 1; NULL for the thin passes
};

// Runs the key pass `keyPass` (context `keyContext`) over the input's extent, then Edge
// Thin (`thin` pixels, -5..5: negative grows the kept region, positive shrinks it) and
// Edge Feather (`feather`, Fixed pixels, scaled by the mean downsample factor) when they
// are not 0, then the final pass. Pixels of the output outside the input's extent start
// as keyed out, so that no pass reads a matte byte the key pass did not write. Returns
// the first nonzero result of a host call, 4 when the kernel's handle cannot be made, or
// kResultBadKernel.
int32_t RenderMatte(EffectInput* in, ParamRecord** params, World* output, PixelFunction keyPass, void* keyContext,
                    int32_t thin, Fixed feather);

// The passes, as PixelFunctions over the output (src = dst = the output).
int32_t KMX_CALL GrowMatteRow(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);
int32_t KMX_CALL GrowMatteColumn(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);
int32_t KMX_CALL ShrinkMatteRow(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);
int32_t KMX_CALL ShrinkMatteColumn(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);
int32_t KMX_CALL FeatherMatteRow(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);
int32_t KMX_CALL FeatherMatteColumn(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);
// The input pixel (src) with the matte in dst's red byte multiplied into its alpha.
int32_t KMX_CALL ApplyMattePixel(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);

// Parameter definition shared by the keying effects (the frame's ParamDefiner).
struct ParamDefiner;
// An IntSlider whose valid and slider ranges are both min..max, default and value 0.
int32_t AddMatteIntSlider(ParamDefiner* definer, int32_t nameText, int32_t min, int32_t max);
// "Edge Thin" (IntSlider -5..5) and "Edge Feather" (FixedSlider valid 0..100, shown
// 0..10 pixels, precision 1), both 0 by default. Returns the first refusal.
int32_t AddMatteEdgeParams(ParamDefiner* definer, int32_t thinText, int32_t featherText);
