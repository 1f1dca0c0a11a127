// The host library's Toolbox routines that the modules import by name from
// Kinehost1.dll: memory, resources, dialogs and controls, pens and rectangles, ports,
// colours and text, and a few utilities. Our own declarations of what the modules
// call; integers are int16 unless marked, four-character codes 32-bit values, Str255
// strings carry a length byte.
//
// Do not include this header together with the Win32 header in one translation unit:
// both name routines alike (InsetRect, SetRect) with other arguments.
#pragma once

#include "kmx_types.h"
#include "toolbox_types.h"

#include <cstdint>

#if defined(_WIN32)
#define KMX_HOST_LIBRARY extern "C" __declspec(dllimport)
#else
#define KMX_HOST_LIBRARY extern "C" __attribute__((visibility("default")))
#endif

// ----- Memory -----
KMX_HOST_LIBRARY Handle KMX_CALL NewHandle(int32_t size);
KMX_HOST_LIBRARY Handle KMX_CALL NewHandleClear(int32_t size);
KMX_HOST_LIBRARY void KMX_CALL DisposeHandle(Handle handle);
KMX_HOST_LIBRARY int32_t KMX_CALL GetHandleSize(Handle handle);
KMX_HOST_LIBRARY void KMX_CALL HLock(Handle handle);
KMX_HOST_LIBRARY void KMX_CALL HLockHi(Handle handle);
KMX_HOST_LIBRARY void KMX_CALL HUnlock(Handle handle);
KMX_HOST_LIBRARY void KMX_CALL MoveHHi(Handle handle);
// The state byte: 0x80 locked, 0x40 purgeable, 0x20 resource.
KMX_HOST_LIBRARY int8_t KMX_CALL HGetState(Handle handle);
KMX_HOST_LIBRARY void KMX_CALL HSetState(Handle handle, int8_t state);
KMX_HOST_LIBRARY void KMX_CALL HNoPurge(Handle handle);
KMX_HOST_LIBRARY void KMX_CALL HPurge(Handle handle);
KMX_HOST_LIBRARY Ptr KMX_CALL NewPtr(int32_t size);
KMX_HOST_LIBRARY void KMX_CALL DisposePtr(Ptr pointer);
KMX_HOST_LIBRARY void KMX_CALL BlockMove(const void* source, void* destination, int32_t count);
// The result of the last memory call: 0, or -108 when memory ran out.
KMX_HOST_LIBRARY OSErr KMX_CALL MemError(void);

// ----- Resources -----
KMX_HOST_LIBRARY Handle KMX_CALL GetResource(OSType type, int16_t id);
KMX_HOST_LIBRARY Handle KMX_CALL Get1Resource(OSType type, int16_t id);

// ----- Dialogs and controls -----
KMX_HOST_LIBRARY DialogPtr KMX_CALL GetNewDialog(int16_t id, void* storage, WindowPtr behind);
KMX_HOST_LIBRARY void KMX_CALL ModalDialog(ModalFilterProc filter, int16_t* item);
KMX_HOST_LIBRARY void KMX_CALL DisposeDialog(DialogPtr dialog);
KMX_HOST_LIBRARY void KMX_CALL GetDialogItem(DialogPtr dialog, int16_t item, int16_t* type, Handle* handle, Rect* box);
KMX_HOST_LIBRARY void KMX_CALL SetDialogItem(DialogPtr dialog, int16_t item, int16_t type, Handle handle,
                                             const Rect* box);
KMX_HOST_LIBRARY int16_t KMX_CALL GetControlValue(ControlHandle control);
KMX_HOST_LIBRARY void KMX_CALL SetControlValue(ControlHandle control, int16_t value);
KMX_HOST_LIBRARY void KMX_CALL HiliteControl(ControlHandle control, int16_t state);
KMX_HOST_LIBRARY void KMX_CALL SetWRefCon(WindowPtr window, void* value);
KMX_HOST_LIBRARY void* KMX_CALL GetWRefCon(WindowPtr window);
KMX_HOST_LIBRARY void KMX_CALL InitCursor(void);
KMX_HOST_LIBRARY int16_t KMX_CALL _FindWindow(Point16 where, WindowPtr* window);
KMX_HOST_LIBRARY void KMX_CALL DragWindow(WindowPtr window, Point16 start, const Rect* limit);
KMX_HOST_LIBRARY Handle KMX_CALL GetMainDevice(void);   // block: DeviceRecord
KMX_HOST_LIBRARY Handle KMX_CALL GetGrayRgn(void);      // block: RegionRecord

