/*
 * Holds the texts from which each general module's Ball is built, indexed by the ExportText and
 * ImportText constants, each list ended by KMX_END_OF_TEXTS.
 */
#include "general_texts.h"

const char* const kExportTexts[] = {
    "Rastermill 3.0 Layers...",
    "Save Layered File As...",
    "Export As Comp",
    "cannot save a layered file because there are no active video layers at the current time.",
    "this composition contains layer and/or transparency modes which are not available in Rastermill.",
    KMX_END_OF_TEXTS,
};

const char* const kImportTexts[] = {
    "Rastermill 3.0 As Comp...",
    " (%ld)",
    "Import As Comp",
    KMX_END_OF_TEXTS,
};
