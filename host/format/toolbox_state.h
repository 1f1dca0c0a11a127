// The state behind the stand-in host library's Toolbox routines: the resource files
// that GetResource searches, the dialog model that ModalDialog drives from a script of
// events, the screen and desktop, Gestalt answers, the tick clock, MemError and the
// blocks behind NewPtr. Format modules call the routines on the host's one thread.
#pragma once

#include "format_host.h"
#include "module_resources.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// A dialog of the stand-in's dialog manager (what a DialogPtr points to).
struct OpaqueWindow {
  struct Item {
    int16_t type;
    Rect box;            // local coordinates
    Handle handle;       // controls: a handle of the handle manager; user items: the procedure
    std::string text;
    int16_t value;       // controls
    int16_t hilite;      // controls
  };
  int16_t id = 0;
  Rect bounds = {0, 0, 0, 0};  // global coordinates of the content
  int16_t windowKind = 0;
  void* refCon = nullptr;
  std::vector<Item> items;     // item n is items[n - 1]
  bool drawn = false;
};

namespace standin {

// The resources of one file, as stored (with their leading version word for DLOG and
// DITL).
class ResourceFile {
 public:
  void Add(uint32_t type, int16_t id, std::vector<uint8_t> stored);
  // Adds a module's exported table (ended by type 0); NULL adds nothing.
  void AddTable(const KmxModuleResource* table);
  const std::vector<uint8_t>* Find(uint32_t type, int16_t id) const;

 private:
  std::map<std::pair<uint32_t, int16_t>, std::vector<uint8_t>> resources_;
};

// One event of a ModalDialog script.
struct ScriptedEvent {
  enum Kind { kClickItem, kMouseDown, kDrag, kKey, kNull, kUpdate, kActivate };
  Kind kind = kNull;
  int16_t item = 0;          // kClickItem: a mouse down at the centre of this item's box
  Point16 where = {0, 0};    // kMouseDown: global coordinates
  uint8_t key = 0;
  int16_t modifiers = 0;
  bool otherWindow = false;  // kUpdate, kActivate: for a window that is not the dialog

  static ScriptedEvent Click(int16_t item);
  static ScriptedEvent MouseDown(int16_t v, int16_t h);
  // A mouse down in the front dialog's title bar.
  static ScriptedEvent Drag();
  static ScriptedEvent Key(uint8_t key, int16_t modifiers = 0);
  static ScriptedEvent Null();
  static ScriptedEvent Update(bool otherWindow);
  static ScriptedEvent Activate(bool otherWindow);
};

class Toolbox {
 public:
  static Toolbox& Get();

  // ----- Configuration (each Host::Reset restores the defaults) -----
  Rect screen;               // the main device's bounds; default 0, 0, 768, 1024
  Rect desktop;              // the desktop region's bounding box; default 20, 0, 768, 1024
  void SetGestalt(uint32_t selector, int32_t value);
  void RemoveGestalt(uint32_t selector);
  // false when the selector is unknown (default: 'sysv' answers 0x0700).
  bool GestaltValue(uint32_t selector, int32_t* value) const;
  // A window that is not a dialog, for update and activate events of other windows.
  WindowPtr otherWindow() { return &otherWindow_; }

  // ----- Resources -----
  // The module's resource file, searched first by GetResource and only by Get1Resource
  // (NULL: none).
  void UseModuleResources(const ResourceFile* file);
  // Releases the handles loaded from `file`; when it is the module's file, there is none
  // any more.
  void CloseResources(const ResourceFile* file);
  // Searched by GetResource after the module's file (the host's own resources).
  ResourceFile hostResources;
  // The loaded handle of a resource (the same handle on every call while its file is
  // open), or NULL. DLOG and DITL handles hold the template without its version word.
  Handle LoadResource(uint32_t type, int16_t id, bool moduleFileOnly);

  // ----- Dialogs -----
  void QueueEvents(const std::vector<ScriptedEvent>& events);
  size_t EventsLeft() const { return script_.size(); }
  OpaqueWindow* NewDialog(int16_t id);
  bool DisposeDialog(OpaqueWindow* dialog);
  // NULL when `window` is not an open dialog.
  OpaqueWindow* FindDialog(WindowPtr window) const;
  // The dialog and item whose control `control` is; NULL when none.
  OpaqueWindow* FindControl(ControlHandle control, int16_t* item) const;
  OpaqueWindow* FrontDialog() const;
  int OpenDialogs() const { return static_cast<int>(dialogs_.size()); }
  // One ModalDialog call on the front dialog; answers the item hit or chosen.
  int16_t RunModalDialog(ModalFilterProc filter);
  // The window part at a global point: 4 the front-most dialog's title bar, 3 its
  // content, 0 the desktop.
  int16_t FindWindowPart(Point16 where, WindowPtr* window) const;

  // ----- Memory and time -----
  OSErr memError = 0;
  int32_t ticks = 0;
  Ptr NewPointer(int32_t size);
  bool DisposePointer(Ptr pointer);
  int LivePointers() const { return static_cast<int>(pointers_.size()); }

  // The records behind GetMainDevice and GetGrayRgn, refreshed from screen and desktop.
  Handle MainDevice();
  Handle GrayRegion();

  // Restores the defaults and forgets every dialog, resource and pointer (runs on every
  // Host::Reset, before the handle manager frees the blocks).
  void Reset();

 private:
  Toolbox();
  DialogEvent MakeEvent(const ScriptedEvent& scripted, const OpaqueWindow& dialog) const;
  void DrawDialog(OpaqueWindow* dialog);
  int16_t HitItem(const OpaqueWindow& dialog, Point16 where) const;

  std::map<uint32_t, int32_t> gestalt_;
  const ResourceFile* moduleFile_ = nullptr;
  std::map<std::tuple<const ResourceFile*, uint32_t, int16_t>, Handle> loaded_;
  std::deque<ScriptedEvent> script_;
  int emptyScriptCalls_ = 0;
  std::vector<std::unique_ptr<OpaqueWindow>> dialogs_;
  OpaqueWindow otherWindow_;
  std::map<Ptr, Handle> pointers_;
  DeviceRecord device_;
  char* deviceMaster_;
  RegionRecord grayRegion_;
  char* grayMaster_;
};

// "DLOG" for FourCharCode('D','L','O','G'), for logs.
std::string FourCharText(uint32_t code);

}  // namespace standin
