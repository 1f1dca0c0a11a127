// Rastermill 3.0 Import: turns a layered Rastermill 3.0 file (type "rmd") into project
// items inside one undo group "Import As Comp": a folder named after the file, a
// composition of the file's size, and per file layer (bottom first) a footage item of
// that layer placed at its position with its name, visibility, blend mode and opacity.
// Clipping groups become group compositions inside the folder. A file without layers
// gives one footage item of its merged image. Failures show no message.
//
// The file is untrusted: its size, layer count, rectangles and names are checked
// before they are used.
#include "blend_keys.h"
#include "general_entry.h"
#include "general_texts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The roles of the layers in clipping groups.
enum ClipGroupRole : int16_t { kPlainLayer = 0, kGroupBase = 1, kGroupMember = 2 };

constexpr int32_t kOptionsKind = 333;
constexpr int32_t kMergedImage = -1;
constexpr OSType kPreferenceType = FourCharCode('P', 'r', 'e', 'f');
constexpr int32_t kCompPreferenceId = 131;
constexpr int32_t kNameCharacters = 31;       // item and layer names
constexpr int32_t kGroupNameCharacters = 30;  // group composition names, suffix included
constexpr int32_t kRenameLayerDataSize = 36;
constexpr int32_t kTransferModeDataSize = 16;
constexpr int32_t kOpenRequestFlag = 1;
constexpr int32_t kTypeListEnd = -1;
// The largest side the composition settings hold (a 16-bit field); whether the host
// can make a composition that large is the host's to answer.
constexpr int32_t kMaxSide = INT16_MAX;
// Results of a file the import refuses.
constexpr int32_t kBadFile = -50;
constexpr int32_t kTooLarge = -108;
// A text the module's Ball lacks.
constexpr int32_t kMissingText = -192;

// D-1 and NTSC/PAL frame sizes have non-square pixels.
struct PixelAspectRule {
  int32_t width, height, numerator, denominator;
};
constexpr PixelAspectRule kPixelAspects[] = {{720, 486, 648, 720}, {720, 576, 768, 720}};

// One import's working state.
struct Import {
  File file;
  const FileLocation* location;
  const LayerFileInfo* info;
  char baseName[kNameCharacters + 1];
  ItemHandle folder;
  ItemHandle mainComp;
  ItemHandle groupComp;
  int32_t groupCount;
  LayerRecord groupBase;  // the current group's base layer
};

// Copies at most `limit` characters of `text` (which need not be terminated within
// `size` bytes) and a zero.
void CopyName(const char* text, size_t size, int32_t limit, char* out) {
  int32_t length = 0;
  while (length < limit && static_cast<size_t>(length) < size && text[length] != 0) ++length;
  std::memcpy(out, text, static_cast<size_t>(length));
  out[length] = 0;
}

// A centre in 16.16 fixed point of two coordinates, without overflow: false when it
// does not fit.
bool FixedCentre(int32_t low, int32_t high, Fixed* centre) {
  int64_t value = ((static_cast<int64_t>(low) + high) * 65536) / 2;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *centre = static_cast<Fixed>(value);
  return true;
}

int32_t ChooseLayeredFile(File* file, FileLocation* location, uint8_t* chosen) {
  static const struct {
    char type[4];
    int32_t end;
  } types = {{'r', 'm', 'd', 0}, kTypeListEnd};
  OpenFileRequest request = {kOpenFileDialog, -1, -1, kOpenRequestFlag, &types};
  *chosen = 0;
  FILE_CreateLocGetInteractive(&request, chosen, location);
  if (*chosen == 0) return 0;
  return KMX_BRACKET(FILE_New(location, 0, file));
}

int32_t GetFileBaseName(File file, char* name) {
  char buffer[kFileNameBytes] = {};
  int32_t result = KMX_BRACKET(FILE_InqName(file, 0, buffer));
  if (result != 0) return result;
  buffer[kFileNameBytes - 1] = 0;
  result = KMX_BRACKET(U_TruncateString(kNameCharacters, buffer));
  if (result != 0) return result;
  CopyName(buffer, sizeof buffer, kNameCharacters, name);
  return 0;
}

