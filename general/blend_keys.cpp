/*
 * Converts between the host's transfer modes and four-character blend keys through one table,
 * searched front to back in both directions; each direction falls back to normal when no row
 * matches.
 */
#include "blend_keys.h"

namespace {

struct BlendPair {
  int32_t mode;
  // Four characters plus the literal's terminating zero; only the first four form the key.
  char key[5];
};

// Every mode but add has a key; keys are case-sensitive and keep their trailing blank.
constexpr BlendPair kBlendTable[] = {
    {kTransferNormal, "norm"},   {kTransferDissolve, "diss"},  {kTransferMultiply, "mul "},
    {kTransferScreen, "scrn"},   {kTransferOverlay, "over"},   {kTransferSoftLight, "sLit"},
    {kTransferHardLight, "hLit"}, {kTransferDarken, "dark"},   {kTransferLighten, "lite"},
    {kTransferDifference, "diff"}, {kTransferHue, "hue "},     {kTransferSaturation, "sat "},
    {kTransferColor, "colr"},    {kTransferLuminosity, "lum "},
};

BlendKey KeyOf(const BlendPair& pair) {
  return static_cast<BlendKey>(FourCharCode(pair.key[0], pair.key[1], pair.key[2], pair.key[3]));
}

}  // namespace

void TransferModeToBlendKey(const TransferModeRecord* transfer, BlendKey* key, int32_t* unsupported) {
  *key = kBlendNormal;
  *unsupported = 1;
  for (const BlendPair& pair : kBlendTable) {
    if (pair.mode == transfer->mode) {
      *key = KeyOf(pair);
      *unsupported = 0;
      break;
    }
  }
  // Runs after the search, so multiply (5) with this flag still gets "mul " but reports
  // unsupported.
  if (transfer->flags & kPreserveTransparency) *unsupported = 1;
}

int32_t BlendKeyToTransferMode(BlendKey key) {
  for (const BlendPair& pair : kBlendTable) {
    if (KeyOf(pair) == key) return pair.mode;
  }
  return kTransferNormal;
}
