// The project side of the composition engine: items and layers behind their handles,
// the queries of the host library, undo groups and undo steps by snapshot.
#include "composition_engine.h"
#include "engine_state.h"

#include "general_host.h"
#include "host_state.h"

#include <climits>
#include <cstring>

namespace standin {

// The value goes into bytes 0 to 3 and the scale into bytes 4 to 7, in host byte order, unchanged:
// a zero or negative scale is stored as given and only interpreted when the time is read back.
HostTime MakeTime(int32_t value, int32_t scale) {
  HostTime time;
  std::memcpy(time.bytes, &value, 4);
  std::memcpy(time.bytes + 4, &scale, 4);
  return time;
}

namespace {

// Both halves are widened to int64 so that CompareTimes can multiply them without overflow; any
// scale that is not positive, negative as well as zero, is read as 1.
void SplitTime(const HostTime& time, int64_t* value, int64_t* scale) {
  int32_t v;
  int32_t s;
  std::memcpy(&v, time.bytes, 4);
  std::memcpy(&s, time.bytes + 4, 4);
  *value = v;
  *scale = s > 0 ? s : 1;
}

// At most 31 characters and a zero into a 32-byte field.
void CopyName(const std::string& name, char* field, size_t size) {
  // The field must hold at least one byte. With size 32, a 40-character name copies 31 characters
  // and puts the zero at index 31, and a 5-character name puts it at index 5.
  size_t length = name.size() < size - 1 ? name.size() : size - 1;
  std::memcpy(field, name.data(), length);
  field[length] = 0;
}

// SyncLayerTable keeps the layer count as an int16 in bytes 8 and 9 of this block; the bytes
// before it stay zero.
constexpr int32_t kLayerTableBytes = 10;
// Plus the zero, this gives the 32-byte field that GetItemName fills.
constexpr int32_t kItemNameCharacters = 31;

}  // namespace

// Compares by cross-multiplying instead of dividing, so different scales need no rounding: 1/30
// against 2/60 gives 60 against 60, which is equal. Two int32 factors always fit in int64.
int CompareTimes(const HostTime& a, const HostTime& b) {
  int64_t av, as, bv, bs;
  SplitTime(a, &av, &as);
  SplitTime(b, &bv, &bs);
  int64_t left = av * bs;
  int64_t right = bv * as;
  return left < right ? -1 : left > right ? 1 : 0;
}

// Because a layer's out point is excluded, a time at or beyond this one never counts as active for
// a layer with the default out point.
HostTime EndOfTime() { return MakeTime(INT32_MAX, 1); }

// Made on first use and never deleted, so the `this` captured by the reset hook stays valid.
Composer& Composer::Get() {
  static Composer* composer = new Composer();
  return *composer;
}

Composer::Composer() {
  // Registering here ties every Host::Reset to Reset below.
  Host::Get().AddResetHook([this] { Reset(); });
}

// UseCallbackWords is not undone, so the words cleared below may be the library's BEE_G export.
// The image options go back to their defaults for the next images made.
void Composer::Reset() {
  // The handles themselves go with the host's handle memory.
  order_.clear();
  items_.clear();
  layers_.clear();
  worlds_.clear();
  specs_.clear();
  groupDepth_ = 0;
  groupEdited_ = false;
  groupName_.clear();
  groupBefore_.reset();
  undo_.clear();
  *callbackWords_ = BeeGlobals{nullptr, 0};
  worldRowPadPixels = 0;
  recordShowsPixelAddress = true;
  layerInfoFillsNames = false;
}

// ----- Building -----

ItemHandle Composer::MakeItem(int16_t type, const std::string& name, ItemHandle folder) {
  // Record fields not set here read as zero. The record's type mirrors ItemData::type, but
  // ItemType answers from ItemData. The folder is not checked.
  ItemHandle handle = Host::Get().handles.Allocate(sizeof(CompItemRecord));
  std::memset(*handle, 0, sizeof(CompItemRecord));
  ItemRecordOf(handle)->type = type;
  auto item = std::make_unique<ItemData>();
  item->type = type;
  item->name = name;
  item->folder = folder;
  items_[handle] = std::move(item);
  // Appending here is what gives Items() its creation order.
  order_.push_back(handle);
  return handle;
}

ItemHandle Composer::NewFolder(const std::string& name, ItemHandle folder) {
  return MakeItem(kItemFolder, name, folder);
}

ItemHandle Composer::NewFootage(const std::string& name, int32_t width, int32_t height, std::vector<uint8_t> argb,
                                ItemHandle folder) {
  // The pixel buffer must be exactly width·height·4 bytes (2×3 needs 24); otherwise nothing is
  // made and NULL is returned.
  if (width < 1 || height < 1 || argb.size() != static_cast<size_t>(width) * height * 4) return nullptr;
  ItemHandle handle = MakeItem(kItemFootage, name, folder);
  ItemData& item = *items_[handle];
  item.width = width;
  item.height = height;
  item.argb = std::move(argb);
  item.video = true;
  (*handle)[kItemFlagsByte] = kSourceHasVideo;
  return handle;
}

// video stays false and the flags byte stays zero, so MakeLayer leaves the video switch of its
// layers off and FootagePixels returns NULL for it.
ItemHandle Composer::NewSoundFootage(const std::string& name, ItemHandle folder) {
  return MakeItem(kItemFootage, name, folder);
}

ItemHandle Composer::NewComposition(const std::string& name, int32_t width, int32_t height, ItemHandle folder) {
  // Sides are limited to 1..kMaxCompSide; GetCompDimensions later narrows them to int16.
  if (width < 1 || height < 1 || width > kMaxCompSide || height > kMaxCompSide) return nullptr;
  ItemHandle handle = MakeItem(kItemComposition, name, folder);
  ItemData& item = *items_[handle];
  item.width = width;
  item.height = height;
  item.video = true;
  (*handle)[kItemFlagsByte] = kSourceHasVideo;
  // The layer table is a separate handle that holds only the count; the layers themselves live in
  // ItemData::layers.
  Handle table = Host::Get().handles.Allocate(kLayerTableBytes);
  std::memset(*table, 0, kLayerTableBytes);
  WorldHandle image = nullptr;
  MakeWorld(width, height, &image);
  item.layerTable = table;
  item.image = image;
  CompItemRecord* record = ItemRecordOf(handle);
  record->layers = table;
  record->image = image;
  // The defaults are downsample 1 and time 0/1, with a 1/30 span copied into renderSpan as raw
  // bytes because that field is not a HostTime.
  record->downsample = 1;
  record->time = MakeTime(0, 1);
  HostTime frame = MakeTime(1, 30);
  std::memcpy(record->renderSpan, frame.bytes, sizeof record->renderSpan);
  return handle;
}

// The caller must pass known items: both FindItem results are dereferenced. Inserting at the front
// makes the new layer index 0 and moves every older layer down by one, and the table count is then
// rewritten.
LayerHandle Composer::MakeLayer(ItemHandle composition, ItemHandle source, Fixed x, Fixed y) {
  LayerHandle handle = Host::Get().handles.Allocate(sizeof(CompLayerRecord));
  std::memset(*handle, 0, sizeof(CompLayerRecord));
  CompLayerRecord* record = LayerRecordOf(handle);
  record->source = source;
  record->transfer = TransferModeRecord{2, 0, 0};
  record->switches = FindItem(source)->video ? kSwitchVideo : 0;
  auto layer = std::make_unique<LayerData>();
  layer->state.composition = composition;
  layer->state.in = MakeTime(0, 1);
  layer->state.out = EndOfTime();
  layer->state.x = x;
  layer->state.y = y;
  layers_[handle] = std::move(layer);
  std::vector<LayerHandle>& list = FindItem(composition)->layers;
  list.insert(list.begin(), handle);
  SyncLayerTable(composition);
  return handle;
}

LayerHandle Composer::AddLayer(ItemHandle composition, ItemHandle source, Fixed x, Fixed y) {
  ItemData* comp = FindItem(composition);
  ItemData* item = FindItem(source);
  // Rejects a target that is not a composition, a folder as a source, and a source that is or
  // contains the target. For example, if A has a layer of B, AddLayer(B, A) finds B inside A and
  // answers NULL.
  if (comp == nullptr || comp->type != kItemComposition || item == nullptr || item->type == kItemFolder ||
      Contains(source, composition, 0)) {
    return nullptr;
  }
  return MakeLayer(composition, source, x, y);
}

void Composer::SyncLayerTable(ItemHandle composition) {
  ItemData* item = FindItem(composition);
  int16_t count = static_cast<int16_t>(item->layers.size());
  // Writes the count in host order at offset 8 of the table block; the composition must be known.
  std::memcpy(*item->layerTable + 8, &count, 2);
}

// Whether `source` is `composition` or shows it through its layers.
bool Composer::Contains(ItemHandle source, ItemHandle composition, int depth) const {
  if (source == composition) return true;
  const ItemData* item = FindItem(source);
  // A chain deeper than kMaxNesting counts as containing, so over-deep nesting is refused. Footage
  // and unknown items end the search with false.
  if (item == nullptr || item->type != kItemComposition || depth > kMaxNesting) return depth > kMaxNesting;
  for (LayerHandle layer : item->layers) {
    if (Contains(LayerRecordOf(layer)->source, composition, depth + 1)) return true;
  }
  return false;
}

// ----- Looking -----

Composer::ItemData* Composer::FindItem(ItemHandle item) const {
  // Every query below turns an unknown handle's NULL into an empty answer: "", NULL, 0 or (0, 0).
  auto found = items_.find(item);
  return found != items_.end() ? found->second.get() : nullptr;
}

Composer::LayerData* Composer::FindLayer(LayerHandle layer) const {
  auto found = layers_.find(layer);
  return found != layers_.end() ? found->second.get() : nullptr;
}

bool Composer::IsItem(ItemHandle item) const { return FindItem(item) != nullptr; }
bool Composer::IsLayer(LayerHandle layer) const { return FindLayer(layer) != nullptr; }
// Returns a copy, so the caller may keep it while items are made or restored.
std::vector<ItemHandle> Composer::Items() const { return order_; }

std::string Composer::ItemName(ItemHandle item) const {
  const ItemData* found = FindItem(item);
  return found != nullptr ? found->name : std::string();
}

ItemHandle Composer::ItemFolder(ItemHandle item) const {
  const ItemData* found = FindItem(item);
  return found != nullptr ? found->folder : nullptr;
}

int16_t Composer::ItemType(ItemHandle item) const {
  const ItemData* found = FindItem(item);
  return found != nullptr ? found->type : 0;
}

int32_t Composer::ItemWidth(ItemHandle item) const {
  const ItemData* found = FindItem(item);
  return found != nullptr ? found->width : 0;
}

int32_t Composer::ItemHeight(ItemHandle item) const {
  const ItemData* found = FindItem(item);
  return found != nullptr ? found->height : 0;
}

const std::vector<uint8_t>* Composer::FootagePixels(ItemHandle item) const {
  const ItemData* found = FindItem(item);
  // NULL for folders, compositions and sound-only footage.
  return found != nullptr && found->type == kItemFootage && found->video ? &found->argb : nullptr;
}

std::pair<int32_t, int32_t> Composer::PixelAspect(ItemHandle composition) const {
  const ItemData* found = FindItem(composition);
  return found != nullptr ? std::make_pair(found->aspectNumerator, found->aspectDenominator) : std::make_pair(0, 0);
}

int32_t Composer::LayerCount(ItemHandle composition) const {
  const ItemData* found = FindItem(composition);
  return found != nullptr ? static_cast<int32_t>(found->layers.size()) : 0;
}

LayerHandle Composer::Layer(ItemHandle composition, int32_t index) const {
  const ItemData* found = FindItem(composition);
  // Index 0 is the layer added most recently.
  if (found == nullptr || index < 0 || index >= static_cast<int32_t>(found->layers.size())) return nullptr;
  return found->layers[index];
}

ItemHandle Composer::LayerComposition(LayerHandle layer) const {
  const LayerData* found = FindLayer(layer);
  return found != nullptr ? found->state.composition : nullptr;
}

Composer::LayerState* Composer::State(LayerHandle layer) {
  LayerData* found = FindLayer(layer);
  return found != nullptr ? &found->state : nullptr;
}

// The handle's block is read as the record without a lookup, so only handles of known layers may
// be passed here.
CompLayerRecord* Composer::LayerRecordOf(LayerHandle layer) const { return reinterpret_cast<CompLayerRecord*>(*layer); }

CompItemRecord* Composer::ItemRecordOf(ItemHandle item) const { return reinterpret_cast<CompItemRecord*>(*item); }

void Composer::SetTime(ItemHandle composition, const HostTime& time) { ItemRecordOf(composition)->time = time; }

void Composer::SetDownsample(ItemHandle composition, int32_t factor) { ItemRecordOf(composition)->downsample = factor; }

WorldHandle Composer::CompImage(ItemHandle composition) const {
  const ItemData* found = FindItem(composition);
  return found != nullptr ? found->image : nullptr;
}

// ----- Host library queries -----

int32_t Composer::GetIndLayer(ItemHandle composition, int32_t index, LayerHandle* layer) {
  Host& host = Host::Get();
  // Enter logs the call and answers a planned fault before the arguments are checked; such a fault
  // leaves *layer untouched.
  int32_t fault = GeneralHost::Get().Enter("BEE_GetIndLayer", std::to_string(index));
  if (fault != 0) return fault;
  const ItemData* item = FindItem(composition);
  if (item == nullptr || item->type != kItemComposition || index < 0 ||
      index >= static_cast<int32_t>(item->layers.size())) {
    host.Misuse("BEE_GetIndLayer of an unknown composition or layer index " + std::to_string(index));
    return kEngineBadParameter;
  }
  *layer = item->layers[index];
  return 0;
}

int32_t Composer::LayerActive(LayerHandle layer, const HostTime* time, uint8_t* active) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_LayerActive");
  if (fault != 0) return fault;
  const LayerData* found = FindLayer(layer);
  if (found == nullptr || time == nullptr) {
    host.Misuse("BEE_LayerActive of an unknown layer");
    return kEngineBadParameter;
  }
  // The switch is read from the record, so a module's change to it counts at once. The in point is
  // included and the out point excluded: with in 0/1 and out 2/1, the time 60/30 equals the out
  // point and is inactive.
  bool on = (LayerRecordOf(layer)->switches & kSwitchVideo) != 0;
  *active = on && CompareTimes(*time, found->state.in) >= 0 && CompareTimes(*time, found->state.out) < 0;
  return 0;
}

