// The pixel work behind the host's image services, written once for the service table
// and for tests that check it directly.
#pragma once

#include "effect_host.h"

namespace standin {

// Recovers straight colour from a layer whose colour was premultiplied against
// `background`: stored = a·c + (1 − a)·B, so c = B + (stored − B)·255 / alpha, rounded
// half away from zero and clamped to 0..255. Alpha is kept; a fully transparent pixel
// is copied unchanged (nothing can be recovered from it). The background's alpha is
// not used. Output pixels outside the source become transparent black.
int32_t RemoveMattingPixels(const World& src, ArgbPixel background, World* dst);

}  // namespace standin
