// The file-info record in savedOptions ('Kelb', 54 bytes): made with the defaults,
// converted from another module's record, and read for the writer's choices.
#include "targa_format.h"

#include <cstring>

namespace {

constexpr uint8_t kDefaultBitsPerPixel = 24;

// A block counts as ours only when it is long enough to hold the whole record and
// carries our signature, so that no field is ever read or written past its end.
bool HoldsTargaFileInfo(Handle saved) {
  if (saved == nullptr || *saved == nullptr) return false;
  if (GetHandleSize(saved) < static_cast<int32_t>(sizeof(TargaFileInfo))) return false;
  uint32_t signature = 0;
  std::memcpy(&signature, *saved + offsetof(TargaFileInfo, signature), sizeof signature);
  return signature == kTargaSignature;
}

}  // namespace

TargaFileInfo* TargaFileInfoOf(const FormatExchange* record) {
  Handle saved = record->savedOptions;
  return HoldsTargaFileInfo(saved) ? reinterpret_cast<TargaFileInfo*>(*saved) : nullptr;
}

int16_t EnsureTargaFileInfo(FormatExchange* record) {
  Handle old = record->savedOptions;
  if (HoldsTargaFileInfo(old)) return kFormatOk;
  const HandleCallbacks* table = record->handleCallbacks;
  Handle made = NewHostHandle(table, static_cast<int32_t>(sizeof(TargaFileInfo)));
  if (made == nullptr || *made == nullptr) {
    if (made != nullptr) DisposeHostHandle(table, made);
    return kFormatNoMemory;
  }
  TargaFileInfo info;
  std::memset(&info, 0, sizeof info);
  if (old == nullptr) {
    info.bitsPerPixel = kDefaultBitsPerPixel;
  } else {
    // Another module's record: as much of it as it holds, the rest zero.
    int32_t size = *old != nullptr ? GetHandleSize(old) : 0;
    size_t copied = size > 0 ? static_cast<size_t>(size) : 0;
    if (copied > sizeof info) copied = sizeof info;
    if (copied > 0) std::memcpy(&info, *old, copied);
    info.runLength = 0;
  }
  info.signature = kTargaSignature;
  std::memcpy(*made, &info, sizeof info);
  if (old != nullptr) DisposeHostHandle(table, old);
  record->savedOptions = made;
  return kFormatOk;
}

void GetTargaOptions(const FormatExchange* record, int32_t* bytesPerPixel, uint8_t* runLength) {
  *bytesPerPixel = 4;
  *runLength = 0;
  const TargaFileInfo* info = TargaFileInfoOf(record);
  if (info == nullptr) return;
  *runLength = info->runLength;
  *bytesPerPixel = info->bitsPerPixel == 16 ? 2 : info->bitsPerPixel == 24 ? 3 : 4;
}