int32_t Composer::GetItemName(ItemHandle item, char* name) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_GetItemName");
  if (fault != 0) return fault;
  const ItemData* found = FindItem(item);
  if (found == nullptr) {
    host.Misuse("BEE_GetItemName of an unknown item");
    return kEngineBadParameter;
  }
  // `name` must have room for 32 bytes.
  CopyName(found->name, name, kItemNameCharacters + 1);
  return 0;
}

int32_t Composer::GetCompDimensions(ItemHandle composition, int16_t* width, int16_t* height) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_GetCompDimensionsDSF");
  if (fault != 0) return fault;
  const ItemData* found = FindItem(composition);
  if (found == nullptr || found->type != kItemComposition) {
    host.Misuse("BEE_GetCompDimensionsDSF of an unknown composition");
    return kEngineBadParameter;
  }
  // Rounding is upward: 1001 pixels at factor 2 gives (1001 + 1) / 2 = 501.
  int32_t factor = DownsampleOf(*ItemRecordOf(composition));
  *width = static_cast<int16_t>((found->width + factor - 1) / factor);
  *height = static_cast<int16_t>((found->height + factor - 1) / factor);
  return 0;
}

int32_t Composer::GetLayerInfo(LayerHandle layer, LayerInfo* info) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_GetLayerInfo");
  if (fault != 0) return fault;
  const LayerData* found = FindLayer(layer);
  if (found == nullptr) {
    host.Misuse("BEE_GetLayerInfo of an unknown layer");
    return kEngineBadParameter;
  }
  // Zeroing first pads short names with zeros. With layerInfoFillsNames set, a name as long as the
  // field or longer fills all of it without a zero; otherwise it is cut to one byte less than the
  // field, followed by a zero.
  std::memset(info, 0, sizeof *info);
  auto fill = [this](const std::string& name, char* field, size_t size) {
    if (layerInfoFillsNames && name.size() >= size) {
      std::memcpy(field, name.data(), size);  // the whole field, no zero
    } else {
      CopyName(name, field, size);
    }
  };
  fill(found->state.name, info->name, sizeof info->name);
  // An unknown source gives an empty source name through ItemName.
  fill(ItemName(LayerRecordOf(layer)->source), info->sourceName, sizeof info->sourceName);
  return 0;
}

