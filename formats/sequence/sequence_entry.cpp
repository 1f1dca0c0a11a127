// The selector of a sequence call and the plan handler only the sequence modules use.
#include "sequence_support.h"

bool ResolveSequenceSelector(FormatExchange* record, int16_t argument, int16_t* selector) {
  int32_t extended = static_cast<int32_t>(PrefixOf(record)->extendedSelector);
  *selector = extended != 0 ? static_cast<int16_t>(static_cast<uint16_t>(extended & 0xFFFF)) : argument;
  // Sign-extended and compared unsigned: negative selectors are out of range too.
  return static_cast<uint32_t>(static_cast<int32_t>(*selector)) <= static_cast<uint32_t>(kLastSequenceSelector);
}

void HalveMemoryBudget(FormatExchange* record, void*, int16_t* result) {
  record->memoryBudget /= 2;  // signed, toward zero
  *result = kFormatOk;
}
