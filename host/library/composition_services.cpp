// The host library's composition engine (BEE_), images (BM_, BMp_, PF_WorldCopy) and
// footage (PIN_) routines on the stand-in's composition engine, and the library's data
// export BEE_G, whose first two words are the host's callback and its refcon.
#include "host_library.h"

#include "composition_engine.h"
#include "general_files.h"
#include "general_host.h"
#include "host_state.h"

#include <cstring>

using standin::Composer;

// Starts with no callback and a refcon of 0. The attachment below hands the engine this record's
// address, and the engine reads the callback and refcon from it.
BeeGlobals BEE_G = {nullptr, 0};

namespace {

// The engine calls the host's callback through the library's BEE_G.
struct CallbackWordsAttachment {
  // Runs during static initialization of this file's objects and gives the engine the address of
  // BEE_G. The destructor passes nullptr at static destruction, so the engine is left holding no
  // address of BEE_G.
  CallbackWordsAttachment() { Composer::Get().UseCallbackWords(&BEE_G); }
  ~CallbackWordsAttachment() { Composer::Get().UseCallbackWords(nullptr); }
} attachment;

}  // namespace

// Every BEE_, BM_, BMp_ and PIN_DIB2BM entry point below forwards to the one Composer instance and
// returns its result unchanged. Arguments the engine's method does not take are dropped.
int32_t KMX_CALL BEE_DoCommand(int32_t command, void* record) { return Composer::Get().DoCommand(command, record); }

// The second argument is not passed on; only the group's name reaches the engine.
int32_t KMX_CALL BEE_StartGroup(const char* name, int32_t) { return Composer::Get().StartGroup(name); }

int32_t KMX_CALL BEE_EndGroup(void) { return Composer::Get().EndGroup(); }

int32_t KMX_CALL BEE_Undo(void) { return Composer::Get().Undo(); }

int32_t KMX_CALL BEE_SetCallbackFunc(HostCallbackFunc callback, int32_t refcon) {
  return Composer::Get().SetCallback(callback, refcon);
}

int32_t KMX_CALL BEE_GetIndLayer(ItemHandle composition, int32_t index, LayerHandle* layer) {
  return Composer::Get().GetIndLayer(composition, index, layer);
}

// The trailing argument is not passed on.
int32_t KMX_CALL BEE_LayerActive(LayerHandle layer, const HostTime* time, uint8_t* active, int32_t) {
  return Composer::Get().LayerActive(layer, time, active);
}

int32_t KMX_CALL BEE_GetItemName(ItemHandle item, char* name) { return Composer::Get().GetItemName(item, name); }

// The trailing argument is not passed on; the engine writes the size as 16-bit values.
int32_t KMX_CALL BEE_GetCompDimensionsDSF(ItemHandle composition, int16_t* width, int16_t* height, int32_t) {
  return Composer::Get().GetCompDimensions(composition, width, height);
}

int32_t KMX_CALL BEE_GetLayerInfo(LayerHandle layer, LayerInfo* info) {
  return Composer::Get().GetLayerInfo(layer, info);
}

// The engine yields a double, which is copied into the caller's untyped buffer, so that buffer
// must hold at least 8 bytes. It is written only on success, so a failing call leaves it
// untouched.
int32_t KMX_CALL BEE_GetStreamFPV(LayerHandle layer, int32_t stream, const HostTime* time, int32_t, void* value) {
  double percent = 0;
  int32_t result = Composer::Get().GetStream(layer, stream, time, &percent);
  if (result == 0) std::memcpy(value, &percent, sizeof percent);
  return result;
}

// A null value sets the stream to 0 instead of failing.
int32_t KMX_CALL BEE_CmdSetStreamFPV(LayerHandle layer, int32_t stream, const HostTime* time, int32_t,
                                     const double* value) {
  return Composer::Get().SetStream(layer, stream, time, value != nullptr ? *value : 0);
}

