#include "toolbox_state.h"

#include "host_state.h"

#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

// The resource types LoadResource treats specially: DLOG and DITL lose a leading version word,
// PICT its three leading bytes.
constexpr uint32_t kDialogTemplate = FourCharCode('D', 'L', 'O', 'G');
constexpr uint32_t kItemList = FourCharCode('D', 'I', 'T', 'L');
constexpr uint32_t kPicture = FourCharCode('P', 'I', 'C', 'T');
// Height of the strip just above a dialog's content bounds that FindWindowPart reports as the
// title bar and that Drag events aim at.
constexpr int16_t kTitleBarHeight = 20;
constexpr int16_t kPartInContent = 3;
// A dialog loop that keeps asking after its script ran out would never end: stop the
// test program rather than hang.
constexpr int kEmptyScriptCallsBeforeAbort = 100;

// Low byte first, then the result is reinterpreted as signed: bytes 0xFF, 0xFF give -1.
int16_t ReadLe16(const uint8_t* bytes) { return static_cast<int16_t>(bytes[0] | (bytes[1] << 8)); }

// Four consecutive little-endian words in Rect's field order top, left, bottom, right, eight bytes
// in all.
Rect ReadRect(const uint8_t* bytes) {
  return Rect{ReadLe16(bytes), ReadLe16(bytes + 2), ReadLe16(bytes + 4), ReadLe16(bytes + 6)};
}

// Half-open test: the top and left edges are inside, the bottom and right edges are not, so two
// boxes sharing an edge never both claim a point.
bool Contains(const Rect& rect, int32_t v, int32_t h) {
  return v >= rect.top && v < rect.bottom && h >= rect.left && h < rect.right;
}

// Bit 0x80 is masked off, so it does not change whether an item is a control; kinds from
// kItemPushButton up to 7 get a control handle in NewDialog.
bool IsControl(int16_t type) {
  int16_t kind = type & 0x7F;
  return kind >= kItemPushButton && kind <= 7;
}

bool IsUserItem(int16_t type) { return (type & 0x7F) == kItemUserEnabled; }

// Formats a rect as top,left,bottom,right for the host log.
std::string RectText(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

// The items of a loaded DITL (without its version word): count - 1, then per item a
// placeholder, the box, type, data length and data, padded to an even length.
bool ParseItemList(const uint8_t* bytes, int32_t size, std::vector<OpaqueWindow::Item>* items) {
  if (size < 2) return false;
  // The stored count is one less than the item total: a stored 0 gives one item, and a stored -1
  // gives none.
  int32_t count = ReadLe16(bytes) + 1;
  int32_t at = 2;
  for (int32_t i = 0; i < count; ++i) {
    // Each item header is 14 bytes: four placeholder bytes, the eight-byte box at offset 4, the
    // type byte at 12 and the data length at 13.
    if (at + 14 > size) return false;
    OpaqueWindow::Item item;
    item.box = ReadRect(bytes + at + 4);
    item.type = bytes[at + 12];
    int32_t length = bytes[at + 13];
    at += 14;
    if (at + length > size) return false;
    item.text.assign(reinterpret_cast<const char*>(bytes + at), length);
    // Data is padded to an even length: a 5-byte text advances `at` by 6, a 4-byte one by 4.
    at += length + (length & 1);
    // NewDialog fills in handles for controls later; value and hilite start at zero.
    item.handle = nullptr;
    item.value = 0;
    item.hilite = 0;
    items->push_back(item);
  }
  return true;
}

}  // namespace

std::string FourCharText(uint32_t code) {
  std::string text;
  // Emits the most significant byte first, one character per byte, with no check that the bytes
  // are printable.
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return text;
}

void ResourceFile::Add(uint32_t type, int16_t id, std::vector<uint8_t> stored) {
  // A second Add with the same type and id replaces the stored bytes.
  resources_[{type, id}] = std::move(stored);
}

void ResourceFile::AddTable(const KmxModuleResource* table) {
  // Stops at the first entry whose type is 0; each id is cast to int16_t.
  for (; table != nullptr && table->type != 0; ++table) {
    Add(table->type, static_cast<int16_t>(table->id), std::vector<uint8_t>(table->bytes, table->bytes + table->size));
  }
}

const std::vector<uint8_t>* ResourceFile::Find(uint32_t type, int16_t id) const {
  auto it = resources_.find({type, id});
  return it == resources_.end() ? nullptr : &it->second;
}

ScriptedEvent ScriptedEvent::Click(int16_t item) {
  ScriptedEvent event;
  event.kind = kClickItem;
  event.item = item;
  return event;
}