// Settings of a composition of the file's size; the name already in `settings` is
// kept (the preference record holds a name of its own, which is not taken).
int32_t MakeCompSettings(int32_t width, int32_t height, CompSettings* settings) {
  CompSettings preference;
  int32_t read = 0;
  int32_t result =
      KMX_BRACKET(PREF_ReadData(kPreferenceType, kCompPreferenceId, 0, sizeof preference, &read, &preference));
  if (result != 0) return result;
  settings->preference32[0] = U_LongSwap(preference.preference32[0]);
  settings->preference32[1] = U_LongSwap(preference.preference32[1]);
  settings->preference52 = U_LongSwap(preference.preference52);
  settings->preference64[0] = U_ShortSwap(preference.preference64[0]);
  settings->preference64[1] = U_ShortSwap(preference.preference64[1]);
  settings->reserved40[0] = 0;
  settings->reserved40[1] = 1;
  settings->width = static_cast<int16_t>(width);
  settings->height = static_cast<int16_t>(height);
  settings->aspectNumerator = 1;
  settings->aspectDenominator = 1;
  for (const PixelAspectRule& rule : kPixelAspects) {
    if (width == rule.width && height == rule.height) {
      settings->aspectNumerator = rule.numerator;
      settings->aspectDenominator = rule.denominator;
    }
  }
  return 0;
}

int32_t NewComp(const char* name, const LayerFileInfo* info, ItemHandle folder, ItemHandle* composition) {
  CompSettings settings = {};
  CopyName(name, sizeof settings.name, kNameCharacters, settings.name);
  int32_t result = MakeCompSettings(info->width, info->height, &settings);
  if (result != 0) return result;
  NewCompCommand command = {};
  command.settings = &settings;
  command.folder = folder;
  result = KMX_BRACKET(BEE_DoCommand(CommandNewComp, &command));
  if (result == 0) *composition = command.composition;
  return result;
}

int32_t NewImportFolderAndComp(char* name, const LayerFileInfo* info, ItemHandle* folder, ItemHandle* composition) {
  NewFolderCommand command = {};
  command.name = name;
  int32_t result = KMX_BRACKET(BEE_DoCommand(CommandNewFolder, &command));
  if (result != 0) return result;
  *folder = command.folder;
  return NewComp(name, info, nullptr, composition);
}

int32_t NewGroupComp(const LayerFileInfo* info, const char* name, ItemHandle folder, ItemHandle* composition) {
  return NewComp(name, info, folder, composition);
}

int32_t MakeLayerSeqSpec(const FileLocation* location, const LayerFileInfo* info, int32_t index, SeqSpec* spec) {
  Handle options = nullptr;
  int32_t result = KMX_BRACKET(D_RM3p_NewOptionsInfo(kOptionsKind, &options));
  if (result != 0) return result;
  HLock(options);
  LayerOptions* block = reinterpret_cast<LayerOptions*>(*options);
  std::memcpy(&block->info, info, sizeof block->info);
  D_RM3p_SwapFileInfo(&block->info);
  block->layerIndex = U_LongSwap(index);
  HUnlock(options);
  return KMX_BRACKET(PIN_NewSeqSpecFromFileOptions(location, 0, options, spec));
}

int32_t NewFootageItem(SeqSpec spec, ItemHandle folder, ItemHandle* item) {
  NewFootageCommand command = {};
  command.spec = spec;
  command.folder = folder;
  int32_t result = KMX_BRACKET(BEE_DoCommand(CommandNewFootage, &command));
  if (result == 0) *item = command.item;
  return result;
}

int32_t AddFootageLayer(ItemHandle item, ItemHandle composition, const LayerRecord* record, LayerHandle* layer) {
  AddLayerData data = {composition, item, 0, 0};
  if (!FixedCentre(record->left, record->right, &data.x) || !FixedCentre(record->top, record->bottom, &data.y)) {
    return kBadFile;
  }
  AddLayerCommand command = {};
  command.data = &data;
  int32_t result = KMX_BRACKET(BEE_DoCommand(CommandAddLayer, &command));
  if (result != 0) return result;
  *layer = command.layer;
  RenameLayerData rename = {};
  rename.layer = *layer;
  CopyName(record->name, sizeof record->name, kNameCharacters, rename.name);
  RenameLayerCommand renameCommand = {&rename, kRenameLayerDataSize};
  return KMX_BRACKET(BEE_DoCommand(CommandRenameLayer, &renameCommand));
}

int32_t AddGroupCompLayer(ItemHandle groupComp, ItemHandle mainComp, const LayerFileInfo* info, LayerHandle* layer) {
  AddLayerData data = {mainComp, groupComp, 0, 0};
  FixedCentre(0, info->width, &data.x);  // the size is checked: these fit
  FixedCentre(0, info->height, &data.y);
  AddLayerCommand command = {};
  command.data = &data;
  int32_t result = KMX_BRACKET(BEE_DoCommand(CommandAddLayer, &command));
  if (result == 0) *layer = command.layer;
  return result;
}

