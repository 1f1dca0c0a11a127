// The resources a module carries in the Linux builds (DLOG and DITL templates, as
// stored), where the Windows build keeps them in the PE resource section. A module
// exports the table under the name kmx_module_resources; an entry of type 0 ends it.
#pragma once

#include <cstdint>

struct KmxModuleResource {
  uint32_t type;         // four-character code, first character in the most significant byte
  int32_t id;
  uint32_t size;
  const uint8_t* bytes;  // the resource as stored: little-endian, with its leading version word
};

#define KMX_MODULE_RESOURCES_SYMBOL "kmx_module_resources"
