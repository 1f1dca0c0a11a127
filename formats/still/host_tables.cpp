// Wrappers around the host's buffer and handle tables, with the usability rules that
// decide whether a table may be called.
#include "format_support.h"

// The table counts as usable only at version exactly 2 with all five entries set, so a version
// above 2 gives *newer = 1 yet still reports the table unusable.
bool BufferCallbacksUsable(const BufferCallbacks* table, uint8_t* newer) {
  if (newer != nullptr) *newer = (table != nullptr && table->version > 2) ? 1 : 0;
  return table != nullptr && table->version == 2 && static_cast<uint16_t>(table->count) >= 5 &&
         table->bufferAllocate != nullptr && table->bufferLock != nullptr && table->thirdEntry != nullptr &&
         table->bufferFree != nullptr && table->fifthEntry != nullptr;
}

int16_t AllocateBuffer(const BufferCallbacks* table, int32_t size, BufferId* id) {
  *id = nullptr;
  // *id was cleared first, so the caller holds no id after this refusal, which returns
  // kFormatNoMemory (-108).
  if (!BufferCallbacksUsable(table, nullptr) || size < 0) return kFormatNoMemory;
  return table->bufferAllocate(size, id);
}

Ptr LockBuffer(const BufferCallbacks* table, BufferId id, uint8_t moveHigh) {
  return BufferCallbacksUsable(table, nullptr) ? table->bufferLock(id, moveHigh) : nullptr;
}

void FreeBuffer(const BufferCallbacks* table, BufferId id) {
  if (BufferCallbacksUsable(table, nullptr)) table->bufferFree(id);
}

// Usable only at version exactly 1 with four entries set; a version above 1 sets *newer but fails
// this test.
bool HandleCallbacksUsable(const HandleCallbacks* table, uint8_t* newer) {
  if (newer != nullptr) *newer = (table != nullptr && table->version > 1) ? 1 : 0;
  return table != nullptr && table->version == 1 && table->count >= 4 && table->handleNew != nullptr &&
         table->handleDispose != nullptr && table->thirdEntry != nullptr && table->fourthEntry != nullptr;
}

namespace {

// Locking needs entries five and six as well, so a four-entry table still allocates through the
// host but locks through the memory manager.
bool HandleTableLocks(const HandleCallbacks* table) {
  return HandleCallbacksUsable(table, nullptr) && table->count >= 6 && table->handleLock != nullptr &&
         table->handleUnlock != nullptr;
}

}  // namespace

Handle NewHostHandle(const HandleCallbacks* table, int32_t size) {
  // A negative size is refused before either allocator sees it.
  if (size < 0) return nullptr;
  return HandleCallbacksUsable(table, nullptr) ? table->handleNew(size) : NewHandle(size);
}

void DisposeHostHandle(const HandleCallbacks* table, Handle handle) {
  if (HandleCallbacksUsable(table, nullptr)) {
    table->handleDispose(handle);
  } else {
    DisposeHandle(handle);
  }
}

Ptr LockHostHandle(const HandleCallbacks* table, Handle handle, uint8_t moveHigh) {
  if (HandleTableLocks(table)) return table->handleLock(handle, moveHigh);
  // The block is moved high before it is locked.
  if (moveHigh != 0) MoveHHi(handle);
  HLock(handle);
  return *handle;
}

void UnlockHostHandle(const HandleCallbacks* table, Handle handle) {
  // The same test as LockHostHandle picks the matching unlock, as long as the table is unchanged
  // between the two calls.
  if (HandleTableLocks(table)) {
    table->handleUnlock(handle);
  } else {
    HUnlock(handle);
  }
}