ScriptedEvent ScriptedEvent::MouseDown(int16_t v, int16_t h) {
  ScriptedEvent event;
  event.kind = kMouseDown;
  event.where = Point16{v, h};
  return event;
}

ScriptedEvent ScriptedEvent::Drag() {
  ScriptedEvent event;
  event.kind = kDrag;
  return event;
}

ScriptedEvent ScriptedEvent::Key(uint8_t key, int16_t modifiers) {
  ScriptedEvent event;
  event.kind = kKey;
  event.key = key;
  event.modifiers = modifiers;
  return event;
}

// Relies on the defaults: kind kNull and every other field zero.
ScriptedEvent ScriptedEvent::Null() { return ScriptedEvent(); }

ScriptedEvent ScriptedEvent::Update(bool otherWindow) {
  ScriptedEvent event;
  event.kind = kUpdate;
  event.otherWindow = otherWindow;
  return event;
}

ScriptedEvent ScriptedEvent::Activate(bool otherWindow) {
  ScriptedEvent event;
  event.kind = kActivate;
  event.otherWindow = otherWindow;
  return event;
}

// A function-local static, so construction, including the first Reset and the hook registration,
// happens on the first call.
Toolbox& Toolbox::Get() {
  static Toolbox toolbox;
  return toolbox;
}

Toolbox::Toolbox() {
  Reset();
  // Registered once for the object's lifetime, so every later Host::Reset restores the defaults
  // below.
  Host::Get().AddResetHook([this] { Reset(); });
}

void Toolbox::Reset() {
  // Runs before the handle manager frees every block: forget, do not dispose.
  screen = Rect{0, 0, 768, 1024};
  desktop = Rect{20, 0, 768, 1024};
  gestalt_.clear();
  gestalt_[FourCharCode('s', 'y', 's', 'v')] = 0x0700;
  // The host's resources are replaced by an empty file, so a test must add them again after each
  // reset.
  hostResources = ResourceFile();
  moduleFile_ = nullptr;
  loaded_.clear();
  script_.clear();
  // Clearing the counter gives each test its own allowance of empty ModalDialog calls before the
  // abort.
  emptyScriptCalls_ = 0;
  dialogs_.clear();
  pointers_.clear();
  memError = 0;
  ticks = 0;
}

void Toolbox::SetGestalt(uint32_t selector, int32_t value) { gestalt_[selector] = value; }

void Toolbox::RemoveGestalt(uint32_t selector) { gestalt_.erase(selector); }

bool Toolbox::GestaltValue(uint32_t selector, int32_t* value) const {
  auto it = gestalt_.find(selector);
  // *value is left untouched when the selector is unknown.
  if (it == gestalt_.end()) return false;
  *value = it->second;
  return true;
}

void Toolbox::UseModuleResources(const ResourceFile* file) { moduleFile_ = file; }

void Toolbox::CloseResources(const ResourceFile* file) {
  if (moduleFile_ == file) moduleFile_ = nullptr;
  // Disposes every handle cached from `file`, live or not, and removes its entries, so the next
  // LoadResource copies the stored bytes afresh.
  for (auto it = loaded_.begin(); it != loaded_.end();) {
    if (std::get<0>(it->first) == file) {
      Host::Get().handles.Dispose(it->second);
      it = loaded_.erase(it);
    } else {
      ++it;
    }
  }
}

