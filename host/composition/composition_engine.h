// The stand-in composition engine behind the host library's BEE_, BM_, BMp_, PF_ and
// PIN_ routines: a project of folders, footage and compositions, the layers of each
// composition, their switches, times, opacity and transfer modes, rendering a
// composition frame, undo groups, the numbered editing commands, and the images
// (WorldHandles) that modules make and lock.
//
// Items, layers and images are handles of the stand-in's handle memory whose blocks
// hold the host's records (CompItemRecord, CompLayerRecord, WorldRecord); the fields a
// module may read or change there (a layer's switches and transfer mode, a
// composition's time and downsample factor) are the engine's own state, read back at
// every use. Every routine logs its call under the host library's name and can be
// made to fail through the host's fault plan.
#pragma once

#include "host_library.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// Results of the engine besides the host's fault codes.
constexpr int32_t kEngineBadParameter = -50;  // an unknown item, layer or image; a rectangle outside an image
constexpr int32_t kEngineNoMemory = -108;     // an image larger than the engine makes
constexpr int32_t kEngineUserStop = 517;      // the host callback's answer that stops a render
constexpr int32_t kEngineFileNotFound = -43;  // a footage file that cannot be opened

// Item types of CompItemRecord.type.
enum : int16_t { kItemFolder = 1, kItemFootage = 2 };
// Byte 12 of an item's block: the flags a layer's source shows.
constexpr int kItemFlagsByte = 12;

// A HostTime of the engine: value / scale seconds (int32 each, host order).
HostTime MakeTime(int32_t value, int32_t scale);
// -1 when a's time is earlier than b's, 0 equal, 1 later (a scale of 0 counts as 1).
int CompareTimes(const HostTime& a, const HostTime& b);
// The latest time the engine knows: a layer's default out point.
HostTime EndOfTime();

class Composer {
 public:
  static Composer& Get();

  // ----- Building a project (for tests; not logged, never failing) -----
  ItemHandle NewFolder(const std::string& name, ItemHandle folder = nullptr);
  // Footage of `argb` (width·height pixels, alpha first).
  ItemHandle NewFootage(const std::string& name, int32_t width, int32_t height, std::vector<uint8_t> argb,
                        ItemHandle folder = nullptr);
  // Footage without pictures (sound only): its layers have no video.
  ItemHandle NewSoundFootage(const std::string& name, ItemHandle folder = nullptr);
  ItemHandle NewComposition(const std::string& name, int32_t width, int32_t height, ItemHandle folder = nullptr);
  // A new top layer (index 0) showing `source`, its centre at (x, y) in composition
  // pixels; video on when the source has video, opacity 100, normal mode, active from
  // time 0 on. NULL when the source cannot be a layer of the composition.
  LayerHandle AddLayer(ItemHandle composition, ItemHandle source, Fixed x, Fixed y);

  // ----- Looking at the project -----
  bool IsItem(ItemHandle item) const;
  bool IsLayer(LayerHandle layer) const;
  std::vector<ItemHandle> Items() const;  // in the order they were made
  std::string ItemName(ItemHandle item) const;
  ItemHandle ItemFolder(ItemHandle item) const;
  int16_t ItemType(ItemHandle item) const;
  int32_t ItemWidth(ItemHandle item) const;   // compositions and footage, full size
  int32_t ItemHeight(ItemHandle item) const;
  const std::vector<uint8_t>* FootagePixels(ItemHandle item) const;
  // Pixel aspect of a composition (numerator, denominator).
  std::pair<int32_t, int32_t> PixelAspect(ItemHandle composition) const;
  int32_t LayerCount(ItemHandle composition) const;
  LayerHandle Layer(ItemHandle composition, int32_t index) const;  // NULL outside 0..count-1
  ItemHandle LayerComposition(LayerHandle layer) const;

