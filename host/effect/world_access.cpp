/*
 * Builds the texts the call log records: integers in decimal, doubles in short form, and
 * rectangles and pixels as comma-separated fields.
 */
#include "world_access.h"

#include <cstdio>

namespace standin {

std::string Number(int64_t value) { return std::to_string(value); }

std::string DoubleText(double value) {
  char text[32];
  // Nine significant digits in %g form, so large or tiny values switch to exponent notation;
  // snprintf keeps the text within the 32-byte buffer.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string RectText(const Rect* r) {
  if (r == nullptr) return "NULL";
  return Number(r->top) + "," + Number(r->left) + "," + Number(r->bottom) + "," + Number(r->right);
}

std::string PixelText(const ArgbPixel* p) {
  if (p == nullptr) return "NULL";
  return Number(p->alpha) + "," + Number(p->red) + "," + Number(p->green) + "," + Number(p->blue);
}

}  // namespace standin