Handle Toolbox::LoadResource(uint32_t type, int16_t id, bool moduleFileOnly) {
  // Search order is the module file first, then the host's unless moduleFileOnly; a null module
  // file is skipped.
  const ResourceFile* files[2] = {moduleFile_, moduleFileOnly ? nullptr : &hostResources};
  HandleMemory& memory = Host::Get().handles;
  for (const ResourceFile* file : files) {
    if (file == nullptr) continue;
    const std::vector<uint8_t>* stored = file->Find(type, id);
    if (stored == nullptr) continue;
    auto key = std::make_tuple(file, type, id);
    auto it = loaded_.find(key);
    // A cached handle is reused only while the handle manager reports it live; otherwise the
    // resource is copied again and the cache entry overwritten.
    if (it != loaded_.end() && memory.IsLive(it->second)) return it->second;
    // Templates are loaded without their leading version word.
    size_t skip = 0;
    if (type == kDialogTemplate || type == kItemList) {
      // The version word is read little-endian and must equal 1; on a misuse NULL is returned
      // without trying the next file.
      if (stored->size() < 2 || ReadLe16(stored->data()) != 1) {
        Host::Get().Misuse(FourCharText(type) + " " + std::to_string(id) + " does not begin with version 1");
        return nullptr;
      }
      skip = 2;
    }
    // Pictures are stored after three bytes 3, 0, 0 and loaded without them.
    if (type == kPicture) {
      if (stored->size() < 3 || (*stored)[0] != 3 || (*stored)[1] != 0 || (*stored)[2] != 0) {
        Host::Get().Misuse("PICT " + std::to_string(id) + " does not begin with 3, 0, 0");
        return nullptr;
      }
      skip = 3;
    }
    // Example: a 30-byte stored DLOG becomes a 28-byte handle, and a 3-byte PICT an empty one, for
    // which no bytes are copied.
    int32_t size = static_cast<int32_t>(stored->size() - skip);
    Handle handle = memory.Allocate(size);
    if (handle == nullptr) return nullptr;
    if (size > 0) std::memcpy(*handle, stored->data() + skip, size);
    memory.SetState(handle, HandleMemory::kStateResource | HandleMemory::kStatePurgeable);
    // Keyed by file, so the same type and id in the module and host files give two distinct
    // handles.
    loaded_[key] = handle;
    return handle;
  }
  return nullptr;
}

void Toolbox::QueueEvents(const std::vector<ScriptedEvent>& events) {
  script_.insert(script_.end(), events.begin(), events.end());
}

OpaqueWindow* Toolbox::NewDialog(int16_t id) {
  Host& host = Host::Get();
  Handle dialogTemplate = LoadResource(kDialogTemplate, id, false);
  // Requires at least 22 bytes; the fields read are bounds at offsets 0 to 7, windowKind at 8 and
  // the DITL id at 18.
  if (dialogTemplate == nullptr || host.handles.Size(dialogTemplate) < 22) {
    host.Misuse("GetNewDialog " + std::to_string(id) + " finds no usable DLOG");
    return nullptr;
  }
  // The template as GetResource loaded it (and the module may have adjusted it).
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*dialogTemplate);
  auto dialog = std::make_unique<OpaqueWindow>();
  dialog->id = id;
  dialog->bounds = ReadRect(bytes);
  dialog->windowKind = ReadLe16(bytes + 8);
  int16_t listId = ReadLe16(bytes + 18);
  Handle itemList = LoadResource(kItemList, listId, false);
  if (itemList == nullptr ||
      !ParseItemList(reinterpret_cast<const uint8_t*>(*itemList), host.handles.Size(itemList), &dialog->items)) {
    host.Misuse("GetNewDialog " + std::to_string(id) + " finds no usable DITL " + std::to_string(listId));
    // The partly built dialog is destroyed by its unique_ptr on this return, and nothing is added
    // to dialogs_.
    return nullptr;
  }
  for (OpaqueWindow::Item& item : dialog->items) {
    if (!IsControl(item.type)) continue;
    // Each control gets its own zeroed 8-byte handle, which FindControl later matches as its
    // ControlHandle; other items keep NULL here.
    item.handle = host.handles.Allocate(8);
    if (item.handle == nullptr) return nullptr;
    std::memset(*item.handle, 0, 8);
  }
  host.log.Add("NewDialog " + std::to_string(id) + " bounds=" + RectText(dialog->bounds) +
               " kind=" + std::to_string(dialog->windowKind));
  // The newest dialog is last, so FrontDialog and FindWindowPart treat it as front-most.
  dialogs_.push_back(std::move(dialog));
  return dialogs_.back().get();
}

bool Toolbox::DisposeDialog(OpaqueWindow* dialog) {
  // Disposes only control handles; a user item's handle holds its procedure and is left alone.
  // Returns false for a pointer that is not an open dialog.
  for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
    if (it->get() != dialog) continue;
    for (OpaqueWindow::Item& item : dialog->items) {
      if (IsControl(item.type) && item.handle != nullptr) Host::Get().handles.Dispose(item.handle);
    }
    dialogs_.erase(it);
    return true;
  }
  return false;
}

OpaqueWindow* Toolbox::FindDialog(WindowPtr window) const {
  for (const auto& dialog : dialogs_) {
    if (dialog.get() == window) return dialog.get();
  }
  return nullptr;
}

OpaqueWindow* Toolbox::FindControl(ControlHandle control, int16_t* item) const {
  if (control == nullptr) return nullptr;
  for (const auto& dialog : dialogs_) {
    for (size_t i = 0; i < dialog->items.size(); ++i) {
      if (IsControl(dialog->items[i].type) && dialog->items[i].handle == control) {
        *item = static_cast<int16_t>(i + 1);
        return dialog.get();
      }
    }
  }
  return nullptr;
}

