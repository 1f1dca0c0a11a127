// The filter's vector loop for each instruction set, each in its own source file
// compiled for that set (see gaussian_vector_loop.h). Each returns how many bytes it
// filtered, a whole number of its vectors; FilterPaddedBytesWith does the rest.
#pragma once

#include "blur/gaussian_filter.h"

#include <cstddef>
#include <cstdint>

int32_t FilterPaddedSse2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                         const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);
int32_t FilterPaddedAvx2(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                         const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);
int32_t FilterPaddedAvx512(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach,
                           const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);