int32_t Composer::GetStream(LayerHandle layer, int32_t stream, const HostTime* time, double* value) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_GetStreamFPV", std::to_string(stream));
  if (fault != 0) return fault;
  const LayerData* found = FindLayer(layer);
  if (found == nullptr || stream != kStreamOpacity || time == nullptr) {
    host.Misuse("BEE_GetStreamFPV of an unknown layer or stream " + std::to_string(stream));
    return kEngineBadParameter;
  }
  *value = found->state.opacity;
  return 0;
}

int32_t Composer::SetStream(LayerHandle layer, int32_t stream, const HostTime* time, double value) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_CmdSetStreamFPV", std::to_string(stream) + " " + std::to_string(value));
  if (fault != 0) return fault;
  LayerData* found = FindLayer(layer);
  if (found == nullptr || stream != kStreamOpacity || time == nullptr) {
    host.Misuse("BEE_CmdSetStreamFPV of an unknown layer or stream " + std::to_string(stream));
    return kEngineBadParameter;
  }
  // Outside a group, the edit becomes its own "Set Opacity" step with a snapshot taken before it;
  // inside a group it only marks the group as edited, and StartGroup's snapshot covers it. The
  // value is stored without a range check.
  std::unique_ptr<Snapshot> before = groupDepth_ == 0 ? TakeSnapshot() : nullptr;
  found->state.opacity = value;
  if (before) {
    undo_.emplace_back("Set Opacity", std::move(before));
  } else {
    groupEdited_ = true;
  }
  return 0;
}