OpaqueWindow* Toolbox::FrontDialog() const { return dialogs_.empty() ? nullptr : dialogs_.back().get(); }

int16_t Toolbox::FindWindowPart(Point16 where, WindowPtr* window) const {
  // Walks from the newest dialog back, so where dialogs overlap the front-most one wins.
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
    const Rect& bounds = (*it)->bounds;
    // Example: bounds 60,40,200,300 give a title bar of 40,40,60,300, so a point at v 50 is in the
    // drag part and one at v 60 is already content.
    Rect titleBar = {static_cast<int16_t>(bounds.top - kTitleBarHeight), bounds.left, bounds.top, bounds.right};
    int16_t part = Contains(titleBar, where.v, where.h) ? kPartInDrag
                   : Contains(bounds, where.v, where.h) ? kPartInContent
                                                        : 0;
    if (part != 0) {
      *window = it->get();
      return part;
    }
  }
  *window = nullptr;
  return 0;
}

DialogEvent Toolbox::MakeEvent(const ScriptedEvent& scripted, const OpaqueWindow& dialog) const {
  DialogEvent event;
  // Zeroes the whole record first so fields a kind leaves unset read as 0.
  std::memset(&event, 0, sizeof event);
  event.time = ticks;
  event.modifiers = scripted.modifiers;
  switch (scripted.kind) {
    case ScriptedEvent::kClickItem: {
      event.what = kEventMouseDown;
      // For an out-of-range item the event is still a mouse down, at 0,0, after the misuse is
      // reported.
      if (scripted.item < 1 || scripted.item > static_cast<int16_t>(dialog.items.size())) {
        Host::Get().Misuse("script clicks item " + std::to_string(scripted.item) + " of a dialog without it");
        break;
      }
      const Rect& box = dialog.items[scripted.item - 1].box;
      // The item box is local, so its centre is shifted by the content's top-left. Example: bounds
      // top 100, left 50 and box 10,20,30,80 give where 120,100.
      event.where.v = static_cast<int16_t>(dialog.bounds.top + (box.top + box.bottom) / 2);
      event.where.h = static_cast<int16_t>(dialog.bounds.left + (box.left + box.right) / 2);
      break;
    }
    case ScriptedEvent::kMouseDown:
      event.what = kEventMouseDown;
      event.where = scripted.where;
      break;
    case ScriptedEvent::kDrag:
      event.what = kEventMouseDown;
      // Half the title bar height above the content: bounds top 60 gives v 50, the bar's middle
      // row, centred horizontally.
      event.where.v = static_cast<int16_t>(dialog.bounds.top - kTitleBarHeight / 2);
      event.where.h = static_cast<int16_t>((dialog.bounds.left + dialog.bounds.right) / 2);
      break;
    case ScriptedEvent::kKey:
      event.what = kEventKeyDown;
      event.message = scripted.key;
      break;
    case ScriptedEvent::kNull:
      event.what = kEventNull;
      break;
    case ScriptedEvent::kUpdate:
    case ScriptedEvent::kActivate:
      event.what = scripted.kind == ScriptedEvent::kUpdate ? kEventUpdate : kEventActivate;
      // The message carries the window pointer; for otherWindow it is otherWindow_, which never
      // equals an open dialog, so RunModalDialog does not redraw on it.
      event.message = reinterpret_cast<intptr_t>(
          scripted.otherWindow ? static_cast<const OpaqueWindow*>(&otherWindow_) : &dialog);
      break;
  }
  return event;
}

void Toolbox::DrawDialog(OpaqueWindow* dialog) {
  Host::Get().log.Add("DrawDialog " + std::to_string(dialog->id));
  // Marked drawn before the user procedures run; after the first draw, only an update event for
  // this dialog draws it again.
  dialog->drawn = true;
  for (size_t i = 0; i < dialog->items.size(); ++i) {
    const OpaqueWindow::Item& item = dialog->items[i];
    if (IsUserItem(item.type) && item.handle != nullptr) {
      // A user item's handle field holds its procedure, called with the dialog and the item's
      // 1-based number.
      reinterpret_cast<UserItemProc>(item.handle)(dialog, static_cast<int16_t>(i + 1));
    }
  }
}

