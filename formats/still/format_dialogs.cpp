// The routines that run a modal dialog in the host library's dialog manager: template
// placement, control values, the user-item drawings, the event filter and the button
// flash.
#include "format_support.h"

#include <cstring>

namespace {

enum : int16_t {
  kMenuBarHeight = 20,
  kOkItem = 1,
  kCancelItem = 2,
  kRingPenSize = 3,
  kRingCornerSize = 16,
  kDesktopInset = 4,
  kFlashTicks = 5,
  kSystem7 = 0x0700,
  kOldSystemWindowKind = 1,
  kEditorWindowKind = 2053,
  kTemplateWindowKindOffset = 8,
  kWindowDefinitionId = 128,
};

// Character codes that FilterDialogEvent maps: Return and Enter choose OK, while Escape or
// Command-period choose Cancel.
enum : uint8_t {
  kKeyEnter = 3,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeyPeriod = 46,
};

// A loaded DLOG template begins with its bounds and has the window kind at byte 8.
Rect TemplateBounds(Handle dialogTemplate) {
  Rect bounds;
  std::memcpy(&bounds, *dialogTemplate, sizeof bounds);
  return bounds;
}

Rect ItemBox(DialogPtr dialog, int16_t item) {
  int16_t type = 0;
  Handle handle = nullptr;
  Rect box = {0, 0, 0, 0};
  GetDialogItem(dialog, item, &type, &handle, &box);
  return box;
}

// The item's handle taken as its control, so it is meaningful only for control items.
ControlHandle ItemControl(DialogPtr dialog, int16_t item) {
  int16_t type = 0;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  return handle;
}

// Keeps the item's type and box and puts the drawing procedure in its handle slot, which is where
// a user item carries its draw routine.
void InstallUserItem(DialogPtr dialog, int16_t item, UserItemProc procedure) {
  int16_t type = 0;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  SetDialogItem(dialog, item, type, reinterpret_cast<Handle>(procedure), &box);
}

// Shared body of both filters. With a NULL record no hook is called. Returning true with *item set
// reports that item as chosen; false leaves the event to the dialog manager.
Boolean FilterDialogEvent(DialogPtr dialog, DialogEvent* event, int16_t* item, const FormatExchange* record) {
  void(KMX_CALL* hook)(DialogEvent*) = record != nullptr ? record->eventHook : nullptr;
  switch (event->what) {
    case kEventMouseDown: {
      WindowPtr window = nullptr;
      // A drag in this dialog's own title area is handled here, limited to the desktop region
      // inset by 4 on each side. The event then becomes a null event so it is not handled a second
      // time.
      if (_FindWindow(event->where, &window) == kPartInDrag && window == dialog) {
        const RegionRecord* desktop = reinterpret_cast<const RegionRecord*>(*GetGrayRgn());
        Rect limit = desktop->bounds;
        limit.top += kDesktopInset;
        limit.left += kDesktopInset;
        limit.bottom -= kDesktopInset;
        limit.right -= kDesktopInset;
        DragWindow(dialog, event->where, &limit);
        event->what = kEventNull;
      }
      return false;
    }
    case kEventKeyDown: {
      // The character code is the low byte of message.
      uint8_t key = static_cast<uint8_t>(event->message & 0xFF);
      int16_t chosen = 0;
      if (key == kKeyReturn || key == kKeyEnter) {
        chosen = kOkItem;
      } else if (key == kKeyEscape || (key == kKeyPeriod && (event->modifiers & kCommandKey) != 0)) {
        chosen = kCancelItem;
      } else {
        return false;
      }
      *item = chosen;
      FlashButton(dialog, chosen);
      return true;
    }
    // Null events go to the host's hook when there is one.
    case kEventNull:
      if (hook != nullptr) hook(event);
      return false;
    case kEventUpdate:
    case kEventActivate:
      // For update and activate events, message is the target window, so events for other windows
      // reach the hook and the dialog's own are left to the dialog manager.
      if (reinterpret_cast<WindowPtr>(event->message) != dialog && hook != nullptr) hook(event);
      return false;
    default:
      return false;
  }
}

}  // namespace

