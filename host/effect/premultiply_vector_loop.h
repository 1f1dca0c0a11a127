// premultiplyWorld's vector loops, written once for every vector width. A source file
// compiled for one instruction set defines the operations of its vectors (struct V) and
// includes this file. Everything here has internal linkage, so no copy built for wide
// vectors can stand in for the SSE2 one.
//
// Each pixel is a little-endian word alpha | red << 8 | green << 16 | blue << 24.
// Forward: x = c·a + 127 fits 16 bits and x / 255 = (x × 0x8081) >> 23 for every such x.
// Back: with r the float nearest 1/a, trunc(n × r + 1/512) = n / a for n = c·255 + a/2:
// the product is within 1e-4 of n/a below 256, whose fraction is 0 or between 1/a and
// 1 − 1/a, and larger quotients are held at 255 anyway. The multiply and the add are
// rounded separately (these files are compiled without contraction into fused
// multiply-adds). WorldServicesTest checks every (c, a) both ways at every width.
#pragma once

#include <cstdint>

namespace {

template <class V>
int32_t PremultiplyPixels(uint8_t* row, int32_t width) {
  using Reg = typename V::Reg;
  const Reg alphaLanes = V::Set64(0xFFFF);  // word 0 of each pixel
  const Reg roundUp = V::Set16(127);
  const Reg reciprocal255 = V::Set16(static_cast<int16_t>(0x8081));
  int32_t x = 0;
  for (; x + V::kPixels <= width; x += V::kPixels) {
    uint8_t* at = row + 4 * x;
    const Reg pixels = V::Load(at);
    Reg halves[2] = {V::UnpackLo8(pixels), V::UnpackHi8(pixels)};
    for (Reg& h : halves) {
      const Reg alpha = V::BroadcastAlpha16(h);
      const Reg x16 = V::Add16(V::MulLo16(h, alpha), roundUp);
      const Reg q = V::Srli16(V::MulHiU16(x16, reciprocal255), 7);
      h = V::Or(V::And(alphaLanes, h), V::AndNot(alphaLanes, q));
    }
    V::Store(at, V::PackUs16(halves[0], halves[1]));
  }
  return x;
}

template <class V>
int32_t UnpremultiplyPixels(uint8_t* row, int32_t width) {
  using Reg = typename V::Reg;
  const Reg byteMask = V::Set32(0xFF);
  const Reg largest = V::Set32(255);
  const auto one = V::SetPs(1.0f);
  const auto nudge = V::SetPs(1.0f / 512);
  int32_t x = 0;
  for (; x + V::kPixels <= width; x += V::kPixels) {
    uint8_t* at = row + 4 * x;
    const Reg pixels = V::Load(at);
    const Reg alpha = V::And(pixels, byteMask);
    const auto clear = V::IsZero32(alpha);
    const auto reciprocal = V::DivPs(one, V::CvtPs(alpha));  // infinite at 0: not used
    const Reg half = V::Srli32(alpha, 1);
    Reg result = alpha;
    for (int shift = 8; shift <= 24; shift += 8) {
      const Reg c = V::And(V::Srli32(pixels, shift), byteMask);
      const Reg n = V::Add32(V::Sub32(V::Slli32(c, 8), c), half);  // c·255 + a/2
      const Reg q = V::Min32(V::Cvtt(V::AddPs(V::MulPs(V::CvtPs(n), reciprocal), nudge)), largest);
      result = V::Or(result, V::Slli32(V::Select(clear, c, q), shift));  // alpha 0: as it was
    }
    V::Store(at, result);
  }
  return x;
}

}  // namespace
