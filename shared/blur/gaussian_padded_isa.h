// The filter's vector loop for each instruction set, each in its own source file
// compiled for that set (see gaussian_vector_loop.h). Each returns how many bytes it
// filtered, a whole number of its vectors; FilterPaddedBytesWith does the rest. The
// strip loops do whole strips (FilterPaddedStrip).
#pragma once

#include "blur/gaussian_filter.h"
#include "blur/gaussian_padded.h"

#include <cstddef>
#include <cstdint>

int32_t FilterPaddedSse2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                         const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);
int32_t FilterPaddedAvx2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                         const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);
int32_t FilterPaddedAvx512(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                           const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);
void FilterStripSse2(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                     const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep);
void FilterStripAvx2(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                     const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep);
void FilterStripAvx512(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                       const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep);
