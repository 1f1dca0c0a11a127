// Rastermill 3.0 Export: writes the current frame of the active composition as a
// layered Rastermill 3.0 file (type 'QVRM', extension ".RMD"). One file layer per
// composition layer that has video and is active now, bottom layer first, each the
// layer rendered alone and cut to where it has content, with its name, blend key,
// opacity and visibility. The file's merged image is the notice picture (PICT 1002) on
// white. Every temporary change to the composition happens inside the undo group
// "Export As Comp", which is undone at the end.
#include "blend_keys.h"
#include "general_entry.h"
#include "general_texts.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kReportCode = 0x34000001;
constexpr int32_t kReportKind = 4;
constexpr OSType kLayeredFileType = FourCharCode('Q', 'V', 'R', 'M');
constexpr OSType kLayeredFileCreator = FourCharCode('Q', 'V', 'X', 'M');
constexpr const char* kLayeredFileExtension = ".RMD";
// What the host's image and codec calls are given (their meaning is the host's).
constexpr int32_t kWorldKind = 8;
constexpr int32_t kWorldDepth = 32;
constexpr int32_t kLayerImageLayout = 38;
constexpr int32_t kLayerLengthFiller = 0x40404040;
// The first layer record's first channel-length field; the rectangle lies 20 bytes
// before a record's first channel length, the four lengths 6 bytes apart.
constexpr int32_t kFirstChannelLength = 64;
constexpr int32_t kRectBeforeChannelLength = 20;
constexpr int32_t kChannelLengthSpacing = 2;  // the channel id between two lengths
constexpr int kChannels = 4;
constexpr int32_t kNameCharacters = 32;       // CatExt's limit for the file name
constexpr int32_t kLayerNameBytes = 32;
constexpr size_t kStreamValueBytes = 512;
constexpr int32_t kStopAnswer = 517;          // the host callback's "stop"
// The notice picture: 300 by 240 pixels after a 10-byte header.
constexpr OSType kPictureType = FourCharCode('P', 'I', 'C', 'T');
constexpr int16_t kNoticeId = 1002;
constexpr int32_t kNoticeWidth = 300;
constexpr int32_t kNoticeHeight = 240;
constexpr int32_t kNoticeHeaderBytes = 10;
constexpr int32_t kOutOfMemory = -108;
// The size words of the command records, as the host reads them.
constexpr int32_t kTransferModeDataSize = 16;

// The host's callback and its refcon, saved while an export runs.
HostCallbackFunc savedCallback = nullptr;
int32_t savedRefcon = 0;

CompItemRecord* CompRecord(ItemHandle composition) { return reinterpret_cast<CompItemRecord*>(*composition); }
CompLayerRecord* LayerRecordOf(LayerHandle layer) { return reinterpret_cast<CompLayerRecord*>(*layer); }
WorldRecord* ImageRecord(WorldHandle image) { return reinterpret_cast<WorldRecord*>(*image); }
HostTime CurrentTime(ItemHandle composition) { return CompRecord(composition)->time; }

int32_t LayerCount(ItemHandle composition) {
  int16_t count;
  std::memcpy(&count, *CompRecord(composition)->layers + 8, sizeof count);
  return count;
}

// The pixels of an image whose pixels are locked: the record's address, else the host's.
uint8_t* PixelBase(WorldHandle image) {
  uint8_t* base = ImageRecord(image)->pixels;
  return base != nullptr ? base : BMp_GetPixBaseAddr(image);
}

