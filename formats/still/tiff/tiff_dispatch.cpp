// The TIFF module's entry point: one handler per selector. The module keeps nothing in
// its slot; reading, options, size estimates and writing each run their own phases.
#include "format_entry.h"
#include "tiff_format.h"

extern "C" void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result) {
  void* slot = moduleSlot;
  // Sign-extended and compared unsigned: negative selectors are out of range too.
  if (static_cast<uint32_t>(static_cast<int32_t>(selector)) > static_cast<uint32_t>(kLastStillSelector)) {
    *result = kFormatNoMemory;
    return;
  }
  switch (selector) {
    case kReadPlan: ClearMemoryBudget(record, slot, result); break;
    case kReadSetup: TiffReadSetup(record, slot, result); break;
    case kReadStep: TiffReadStep(record, slot, result); break;
    case kOptionsSetup: TiffOptionsSetup(record, slot, result); break;
    case kSizePlan: ClearMemoryBudget(record, slot, result); break;
    case kSizeSetup: SizeSetup(record, slot, result); break;
    case kWriteSetup: TiffWriteSetup(record, slot, result); break;
    case kWriteStep: TiffWriteStep(record, slot, result); break;
    case kWriteEnd: TiffWriteEnd(record, slot, result); break;
    // About, ReadEnd, the other options and size phases, WritePlan.
    default: NoOpHandler(record, slot, result); break;
  }
}
