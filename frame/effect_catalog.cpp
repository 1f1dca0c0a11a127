/*
 * Holds the expected constants of the 41 effects as one table and finds rows by module name. Each
 * row fills an EffectCatalogEntry in declaration order: module, display name, string table number,
 * version word, major, minor, global flags, parameter count, dispatch variant, count rule and
 * whether start-up assigns the flags. In every row the version word equals
 * EffectVersionWord(major, minor), so changing a row's major or minor means recomputing its word.
 * FindEffect scans linearly, so the rows need no order.
 */
#include "effect_catalog.h"

#include <cstring>

namespace {
// Short local names so that each row below fits on one line; they mean exactly the enumerators
// they are bound to.
constexpr ParamCountRule kStop = ParamCountRule::kStopOnRefusal;
constexpr ParamCountRule kLast = ParamCountRule::kWrittenAfterLast;
constexpr DispatchVariant A = DispatchVariant::A;
constexpr DispatchVariant B = DispatchVariant::B;
constexpr DispatchVariant C = DispatchVariant::C;
}  // namespace

// Module names must stay distinct, since FindEffect returns the first match. Worked version word
// for the first row: major 2 gives 2 << 19 = 0x100000, minor 6 gives 6 << 15 = 0x30000, and adding
// 0x600 makes 0x130600. Only the Gaussian Blur row has assignsFlags set to true.
const EffectCatalogEntry kEffectCatalog[] = {
    {"umbra", "Drop Shadow", 4027, 0x130600, 2, 6, 0x200, 6, B, kStop, false},
    {"streak", "Motion Blur", 4040, 0x110600, 2, 2, 0, 3, A, kLast, false},
    {"Ramp", "Ramp", 4029, 0x110600, 2, 2, 0x44, 8, A, kStop, false},
    {"Scribe", "Scribe", 4091, 0x88600, 1, 1, 0x46, 11, A, kStop, false},
    {"Minimax", "Minimax", 4039, 0x108600, 2, 1, 0, 5, A, kStop, false},
    {"mapsoft", "Compound Blur", 4064, 0xa0600, 1, 4, 0x40, 5, A, kStop, false},
    {"painterly", "Brush Strokes", 4025, 0x118600, 2, 3, 0x44, 8, A, kStop, false},
    {"huesubst", "Change Color", 4062, 0xc8600, 1, 9, 0x1040, 10, B, kStop, false},
    {"bellsoft", "Gaussian Blur", 4009, 0x118600, 2, 3, 0x40, 2, A, kLast, true},
    {"tintmatte", "Color Key", 4011, 0x120600, 2, 4, 0x40, 5, A, kStop, false},
    {"Texturize", "Texturize", 4046, 0x110600, 2, 2, 0x1040, 5, A, kStop, false},
    {"clockreveal", "Radial Wipe", 4042, 0x118600, 2, 3, 0x440, 6, A, kStop, false},
    {"curvetrio", "Gamma/Pedestal/Gain", 4036, 0x100600, 2, 0, 0x1440, 11, B, kStop, false},
    {"Timecode", "Timecode", 4021, 0x100600, 2, 0, 0x4, 8, A, kLast, false},
    {"lumareveal", "Gradient Wipe", 4069, 0xb0600, 1, 6, 0x1040, 6, A, kStop, false},
    {"brightmatte", "Luma Key", 4012, 0x120600, 2, 4, 0x40, 6, A, kStop, false},
    {"edgereveal", "Linear Wipe", 4038, 0x110600, 2, 2, 0x440, 4, A, kStop, false},
    {"tonewheel", "Color Balance (HLS)", 4026, 0x110600, 2, 2, 0x1440, 4, B, kStop, false},
    {"Venetian", "Venetian Blinds", 4047, 0x118600, 2, 3, 0x440, 5, A, kStop, false},
    {"flashpulse", "Strobe Light", 4045, 0xc8600, 1, 9, 0x444, 8, A, kStop, false},
    {"curvemap", "RM Arbitrary Map", 4086, 0xb0600, 1, 6, 0x460, 3, C, kStop, false},
    {"Equalize", "Equalize", 4035, 0x110600, 2, 2, 0x1040, 3, B, kStop, false},
    {"hueisolate", "Leave Color", 4037, 0x118600, 2, 3, 0x1440, 6, B, kStop, false},
    {"deflicker", "Reduce Interlace Flicker", 4016, 0x110600, 2, 2, 0, 2, A, kLast, false},
    {"edgeboost", "Unsharp Mask", 4090, 0x90600, 1, 2, 0x40, 4, A, kStop, false},
    {"reliefcast", "Color Emboss", 4005, 0x100600, 2, 0, 0x1040, 5, B, kStop, false},
    {"Echo", "Echo", 4066, 0x118600, 2, 3, 0x42, 6, A, kStop, false},
    {"Mirror", "Mirror", 4013, 0x118600, 2, 3, 0x1040, 3, B, kStop, false},
    {"perplanesoft", "Channel Blur", 4063, 0x98600, 1, 3, 0, 6, A, kStop, false},
    {"Offset", "Offset", 4041, 0x108600, 2, 1, 0x40, 3, A, kStop, false},
    {"radialmap", "Polar Coordinates", 4015, 0x110600, 2, 2, 0, 3, A, kLast, false},
    {"Spherize", "Spherize", 4020, 0x110600, 2, 2, 0, 3, A, kLast, false},
    {"quicksoft", "Fast Blur", 4008, 0xc8600, 1, 9, 0, 2, A, kStop, false},
    {"framehold", "Posterize Time", 4072, 0xa0600, 1, 4, 0x2, 2, A, kStop, false},
    {"contour", "Find Edges", 4067, 0xa8600, 1, 5, 0x840, 3, A, kStop, false},
    {"layermath", "Compound Arithmetic", 4006, 0x100600, 2, 0, 0x40, 7, A, kStop, false},
    {"planeswap", "Shift Channels", 4019, 0xc0600, 1, 8, 0x1440, 5, B, kStop, false},
    {"planeborrow", "Set Channels", 4044, 0x118600, 2, 3, 0x440, 10, A, kStop, false},
    {"alphasource", "Set Matte", 4017, 0x110600, 2, 2, 0x40, 7, A, kStop, false},
    {"gainmix", "Color Balance", 4004, 0xc8600, 1, 9, 0x440, 4, B, kStop, false},
    {"dehalo", "Remove Color Matting", 4092, 0x80600, 1, 0, 0x400, 2, A, kLast, false},
};

// Counted from the array itself, so adding or removing a row needs no other change.
const int kEffectCatalogSize = static_cast<int>(sizeof kEffectCatalog / sizeof kEffectCatalog[0]);

// Compares with strcmp, so a match is exact and case-sensitive: "Ramp" is found but "ramp" is not.
// The argument must be a non-NULL, NUL-terminated string.
const EffectCatalogEntry* FindEffect(const char* module) {
  for (int i = 0; i < kEffectCatalogSize; ++i) {
    if (std::strcmp(kEffectCatalog[i].module, module) == 0) return &kEffectCatalog[i];
  }
  return nullptr;
}