int32_t Composer::SetCallback(HostCallbackFunc callback, int32_t refcon) {
  int32_t fault = GeneralHost::Get().Enter("BEE_SetCallbackFunc");
  if (fault != 0) return fault;
  *callbackWords_ = BeeGlobals{callback, refcon};
  return 0;
}

// ----- Undo -----

std::unique_ptr<Composer::Snapshot> Composer::TakeSnapshot() const {
  // Copies every item's and every layer's engine data together with the raw bytes of its record,
  // so fields that modules change in place (switches, transfer mode, time, downsample) are
  // restored too. The handles are referred to, not copied.
  auto snapshot = std::make_unique<Snapshot>();
  snapshot->order = order_;
  for (const auto& entry : items_) {
    const char* block = *entry.first;
    snapshot->items[entry.first] = {*entry.second, std::vector<uint8_t>(block, block + sizeof(CompItemRecord))};
  }
  for (const auto& entry : layers_) {
    const char* block = *entry.first;
    snapshot->layers[entry.first] = {entry.second->state,
                                     std::vector<uint8_t>(block, block + sizeof(CompLayerRecord))};
  }
  return snapshot;
}

void Composer::DisposeLayer(LayerHandle layer) {
  // The layer is not taken out of its composition's list; Restore relies on overwriting those
  // lists right afterwards.
  layers_.erase(layer);
  Host::Get().handles.Dispose(layer);
}

