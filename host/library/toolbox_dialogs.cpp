// The host library's resource, dialog, control and window routines on the stand-in's
// dialog model: dialogs are built from the module's DLOG and DITL templates and driven
// by the test's script of events.
#include "toolbox.h"

#include "host_state.h"
#include "toolbox_state.h"

#include <string>

namespace {

using standin::Host;
using standin::Toolbox;

// The log detail is the type as four-character text, a space, then the id. A nonzero fault from
// Enter returns null before any load, so a planned failure looks like a missing resource.
// moduleFileOnly is true only for Get1Resource.
Handle FindResource(const char* service, OSType type, int16_t id, bool moduleFileOnly) {
  if (Host::Get().Enter(service, standin::FourCharText(type) + " " + std::to_string(id)) != 0) return nullptr;
  return Toolbox::Get().LoadResource(type, id, moduleFileOnly);
}

// Item numbers are 1-based, so the valid range is 1 to items.size() and item 3 reads items[2]. An
// unknown dialog or an out-of-range number is reported as a misuse and gives null, which every
// caller must check.
OpaqueWindow::Item* FindItem(DialogPtr dialog, int16_t item, const char* service) {
  OpaqueWindow* window = Toolbox::Get().FindDialog(dialog);
  if (window == nullptr || item < 1 || item > static_cast<int16_t>(window->items.size())) {
    Host::Get().Misuse(std::string(service) + " of item " + std::to_string(item) + " of no open dialog");
    return nullptr;
  }
  return &window->items[item - 1];
}

// FindControl writes the control's 1-based item number through number only when it finds the
// control. Callers start number at 0, so an unknown control is logged as item 0 after its misuse.
OpaqueWindow::Item* FindControlItem(ControlHandle control, const char* service, int16_t* number) {
  OpaqueWindow* window = Toolbox::Get().FindControl(control, number);
  if (window == nullptr) {
    Host::Get().Misuse(std::string(service) + " of an unknown control");
    return nullptr;
  }
  return &window->items[*number - 1];
}

// The order is top, left, bottom, right, so {10, 20, 110, 220} becomes "10,20,110,220".
std::string RectText(const Rect* r) {
  return std::to_string(r->top) + "," + std::to_string(r->left) + "," + std::to_string(r->bottom) + "," +
         std::to_string(r->right);
}

}  // namespace

Handle KMX_CALL GetResource(OSType type, int16_t id) { return FindResource("GetResource", type, id, false); }

Handle KMX_CALL Get1Resource(OSType type, int16_t id) { return FindResource("Get1Resource", type, id, true); }

DialogPtr KMX_CALL GetNewDialog(int16_t id, void* storage, WindowPtr behind) {
  Host& host = Host::Get();
  if (host.Enter("GetNewDialog", std::to_string(id)) != 0) return nullptr;
  // A misuse is reported here, but the dialog is still built from template id.
  if (storage != nullptr) host.Misuse("GetNewDialog with storage of the module's own");
  if (behind != KMX_IN_FRONT) host.Misuse("GetNewDialog behind another window");
  return Toolbox::Get().NewDialog(id);
}

// Only the presence of a filter is logged. The item comes from RunModalDialog, which plays the
// test's scripted events. Enter's fault is ignored, and *item is always written.
void KMX_CALL ModalDialog(ModalFilterProc filter, int16_t* item) {
  Host::Get().Enter("ModalDialog", filter != nullptr ? "filter" : "no filter");
  *item = Toolbox::Get().RunModalDialog(filter);
}

// DisposeDialog answers false for a dialog that is not open, so a second dispose of the same
// dialog is reported.
void KMX_CALL DisposeDialog(DialogPtr dialog) {
  Host::Get().Enter("DisposeDialog");
  if (!Toolbox::Get().DisposeDialog(dialog)) Host::Get().Misuse("DisposeDialog of no open dialog");
}