  // A layer's state (the record fields are the layer block's).
  struct LayerState {
    ItemHandle composition = nullptr;
    std::string name;        // the layer's own name, empty when it has none
    HostTime in;             // active from `in` (included) to `out` (excluded)
    HostTime out;
    Fixed x = 0;             // centre in composition pixels
    Fixed y = 0;
    double opacity = 100.0;  // percent
  };
  LayerState* State(LayerHandle layer);
  CompLayerRecord* LayerRecordOf(LayerHandle layer) const;
  CompItemRecord* ItemRecordOf(ItemHandle item) const;
  void SetTime(ItemHandle composition, const HostTime& time);
  void SetDownsample(ItemHandle composition, int32_t factor);

  // ----- The host library's routines -----
  int32_t GetIndLayer(ItemHandle composition, int32_t index, LayerHandle* layer);
  // *active = 1 when the layer's video switch is on and `time` lies in its in..out.
  int32_t LayerActive(LayerHandle layer, const HostTime* time, uint8_t* active);
  // The item's name, at most 31 characters and a zero, into 32 bytes.
  int32_t GetItemName(ItemHandle item, char* name);
  // Width and height at the composition's downsample factor (rounded up).
  int32_t GetCompDimensions(ItemHandle composition, int16_t* width, int16_t* height);
  int32_t GetLayerInfo(LayerHandle layer, LayerInfo* info);
  // Stream kStreamOpacity only: a percentage; the value does not vary with time.
  int32_t GetStream(LayerHandle layer, int32_t stream, const HostTime* time, double* value);
  int32_t SetStream(LayerHandle layer, int32_t stream, const HostTime* time, double value);
  // Renders the composition at the request's time into its image and locks the frame
  // (its image's pixels stay locked until RenderUnlock). Calls the host callback of
  // the callback words after every layer; a nonzero answer stops the render with it.
  int32_t RenderLock(ItemHandle composition, const RenderRequest* request);
  int32_t RenderUnlock(ItemHandle composition);
  int LockedFrames() const;
  // The nine handles of the layer's source rectangle in full-size composition pixels:
  // corners, edge middles and centre.
  int32_t LayerHandles(LayerHandle layer, const HostTime* time, FixedPoint* points);
  // Full-size pixels to the downsample factor: floor division, limited to int16.
  int32_t AdjustForDownsample(int32_t h, int32_t v, int32_t factor, int16_t* outH, int16_t* outV);
  int32_t DoCommand(int32_t command, void* record);
  int32_t StartGroup(const char* name);
  // Ends the group; a planned failure is answered after the group is ended (a host
  // that closes its undo step and then reports a problem).
  int32_t EndGroup();
  // Undoes the latest undo step: a closed group that holds an edit, or an edit made
  // outside a group. With no step, nothing happens.
  int32_t Undo();
  int32_t SetCallback(HostCallbackFunc callback, int32_t refcon);
  // Where the callback and its refcon live (the library's data export BEE_G).
  void UseCallbackWords(BeeGlobals* words) { callbackWords_ = words != nullptr ? words : &ownWords_; }
  BeeGlobals& CallbackWords() { return *callbackWords_; }

  // Sequence specs (PIN_NewSeqSpecFromFileOptions): layer `layer` of a layered file,
  // -1 its merged image. The footage command consumes the SeqSpec.
  SeqSpec NewSeqSpec(const std::string& path, int32_t layer);
  int LiveSeqSpecs() const { return static_cast<int>(specs_.size()); }

  // Undo steps ready to be undone, and their names (the latest last).
  std::vector<std::string> UndoSteps() const;
  bool GroupOpen() const { return groupDepth_ > 0; }