void Composer::DisposeItem(ItemHandle handle) {
  ItemData* item = FindItem(handle);
  // The item's layer table and image go with it, and the image leaves worlds_ as well.
  if (item->layerTable != nullptr) Host::Get().handles.Dispose(item->layerTable);
  if (item->image != nullptr) {
    worlds_.erase(item->image);
    Host::Get().handles.Dispose(item->image);
  }
  items_.erase(handle);
  Host::Get().handles.Dispose(handle);
}

void Composer::Restore(const Snapshot& snapshot) {
  // Layers and items made after the snapshot are disposed of first, so only handles that the
  // snapshot knows remain to be restored.
  std::vector<LayerHandle> goneLayers;
  for (const auto& entry : layers_) {
    if (snapshot.layers.count(entry.first) == 0) goneLayers.push_back(entry.first);
  }
  for (LayerHandle layer : goneLayers) DisposeLayer(layer);
  std::vector<ItemHandle> goneItems;
  for (const auto& entry : items_) {
    if (snapshot.items.count(entry.first) == 0) goneItems.push_back(entry.first);
  }
  for (ItemHandle item : goneItems) DisposeItem(item);
  order_ = snapshot.order;
  for (const auto& entry : snapshot.items) {
    ItemData& item = *items_[entry.first];
    // Frame locks are live render state and are not undone, so a frame locked before the undo
    // still matches its RenderUnlock.
    int frameLocks = item.frameLocks;
    item = entry.second.first;
    item.frameLocks = frameLocks;
    std::memcpy(*entry.first, entry.second.second.data(), entry.second.second.size());
  }
  for (const auto& entry : snapshot.layers) {
    layers_[entry.first]->state = entry.second.first;
    std::memcpy(*entry.first, entry.second.second.data(), entry.second.second.size());
  }
  // The table handles are not in the snapshot, so each count is rewritten from the restored layer
  // lists.
  for (const auto& entry : items_) {
    if (entry.second->type == kItemComposition) SyncLayerTable(entry.first);
  }
}

