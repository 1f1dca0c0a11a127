// The Targa module's entry point. Its globals live in a handle in the module slot, made
// on the first call; every call locks them, records the call's FormatExchange, runs the
// selector's handler and hands the globals' result code to the host.
#include "format_entry.h"
#include "targa_format.h"

#include <cstring>

namespace {

const char kFooterSignature[17] = "TRUEVISION-XFILE";

// The globals of the slot, made (zero-filled, with the footer signature) when the slot
// is empty. NULL, with the memory manager's code in *result, when they cannot be made.
Handle GlobalsHandle(ModuleSlot* moduleSlot, int16_t* result) {
  Handle globals = reinterpret_cast<Handle>(*moduleSlot);
  if (globals != nullptr) return globals;
  globals = NewHandleClear(static_cast<int32_t>(sizeof(TargaState)));
  if (globals == nullptr) {
    OSErr error = MemError();
    *result = error != kToolboxNoError ? error : static_cast<int16_t>(kFormatNoMemory);
    return nullptr;
  }
  HLock(globals);
  std::memcpy(reinterpret_cast<TargaState*>(*globals)->footerSignature, kFooterSignature, sizeof kFooterSignature);
  HUnlock(globals);
  *moduleSlot = reinterpret_cast<ModuleSlot>(globals);
  return globals;
}

void Dispatch(int16_t selector, FormatExchange* record, TargaState* globals) {
  int16_t* result = &globals->result;
  switch (selector) {
    case kFormatAbout: TargaAbout(globals); break;
    case kReadPlan: ClearMemoryBudget(record, globals, result); break;
    case kReadSetup: TargaReadSetup(globals); break;
    case kReadStep: TargaReadStep(globals); break;
    case kReadEnd: TargaReadEnd(globals); break;
    case kOptionsPlan: ClearMemoryBudget(record, globals, result); break;
    case kOptionsSetup: TargaOptionsSetup(globals); break;
    case kSizePlan: QuarterMemoryBudget(record, globals, result); break;
    case kSizeSetup: SizeSetup(record, globals, result); break;
    case kWriteSetup: TargaWriteSetup(record, globals, result); break;
    case kWriteStep: TargaWriteStep(record, globals, result); break;
    case kWriteEnd: TargaWriteEnd(record, globals, result); break;
    // OptionsStep, OptionsEnd, SizeStep, SizeEnd and WritePlan.
    default: NoOpHandler(record, globals, result); break;
  }
}

}  // namespace

extern "C" void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result) {
  Handle globalsHandle = GlobalsHandle(moduleSlot, result);
  if (globalsHandle == nullptr) return;
  HLockHi(globalsHandle);
  TargaState* globals = reinterpret_cast<TargaState*>(*globalsHandle);
  globals->record = record;
  globals->result = kFormatOk;
  // Sign-extended and compared unsigned: negative selectors are out of range too.
  if (static_cast<uint32_t>(static_cast<int32_t>(selector)) > static_cast<uint32_t>(kLastStillSelector)) {
    globals->result = kFormatUnsupported;
  } else {
    Dispatch(selector, record, globals);
  }
  *result = globals->result;
  HUnlock(globalsHandle);
}