// The pointer value GetNewDialog takes for "in front of all windows".
#define KMX_IN_FRONT (reinterpret_cast<WindowPtr>(static_cast<intptr_t>(-1)))

// ----- Pens and rectangles -----
KMX_HOST_LIBRARY void KMX_CALL PenNormal(void);
KMX_HOST_LIBRARY void KMX_CALL PenSize(int16_t width, int16_t height);
KMX_HOST_LIBRARY void KMX_CALL _MoveTo(int16_t h, int16_t v);
KMX_HOST_LIBRARY void KMX_CALL _LineTo(int16_t h, int16_t v);
KMX_HOST_LIBRARY void KMX_CALL FrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
KMX_HOST_LIBRARY void KMX_CALL InsetRect(Rect* rect, int16_t dh, int16_t dv);
KMX_HOST_LIBRARY void KMX_CALL _OffsetRect(Rect* rect, int16_t dh, int16_t dv);
KMX_HOST_LIBRARY void KMX_CALL _SetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
KMX_HOST_LIBRARY Boolean KMX_CALL SectRect(const Rect* a, const Rect* b, Rect* out);
KMX_HOST_LIBRARY void KMX_CALL SetRect(WinRect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
// An off-screen world of `depth` bits per pixel over `bounds`; the colour table and device
// are NULL in every call the modules make. The result is 0 or the library's error.
KMX_HOST_LIBRARY OSErr KMX_CALL NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, Handle colourTable,
                                         Handle device, int32_t flags);
KMX_HOST_LIBRARY void KMX_CALL DisposeGWorld(GWorldPtr world);

// ----- Ports, colours and text -----
KMX_HOST_LIBRARY void KMX_CALL GetGWorld(CGrafPtr* port, GDHandle* device);
KMX_HOST_LIBRARY void KMX_CALL SetGWorld(CGrafPtr port, GDHandle device);
KMX_HOST_LIBRARY void KMX_CALL GetForeColor(RGBColor* colour);
KMX_HOST_LIBRARY void KMX_CALL GetBackColor(RGBColor* colour);
KMX_HOST_LIBRARY void KMX_CALL RGBForeColor(const RGBColor* colour);
KMX_HOST_LIBRARY void KMX_CALL RGBBackColor(const RGBColor* colour);
// The number of the font named by a Str255; 0 (the system font) when there is none.
KMX_HOST_LIBRARY void KMX_CALL GetFNum(const unsigned char* name, int16_t* number);
KMX_HOST_LIBRARY void KMX_CALL TextFont(int16_t font);
KMX_HOST_LIBRARY void KMX_CALL TextSize(int16_t size);
KMX_HOST_LIBRARY void KMX_CALL TextFace(int16_t face);
KMX_HOST_LIBRARY void KMX_CALL TextMode(int16_t mode);
KMX_HOST_LIBRARY void KMX_CALL FontMetrics(FMetricRec* metrics);
// The width in pixels of `count` characters of `text` from `first` on.
KMX_HOST_LIBRARY int16_t KMX_CALL TextWidth(const void* text, int16_t first, int16_t count);
// Fills the box with the back colour and draws the text in it in the fore colour, lines
// separated by carriage returns.
KMX_HOST_LIBRARY void KMX_CALL TextBox(const void* text, int32_t length, const Rect* box, int16_t justification);

// ----- Utilities -----
KMX_HOST_LIBRARY OSErr KMX_CALL Gestalt(OSType selector, int32_t* response);
KMX_HOST_LIBRARY void KMX_CALL Delay(int32_t ticks, int32_t* finalTicks);
KMX_HOST_LIBRARY void KMX_CALL SysBeep(int16_t duration);
// Decodes PackBits until count bytes are out, advancing both pointers.
KMX_HOST_LIBRARY void KMX_CALL UnpackBits(Ptr* source, Ptr* destination, int16_t count);
KMX_HOST_LIBRARY void KMX_CALL NumToString(int32_t number, unsigned char* text);
KMX_HOST_LIBRARY char* KMX_CALL p2cstr(unsigned char* text);

// Codes of the Toolbox routines.
enum ToolboxResult : int16_t {
  kToolboxNoError = 0,
  kToolboxMemoryFull = -108,
  kToolboxUndefinedSelector = -5551,
};
