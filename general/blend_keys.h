// The table between the host's transfer modes (2 to 16) and the blend keys of the
// layered image file, shared by export and import.
#pragma once

#include "host_library.h"

enum TransferMode : int32_t {
  kTransferNormal = 2,
  kTransferDissolve = 3,
  kTransferAdd = 4,          // no blend key
  kTransferMultiply = 5,
  kTransferScreen = 6,
  kTransferOverlay = 7,
  kTransferSoftLight = 8,
  kTransferHardLight = 9,
  kTransferDarken = 10,
  kTransferLighten = 11,
  kTransferDifference = 12,
  kTransferHue = 13,
  kTransferSaturation = 14,
  kTransferColor = 15,
  kTransferLuminosity = 16,
};

constexpr BlendKey kBlendNormal = static_cast<BlendKey>(FourCharCode('n', 'o', 'r', 'm'));

// The key of a layer's transfer mode. A mode without a key is written as normal and
// marked unsupported (*unsupported 1), and so is a layer that preserves transparency,
// whatever its mode; otherwise *unsupported is 0.
void TransferModeToBlendKey(const TransferModeRecord* transfer, BlendKey* key, int32_t* unsupported);
// The transfer mode of a key; a key not in the table gives normal.
int32_t BlendKeyToTransferMode(BlendKey key);