int32_t ApplyLayerAttributes(const LayerRecord* record, LayerHandle layer) {
  int32_t result = 0;
  if (record->flags & kLayerHidden) {
    LayerSwitchCommand hide = {layer, kLayerSwitchVideo, 0};
    result = KMX_BRACKET(BEE_DoCommand(CommandSetLayerSwitch, &hide));
    if (result != 0) return result;
  }
  TransferModeData mode = {layer, {BlendKeyToTransferMode(record->key), record->clipping != 0 ? 1 : 0, 0}};
  SetTransferModeCommand modeCommand = {&mode, kTransferModeDataSize};
  result = KMX_BRACKET(BEE_DoCommand(CommandSetTransferMode, &modeCommand));
  if (result != 0 || record->opacity == 255) return result;
  StreamValueData opacity = {};
  opacity.layer = layer;
  opacity.stream = kStreamOpacity;
  opacity.reserved6 = 0;
  opacity.reserved10 = 1;
  opacity.value = static_cast<Fixed>((static_cast<int32_t>(record->opacity) * 65536) / 255);
  SetStreamValueCommand command = {&opacity, kStreamValueDataSize};
  return KMX_BRACKET(BEE_DoCommand(CommandSetStreamValue, &command));
}

// Roles from the clipping bytes: a clipped layer is a member of the group below it, a
// layer with a clipped layer above it (and not clipped itself) is a group's base.
// Clipping bytes that could not be read count as 0; the read's error is returned.
// Clipped layers at the bottom have no base: they are plain layers.
int32_t ComputeClipGroupRoles(HostList list, int32_t count, int16_t* roles) {
  uint8_t* clip = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1));
  if (clip == nullptr) return kTooLarge;
  int32_t result = 0;
  for (int32_t i = 0; i < count && result == 0; ++i) {
    LayerRecord record;
    result = KMX_BRACKET(LIST_GetItem(list, i, &record));
    if (result == 0) clip[i] = record.clipping;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (clip[i] == 1) {
      roles[i] = kGroupMember;
    } else if (i + 1 < count && clip[i + 1] == 1) {
      roles[i] = kGroupBase;
    } else {
      roles[i] = kPlainLayer;
    }
  }
  for (int32_t i = 0; i < count && roles[i] == kGroupMember; ++i) roles[i] = kPlainLayer;
  std::free(clip);
  return result;
}

int32_t MakeGroupCompName(const char* baseName, char* out, int32_t groupNumber) {
  const char* format = GeneralText(kImportGroupSuffix);
  if (format == nullptr) return kMissingText;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, format, static_cast<long>(groupNumber));
  int32_t suffixLength = static_cast<int32_t>(std::strlen(suffix));
  char name[kNameCharacters + 1];
  CopyName(baseName, sizeof name, kNameCharacters, name);
  int32_t result = KMX_BRACKET(U_TruncateString(kGroupNameCharacters - suffixLength, name));
  if (result != 0) return result;
  CopyName(name, sizeof name, kGroupNameCharacters - suffixLength, out);
  std::strcat(out, suffix);
  return 0;
}

// A layer's rectangle the import can place: ordered. (Its centre must fit 16.16 too,
// which AddFootageLayer checks.) A layer larger than its canvas is valid; whether the
// host can place it is the host's to answer.
bool UsableRect(const LayerRecord& record) { return record.top <= record.bottom && record.left <= record.right; }

int32_t ImportLayer(Import* import, int32_t index, const int16_t* roles, int32_t count) {
  SeqSpec spec = nullptr;
  LayerRecord record;
  ItemHandle item = nullptr;
  int32_t result = MakeLayerSeqSpec(import->location, import->info, index, &spec);
  if (result == 0) result = KMX_BRACKET(LIST_GetItem(import->info->layers, index, &record));
  if (result == 0) result = NewFootageItem(spec, import->folder, &item);
  if (result == 0 && !UsableRect(record)) result = kBadFile;
  if (result != 0) return result;
  int16_t role = roles[index];
  if (role == kGroupBase) {
    ++import->groupCount;
    import->groupBase = record;
    char groupName[kGroupNameCharacters + 1];
    result = MakeGroupCompName(import->baseName, groupName, import->groupCount);
    if (result == 0) result = NewGroupComp(import->info, groupName, import->folder, &import->groupComp);
    if (result != 0) return result;
  }
  ItemHandle target = role == kPlainLayer ? import->mainComp : import->groupComp;
  LayerHandle layer = nullptr;
  result = AddFootageLayer(item, target, &record, &layer);
  if (result != 0) return result;
  if (role != kGroupBase) {
    // A clipped bottom layer made plain by ComputeClipGroupRoles has nothing to clip
    // to; any other plain layer keeps its flag (clipping byte not 0).
    if (role == kPlainLayer && record.clipping == 1) record.clipping = 0;
    result = ApplyLayerAttributes(&record, layer);
    if (result != 0) return result;
  }
  bool groupEnds = index == count - 1 || roles[index + 1] != kGroupMember;
  if (role == kGroupMember && groupEnds) {
    result = AddGroupCompLayer(import->groupComp, import->mainComp, import->info, &layer);
    if (result == 0) result = ApplyLayerAttributes(&import->groupBase, layer);
  }
  return result;
}