bool IsEmptyRect(const Rect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

int32_t SetLayerSwitch(LayerHandle layer, int16_t value, bool* edited) {
  LayerSwitchCommand command = {layer, kLayerSwitchVideo, value};
  int32_t result = KMX_BRACKET(BEE_DoCommand(CommandSetLayerSwitch, &command));
  if (result == 0) *edited = true;
  return result;
}

int32_t KMX_CALL ExportCallbackFilter(int32_t refcon, int32_t a, int32_t b) {
  if (savedCallback == nullptr) return 0;
  int32_t answer = savedCallback(savedRefcon, a, b);
  // The user's stop answer of the host does not end an export.
  return answer == kStopAnswer ? 0 : answer;
}

// Whether layer `index` has video and is active now, whether or not its video switch is
// on: the switch is set for the question and put back after.
int32_t IsActiveVideoLayer(ItemHandle composition, int32_t index, uint8_t* active) {
  LayerHandle layer = nullptr;
  int32_t result = KMX_BRACKET(BEE_GetIndLayer(composition, index, &layer));
  if (result != 0) return result;
  Handle source = LayerRecordOf(layer)->source;
  if (((*source)[12] & kSourceHasVideo) == 0) {
    *active = 0;
    return 0;
  }
  int32_t switches = LayerRecordOf(layer)->switches;
  LayerRecordOf(layer)->switches = switches | kSwitchVideo;
  HostTime now = CurrentTime(composition);
  result = BEE_LayerActive(layer, &now, active, 0);
  LayerRecordOf(layer)->switches = switches;
  return result;
}

int32_t CountActiveVideoLayers(ItemHandle composition, int32_t* total, int32_t* active) {
  *total = LayerCount(composition);
  *active = 0;
  int32_t result = 0;
  for (int32_t index = 0; index < *total && result == 0; ++index) {
    uint8_t flag = 0;
    result = IsActiveVideoLayer(composition, index, &flag);
    if (flag != 0) ++*active;
  }
  return result;
}

// The layer's name (its own, else its source's, at most 31 characters), blend key and
// unsupported mark, opacity byte and visibility.
int32_t GetLayerExportInfo(int32_t index, ItemHandle composition, char* name, BlendKey* key, uint8_t* visible,
                           uint8_t* opacity, int32_t* unsupported) {
  LayerHandle layer = nullptr;
  LayerInfo info;
  int32_t result = KMX_BRACKET(BEE_GetIndLayer(composition, index, &layer));
  if (result == 0) result = KMX_BRACKET(BEE_GetLayerInfo(layer, &info));
  if (result != 0) return result;
  const char* chosen = info.name[0] != 0 ? info.name : info.sourceName;
  size_t field = info.name[0] != 0 ? sizeof info.name : sizeof info.sourceName;
  size_t length = strnlen(chosen, field);
  if (length > kLayerNameBytes - 1) length = kLayerNameBytes - 1;
  std::memcpy(name, chosen, length);
  name[length] = 0;

  TransferModeRecord transfer = LayerRecordOf(layer)->transfer;
  TransferModeToBlendKey(&transfer, key, unsupported);

  // The stream value: a double percentage first. The host may write a value of up to
  // 512 bytes (the room a stream value has in the set-value command's block).
  double value[kStreamValueBytes / sizeof(double)] = {};
  HostTime now = CurrentTime(composition);
  result = KMX_BRACKET(BEE_GetStreamFPV(layer, kStreamOpacity, &now, 0, value));
  if (result != 0) return result;
  // A percentage outside 0..100 (or not a number) is clamped before it becomes a byte.
  double percent = value[0];
  if (!(percent > 0)) percent = 0;
  if (percent > 100) percent = 100;
  *opacity = static_cast<uint8_t>(percent * 0.01 * 255);
  *visible = static_cast<uint8_t>(LayerRecordOf(layer)->switches & kSwitchVideo);
  return 0;
}

// Every layer's video off, top to bottom, up to the first failure.
int32_t HideAllLayers(ItemHandle composition, bool* edited) {
  int32_t total = LayerCount(composition);
  int32_t result = 0;
  for (int32_t index = 0; index < total && result == 0; ++index) {
    LayerHandle layer = nullptr;
    result = KMX_BRACKET(BEE_GetIndLayer(composition, index, &layer));
    if (result == 0) result = SetLayerSwitch(layer, 0, edited);
  }
  return result;
}

int32_t UnlockCompFrame(ItemHandle composition) { return KMX_BRACKET(BEE_RenderCompFrameUnlock(composition)); }

// Renders the composition with only layer `index` shown, in normal mode at full
// opacity; the frame stays locked when this succeeds.
int32_t IsolateAndRenderLayer(ItemHandle composition, int32_t index, bool* edited) {
  LayerHandle layer = nullptr;
  int32_t result = KMX_BRACKET(BEE_GetIndLayer(composition, index, &layer));
  if (result != 0) return result;
  TransferModeData modeData = {layer, {kTransferNormal, 0, 0}};
  SetTransferModeCommand mode = {&modeData, kTransferModeDataSize};
  if (KMX_BRACKET(BEE_DoCommand(CommandSetTransferMode, &mode)) == 0) {
    *edited = true;
    const double full = 100.0;
    HostTime now = CurrentTime(composition);
    if (KMX_BRACKET(BEE_CmdSetStreamFPV(layer, kStreamOpacity, &now, 0, &full)) == 0) *edited = true;
  }
  result = SetLayerSwitch(layer, 1, edited);
  if (result == 0) {
    RenderRequest request;
    request.time = CurrentTime(composition);
    std::memcpy(request.renderSpan, CompRecord(composition)->renderSpan, sizeof request.renderSpan);
    request.reserved16 = 0;
    request.reserved20 = 1;
    request.reserved22 = 1;
    result = KMX_BRACKET(BEE_RenderCompFrameLock(composition, &request));
  }
  if (result != 0) return result;
  result = SetLayerSwitch(layer, 0, edited);
  if (result != 0) UnlockCompFrame(composition);
  return result;
}

// The smallest rectangle holding every pixel whose alpha is not 0; all zero when none.
int32_t ScanAlphaBounds(WorldHandle image, Rect* bounds) {
  const int32_t width = ImageRecord(image)->width;
  const int32_t height = ImageRecord(image)->height;
  const int32_t rowBytes = ImageRecord(image)->rowBytes;
  const uint8_t* base = PixelBase(image);
  int32_t minX = width, maxX = 0, minY = height, maxY = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
    for (int32_t x = 0; x < width; ++x) {
      if (row[x * 4] == 0) continue;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  }
  if (maxX < minX || maxY < minY) {
    *bounds = Rect{0, 0, 0, 0};
  } else {
    *bounds = Rect{static_cast<int16_t>(minY), static_cast<int16_t>(minX), static_cast<int16_t>(maxY + 1),
                   static_cast<int16_t>(maxX + 1)};
  }
  return 0;
}

int32_t Limit(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// The rendered layer's content rectangle; for a layer that rendered nothing visible,
// the rectangle of its handles grown by a pixel and kept inside the composition.
int32_t ComputeLayerBounds(ItemHandle composition, int32_t width, int32_t height, int32_t index, Rect* bounds) {
  ScanAlphaBounds(CompRecord(composition)->image, bounds);
  if (!IsEmptyRect(*bounds)) return 0;
  LayerHandle layer = nullptr;
  FixedPoint points[9];
  HostTime now = CurrentTime(composition);
  int32_t result = KMX_BRACKET(BEE_GetIndLayer(composition, index, &layer));
  if (result == 0) result = KMX_BRACKET(BEE_GetLayerHandles(layer, &now, points));
  if (result != 0) return result;
  int64_t minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const FixedPoint& p : points) {
    minX = p.x < minX ? p.x : minX;
    maxX = p.x > maxX ? p.x : maxX;
    minY = p.y < minY ? p.y : minY;
    maxY = p.y > maxY ? p.y : maxY;
  }
  int32_t factor = CompRecord(composition)->downsample;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  result = KMX_BRACKET(BEE_AdjustForDSF(static_cast<int32_t>(minX >> 16), static_cast<int32_t>(minY >> 16), factor,
                                        &left, &top));
  if (result == 0) {
    result = KMX_BRACKET(BEE_AdjustForDSF(static_cast<int32_t>((maxX + 0xFFFF) >> 16),
                                          static_cast<int32_t>((maxY + 0xFFFF) >> 16), factor, &right, &bottom));
  }
  if (result != 0) return result;
  int32_t l = Limit(left - 1, 0, width), r = Limit(right + 1, 0, width);
  int32_t t = Limit(top - 1, 0, height), b = Limit(bottom + 1, 0, height);
  if (l == r) --l, ++r;
  if (t == b) --t, ++b;
  l = l < 0 ? 0 : l;
  t = t < 0 ? 0 : t;
  r = r > width ? width : r;
  b = b > height ? height : b;
  *bounds = Rect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b), static_cast<int16_t>(r)};
  return 0;
}

