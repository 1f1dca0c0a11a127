// The FLC/FLI module's entry point: the selector (or the prefix's extended selector)
// chooses one handler. The module keeps nothing in its slot; its reader and writer
// states live in savedOptions.
#include "flc_format.h"
#include "format_entry.h"

extern "C" void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result) {
  void* slot = moduleSlot;
  *result = kFormatOk;
  if (!ResolveSequenceSelector(record, selector, &selector)) {
    *result = -1;
    return;
  }
  switch (selector) {
    case kReadPlan: QuarterMemoryBudget(record, slot, result); break;
    case kReadSetup: FlicReadSetup(record, slot, result); break;
    case kReadStep: FlicReadStep(record, slot, result); break;
    case kReadEnd: FlicReadEnd(record, slot, result); break;
    case kOptionsPlan: QuarterMemoryBudget(record, slot, result); break;
    case kWritePlan: HalveMemoryBudget(record, slot, result); break;
    case kWriteSetup: FlicWriteSetup(record, slot, result); break;
    case kWriteStep: FlicWriteStep(record, slot, result); break;
    case kSeqOpenSetup: FlicSeqOpenSetup(record, slot, result); break;
    case kSeqCloseSetup: FlicSeqCloseSetup(record, slot, result); break;
    // About, the options and size phases, WriteEnd, the other sequence selectors.
    default: NoOpHandler(record, slot, result); break;
  }
}
