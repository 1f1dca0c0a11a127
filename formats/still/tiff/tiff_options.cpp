// The saved-options record (signature 'Vorq') and the options dialog (DLOG 16001) in
// which the user picks 24 or 32 bits per pixel, LZW compression and the little-endian
// byte order.
#include "tiff_format.h"

#include <cstring>

namespace {

constexpr uint32_t kOptionsSignature = FourCharCode('V', 'o', 'r', 'q');
constexpr int16_t kOptionsDialog = 16001;

enum OptionsItem : int16_t {
  kItemOk = 1,
  kItemCancel = 2,
  kItemRing = 3,
  kItem24Bits = 4,
  kItem32Bits = 5,
  kItemGroup = 6,
  kItemLzw = 8,
  kItemLittleEndian = 9,
};

// The 8-byte record kept in savedOptions (little-endian, as the host stores it).
struct TiffOptions {
  uint32_t signature;
  int16_t channels;
  uint8_t littleEndian;
  uint8_t lzw;
};
static_assert(sizeof(TiffOptions) == 8, "the options record is 8 bytes");

const TiffOptions kDefaultOptions = {kOptionsSignature, 3, 0, 0};

// A record of this module: long enough to hold the options, with our signature. A
// shorter block is not read past its end; it counts as another module's.
bool HoldsTiffOptions(Handle saved) {
  if (saved == nullptr || GetHandleSize(saved) < static_cast<int32_t>(sizeof(TiffOptions))) return false;
  uint32_t signature = 0;
  std::memcpy(&signature, *saved, sizeof signature);
  return signature == kOptionsSignature;
}

// A record of another module is released and forgotten; a missing one is made with the
// defaults.
int16_t EnsureTiffOptions(FormatExchange* record) {
  Handle saved = record->savedOptions;
  if (saved != nullptr && !HoldsTiffOptions(saved)) {
    record->releaseHandle(saved);
    record->savedOptions = nullptr;
    saved = nullptr;
  }
  if (saved != nullptr) return kFormatOk;
  saved = record->allocateHandle(sizeof(TiffOptions));
  if (saved == nullptr) return kFormatNoMemory;
  std::memcpy(*saved, &kDefaultOptions, sizeof kDefaultOptions);
  record->savedOptions = saved;
  return kFormatOk;
}

// Runs the dialog on the record in savedOptions; returns whether OK was chosen. The
// handle is locked for the dialog's life (through the host's table when it can lock)
// and given back its state as it was.
bool RunTiffOptionsDialog(FormatExchange* record) {
  Handle saved = record->savedOptions;
  const HandleCallbacks* table = record->handleCallbacks;
  int8_t state = LockHandleKeepState(saved);
  TiffOptions* options = reinterpret_cast<TiffOptions*>(LockHostHandle(table, saved, 0));
  Handle dialogTemplate = nullptr;
  DialogPtr dialog = OpenModalDialog(kOptionsDialog, record, record, kItemRing, kItemGroup, &dialogTemplate);
  int16_t item = 0;
  if (dialog != nullptr) {
    SetRadioGroup(dialog, kItem24Bits, kItem32Bits, options->channels == 4 ? kItem32Bits : kItem24Bits);
    SetCheckBox(dialog, kItemLzw, options->lzw);
    SetCheckBox(dialog, kItemLittleEndian, options->littleEndian);
    InitCursor();
    do {
      ModalDialog(DialogEventFilter, &item);
      if (item == kItem24Bits || item == kItem32Bits) SetRadioGroup(dialog, kItem24Bits, kItem32Bits, item);
      if (item == kItemLzw || item == kItemLittleEndian) ToggleCheckBox(dialog, item);
    } while (item != kItemOk && item != kItemCancel);
    if (item == kItemOk) {
      options->channels = GetCheckBox(dialog, kItem24Bits) ? 3 : 4;
      options->lzw = GetCheckBox(dialog, kItemLzw);
      options->littleEndian = GetCheckBox(dialog, kItemLittleEndian);
    }
    CloseModalDialog(dialog, dialogTemplate);
  }
  UnlockHostHandle(table, saved);
  HSetState(saved, state);
  return item == kItemOk;
}

}  // namespace

TiffWriteOptions GetTiffOptions(const FormatExchange* record) {
  TiffOptions options = kDefaultOptions;
  if (HoldsTiffOptions(record->savedOptions)) std::memcpy(&options, *record->savedOptions, sizeof options);
  // Only 3 and 4 channels are written: any other count would outgrow the pixel block.
  int16_t channels = options.channels == 4 ? 4 : 3;
  return TiffWriteOptions{channels, options.littleEndian != 0 ? uint8_t{1} : uint8_t{0},
                          options.lzw != 0 ? uint8_t{1} : uint8_t{0}};
}

void TiffOptionsSetup(FormatExchange* record, void*, int16_t* result) {
  *result = EnsureTiffOptions(record);
  // Cancel in the dialog leaves the record as it was and is no failure.
  if (*result == kFormatOk) RunTiffOptionsDialog(record);
}
