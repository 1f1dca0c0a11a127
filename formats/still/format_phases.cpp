// The trivial phase handlers and the state-keeping handle lock.
#include "format_support.h"

int8_t LockHandleKeepState(Handle handle) {
  int8_t state = HGetState(handle);
  HLock(handle);
  return state;
}

void ClearMemoryBudget(FormatExchange* record, void*, int16_t* result) {
  record->memoryBudget = 0;
  *result = kFormatOk;
}

void QuarterMemoryBudget(FormatExchange* record, void*, int16_t* result) {
  record->memoryBudget /= 4;  // signed, toward zero
  *result = kFormatOk;
}

void SizeSetup(FormatExchange* record, void*, int16_t* result) {
  // 32-bit arithmetic as the host has it; unsigned so that a large image wraps instead
  // of overflowing.
  uint32_t bytes = static_cast<uint32_t>(static_cast<int32_t>(record->rows)) *
                   static_cast<uint32_t>(static_cast<int32_t>(record->columns)) * 4u;
  record->sizeEstimateLow = static_cast<int32_t>(bytes);
  record->sizeEstimateHigh = static_cast<int32_t>(bytes);
  *result = kFormatOk;
}

void NoOpHandler(FormatExchange*, void*, int16_t* result) { *result = kFormatOk; }
