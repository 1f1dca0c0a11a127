// The exported entry point of a format module. On ELF it carries the exported name
// through an assembler label; on Windows the module's .def file exports it as "main".
#pragma once

#include "format_host.h"

#if defined(_WIN32)
extern "C" void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result);
#else
extern "C" KMX_EXPORT void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                               int16_t* result) __asm__("main");
#endif