int32_t ImportMergedImage(Import* import) {
  LayerRecord record = {};
  record.bottom = import->info->height;
  record.right = import->info->width;
  SeqSpec spec = nullptr;
  ItemHandle item = nullptr;
  LayerHandle layer = nullptr;
  int32_t result = MakeLayerSeqSpec(import->location, import->info, kMergedImage, &spec);
  if (result == 0) result = NewFootageItem(spec, import->folder, &item);
  if (result == 0) result = AddFootageLayer(item, import->mainComp, &record, &layer);
  return result;
}

int32_t ImportLayeredFile(File file, const LayerFileInfo* info, const FileLocation* location) {
  if (info->width < 1 || info->height < 1) return kBadFile;
  if (info->width > kMaxSide || info->height > kMaxSide) return kTooLarge;
  Import import = {};
  import.file = file;
  import.location = location;
  import.info = info;
  int32_t result = GetFileBaseName(file, import.baseName);
  if (result == 0) result = NewImportFolderAndComp(import.baseName, info, &import.folder, &import.mainComp);
  if (result != 0) return result;
  int32_t count = info->layerCount < 0 ? -static_cast<int32_t>(info->layerCount) : info->layerCount;
  if (count == 0) {
    result = ImportMergedImage(&import);
  } else {
    int16_t* roles = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(count)));
    if (roles == nullptr) return kTooLarge;
    result = ComputeClipGroupRoles(info->layers, count, roles);
    for (int32_t i = 0; i < count && result == 0; ++i) result = ImportLayer(&import, i, roles, count);
    std::free(roles);
  }
  if (result == 0) NIM_SelectProjectItem(import.mainComp, 1);
  return result;
}

Boolean KMX_CALL ImportCommand(int32_t, int32_t command) {
  if (command != GeneralCommandNumber()) return 0;
  // The text is looked up before the bracket raises the counter.
  const char* groupName = GeneralText(kImportUndoGroup);
  if (KMX_BRACKET(BEE_StartGroup(groupName, 0)) != 0) return 1;
  File file = nullptr;
  FileLocation location = {};
  uint8_t chosen = 0;
  int32_t result = ChooseLayeredFile(&file, &location, &chosen);
  if (result == 0 && chosen != 0 && KMX_BRACKET(FILE_Open(kFileRead, file)) == 0) {
    LayerFileInfo info = {};
    int32_t read = KMX_BRACKET(D_RM3_ReadHeader(file, &info));
    int32_t closed = KMX_BRACKET(FILE_Close(file));
    if (read == 0 && closed == 0) ImportLayeredFile(file, &info, &location);
    // The information holds the host's list whenever the read succeeded, even when the
    // close then failed.
    if (read == 0) KMX_BRACKET(D_RM3_DisposeFileInfo(&info));
  }
  if (file != nullptr) KMX_BRACKET(FILE_Dispose(file));
  KMX_BRACKET(BEE_EndGroup());
  return 1;
}

void KMX_CALL ImportMenuUpdate(void) { NIM_EnableCmd(GeneralCommandNumber()); }

}  // namespace

const GeneralPluginDefinition kGeneralPlugin = {
    kImportTexts, kImportTableNumber, kImportName, kMenuImport, kImportVersionWord, ImportCommand, ImportMenuUpdate,
};

extern "C" KMX_EXPORT int32_t KMX_CALL GPMain_layerload(int32_t interfaceVersion, void*, int32_t resourceFile,
                                                        GeneralPluginReply* reply) {
  return GeneralPluginMain(interfaceVersion, resourceFile, reply);
}