// No Enter call is made, so only a misuse is logged. On failure all three outputs are zeroed, so a
// caller never reads stale values.
void KMX_CALL GetDialogItem(DialogPtr dialog, int16_t item, int16_t* type, Handle* handle, Rect* box) {
  OpaqueWindow::Item* found = FindItem(dialog, item, "GetDialogItem");
  *type = found != nullptr ? found->type : 0;
  *handle = found != nullptr ? found->handle : nullptr;
  *box = found != nullptr ? found->box : Rect{0, 0, 0, 0};
}

void KMX_CALL SetDialogItem(DialogPtr dialog, int16_t item, int16_t type, Handle handle, const Rect* box) {
  // box is dereferenced for the log before the item is checked, so it must be valid even when the
  // item number is bad.
  Host::Get().Enter("SetDialogItem", std::to_string(item) + " type=" + std::to_string(type) + " box=" + RectText(box));
  OpaqueWindow::Item* found = FindItem(dialog, item, "SetDialogItem");
  if (found == nullptr) return;
  found->type = type;
  found->handle = handle;
  found->box = *box;
}

// This call is not logged. An unknown control reads as 0.
int16_t KMX_CALL GetControlValue(ControlHandle control) {
  int16_t number = 0;
  OpaqueWindow::Item* item = FindControlItem(control, "GetControlValue", &number);
  return item != nullptr ? item->value : 0;
}

void KMX_CALL SetControlValue(ControlHandle control, int16_t value) {
  int16_t number = 0;
  // The lookup comes before Enter so that the log line carries the item number.
  OpaqueWindow::Item* item = FindControlItem(control, "SetControlValue", &number);
  Host::Get().Enter("SetControlValue", std::to_string(number) + " " + std::to_string(value));
  if (item != nullptr) item->value = value;
}

void KMX_CALL HiliteControl(ControlHandle control, int16_t state) {
  int16_t number = 0;
  OpaqueWindow::Item* item = FindControlItem(control, "HiliteControl", &number);
  Host::Get().Enter("HiliteControl", std::to_string(number) + " " + std::to_string(state));
  // The state is stored as given; nothing is redrawn.
  if (item != nullptr) item->hilite = state;
}

// Each dialog keeps its own refCon, which GetWRefCon hands back.
void KMX_CALL SetWRefCon(WindowPtr window, void* value) {
  Host::Get().Enter("SetWRefCon");
  OpaqueWindow* dialog = Toolbox::Get().FindDialog(window);
  if (dialog == nullptr) {
    Host::Get().Misuse("SetWRefCon of no open dialog");
    return;
  }
  dialog->refCon = value;
}

void* KMX_CALL GetWRefCon(WindowPtr window) {
  OpaqueWindow* dialog = Toolbox::Get().FindDialog(window);
  if (dialog == nullptr) Host::Get().Misuse("GetWRefCon of no open dialog");
  // An unknown window gives null, after a misuse.
  return dialog != nullptr ? dialog->refCon : nullptr;
}

void KMX_CALL InitCursor(void) { Host::Get().Enter("InitCursor"); }

int16_t KMX_CALL _FindWindow(Point16 where, WindowPtr* window) {
  // The part is computed before logging so that the log line includes it. The point prints as v,h.
  int16_t part = Toolbox::Get().FindWindowPart(where, window);
  Host::Get().Enter("FindWindow", std::to_string(where.v) + "," + std::to_string(where.h) + " part=" +
                                      std::to_string(part));
  return part;
}

void KMX_CALL DragWindow(WindowPtr window, Point16 start, const Rect* limit) {
  Host::Get().Enter("DragWindow", "from=" + std::to_string(start.v) + "," + std::to_string(start.h) +
                                      " limit=" + RectText(limit));
  // The window is not moved; the call is only logged and checked.
  if (Toolbox::Get().FindDialog(window) == nullptr) Host::Get().Misuse("DragWindow of no open dialog");
}

Handle KMX_CALL GetMainDevice(void) {
  Host::Get().Enter("GetMainDevice");
  return Toolbox::Get().MainDevice();
}

Handle KMX_CALL GetGrayRgn(void) {
  Host::Get().Enter("GetGrayRgn");
  return Toolbox::Get().GrayRegion();
}
