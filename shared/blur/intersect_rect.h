// Intersection of two rectangles whose bottom and right are exclusive.
#pragma once

#include "effect_host.h"

// Writes the intersection of a and b into out and answers true when it is not empty;
// otherwise writes four zeros and answers false. Rectangles that only touch do not
// intersect. out may be NULL (only the answer is wanted) and may be a or b.
bool IntersectRect(const Rect* a, const Rect* b, Rect* out);
