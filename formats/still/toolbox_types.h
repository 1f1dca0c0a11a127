// The types of the host library's Toolbox routines that records and callbacks share.
// Free of routine declarations, so that it can sit beside the Win32 header.
#pragma once

#include "kmx_types.h"

#include <cstdint>

typedef int16_t OSErr;
typedef uint32_t OSType;
typedef uint8_t Boolean;
typedef char* Ptr;
typedef unsigned char Str255[256];

// Windows and dialogs are opaque to the modules; a dialog is a window.
typedef struct OpaqueWindow* WindowPtr;
typedef WindowPtr DialogPtr;
typedef Handle ControlHandle;
// An off-screen graphics world; opaque to the modules.
typedef struct OpaqueGWorld* GWorldPtr;

// What GetMainDevice's handle leads to: the main screen's bounds at byte 18.
struct DeviceRecord {
  uint8_t reserved0[18];
  Rect bounds;
};
KMX_ASSERT_OFFSET(DeviceRecord, bounds, 18);

// What GetGrayRgn's handle leads to: the desktop region's bounding box at byte 2.
struct RegionRecord {
  int16_t size;
  Rect bounds;
};
KMX_ASSERT_OFFSET(RegionRecord, bounds, 2);

// A colour of the drawing routines: 16 bits per component.
struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};
KMX_ASSERT_SIZE(RGBColor, 6);

// A drawing port as the modules see it: its text settings at their offsets; the rest of
// the record is the library's.
struct GrafPort {
  uint8_t reserved0[84];
  int16_t txFont;
  uint8_t txFace;
  uint8_t reserved87;
  int16_t txMode;
  int16_t txSize;
};
KMX_ASSERT_OFFSET(GrafPort, txFont, 84);
KMX_ASSERT_OFFSET(GrafPort, txFace, 86);
KMX_ASSERT_OFFSET(GrafPort, txMode, 88);
KMX_ASSERT_OFFSET(GrafPort, txSize, 90);
typedef GrafPort* CGrafPtr;
// A drawing device (GetMainDevice's kind of handle).
typedef Handle GDHandle;

// What the drawingPort handle of an effect's output World leads to: the port at byte 32
// and the device at byte 36 (pointer-sized slots in the 64-bit build).
struct DrawingPortBlock {
  uint8_t reserved0[32];
  CGrafPtr port;
  GDHandle device;
};
KMX_ASSERT_OFFSET(DrawingPortBlock, port, 32);
KMX_ASSERT_OFFSET(DrawingPortBlock, device, 36);

// FontMetrics' answer for the port's font, size and face.
struct FMetricRec {
  Fixed ascent;
  Fixed descent;
  Fixed leading;
  Fixed widMax;
  Handle wTabHandle;
};
KMX_ASSERT_OFFSET(FMetricRec, wTabHandle, 16);

// TextBox's justifications.
enum TextJustification : int16_t { kJustLeft = 0, kJustCenter = 1, kJustRight = -1 };

// A rectangle as Windows keeps it: four int32, left, top, right, bottom.
struct WinRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
KMX_ASSERT_SIZE(WinRect, 16);

// Event kinds and details of a DialogEvent.
enum DialogEventKind : int16_t {
  kEventNull = 0,
  kEventMouseDown = 1,
  kEventKeyDown = 3,
  kEventUpdate = 6,
  kEventActivate = 8,
};
enum : int16_t { kCommandKey = 0x0100 };
enum : int16_t { kPartInDrag = 4 };

// The event a modal-dialog filter receives. The dialog manager keeps the Toolbox
// record layout (2-byte packing). For update and activate events the message holds
// the window, so it is pointer-sized in the 64-bit build.
#pragma pack(push, 2)
struct DialogEvent {
  int16_t what;          // DialogEventKind
  intptr_t message;      // key events: the character code in the low byte
  int32_t time;
  Point16 where;         // global coordinates
  int16_t modifiers;     // kCommandKey: the command key is held
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(DialogEvent, message, 2);
KMX_ASSERT_OFFSET(DialogEvent, time, 6);
KMX_ASSERT_OFFSET(DialogEvent, where, 10);
KMX_ASSERT_OFFSET(DialogEvent, modifiers, 14);
KMX_ASSERT_SIZE(DialogEvent, 16);

// Dialog item types.
enum DialogItemType : int16_t {
  kItemUserEnabled = 0,
  kItemPushButton = 4,
  kItemCheckBox = 5,
  kItemRadioButton = 6,
  kItemDisabled = 0x80,          // added to a type: the item does not answer clicks
  kItemUserDisabled = 0x80,
  kItemStaticText = 0x88,        // static text, disabled
};

// ModalDialog's filter: may change the event; true when it has chosen *item.
typedef Boolean(KMX_CALL* ModalFilterProc)(DialogPtr dialog, DialogEvent* event, int16_t* item);
// A user item's drawing procedure, installed with SetDialogItem in place of the handle.
typedef void(KMX_CALL* UserItemProc)(DialogPtr dialog, int16_t item);
