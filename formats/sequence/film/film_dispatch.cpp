// The Filmstrip module's entry point: the selector (or the prefix's extended selector)
// chooses one handler. The reader keeps nothing between calls; the writer's state lives
// in savedOptions.
#include "film_format.h"
#include "format_entry.h"

extern "C" void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result) {
  void* slot = moduleSlot;
  *result = kFormatOk;
  if (!ResolveSequenceSelector(record, selector, &selector)) {
    *result = kFormatNoMemory;
    return;
  }
  switch (selector) {
    case kFormatAbout: FilmFormatAbout(record, slot, result); break;
    case kReadPlan: QuarterMemoryBudget(record, slot, result); break;
    case kReadSetup: FilmReadSetup(record, slot, result); break;
    case kReadStep: FilmReadStep(record, slot, result); break;
    case kOptionsPlan: QuarterMemoryBudget(record, slot, result); break;
    case kWritePlan: HalveMemoryBudget(record, slot, result); break;
    case kWriteSetup: FilmWriteSetup(record, slot, result); break;
    case kWriteStep: FilmWriteStep(record, slot, result); break;
    case kWriteEnd: FilmWriteEnd(record, slot, result); break;
    case kSeqOpenSetup: FilmSeqOpenSetup(record, slot, result); break;
    case kSeqCloseSetup: FilmSeqCloseSetup(record, slot, result); break;
    // ReadEnd, the options and size phases, the other sequence selectors.
    default: NoOpHandler(record, slot, result); break;
  }
}
