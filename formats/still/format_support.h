// The routines every format module carries: the file routines, a handle lock that
// remembers the handle's state, the trivial phase handlers, wrappers around the host's
// handle and buffer tables, and the modal dialog routines.
#pragma once

#include "format_files.h"
#include "format_host.h"
#include "toolbox.h"

#include <cstdint>

// ----- Handles -----

// Returns the handle's state byte as it was (HGetState), then locks it (HLock). The
// caller gives the state back with HSetState when it is done.
int8_t LockHandleKeepState(Handle handle);

// ----- Phase handlers -----
// Each takes the record, the module's slot or globals, and the result, and sets the
// result to 0.

typedef void (*FormatPhaseHandler)(FormatExchange* record, void* context, int16_t* result);

void ClearMemoryBudget(FormatExchange* record, void* context, int16_t* result);    // memoryBudget = 0
void QuarterMemoryBudget(FormatExchange* record, void* context, int16_t* result);  // memoryBudget / 4
// sizeEstimateLow = sizeEstimateHigh = rows x columns x 4, computed in 32 bits.
void SizeSetup(FormatExchange* record, void* context, int16_t* result);
void NoOpHandler(FormatExchange* record, void* context, int16_t* result);

// ----- The host's buffer and handle tables -----

// True when the BufferCallbacks table is usable; *newer (when given) is 1 when the
// table's version is above 2, else 0.
bool BufferCallbacksUsable(const BufferCallbacks* table, uint8_t* newer);
// Clears *id; -108 when the table is unusable or size is negative, else the table's answer.
int16_t AllocateBuffer(const BufferCallbacks* table, int32_t size, BufferId* id);
// The buffer's address, or NULL when the table is unusable.
Ptr LockBuffer(const BufferCallbacks* table, BufferId id, uint8_t moveHigh);
// Frees the buffer when the table is usable.
void FreeBuffer(const BufferCallbacks* table, BufferId id);

// True when the HandleCallbacks table is usable; *newer (when given) is 1 when the
// table's version is above 1, else 0.
bool HandleCallbacksUsable(const HandleCallbacks* table, uint8_t* newer);
// handleNew when the table is usable, else the host library's NewHandle.
Handle NewHostHandle(const HandleCallbacks* table, int32_t size);
// handleDispose when the table is usable, else DisposeHandle.
void DisposeHostHandle(const HandleCallbacks* table, Handle handle);
// handleLock when the table is usable for locking, else MoveHHi (only when moveHigh is
// nonzero) and HLock; returns the block's address.
Ptr LockHostHandle(const HandleCallbacks* table, Handle handle, uint8_t moveHigh);
// Undoes LockHostHandle: handleUnlock when the table is usable for locking, else HUnlock.
void UnlockHostHandle(const HandleCallbacks* table, Handle handle);

// ----- Modal dialogs -----

// Places a DLOG template's bounds on the main screen: centred horizontally, a third of
// the way down the space below a 20-pixel menu bar.
void CenterDialogTemplate(Handle dialogTemplate);
// On systems older than 7.0 sets the template's window kind: 2053 under the image
// editor when its 'WDEF' 128 exists, else 1. Always returns true.
Boolean FixDialogWindowKind(const FormatExchange* record, Handle dialogTemplate);

// Items first..last: value 1 for `on`, 0 for the others, set only where they differ.
void SetRadioGroup(DialogPtr dialog, int16_t first, int16_t last, int16_t on);
void SetCheckBox(DialogPtr dialog, int16_t item, uint8_t flag);
Boolean GetCheckBox(DialogPtr dialog, int16_t item);
// Sets the box to the opposite state and returns the new state.
Boolean ToggleCheckBox(DialogPtr dialog, int16_t item);

// User item procedures: a 3-pixel round ring around the default button, and a frame
// whose top edge leaves a gap for its title (item + 1).
void KMX_CALL DrawDefaultButtonRing(DialogPtr dialog, int16_t item);
void KMX_CALL DrawGroupBox(DialogPtr dialog, int16_t item);

// ModalDialog filters: Return or Enter choose item 1, Escape or command-period item 2;
// a drag of the dialog stays inside the desktop; null events, and update and activate
// events of other windows, go to the record's eventHook. The first form finds the
// FormatExchange in the dialog's reference value; the second finds globals there whose
// first field is the FormatExchange pointer.
Boolean KMX_CALL DialogEventFilter(DialogPtr dialog, DialogEvent* event, int16_t* item);
Boolean KMX_CALL GlobalsDialogEventFilter(DialogPtr dialog, DialogEvent* event, int16_t* item);
// Highlights an enabled push button for 5 ticks.
void FlashButton(DialogPtr dialog, int16_t item);

// The opening of the modal dialog sequence: loads and keeps the DLOG template
// unpurgeable, centres it, fixes its window kind, makes the dialog in front of all
// windows with `refCon` as reference value, and installs the ring and group-box
// procedures (an item of 0 installs nothing). NULL when the template or the dialog
// cannot be made.
DialogPtr OpenModalDialog(int16_t id, const FormatExchange* record, void* refCon, int16_t ringItem,
                          int16_t groupItem, Handle* dialogTemplate);
// The closing: disposes of the dialog and lets the template be purged again.
void CloseModalDialog(DialogPtr dialog, Handle dialogTemplate);
