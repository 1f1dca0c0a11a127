/*
 * Computes the matching source and destination spans that centre a source in a buffer without
 * scaling; CentredRects casts the sizes to int16_t and passes each rectangle's pair of edges to
 * CentreAxis.
 */
#include "channel/centred_rects.h"

namespace {

// One axis: [*srcStart, *srcEnd) of the source goes to [*dstStart, *dstEnd) of the buffer.
void CentreAxis(int16_t buffer, int16_t source, int16_t* srcStart, int16_t* srcEnd, int16_t* dstStart,
                int16_t* dstEnd) {
  // Example: buffer 10 and source 7 give d = 1, so [0, 7) goes to [1, 8); buffer 7 and source 10
  // give d = −2, so [2, 9) goes to [0, 7).
  const int16_t d = static_cast<int16_t>((buffer - source) >> 1);
  if (d >= 0) {
    *dstStart = d;
    *dstEnd = static_cast<int16_t>(d + source);
    *srcStart = 0;
    *srcEnd = source;
  } else {
    const int16_t e = static_cast<int16_t>(-d);
    *dstStart = 0;
    *dstEnd = buffer;
    *srcStart = e;
    *srcEnd = static_cast<int16_t>(e + buffer);
  }
}

}  // namespace

void CentredRects(int32_t bufferWidth, int32_t bufferHeight, int32_t width, int32_t height, Rect* src, Rect* dst) {
  CentreAxis(static_cast<int16_t>(bufferWidth), static_cast<int16_t>(width), &src->left, &src->right, &dst->left,
             &dst->right);
  CentreAxis(static_cast<int16_t>(bufferHeight), static_cast<int16_t>(height), &src->top, &src->bottom, &dst->top,
             &dst->bottom);
}
