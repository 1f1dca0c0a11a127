// A small format module for tests only, written against the format headers and the
// support routines as the real format modules are, so that the stand-in host can drive
// one through every selector and phase.
//
// The probe file: a 12-byte little-endian header (signature 'PRB1' as a uint32 whose
// most significant byte is the first character, int16 columns, int16 rows, int16 planes:
// 1 grey, 3 RGB, 4 RGB with alpha, int16 0), then the rows, top first, each pixel blue,
// green, red (and alpha) or one grey byte.
//
// Like the Targa module it keeps its globals in a handle in the module slot, reads in
// chunks through the host's buffer table and writes through its handle table; like the
// TIFF module it can instead push the whole image with exchangePixels, when its saved
// options say so. Its options dialog uses every dialog routine.
#include "format_entry.h"
#include "format_support.h"

#include <cstring>

namespace {

constexpr uint32_t kProbeSignature = FourCharCode('P', 'R', 'B', '1');
constexpr uint32_t kOptionsSignature = FourCharCode('P', 'r', 'b', '1');
constexpr int32_t kHeaderSize = 12;
constexpr int16_t kStripRows = 16;
constexpr int32_t kChunkBytes = 65536;

enum DialogIds : int16_t { kAboutDialog = 16000, kOptionsDialog = 16001 };
enum OptionsItems : int16_t {
  kItemOk = 1,
  kItemCancel = 2,
  kItemRing = 3,
  kItem24Bits = 4,
  kItem32Bits = 5,
  kItemGroup = 6,
  kItemOneStep = 8,
};

// The saved-options record in savedOptions.
struct ProbeOptions {
  uint32_t signature;
  uint8_t planes;     // 3 or 4, for RGB images
  uint8_t pushReads;  // deliver the whole image in one ReadStep
  uint8_t reserved[2];
};
static_assert(sizeof(ProbeOptions) == 8, "the options record is 8 bytes");

// The module's globals, in a handle kept in the module slot.
struct ProbeGlobals {
  FormatExchange* record;
  int16_t result;
  int16_t rowsPerChunk;
  int16_t rowsDone;
  int32_t rowBytes;
  BufferId chunk;
  Ptr chunkPixels;
  Handle strip;
};

int16_t Le16(const uint8_t* bytes) { return static_cast<int16_t>(bytes[0] | (bytes[1] << 8)); }

void PutLe16(uint8_t* bytes, int32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The options in force: the saved record's, or the defaults (3 planes, chunked reads).
ProbeOptions ReadOptions(const FormatExchange* record) {
  ProbeOptions options = {kOptionsSignature, 3, 0, {0, 0}};
  Handle saved = record->savedOptions;
  if (saved != nullptr && GetHandleSize(saved) >= static_cast<int32_t>(sizeof options)) {
    ProbeOptions found;
    std::memcpy(&found, *saved, sizeof found);
    if (found.signature == kOptionsSignature) options = found;
  }
  return options;
}

// A record of another signature (or too short to carry one) is released; a missing one
// is made with the defaults.
int16_t EnsureOptions(FormatExchange* record) {
  Handle saved = record->savedOptions;
  if (saved != nullptr) {
    uint32_t signature = 0;
    if (GetHandleSize(saved) >= static_cast<int32_t>(sizeof(ProbeOptions))) std::memcpy(&signature, *saved, 4);
    if (signature == kOptionsSignature) return kFormatOk;
    record->releaseHandle(saved);
    record->savedOptions = nullptr;
  }
  saved = record->allocateHandle(sizeof(ProbeOptions));
  if (saved == nullptr) return kFormatNoMemory;
  ProbeOptions defaults = {kOptionsSignature, 3, 0, {0, 0}};
  std::memcpy(*saved, &defaults, sizeof defaults);
  record->savedOptions = saved;
  return kFormatOk;
}

void DescribePlanes(FormatExchange* record, int16_t planes, int32_t rowBytes) {
  record->firstPlane = 0;
  record->lastPlane = static_cast<int16_t>(planes - 1);
  record->pixelStride = planes;
  record->rowStride = rowBytes;
  record->planeStride = 1;
  if (planes >= 3) {
    // Pixels hold blue, green, red, alpha.
    const int16_t order[4] = {2, 1, 0, 3};
    std::memcpy(record->planeOrder, order, sizeof order);
  }
}

void About(ProbeGlobals*) {
  Handle dialogTemplate = GetResource(FourCharCode('D', 'L', 'O', 'G'), kAboutDialog);
  if (dialogTemplate == nullptr) return;
  HNoPurge(dialogTemplate);
  CenterDialogTemplate(dialogTemplate);
  DialogPtr dialog = GetNewDialog(kAboutDialog, nullptr, KMX_IN_FRONT);
  if (dialog != nullptr) {
    int16_t item = 0;
    ModalDialog(nullptr, &item);
    DisposeDialog(dialog);
  }
  HPurge(dialogTemplate);
}

// Returns whether OK was chosen.
bool RunOptionsDialog(FormatExchange* record, ProbeOptions* options) {
  Handle dialogTemplate = nullptr;
  DialogPtr dialog = OpenModalDialog(kOptionsDialog, record, record, kItemRing, kItemGroup, &dialogTemplate);
  if (dialog == nullptr) return false;
  SetRadioGroup(dialog, kItem24Bits, kItem32Bits, options->planes == 4 ? kItem32Bits : kItem24Bits);
  SetCheckBox(dialog, kItemOneStep, options->pushReads);
  InitCursor();
  int16_t item = 0;
  do {
    ModalDialog(DialogEventFilter, &item);
    if (item == kItem24Bits || item == kItem32Bits) SetRadioGroup(dialog, kItem24Bits, kItem32Bits, item);
    if (item == kItemOneStep) ToggleCheckBox(dialog, kItemOneStep);
  } while (item != kItemOk && item != kItemCancel);
  if (item == kItemOk) {
    options->planes = GetCheckBox(dialog, kItem32Bits) ? 4 : 3;
    options->pushReads = GetCheckBox(dialog, kItemOneStep);
  }
  CloseModalDialog(dialog, dialogTemplate);
  return item == kItemOk;
}

void OptionsSetup(ProbeGlobals* g) {
  FormatExchange* record = g->record;
  g->result = EnsureOptions(record);
  if (g->result != kFormatOk) return;
  Handle saved = record->savedOptions;
  int8_t state = LockHandleKeepState(saved);
  if (!RunOptionsDialog(record, reinterpret_cast<ProbeOptions*>(*saved))) g->result = kFormatCancelled;
  HSetState(saved, state);
}

void ReadSetup(ProbeGlobals* g) {
  FormatExchange* record = g->record;
  record->pixels = nullptr;
  uint32_t length = 0;
  int16_t result = GetFileLength(record->fileHandle, &length);
  if (result == kFormatOk && length < static_cast<uint32_t>(kHeaderSize)) result = kFormatBadFile;
  uint8_t header[kHeaderSize];
  if (result == kFormatOk) result = ReadBytes(record->fileHandle, kHeaderSize, header);
  if (result != kFormatOk) {
    g->result = result;
    return;
  }
  uint32_t signature = (static_cast<uint32_t>(header[3]) << 24) | (header[2] << 16) | (header[1] << 8) | header[0];
  int16_t columns = Le16(header + 4);
  int16_t rows = Le16(header + 6);
  int16_t planes = Le16(header + 8);
  // The sizes come from the file: the data they announce must be there.
  uint64_t dataBytes = static_cast<uint64_t>(columns > 0 ? columns : 0) * (rows > 0 ? rows : 0) *
                       (planes > 0 ? planes : 0);
  if (signature != kProbeSignature || columns < 1 || rows < 1 || (planes != 1 && planes != 3 && planes != 4) ||
      length - kHeaderSize < dataBytes) {
    g->result = kFormatBadFile;
    return;
  }
  int16_t kind = planes == 1 ? kImageGrey : kImageRgb;
  if ((record->acceptedKinds & (1 << kind)) == 0) {
    g->result = kFormatUnsupported;
    return;
  }
  record->imageKind = kind;
  record->columns = columns;
  record->rows = rows;
  record->planes = planes;
  record->depth = 8;
  record->resolutionH = record->resolutionV = 72 << 16;
  g->rowBytes = static_cast<int32_t>(columns) * planes;
  g->rowsDone = 0;
  DescribePlanes(record, planes, g->rowBytes);
  record->area = Rect{0, 0, 0, columns};
  if (ReadOptions(record).pushReads) return;
  int32_t rowsPerChunk = kChunkBytes / g->rowBytes;
  if (rowsPerChunk < 1) rowsPerChunk = 1;
  if (rowsPerChunk > rows) rowsPerChunk = rows;
  g->rowsPerChunk = static_cast<int16_t>(rowsPerChunk);
  g->result = AllocateBuffer(record->bufferCallbacks, rowsPerChunk * g->rowBytes, &g->chunk);
  if (g->result == kFormatOk) g->chunkPixels = LockBuffer(record->bufferCallbacks, g->chunk, 1);
}

// Chunked: one chunk of rows per call, taken by the host after the call returns.
void ReadChunk(ProbeGlobals* g) {
  FormatExchange* record = g->record;
  if (g->rowsDone >= record->rows) {
    record->pixels = nullptr;
    return;
  }
  if (record->abortCheck() != 0) {
    g->result = kFormatCancelled;
    return;
  }
  int16_t count = static_cast<int16_t>(record->rows - g->rowsDone < g->rowsPerChunk ? record->rows - g->rowsDone
                                                                                    : g->rowsPerChunk);
  g->result = ReadBytes(record->fileHandle, count * g->rowBytes, g->chunkPixels);
  if (g->result != kFormatOk) return;
  record->area = Rect{g->rowsDone, 0, static_cast<int16_t>(g->rowsDone + count), record->columns};
  record->pixels = g->chunkPixels;
  g->rowsDone = static_cast<int16_t>(g->rowsDone + count);
  record->reportProgress(g->rowsDone, record->rows);
}

// Pushing: the whole image in strips through exchangePixels, in one call.
void PushImage(ProbeGlobals* g) {
  FormatExchange* record = g->record;
  int16_t result = SetFilePosition(record->fileHandle, kFromStart, kHeaderSize);
  Handle strip = result == kFormatOk ? record->allocateHandle(kStripRows * g->rowBytes) : nullptr;
  if (result == kFormatOk && strip == nullptr) result = kFormatNoMemory;
  if (strip != nullptr) {
    int8_t state = LockHandleKeepState(strip);
    for (int16_t top = 0; result == kFormatOk && top < record->rows; top = static_cast<int16_t>(top + kStripRows)) {
      int16_t bottom = static_cast<int16_t>(record->rows - top < kStripRows ? record->rows : top + kStripRows);
      result = ReadBytes(record->fileHandle, (bottom - top) * g->rowBytes, *strip);
      if (result != kFormatOk) break;
      record->area = Rect{top, 0, bottom, record->columns};
      record->pixels = *strip;
      result = record->exchangePixels();
      if (result != kFormatOk) break;
      record->reportProgress(bottom, record->rows);
      if (record->abortCheck() == 1) result = kFormatCancelled;
    }
    HSetState(strip, state);
    record->releaseHandle(strip);
  }
  record->pixels = nullptr;
  record->area = Rect{0, 0, 0, 0};
  g->result = result;
}

void ReadStep(ProbeGlobals* g) {
  if (ReadOptions(g->record).pushReads) {
    PushImage(g);
  } else {
    ReadChunk(g);
  }
}

void ReadEnd(ProbeGlobals* g) {
  g->record->pixels = nullptr;
  if (g->chunk != nullptr) FreeBuffer(g->record->bufferCallbacks, g->chunk);
  g->chunk = nullptr;
  g->chunkPixels = nullptr;
}

void WriteSetup(ProbeGlobals* g) {
  FormatExchange* record = g->record;
  int16_t planes = 1;
  if (record->imageKind == kImageRgb) {
    planes = ReadOptions(record).planes;
  } else if (record->imageKind != kImageGrey) {
    g->result = kFormatUnsupported;
    return;
  }
  uint8_t header[kHeaderSize] = {'1', 'B', 'R', 'P'};
  PutLe16(header + 4, record->columns);
  PutLe16(header + 6, record->rows);
  PutLe16(header + 8, planes);
  PutLe16(header + 10, 0);
  g->result = WriteBytes(record->fileHandle, kHeaderSize, header);
  if (g->result != kFormatOk) return;
  g->rowBytes = static_cast<int32_t>(record->columns) * planes;
  int16_t stripRows = record->rows < kStripRows ? record->rows : kStripRows;
  g->strip = NewHostHandle(record->handleCallbacks, stripRows * g->rowBytes);
  if (g->strip == nullptr) {
    g->result = kFormatNoMemory;
    return;
  }
  record->pixels = LockHostHandle(record->handleCallbacks, g->strip, 0);
  record->area = Rect{0, 0, stripRows, record->columns};
  DescribePlanes(record, planes, g->rowBytes);
}

void WriteStep(ProbeGlobals* g) {
  FormatExchange* record = g->record;
  int16_t result = record->pixels != nullptr ? kFormatOk : kFormatUnsupported;
  while (result == kFormatOk) {
    Rect& area = record->area;
    result = WriteBytes(record->fileHandle, (area.bottom - area.top) * g->rowBytes, record->pixels);
    if (result != kFormatOk) break;
    record->reportProgress(area.bottom, record->rows);
    if (record->abortCheck() != 0) result = kFormatCancelled;
    if (result != kFormatOk || area.bottom >= record->rows) break;
    area.top = area.bottom;
    area.bottom = static_cast<int16_t>(record->rows - area.top < kStripRows ? record->rows : area.top + kStripRows);
    result = record->exchangePixels();
  }
  record->pixels = nullptr;
  g->result = result;
}

void WriteEnd(ProbeGlobals* g) {
  if (g->strip != nullptr) DisposeHostHandle(g->record->handleCallbacks, g->strip);
  g->strip = nullptr;
  g->record->pixels = nullptr;
}

void Dispatch(int16_t selector, ProbeGlobals* g) {
  FormatExchange* record = g->record;
  switch (selector) {
    case kFormatAbout: About(g); break;
    case kReadPlan: ClearMemoryBudget(record, g, &g->result); break;
    case kReadSetup: ReadSetup(g); break;
    case kReadStep: ReadStep(g); break;
    case kReadEnd: ReadEnd(g); break;
    case kOptionsPlan: QuarterMemoryBudget(record, g, &g->result); break;
    case kOptionsSetup: OptionsSetup(g); break;
    case kSizePlan: ClearMemoryBudget(record, g, &g->result); break;
    case kSizeSetup: SizeSetup(record, g, &g->result); break;
    case kWriteSetup: WriteSetup(g); break;
    case kWriteStep: WriteStep(g); break;
    case kWriteEnd: WriteEnd(g); break;
    default: NoOpHandler(record, g, &g->result); break;
  }
}

}  // namespace

extern "C" void KMX_CALL FormatMain(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result) {
  if (static_cast<uint32_t>(static_cast<int32_t>(selector)) > static_cast<uint32_t>(kLastStillSelector)) {
    *result = kFormatUnsupported;
    return;
  }
  if (*moduleSlot == 0) {
    Handle made = NewHandleClear(sizeof(ProbeGlobals));
    if (made == nullptr) {
      *result = MemError();
      return;
    }
    *moduleSlot = reinterpret_cast<ModuleSlot>(made);
  }
  Handle globals = reinterpret_cast<Handle>(*moduleSlot);
  HLockHi(globals);
  ProbeGlobals* g = reinterpret_cast<ProbeGlobals*>(*globals);
  g->record = record;
  g->result = kFormatOk;
  Dispatch(selector, g);
  *result = g->result;
  HUnlock(globals);
}