// Writes the layer record's rectangle (20 bytes before its first channel length).
int32_t PatchLayerRect(File file, int32_t position, const Rect* rect) {
  int32_t saved = 0;
  int32_t result = KMX_BRACKET(FILE_InqPos(file, &saved));
  if (result != 0) return result;
  result = KMX_BRACKET(FILE_SetPos(kFileFromStart, position - kRectBeforeChannelLength, file));
  if (result == 0) {
    int32_t values[4] = {U_LongSwap(rect->top), U_LongSwap(rect->left), U_LongSwap(rect->bottom),
                         U_LongSwap(rect->right)};
    result = KMX_BRACKET(FILE_NWrite(file, sizeof values, values));
  }
  KeepFirstError(&result, KMX_BRACKET(FILE_SetPos(kFileFromStart, saved, file)));
  return result;
}

// Writes the four channel lengths, skipping the channel id between two of them.
int32_t PatchChannelLengths(File file, int32_t position, const int32_t lengths[kChannels]) {
  int32_t saved = 0;
  int32_t result = KMX_BRACKET(FILE_InqPos(file, &saved));
  if (result != 0) return result;
  result = KMX_BRACKET(FILE_SetPos(kFileFromStart, position, file));
  for (int c = 0; c < kChannels && result == 0; ++c) {
    int32_t length = U_LongSwap(lengths[c]);
    result = KMX_BRACKET(FILE_NWrite(file, sizeof length, &length));
    if (result == 0) result = KMX_BRACKET(FILE_SetPos(kFileFromCurrent, kChannelLengthSpacing, file));
  }
  KeepFirstError(&result, KMX_BRACKET(FILE_SetPos(kFileFromStart, saved, file)));
  return result;
}