// The lock and the unlock below go to the engine as a pair, both keyed by the composition handle.
int32_t KMX_CALL BEE_RenderCompFrameLock(ItemHandle composition, const RenderRequest* request) {
  return Composer::Get().RenderLock(composition, request);
}

int32_t KMX_CALL BEE_RenderCompFrameUnlock(ItemHandle composition) {
  return Composer::Get().RenderUnlock(composition);
}

int32_t KMX_CALL BEE_GetLayerHandles(LayerHandle layer, const HostTime* time, FixedPoint* points) {
  return Composer::Get().LayerHandles(layer, time, points);
}

// Converts a point for a downsample factor and writes it as two 16-bit outputs.
int32_t KMX_CALL BEE_AdjustForDSF(int32_t h, int32_t v, int32_t downsample, int16_t* outH, int16_t* outV) {
  return Composer::Get().AdjustForDownsample(h, v, downsample, outH, outV);
}

// Only the bounds and the output handle are used; the other arguments are ignored.
int32_t KMX_CALL BM_NewWorld(int32_t, int32_t, const Rect* bounds, int32_t, int32_t, int32_t, WorldHandle* world) {
  return Composer::Get().NewWorld(bounds, world);
}

// As with BM_NewWorld, only the bounds and the image handle reach the engine.
int32_t KMX_CALL BM_UpdateWorld(int32_t, const Rect* bounds, int32_t, int32_t, const int32_t*, WorldHandle world) {
  return Composer::Get().UpdateWorld(bounds, world);
}

// Only the image handle is used.
int32_t KMX_CALL BM_LoadLockPixels(int32_t, WorldHandle world, int32_t, int32_t) {
  return Composer::Get().LockPixels(world);
}

int32_t KMX_CALL BM_UnlockPixels(WorldHandle world) { return Composer::Get().UnlockPixels(world); }

int32_t KMX_CALL BM_DisposeWorld(WorldHandle world) { return Composer::Get().DisposeWorld(world); }

uint8_t* KMX_CALL BMp_GetPixBaseAddr(WorldHandle world) { return Composer::Get().PixelAddress(world); }

// The first argument is ignored; the rectangles select the part copied from the source into the
// destination.
int32_t KMX_CALL PF_WorldCopy(int32_t, WorldHandle source, WorldHandle destination, const Rect* from, const Rect* to) {
  return Composer::Get().WorldCopy(source, destination, from, to);
}

int32_t KMX_CALL PIN_DIB2BM(const void* bitmap, WorldHandle world) { return Composer::Get().DrawDib(bitmap, world); }

// A sequence spec of one layer of a layered file (the options' layer index, -1 for the
// merged image) at a location of the open dialog.
int32_t KMX_CALL PIN_NewSeqSpecFromFileOptions(const FileLocation* location, int32_t, Handle options, SeqSpec* spec) {
  // A planned fault from Enter returns before any argument is checked. After that, the handle must
  // be live and hold at least a whole LayerOptions, so that reading layerIndex stays inside it.
  standin::Host& host = standin::Host::Get();
  int32_t fault = standin::GeneralHost::Get().Enter("PIN_NewSeqSpecFromFileOptions");
  if (fault != 0) return fault;
  std::string path;
  if (location == nullptr || options == nullptr || spec == nullptr || !host.handles.IsLive(options) ||
      host.handles.Size(options) < static_cast<int32_t>(sizeof(LayerOptions)) ||
      !standin::GeneralFiles::ReadLocation(location, &path)) {
    host.Misuse("PIN_NewSeqSpecFromFileOptions without a location or layer options");
    return standin::kEngineBadParameter;
  }
  int32_t index;
  // memcpy reads the word without an alignment requirement. The word is then byte-swapped
  // unconditionally, so the options hold it in the reverse of host order: on a little-endian host,
  // stored bytes 00 00 00 02 read as 0x02000000 and swap to 2, while -1 (all bytes 0xFF) is
  // unchanged.
  std::memcpy(&index, *options + offsetof(LayerOptions, layerIndex), sizeof index);
  *spec = Composer::Get().NewSeqSpec(path, static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(index))));
  return 0;
}
