#include "blur/intersect_rect.h"

#include <algorithm>

bool IntersectRect(const Rect* a, const Rect* b, Rect* out) {
  // Both inputs are read before out is written: out may be one of them.
  const int16_t left = std::max(a->left, b->left);
  const int16_t right = std::min(a->right, b->right);
  const int16_t top = std::max(a->top, b->top);
  const int16_t bottom = std::min(a->bottom, b->bottom);
  const bool meets = right > left && bottom > top;
  if (out != nullptr) *out = meets ? Rect{top, left, bottom, right} : Rect{0, 0, 0, 0};
  return meets;
}