int32_t FillWorldOpaqueWhite(WorldHandle image) {
  const int32_t width = ImageRecord(image)->width;
  const int32_t height = ImageRecord(image)->height;
  const int32_t rowBytes = ImageRecord(image)->rowBytes;
  uint8_t* base = PixelBase(image);
  for (int32_t y = 0; y < height; ++y) std::memset(base + static_cast<ptrdiff_t>(y) * rowBytes, 255, width * 4);
  return 0;
}

// The merged image: the notice picture centred on white. The picture keeps its size and
// is cut where it would reach past the composition's image.
int32_t DrawFlatPlaceholder(ItemHandle composition, int32_t width, int32_t height) {
  uint8_t flag = 0;
  int32_t result = KMX_BRACKET(FILE_OpenResFile(1, &flag, GeneralResourceFile()));
  if (result != 0) return result;
  Handle picture = Get1Resource(kPictureType, kNoticeId);
  if (picture != nullptr) {
    int32_t left = (width - kNoticeWidth) >> 1;
    int32_t top = (height - kNoticeHeight) >> 1;
    Rect pictureRect = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + kNoticeHeight),
                        static_cast<int16_t>(left + kNoticeWidth)};
    Rect to = pictureRect;
    if (left < 0) to.left = 0, to.right = kNoticeWidth;
    if (top < 0) to.top = 0, to.bottom = kNoticeHeight;
    Rect from = {0, 0, kNoticeHeight, kNoticeWidth};
    if (to.right > width) from.right = static_cast<int16_t>(from.right - (to.right - width)), to.right = width;
    if (to.bottom > height) from.bottom = static_cast<int16_t>(from.bottom - (to.bottom - height)), to.bottom = height;
    bool cut = from.right != kNoticeWidth || from.bottom != kNoticeHeight;

    WorldHandle pictureImage = nullptr;
    bool locked = false;
    result = KMX_BRACKET(BM_NewWorld(0, kWorldKind, &pictureRect, kWorldDepth, 0, 0, &pictureImage));
    if (result == 0) {
      result = KMX_BRACKET(BM_LoadLockPixels(0, pictureImage, 0, 0));
      locked = result == 0;
    }
    if (result == 0) result = KMX_BRACKET(PIN_DIB2BM(*picture + kNoticeHeaderBytes, pictureImage));
    if (result == 0) result = FillWorldOpaqueWhite(CompRecord(composition)->image);
    if (result == 0) {
      result = KMX_BRACKET(
          PF_WorldCopy(0, pictureImage, CompRecord(composition)->image, cut ? &from : nullptr, &to));
    }
    if (locked) BM_UnlockPixels(pictureImage);
    if (pictureImage != nullptr) KeepFirstError(&result, KMX_BRACKET(BM_DisposeWorld(pictureImage)));
  }
  KeepFirstError(&result, KMX_BRACKET(FILE_CloseResFile(GeneralResourceFile())));
  return result;
}