// Rewrites the template's bounds before GetNewDialog reads them. The dialog is centred across the
// main screen and placed a third of the way down the space below the menu bar. A NULL or empty
// handle is left alone.
void CenterDialogTemplate(Handle dialogTemplate) {
  if (dialogTemplate == nullptr || *dialogTemplate == nullptr) return;
  const DeviceRecord* device = reinterpret_cast<const DeviceRecord*>(*GetMainDevice());
  int16_t screenWidth = static_cast<int16_t>(device->bounds.right - device->bounds.left);
  int16_t screenHeight = static_cast<int16_t>(device->bounds.bottom - device->bounds.top);
  Rect bounds = TemplateBounds(dialogTemplate);
  _OffsetRect(&bounds, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
  int16_t dh = static_cast<int16_t>((screenWidth - bounds.right) / 2);
  // Example: a 640x480 screen and a 300x200 dialog give dh (640-300)/2 = 170 and dv
  // (480-200-20)/3+20 = 86+20 = 106.
  int16_t dv = static_cast<int16_t>((screenHeight - bounds.bottom - kMenuBarHeight) / 3 + kMenuBarHeight);
  _OffsetRect(&bounds, dh, dv);
  std::memcpy(*dialogTemplate, &bounds, sizeof bounds);
}

// Only before System 7, or when Gestalt fails and the version is taken as 0, this writes a window
// kind into the template: 2053 for Rastermill when a WDEF 128 resource exists, else 1. The record
// is read only on that path. Every path returns true.
Boolean FixDialogWindowKind(const FormatExchange* record, Handle dialogTemplate) {
  int32_t version = 0;
  if (Gestalt(FourCharCode('s', 'y', 's', 'v'), &version) != kToolboxNoError) version = 0;
  if (version >= kSystem7 || dialogTemplate == nullptr || *dialogTemplate == nullptr) return true;
  int16_t kind = kOldSystemWindowKind;
  if (record->hostCreator == kCreatorRastermill &&
      GetResource(FourCharCode('W', 'D', 'E', 'F'), kWindowDefinitionId) != nullptr) {
    kind = kEditorWindowKind;
  }
  std::memcpy(*dialogTemplate + kTemplateWindowKindOffset, &kind, sizeof kind);
  return true;
}

// Sets items first to last inclusive so only `on` is 1. An `on` outside the range clears them all.
// A value is written only when it differs.
void SetRadioGroup(DialogPtr dialog, int16_t first, int16_t last, int16_t on) {
  for (int16_t item = first; item <= last; ++item) {
    ControlHandle control = ItemControl(dialog, item);
    int16_t value = item == on ? 1 : 0;
    if (GetControlValue(control) != value) SetControlValue(control, value);
  }
}

void SetCheckBox(DialogPtr dialog, int16_t item, uint8_t flag) {
  ControlHandle control = ItemControl(dialog, item);
  int16_t value = flag != 0 ? 1 : 0;
  if (GetControlValue(control) != value) SetControlValue(control, value);
}

Boolean GetCheckBox(DialogPtr dialog, int16_t item) { return GetControlValue(ItemControl(dialog, item)) != 0; }

// Returns the new state.
Boolean ToggleCheckBox(DialogPtr dialog, int16_t item) {
  Boolean state = GetCheckBox(dialog, item) ? 0 : 1;
  SetCheckBox(dialog, item, state);
  return state;
}

// Frames the item's box with a 3-wide rounded rectangle; the closing PenNormal restores the
// default pen for later drawing.
void KMX_CALL DrawDefaultButtonRing(DialogPtr dialog, int16_t item) {
  Rect box = ItemBox(dialog, item);
  PenNormal();
  PenSize(kRingPenSize, kRingPenSize);
  FrameRoundRect(&box, kRingCornerSize, kRingCornerSize);
  PenNormal();
}

// Item + 1 must be the group's title. The outline runs from the title's right edge around the
// frame back to its left edge, leaving the top edge open under the title.
void KMX_CALL DrawGroupBox(DialogPtr dialog, int16_t item) {
  Rect frame = ItemBox(dialog, item);
  Rect title = ItemBox(dialog, static_cast<int16_t>(item + 1));
  PenNormal();
  _MoveTo(title.right, frame.top);
  _LineTo(frame.right, frame.top);
  _LineTo(frame.right, frame.bottom);
  _LineTo(frame.left, frame.bottom);
  _LineTo(frame.left, frame.top);
  _LineTo(title.left, frame.top);
  PenNormal();
}

// This window's refCon is the FormatExchange record itself, or NULL.
Boolean KMX_CALL DialogEventFilter(DialogPtr dialog, DialogEvent* event, int16_t* item) {
  return FilterDialogEvent(dialog, event, item, static_cast<const FormatExchange*>(GetWRefCon(dialog)));
}

// Here the refCon points at a variable that holds the record pointer; either level may be NULL.
Boolean KMX_CALL GlobalsDialogEventFilter(DialogPtr dialog, DialogEvent* event, int16_t* item) {
  FormatExchange* const* globals = static_cast<FormatExchange* const*>(GetWRefCon(dialog));
  return FilterDialogEvent(dialog, event, item, globals != nullptr ? *globals : nullptr);
}

// Only push buttons flash, highlighted for 5 ticks, so a key choice is shown the way a click would
// be.
void FlashButton(DialogPtr dialog, int16_t item) {
  int16_t type = 0;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  if (type != kItemPushButton) return;
  int32_t ticks = 0;
  HiliteControl(handle, 1);
  Delay(kFlashTicks, &ticks);
  HiliteControl(handle, 0);
}

// The template is marked unpurgeable, then centred and given its window kind before GetNewDialog
// reads it. *dialogTemplate is set even when NULL and is meant for CloseModalDialog. refCon must
// match the filter used: the record for DialogEventFilter, a pointer to it for
// GlobalsDialogEventFilter. A ring or group item of 0 installs nothing.
DialogPtr OpenModalDialog(int16_t id, const FormatExchange* record, void* refCon, int16_t ringItem,
                          int16_t groupItem, Handle* dialogTemplate) {
  Handle loaded = GetResource(FourCharCode('D', 'L', 'O', 'G'), id);
  *dialogTemplate = loaded;
  if (loaded == nullptr) return nullptr;
  HNoPurge(loaded);
  CenterDialogTemplate(loaded);
  FixDialogWindowKind(record, loaded);
  DialogPtr dialog = GetNewDialog(id, nullptr, KMX_IN_FRONT);
  if (dialog == nullptr) {
    HPurge(loaded);
    return nullptr;
  }
  SetWRefCon(dialog, refCon);
  if (ringItem != 0) InstallUserItem(dialog, ringItem, DrawDefaultButtonRing);
  if (groupItem != 0) InstallUserItem(dialog, groupItem, DrawGroupBox);
  return dialog;
}

// HPurge undoes OpenModalDialog's HNoPurge on the template.
void CloseModalDialog(DialogPtr dialog, Handle dialogTemplate) {
  DisposeDialog(dialog);
  if (dialogTemplate != nullptr) HPurge(dialogTemplate);
}
