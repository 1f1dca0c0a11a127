// The host library's Memory Manager routines on the stand-in's one handle manager.
// Allocations can fail at a planned call (service names NewHandle, NewHandleClear,
// NewPtr); MemError reports the last memory call's result.
#include "toolbox.h"

#include "host_state.h"
#include "toolbox_state.h"

#include <cstring>
#include <string>

namespace {

using standin::Host;
using standin::HandleMemory;
using standin::Toolbox;

Handle Allocate(const char* service, int32_t size, bool clear) {
  Toolbox& toolbox = Toolbox::Get();
  // A planned fault skips the allocation entirely.
  int32_t fault = Host::Get().Enter(service, std::to_string(size));
  Handle handle = fault == 0 ? Host::Get().handles.Allocate(size) : nullptr;
  // memError is set to memory-full for both a planned fault and a failed allocation.
  toolbox.memError = handle != nullptr ? kToolboxNoError : kToolboxMemoryFull;
  // Zeroing happens only for a non-empty block that was actually allocated.
  if (handle != nullptr && clear && size > 0) std::memset(*handle, 0, size);
  return handle;
}

// The state of a known handle; a misuse (and -1) for an unknown one.
int KnownState(Handle handle, const char* service) {
  // A negative state marks a handle the manager does not know.
  int state = Host::Get().handles.State(handle);
  if (state < 0) Host::Get().Misuse(std::string(service) + " of an unknown handle");
  return state;
}

// The new flags are (state | set) & ~clear. HUnlock clears only the locked bit and leaves
// purgeable as it was. An unknown handle leaves memError unchanged.
void ChangeState(Handle handle, const char* service, uint8_t set, uint8_t clear) {
  Host::Get().Enter(service);
  int state = KnownState(handle, service);
  if (state < 0) return;
  Host::Get().handles.SetState(handle, static_cast<uint8_t>((state | set) & ~clear));
  Toolbox::Get().memError = kToolboxNoError;
}

}  // namespace

Handle KMX_CALL NewHandle(int32_t size) { return Allocate("NewHandle", size, false); }

Handle KMX_CALL NewHandleClear(int32_t size) { return Allocate("NewHandleClear", size, true); }

void KMX_CALL DisposeHandle(Handle handle) {
  Host& host = Host::Get();
  host.Enter("DisposeHandle");
  // A null handle is logged and ignored, and memError is not touched.
  if (handle == nullptr) return;
  int state = KnownState(handle, "DisposeHandle");
  if (state < 0) return;
  // A handle flagged as a resource is refused with a misuse and stays allocated.
  if (state & HandleMemory::kStateResource) {
    host.Misuse("DisposeHandle of a resource");
    return;
  }
  host.handles.Dispose(handle);
  Toolbox::Get().memError = kToolboxNoError;
}

// An unknown handle answers 0, the same as an empty one. memError is not set.
int32_t KMX_CALL GetHandleSize(Handle handle) {
  Host::Get().Enter("GetHandleSize");
  if (KnownState(handle, "GetHandleSize") < 0) return 0;
  return Host::Get().handles.Size(handle);
}

void KMX_CALL HLock(Handle handle) { ChangeState(handle, "HLock", HandleMemory::kStateLocked, 0); }

void KMX_CALL HLockHi(Handle handle) {
  // Moves the block up first when it is free to move, as the library does.
  Host::Get().handles.Move(handle);
  ChangeState(handle, "HLockHi", HandleMemory::kStateLocked, 0);
}

void KMX_CALL HUnlock(Handle handle) { ChangeState(handle, "HUnlock", 0, HandleMemory::kStateLocked); }

void KMX_CALL MoveHHi(Handle handle) {
  Host::Get().Enter("MoveHHi");
  // Unlike HLockHi, this checks that the handle is known before moving it.
  if (KnownState(handle, "MoveHHi") < 0) return;
  Host::Get().handles.Move(handle);
}

int8_t KMX_CALL HGetState(Handle handle) {
  Host::Get().Enter("HGetState");
  int state = KnownState(handle, "HGetState");
  // An unknown handle reads as state 0.
  return static_cast<int8_t>(state < 0 ? 0 : state);
}

void KMX_CALL HSetState(Handle handle, int8_t state) {
  Host::Get().Enter("HSetState", std::to_string(static_cast<uint8_t>(state)));
  if (KnownState(handle, "HSetState") < 0) return;
  // This replaces every flag at once, including the resource bit, and does not set memError.
  Host::Get().handles.SetState(handle, static_cast<uint8_t>(state));
}

void KMX_CALL HNoPurge(Handle handle) { ChangeState(handle, "HNoPurge", 0, HandleMemory::kStatePurgeable); }

void KMX_CALL HPurge(Handle handle) { ChangeState(handle, "HPurge", HandleMemory::kStatePurgeable, 0); }

Ptr KMX_CALL NewPtr(int32_t size) {
  Toolbox& toolbox = Toolbox::Get();
  int32_t fault = Host::Get().Enter("NewPtr", std::to_string(size));
  // Pointers are tracked by the toolbox, apart from handles.
  Ptr pointer = fault == 0 ? toolbox.NewPointer(size) : nullptr;
  toolbox.memError = pointer != nullptr ? kToolboxNoError : kToolboxMemoryFull;
  return pointer;
}

void KMX_CALL DisposePtr(Ptr pointer) {
  Host::Get().Enter("DisposePtr");
  // A null pointer is ignored. Any other pointer that the toolbox did not make is reported.
  if (pointer != nullptr && !Toolbox::Get().DisposePointer(pointer)) {
    Host::Get().Misuse("DisposePtr of an unknown pointer");
  }
}

void KMX_CALL BlockMove(const void* source, void* destination, int32_t count) {
  Host::Get().Enter("BlockMove", std::to_string(count));
  // memmove permits overlapping ranges. A count of zero or less copies nothing.
  if (count > 0) std::memmove(destination, source, count);
}

// This returns the value from the last call that set it; resizing, sizing and HSetState calls
// leave it as it was.
OSErr KMX_CALL MemError(void) { return Toolbox::Get().memError; }