// One layer's image: isolated, rendered, cut to its bounds, written, and its record's
// rectangle and channel lengths patched.
int32_t WriteLayerImage(ItemHandle composition, int32_t index, int32_t exported, int32_t width, int32_t height,
                        File file, HostList list, WorldHandle layerImage, int32_t* layerInfoLength, bool* edited) {
  int32_t result = IsolateAndRenderLayer(composition, index, edited);
  if (result != 0) return result;
  Rect bounds = {0, 0, 0, 0};
  int32_t lengths[kChannels] = {};
  bool locked = false;
  result = ComputeLayerBounds(composition, width, height, index, &bounds);
  Rect size = {0, 0, static_cast<int16_t>(bounds.bottom - bounds.top), static_cast<int16_t>(bounds.right - bounds.left)};
  if (result == 0) {
    const int32_t kind = kWorldKind;
    result = KMX_BRACKET(BM_UpdateWorld(kWorldDepth, &size, 0, 0, &kind, layerImage));
  }
  if (result == 0) {
    result = KMX_BRACKET(BM_LoadLockPixels(0, layerImage, 0, 0));
    locked = result == 0;
  }
  if (result == 0) result = KMX_BRACKET(PF_WorldCopy(0, CompRecord(composition)->image, layerImage, &bounds, &size));
  if (result == 0) {
    result = KMX_BRACKET(D_RM3_AppendLayerImage(file, layerImage, kLayerImageLayout, layerInfoLength, lengths));
  }
  if (locked) KMX_COUNTED(BM_UnlockPixels(layerImage));
  KeepFirstError(&result, UnlockCompFrame(composition));
  if (result != 0) return result;
  int32_t position = 0;
  result = KMX_BRACKET(LIST_GetItem(list, exported, &position));
  if (result == 0) result = PatchLayerRect(file, position, &bounds);
  if (result == 0) result = PatchChannelLengths(file, position, lengths);
  return result;
}

int32_t ExportLayeredFile(ItemHandle composition, int32_t total, int32_t active, uint8_t* unsupported) {
  *unsupported = 0;
  uint8_t visible = 1;
  uint8_t opacity = 255;
  // CatExt may fill all 32 characters: the buffer has room for the zero after them.
  char name[kNameCharacters + 1] = {};
  int32_t result = KMX_BRACKET(BEE_GetItemName(composition, name));
  if (result != 0) return result;
  SaveFileRequest request = {kSaveFileDialog, -1, -1, name, GeneralText(kExportSavePrompt)};
  CatExt(kLayeredFileExtension, kNameCharacters, 0, name);
  File file = nullptr;
  result = KMX_BRACKET(FILE_New(&request, 0, &file));
  if (result != 0) return result;
  result = KMX_BRACKET(FILE_Create(0, kLayeredFileType, kLayeredFileCreator, file));
  if (result == 0) result = KMX_BRACKET(FILE_Open(kFileWrite, file));
  if (result != 0) {
    KMX_BRACKET(FILE_Dispose(file));
    return result;
  }
  const char* groupName = GeneralText(kExportUndoGroup);
  result = KMX_BRACKET(BEE_StartGroup(groupName, 0));
  if (result != 0) {
    KMX_BRACKET(FILE_Close(file));
    KMX_BRACKET(FILE_Dispose(file));
    return result;
  }

  bool edited = false;  // whether the undo group holds an edit to undo
  int16_t width = 0, height = 0;
  WorldHandle layerImage = nullptr;
  HostList list = nullptr;
  result = KMX_BRACKET(BEE_GetCompDimensionsDSF(composition, &width, &height, 0));
  if (result == 0) {
    Rect whole = {0, 0, height, width};
    result = KMX_BRACKET(BM_NewWorld(0, kWorldKind, &whole, kWorldDepth, 0, 0, &layerImage));
  }
  if (result == 0) result = KMX_BRACKET(D_RM3p_WriteHeader(file, width, height, kWorldDepth));
  if (result == 0) result = KMX_BRACKET(D_RM3_BeginLayerWrites(file, active, kLayerLengthFiller));
  int32_t layerInfoLength = 2;
  int32_t position = kFirstChannelLength;
  if (result == 0) result = KMX_BRACKET(LIST_New(2, sizeof position, 4, 4, &list));
  if (result == 0) result = KMX_BRACKET(LIST_Insert(&position, -1, list));

  // Layer records, bottom layer first. The indices written here are the ones whose
  // images are written below, so that the images and patches match their records.
  // (The C runtime's allocator: no C++ allocation, whose failure would throw.)
  int32_t* indices = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (active > 0 ? active : 1)));
  if (result == 0 && indices == nullptr) result = kOutOfMemory;
  int32_t exported = 0;
  for (int32_t k = 0; k < total && result == 0 && exported < active; ++k) {
    int32_t index = total - 1 - k;
    uint8_t isActive = 0;
    result = IsActiveVideoLayer(composition, index, &isActive);
    if (result != 0 || isActive == 0) continue;
    char layerName[kLayerNameBytes] = {};
    BlendKey key = kBlendNormal;
    int32_t mark = 0;
    result = GetLayerExportInfo(index, composition, layerName, &key, &visible, &opacity, &mark);
    if (mark != 0) *unsupported = 1;
    int32_t headerBytes = 0;
    if (result == 0) {
      result = KMX_BRACKET(
          D_RM3_AppendLayerHeader(file, width, height, key, opacity, visible, layerName, &headerBytes));
    }
    if (result == 0) {
      layerInfoLength += headerBytes;
      position += headerBytes;
      result = KMX_BRACKET(LIST_Insert(&position, -1, list));
      indices[exported++] = index;
    }
  }

  // Every layer hidden, then each exported layer rendered alone. A layer that could not
  // be hidden would show in the others' images: that ends the export.
  if (result == 0) result = HideAllLayers(composition, &edited);
  for (int32_t j = 0; j < exported && result == 0; ++j) {
    result = WriteLayerImage(composition, indices[j], j, width, height, file, list, layerImage, &layerInfoLength,
                             &edited);
  }
  if (result == 0) result = KMX_BRACKET(D_RM3_EndLayerWrites(file, layerInfoLength + 4, layerInfoLength));

  // The merged image.
  if (result == 0) {
    WorldHandle compImage = CompRecord(composition)->image;
    result = KMX_BRACKET(BM_LoadLockPixels(0, compImage, 0, 0));
    if (result == 0) {
      result = DrawFlatPlaceholder(composition, width, height);
      if (result == 0) {
        result = KMX_BRACKET(D_RM3p_WriteFlatImageChunk(file, CompRecord(composition)->image, kWorldDepth,
                                                        &layerInfoLength));
      }
      KMX_COUNTED(BM_UnlockPixels(CompRecord(composition)->image));
    }
  }

  // Clean-up, every step, the first error kept. The group is undone whenever it holds an
  // edit, whatever ending it answered, so that every layer is as it was; an empty group
  // is no undo step, and undoing then would take back the user's own last change.
  KeepFirstError(&result, KMX_BRACKET(BEE_EndGroup()));
  if (edited) KeepFirstError(&result, KMX_BRACKET(BEE_Undo()));
  if (layerImage != nullptr) KeepFirstError(&result, KMX_BRACKET(BM_DisposeWorld(layerImage)));
  KeepFirstError(&result, KMX_BRACKET(FILE_Close(file)));
  KeepFirstError(&result, KMX_BRACKET(FILE_Dispose(file)));
  if (list != nullptr) KeepFirstError(&result, KMX_BRACKET(LIST_Dispose(list)));
  std::free(indices);
  return result;
}

