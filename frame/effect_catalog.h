// The constants of all 41 effects as data: what each module's start-up, dispatch and
// parameter definition must report. The stand-in host and the tests check modules
// against it.
#pragma once

#include <cstdint>

enum class DispatchVariant : char { A = 'A', B = 'B', C = 'C' };

// How DefineParams treats a refusal of its last parameter.
enum class ParamCountRule {
  kStopOnRefusal,        // paramCount is written only when every addParam answered 0
  kWrittenAfterLast,     // paramCount is written whatever the last addParam answers
};

struct EffectCatalogEntry {
  const char* module;
  const char* displayName;
  int32_t stringTableNumber;
  uint32_t versionWord;
  uint32_t major;
  uint32_t minor;
  uint32_t globalFlags;
  int32_t paramCount;
  DispatchVariant variant;
  ParamCountRule countRule;
  bool assignsFlags;
};

extern const EffectCatalogEntry kEffectCatalog[];
extern const int kEffectCatalogSize;

// NULL when the module is not an effect.
const EffectCatalogEntry* FindEffect(const char* module);
