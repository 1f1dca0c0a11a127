// The Gaussian filter's inner loop over a buffer padded with zeros, so that every tap
// of every byte can be read: several bytes at a time, with SSE2 (every build targets
// it) or, where the processor has them, AVX2 or AVX-512, chosen at run time. Exact: the integers of
// the product-table definition.
#pragma once

#include "blur/gaussian_filter.h"

#include <cstddef>
#include <cstdint>

// The vector width the inner loop uses.
enum class GaussianVectors { kSse2, kAvx2, kAvx512 };

// Whether this processor (and its operating system) runs the loop at that width.
bool GaussianVectorsAvailable(GaussianVectors vectors);

// Byte j of the result, for j in [0, count): (w[0] × src[j] + the sum over k = 1..reach
// of w[k] × (src[j − k·stride] + src[j + k·stride])) / the kernel sum, truncated. Every
// src[j ± k·stride] must be readable (zeros stand for taps outside the line). The
// divider must have its multiplier (kernel sums below 2^23); weights at most 255.
// The widest vectors the processor has are used.
void FilterPaddedBytes(const uint8_t* src, ptrdiff_t stride, int32_t count, int32_t reach, const uint16_t* weights,
                       const KernelSumDivider& divider, uint8_t* out);
// The same with the widest vectors chosen by the caller (used only where available).
void FilterPaddedBytesWith(GaussianVectors vectors, const uint8_t* src, ptrdiff_t stride, int32_t count,
                           int32_t reach, const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out);

// A strip of columns, kGaussianStripBytes bytes (16 pixels) a row, filtered down its
// columns: `rows` rows of src, each kGaussianStripBytes bytes apart, padded with `reach`
// zero rows above and below; row y's result goes to out + y × outStep. The widest vectors
// the processor has are used.
constexpr int32_t kGaussianStripBytes = 64;
void FilterPaddedStrip(const uint8_t* src, int32_t rows, int32_t reach, const uint16_t* weights,
                       const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep);
// The same with the widest vectors chosen by the caller (used only where available).
void FilterPaddedStripWith(GaussianVectors vectors, const uint8_t* src, int32_t rows, int32_t reach,
                           const uint16_t* weights, const KernelSumDivider& divider, uint8_t* out, ptrdiff_t outStep);