Boolean KMX_CALL ExportCommand(int32_t, int32_t command) {
  if (command != GeneralCommandNumber()) return 0;
  ItemHandle composition = NIM_GetActiveItem();
  if (composition == nullptr || CompRecord(composition)->type != kItemComposition) return 0;
  savedCallback = BEE_G.callback;
  savedRefcon = BEE_G.refcon;
  if (KMX_BRACKET(BEE_SetCallbackFunc(ExportCallbackFilter, savedRefcon)) != 0) return 1;
  int32_t total = 0, active = 0;
  int32_t result = CountActiveVideoLayers(composition, &total, &active);
  if (result == 0 && active == 0) {
    Up_ReportErrString(kReportCode, kReportKind, GeneralText(kExportNoVideoLayers));
  } else if (result == 0) {
    uint8_t unsupported = 0;
    result = ExportLayeredFile(composition, total, active, &unsupported);
    if (result == 0 && unsupported != 0) {
      Up_ReportErrString(kReportCode, kReportKind, GeneralText(kExportUnsupportedModes));
    }
  }
  KMX_BRACKET(BEE_SetCallbackFunc(savedCallback, savedRefcon));
  return 1;
}

void KMX_CALL ExportMenuUpdate(void) {
  ItemHandle item = NIM_GetActiveItem();
  if (item == nullptr) return;
  if (CompRecord(item)->type == kItemComposition) {
    NIM_EnableCmd(GeneralCommandNumber());
  } else {
    NIM_DisableCmd(GeneralCommandNumber());
  }
}

}  // namespace

const GeneralPluginDefinition kGeneralPlugin = {
    kExportTexts, kExportTableNumber, kExportName, kMenuExport, kExportVersionWord, ExportCommand, ExportMenuUpdate,
};

extern "C" KMX_EXPORT int32_t KMX_CALL GPMain_layerout(int32_t interfaceVersion, void*, int32_t resourceFile,
                                                       GeneralPluginReply* reply) {
  return GeneralPluginMain(interfaceVersion, resourceFile, reply);
}
