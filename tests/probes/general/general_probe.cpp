// A general plug-in for tests only, built with the shared general entry in two variants
// that carry the export's (1) and the import's (2) texts and constants, so that the
// stand-in host can drive the entry, the handlers and the call bracket.
//
// Its command writes a small probe file through the host library's file, list,
// preference and byte-order services, keeping the first error and running every
// clean-up step; an error is reported with Up_ReportErrString. The file: "PRB2"; the
// default composition's width and height (big-endian int16); its name cut to 15
// characters in 16 bytes; three records of two big-endian int32, each record's own file
// position (patched in after all were written, from a host list) and its number.
// Its menu-update handler enables the command while a composition is the active item
// and disables it for any other item.
#include "general_entry.h"
#include "general_texts.h"

#include <cstring>

namespace {

constexpr OSType kProbeType = FourCharCode('P', 'R', 'B', 'E');
constexpr OSType kProbeCreator = FourCharCode('Q', 'V', 'X', 'M');
constexpr int32_t kRecords = 3;
constexpr int32_t kNameBytes = 16;
constexpr int32_t kReportKind = 4;
#if PROBE_VARIANT == 1
constexpr int32_t kTextPrompt = kExportSavePrompt;
constexpr int32_t kTextFailure = kExportUndoGroup;
#else
constexpr int32_t kTextPrompt = kImportGroupSuffix;
constexpr int32_t kTextFailure = kImportUndoGroup;
#endif

int32_t WriteBig32(File file, int32_t value) {
  int32_t big = U_LongSwap(value);
  return KMX_BRACKET(FILE_NWrite(file, 4, &big));
}

// The records, then their positions patched in from the list.
int32_t WriteRecords(File file) {
  HostList list = nullptr;
  int32_t result = KMX_BRACKET(LIST_New(2, 4, 4, 4, &list));
  for (int32_t k = 0; result == 0 && k < kRecords; ++k) {
    int32_t position = 0;
    result = KMX_BRACKET(FILE_InqPos(file, &position));
    if (result == 0) result = KMX_BRACKET(LIST_Insert(&position, -1, list));
    if (result == 0) result = WriteBig32(file, -1);
    if (result == 0) result = WriteBig32(file, k);
  }
  int32_t saved = 0;
  if (result == 0) result = KMX_BRACKET(FILE_InqPos(file, &saved));
  for (int32_t j = 0; result == 0 && j < kRecords; ++j) {
    int32_t position = 0;
    result = KMX_BRACKET(LIST_GetItem(list, j, &position));
    if (result == 0) result = KMX_BRACKET(FILE_SetPos(kFileFromStart, position, file));
    if (result == 0) result = WriteBig32(file, position);
  }
  if (result == 0) result = KMX_BRACKET(FILE_SetPos(kFileFromStart, saved, file));
  if (list != nullptr) KeepFirstError(&result, KMX_BRACKET(LIST_Dispose(list)));
  return result;
}

int32_t WriteHeader(File file, const CompSettings& settings, const char* name) {
  int16_t size[2] = {settings.width, settings.height};  // big-endian, as stored
  char padded[kNameBytes] = {};
  std::memcpy(padded, name, strnlen(name, kNameBytes - 1));
  int32_t result = KMX_BRACKET(FILE_NWrite(file, 4, "PRB2"));
  if (result == 0) result = KMX_BRACKET(FILE_NWrite(file, 4, size));
  if (result == 0) result = KMX_BRACKET(FILE_NWrite(file, kNameBytes, padded));
  return result;
}

int32_t SaveProbeFile() {
  CompSettings settings;
  int32_t read = 0;
  int32_t result = KMX_BRACKET(PREF_ReadData(FourCharCode('P', 'r', 'e', 'f'), 131, 0,
                                             static_cast<int32_t>(sizeof settings), &read, &settings));
  if (result != 0) return result;
  // The size in host order, as a check of the swap; written back big-endian.
  int16_t width = U_ShortSwap(settings.width);
  int16_t height = U_ShortSwap(settings.height);
  settings.width = U_ShortSwap(width);
  settings.height = U_ShortSwap(height);

  char name[32];
  std::memcpy(name, settings.name, sizeof name);
  name[sizeof name - 1] = '\0';
  result = KMX_BRACKET(U_TruncateString(kNameBytes - 1, name));
  if (result != 0) return result;
  char fileName[32];
  std::memcpy(fileName, name, sizeof fileName);
  CatExt(".PRB", sizeof fileName, 0, fileName);

  SaveFileRequest request = {kSaveFileDialog, -1, -1, fileName, GeneralText(kTextPrompt)};
  File file = nullptr;
  result = KMX_BRACKET(FILE_New(&request, 0, &file));
  if (result != 0) return result;
  result = KMX_BRACKET(FILE_Create(0, kProbeType, kProbeCreator, file));
  if (result == 0) result = KMX_BRACKET(FILE_Open(kFileWrite, file));
  if (result != 0) {
    // Nothing more to say about a file that could not be made: dispose of it quietly.
    KMX_COUNTED(FILE_Dispose(file));
    return result;
  }
  result = WriteHeader(file, settings, name);
  if (result == 0) result = WriteRecords(file);
  KeepFirstError(&result, KMX_BRACKET(FILE_Close(file)));
  KeepFirstError(&result, KMX_BRACKET(FILE_Dispose(file)));
  return result;
}

Boolean KMX_CALL ProbeCommand(int32_t, int32_t command) {
  if (command != GeneralCommandNumber()) return 0;
  int32_t result = SaveProbeFile();
  if (result != 0) Up_ReportErrString(result, kReportKind, GeneralText(kTextFailure));
  return 1;
}

void KMX_CALL ProbeMenuUpdate(void) {
  ItemHandle item = NIM_GetActiveItem();
  if (item == nullptr) return;
  if (reinterpret_cast<const CompItemRecord*>(*item)->type == kItemComposition) {
    NIM_EnableCmd(GeneralCommandNumber());
  } else {
    NIM_DisableCmd(GeneralCommandNumber());
  }
}

}  // namespace

const GeneralPluginDefinition kGeneralPlugin = {
#if PROBE_VARIANT == 1
    kExportTexts, kExportTableNumber, kExportName, kMenuExport, kExportVersionWord,
#else
    kImportTexts, kImportTableNumber, kImportName, kMenuImport, kImportVersionWord,
#endif
    ProbeCommand, ProbeMenuUpdate,
};

extern "C" KMX_EXPORT int32_t KMX_CALL GPMain_probe(int32_t interfaceVersion, void*, int32_t resourceFile,
                                                    GeneralPluginReply* reply) {
  return GeneralPluginMain(interfaceVersion, resourceFile, reply);
}
