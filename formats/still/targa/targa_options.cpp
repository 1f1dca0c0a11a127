// The options dialog (DLOG 16001: 16, 24 or 32 bits per pixel and run-length
// encoding, kept in the file-info record) and the about box (DLOG 16000).
#include "targa_format.h"

namespace {

enum DialogIds : int16_t { kAboutDialog = 16000, kOptionsDialog = 16001 };

enum OptionsItem : int16_t {
  kItemOk = 1,
  kItemCancel = 2,
  kItemRing = 3,
  kItem16Bits = 4,
  kItem24Bits = 5,
  kItem32Bits = 6,
  kItemGroup = 7,
  kItemRunLength = 9,
};

// Runs the dialog on the record; returns whether OK was chosen. The run-length box
// takes effect at once, so that Cancel keeps it; the bits per pixel only on OK.
bool RunTargaOptionsDialog(TargaState* globals, Handle saved) {
  FormatExchange* record = globals->record;
  int8_t state = LockHandleKeepState(saved);
  TargaFileInfo* info = reinterpret_cast<TargaFileInfo*>(*saved);
  int32_t bytesPerPixel = 4;
  uint8_t runLength = 0;
  GetTargaOptions(record, &bytesPerPixel, &runLength);
  Handle dialogTemplate = nullptr;
  DialogPtr dialog = OpenModalDialog(kOptionsDialog, record, globals, kItemRing, kItemGroup, &dialogTemplate);
  int16_t item = 0;
  if (dialog != nullptr) {
    SetRadioGroup(dialog, kItem16Bits, kItem32Bits, static_cast<int16_t>(bytesPerPixel + 2));
    SetCheckBox(dialog, kItemRunLength, runLength);
    InitCursor();
    do {
      ModalDialog(GlobalsDialogEventFilter, &item);
      if (item >= kItem16Bits && item <= kItem32Bits) SetRadioGroup(dialog, kItem16Bits, kItem32Bits, item);
      if (item == kItemRunLength) info->runLength = ToggleCheckBox(dialog, kItemRunLength);
    } while (item != kItemOk && item != kItemCancel);
    if (item == kItemOk) {
      info->bitsPerPixel = GetCheckBox(dialog, kItem16Bits) ? 16 : GetCheckBox(dialog, kItem24Bits) ? 24 : 32;
    }
    CloseModalDialog(dialog, dialogTemplate);
  }
  HSetState(saved, state);
  return item == kItemOk;
}

}  // namespace

void TargaOptionsSetup(TargaState* globals) {
  FormatExchange* record = globals->record;
  record->pixels = nullptr;
  if (record->imageKind != kImageGrey && record->imageKind != kImageIndexed && record->imageKind != kImageRgb) {
    globals->result = kFormatUnsupported;
    return;
  }
  // Another module's record is converted before anything reads or writes it.
  int16_t result = EnsureTargaFileInfo(record);
  if (result != kFormatOk || record->imageKind != kImageRgb) {
    globals->result = result;
    return;
  }
  Handle saved = record->savedOptions;
  int8_t state = LockHandleKeepState(saved);
  TargaFileInfo* info = reinterpret_cast<TargaFileInfo*>(*saved);
  if (record->hostCreator != kCreatorKinemix) info->bitsPerPixel = static_cast<uint8_t>(8 * record->planes);
  if (RunTargaOptionsDialog(globals, saved)) {
    info->optionsConfirmed = 1;
  } else {
    globals->result = kFormatCancelled;
  }
  HSetState(saved, state);
}

void TargaAbout(TargaState* globals) {
  Handle dialogTemplate = GetResource(FourCharCode('D', 'L', 'O', 'G'), kAboutDialog);
  if (dialogTemplate == nullptr) return;
  HNoPurge(dialogTemplate);
  CenterDialogTemplate(dialogTemplate);
  DialogPtr dialog = GetNewDialog(kAboutDialog, nullptr, KMX_IN_FRONT);
  if (dialog != nullptr) {
    // A click anywhere ends the box: item 2 covers it all.
    int16_t item = 0;
    ModalDialog(nullptr, &item);
    DisposeDialog(dialog);
  }
  HPurge(dialogTemplate);
  globals->result = kFormatOk;
}