int32_t Composer::StartGroup(const char* name) {
  // A planned fault returns before the depth rises, so a failed StartGroup needs no EndGroup.
  int32_t fault = GeneralHost::Get().Enter("BEE_StartGroup", name != nullptr ? name : "NULL");
  if (fault != 0) return fault;
  // Only the outermost start takes the name and the snapshot; the names of nested groups are
  // dropped.
  if (groupDepth_++ == 0) {
    groupName_ = name != nullptr ? name : "";
    groupEdited_ = false;
    groupBefore_ = TakeSnapshot();
  }
  return 0;
}

int32_t Composer::EndGroup() {
  Host& host = Host::Get();
  // The fault is held back, not returned here, so the group is ended even when a failure is
  // planned.
  int32_t fault = GeneralHost::Get().Enter("BEE_EndGroup");
  if (groupDepth_ == 0) {
    host.Misuse("BEE_EndGroup without BEE_StartGroup");
    // An EndGroup with no open group answers the planned fault if there is one, else
    // kEngineBadParameter.
    return fault != 0 ? fault : kEngineBadParameter;
  }
  if (--groupDepth_ == 0) {
    // A group without an edit is no undo step.
    if (groupEdited_) undo_.emplace_back(groupName_, std::move(groupBefore_));
    groupBefore_.reset();
  }
  return fault;
}

// There is no redo: each undone step is popped and gone.
int32_t Composer::Undo() {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_Undo");
  if (fault != 0) return fault;
  if (groupDepth_ > 0) {
    host.Misuse("BEE_Undo inside an undo group");
    return kEngineBadParameter;
  }
  if (undo_.empty()) return 0;
  Restore(*undo_.back().second);
  undo_.pop_back();
  return 0;
}

std::vector<std::string> Composer::UndoSteps() const {
  std::vector<std::string> names;
  for (const auto& step : undo_) names.push_back(step.first);
  return names;
}

SeqSpec Composer::NewSeqSpec(const std::string& path, int32_t layer) {
  // Each call gives a new value from the counter, and the map keeps the path and layer until the
  // footage command consumes the spec. Reset leaves nextSpec_ alone, so values are not reused
  // after a reset.
  SeqSpec spec = reinterpret_cast<SeqSpec>(static_cast<intptr_t>(0x5000 + nextSpec_++));
  specs_[spec] = {path, layer};
  return spec;
}

}  // namespace standin
