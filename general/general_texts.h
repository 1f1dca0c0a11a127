// The texts of the two general modules, from which the host makes each module's Ball,
// and the constants that go with them.
#pragma once

#include "host_library.h"

// Layered export: Ball 5009.
extern const char* const kExportTexts[];
enum ExportText : int32_t {
  kExportMenuItem = 0,
  kExportSavePrompt = 1,
  kExportUndoGroup = 2,
  kExportNoVideoLayers = 3,
  kExportUnsupportedModes = 4,
};
constexpr int32_t kExportTableNumber = 5009;
constexpr const char* kExportName = "Rastermill 3.0 Export";
constexpr int32_t kExportVersionWord = 0xca8600;

// Layered import: Ball 5010.
extern const char* const kImportTexts[];
enum ImportText : int32_t {
  kImportMenuItem = 0,
  kImportGroupSuffix = 1,
  kImportUndoGroup = 2,
};
constexpr int32_t kImportTableNumber = 5010;
constexpr const char* kImportName = "Rastermill 3.0 Import";
constexpr int32_t kImportVersionWord = 0xcd0600;