int16_t Toolbox::HitItem(const OpaqueWindow& dialog, Point16 where) const {
  // Converts the global point to the dialog's local coordinates before testing item boxes.
  int32_t v = where.v - dialog.bounds.top;
  int32_t h = where.h - dialog.bounds.left;
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    const OpaqueWindow::Item& item = dialog.items[i];
    // Where boxes overlap, the first enabled item in list order wins; a disabled item never hits,
    // so a click on it may fall through to an item behind it or give 0.
    if ((item.type & kItemDisabled) == 0 && Contains(item.box, v, h)) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

int16_t Toolbox::RunModalDialog(ModalFilterProc filter) {
  Host& host = Host::Get();
  OpaqueWindow* dialog = FrontDialog();
  if (dialog == nullptr) {
    host.Misuse("ModalDialog without a dialog");
    return 0;
  }
  if (!dialog->drawn) DrawDialog(dialog);
  for (;;) {
    if (script_.empty()) {
      host.Misuse("ModalDialog with an empty event script");
      // Each empty call returns 2 so module loops can end. The counter is cleared only by Reset,
      // so more than 100 such calls in one test, across all dialogs, abort the process.
      if (++emptyScriptCalls_ > kEmptyScriptCallsBeforeAbort) std::abort();
      return 2;  // Cancel ends the dialog loops of the modules
    }
    ScriptedEvent scripted = script_.front();
    script_.pop_front();
    DialogEvent event = MakeEvent(scripted, *dialog);
    host.log.Add("DialogEvent what=" + std::to_string(event.what) + " at=" + std::to_string(event.where.v) +
                 "," + std::to_string(event.where.h));
    int16_t item = 0;
    // The filter sees the event first; returning true ends the call with whatever item it stored,
    // even 0. Otherwise the filter may have changed the event, and the switch below handles the
    // changed event.
    if (filter != nullptr && filter(dialog, &event, &item)) {
      host.log.Add("DialogFilterChose " + std::to_string(item));
      return item;
    }
    // The dialog manager's own handling of the event, as the filter left it.
    switch (event.what) {
      case kEventMouseDown: {
        WindowPtr window = nullptr;
        // Only a mouse down in the front dialog's content is hit-tested; title bar and desktop
        // clicks are dropped and the loop takes the next event.
        if (FindWindowPart(event.where, &window) == kPartInContent && window == dialog) {
          int16_t hit = HitItem(*dialog, event.where);
          if (hit != 0) {
            host.log.Add("DialogHit " + std::to_string(hit));
            return hit;
          }
        }
        break;
      }
      case kEventKeyDown: {
        uint8_t key = static_cast<uint8_t>(event.message & 0xFF);
        // Keys 13 and 3 end the dialog with item 1 only when there is no filter; with a filter,
        // the filter alone decides.
        if (filter == nullptr && (key == 13 || key == 3)) return 1;
        break;
      }
      case kEventUpdate:
        if (reinterpret_cast<WindowPtr>(event.message) == dialog) DrawDialog(dialog);
        break;
      default:
        break;
    }
  }
}

Ptr Toolbox::NewPointer(int32_t size) {
  HandleMemory& memory = Host::Get().handles;
  Handle handle = memory.Allocate(size);
  if (handle == nullptr) return nullptr;
  // The block is a locked handle; pointers_ is keyed by the address *handle gave at allocation,
  // and DisposePointer must be passed that exact address.
  memory.SetState(handle, HandleMemory::kStateLocked);
  pointers_[*handle] = handle;
  return *handle;
}

bool Toolbox::DisposePointer(Ptr pointer) {
  auto it = pointers_.find(pointer);
  if (it == pointers_.end()) return false;
  // Disposing the owning handle frees the block behind the pointer.
  Host::Get().handles.Dispose(it->second);
  pointers_.erase(it);
  return true;
}

Handle Toolbox::MainDevice() {
  // Rebuilt from the current screen on each call, and each call returns the same address, so
  // earlier handles also see the new bounds.
  std::memset(&device_, 0, sizeof device_);
  device_.bounds = screen;
  // deviceMaster_ acts as the master pointer: dereferencing the returned handle reaches device_.
  deviceMaster_ = reinterpret_cast<char*>(&device_);
  return &deviceMaster_;
}

Handle Toolbox::GrayRegion() {
  // Stores the record's own byte size and copies desktop into its bounding box on each call, again
  // behind a single master pointer.
  grayRegion_.size = static_cast<int16_t>(sizeof grayRegion_);
  grayRegion_.bounds = desktop;
  grayMaster_ = reinterpret_cast<char*>(&grayRegion_);
  return &grayMaster_;
}

}  // namespace standin