  // ----- Images -----
  int32_t NewWorld(const Rect* bounds, WorldHandle* world);
  // New size; the contents are undefined (poisoned). The pixels must not be locked.
  int32_t UpdateWorld(const Rect* bounds, WorldHandle world);
  int32_t LockPixels(WorldHandle world);
  int32_t UnlockPixels(WorldHandle world);
  int32_t DisposeWorld(WorldHandle world);
  // The pixels of a locked image (a misuse, and NULL, when they are not locked).
  uint8_t* PixelAddress(WorldHandle world);
  // Copies `from` of one locked image to `to` of another, scaled nearest-neighbour when
  // the sizes differ; NULL rectangles are the whole images. A rectangle that is empty
  // or reaches outside its image is a misuse and copies nothing.
  int32_t WorldCopy(WorldHandle source, WorldHandle destination, const Rect* from, const Rect* to);
  // Draws a device-independent bitmap (40-byte header, 1, 8, 24 or 32 bits per pixel,
  // uncompressed) into a locked image from its top left corner, opaque, clipped.
  int32_t DrawDib(const void* bitmap, WorldHandle world);
  bool IsWorld(WorldHandle world) const;
  int LiveWorlds() const;
  int32_t WorldWidth(WorldHandle world) const;
  int32_t WorldHeight(WorldHandle world) const;
  int32_t WorldRowBytes(WorldHandle world) const;
  // The pixels whatever their lock (for tests and the codec), alpha first.
  const uint8_t* WorldPixels(WorldHandle world) const;
  // A composition's image (its last rendered frame).
  WorldHandle CompImage(ItemHandle composition) const;
  // Options of the images made from now on: unused pixels at the end of each row, and
  // whether the record shows the pixel address while they are locked (false: modules
  // must ask PixelAddress).
  int32_t worldRowPadPixels = 0;
  bool recordShowsPixelAddress = true;
  // Whether BEE_GetLayerInfo fills a name field completely, without a zero, for a name
  // as long as the field or longer (as a host may); false: cut, and a zero.
  bool layerInfoFillsNames = false;

  // Forgets the project, the images and the undo steps (every Host::Reset).
  void Reset();

 private:
  Composer();
  struct ItemData;
  struct LayerData;
  struct ImageData;
  struct Snapshot;
  ItemData* FindItem(ItemHandle item) const;
  LayerData* FindLayer(LayerHandle layer) const;
  ImageData* FindWorld(WorldHandle world) const;
  ItemHandle MakeItem(int16_t type, const std::string& name, ItemHandle folder);
  LayerHandle MakeLayer(ItemHandle composition, ItemHandle source, Fixed x, Fixed y);
  void SyncLayerTable(ItemHandle composition);
  bool Contains(ItemHandle composition, ItemHandle source, int depth) const;
  int32_t MakeWorld(int32_t width, int32_t height, WorldHandle* world);
  void SetWorldAddress(WorldHandle world);
  int32_t Render(ItemHandle composition, const HostTime& time, int32_t factor, std::vector<uint8_t>* argb,
                 int32_t width, int32_t height, int depth);
  void Edited(const std::string& what);
  std::unique_ptr<Snapshot> TakeSnapshot() const;
  void Restore(const Snapshot& snapshot);
  void DisposeItem(ItemHandle item);
  void DisposeLayer(LayerHandle layer);
  int32_t Command(int32_t command, void* record);

  std::vector<ItemHandle> order_;
  std::map<ItemHandle, std::unique_ptr<ItemData>> items_;
  std::map<LayerHandle, std::unique_ptr<LayerData>> layers_;
  std::map<WorldHandle, std::unique_ptr<ImageData>> worlds_;
  std::map<SeqSpec, std::pair<std::string, int32_t>> specs_;
  int nextSpec_ = 1;
  int groupDepth_ = 0;
  bool groupEdited_ = false;
  std::string groupName_;
  std::unique_ptr<Snapshot> groupBefore_;
  std::vector<std::pair<std::string, std::unique_ptr<Snapshot>>> undo_;
  BeeGlobals ownWords_ = {nullptr, 0};
  BeeGlobals* callbackWords_ = &ownWords_;
};

}  // namespace standin
