// The KERNEL32 thread, event, system and global-memory calls on POSIX, for the Linux
// builds (host/kernel_objects.h). The calls a module makes at start-up and shut-down
// are logged and can be made to fail at a planned call (CreateThread, CreateEventA,
// GlobalAlloc; any planned code means failure); the calls of every split (SetEvent,
// ResetEvent and the waits) are not logged, so that a split costs what it would.
#include "kmx_win32.h"

#include "host_state.h"
#include "kernel_objects.h"
#include "platform_state.h"

#include <cstdio>
#include <string>

namespace {

using standin::Host;
using standin::KernelObjects;

// Logs a start-up or shut-down call and answers whether a fault is planned for it.
bool EnterFails(const char* call, const std::string& detail = std::string()) {
  KernelObjects::Get().Observe(call);
  return Host::Get().Enter(call, detail) != 0;
}

std::string Hex(uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                      DWORD flags, LPDWORD threadId) {
  bool suspended = (flags & CREATE_SUSPENDED) != 0;
  if (EnterFails("CreateThread", Hex(reinterpret_cast<uintptr_t>(parameter)) + (suspended ? " suspended" : ""))) {
    return nullptr;
  }
  if (start == nullptr) {
    Host::Get().Misuse("CreateThread without a start routine");
    return nullptr;
  }
  HANDLE thread = KernelObjects::Get().MakeThread(start, parameter, suspended);
  if (threadId != nullptr) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(thread));
  return thread;
}

extern "C" DWORD WINAPI ResumeThread(HANDLE thread) {
  KernelObjects::Get().Observe("ResumeThread");
  Host::Get().Enter("ResumeThread");
  int32_t previous = KernelObjects::Get().Resume(thread);
  return previous < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(previous);
}

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  KernelObjects::Get().Observe("CloseHandle");
  Host::Get().Enter("CloseHandle");
  if (standin::Platform::Get().Close(object)) return TRUE;  // a file CreateFileA opened
  return KernelObjects::Get().Close(object) ? TRUE : FALSE;
}

extern "C" HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  std::string detail = std::string(manualReset ? "manual" : "automatic") + (initialState ? " signalled" : "");
  if (EnterFails("CreateEventA", detail)) return nullptr;
  if (name != nullptr) {
    Host::Get().Misuse("CreateEventA with a name: the stand-in has no named events");
    return nullptr;
  }
  return KernelObjects::Get().MakeEvent(manualReset != FALSE, initialState != FALSE);
}

extern "C" BOOL WINAPI SetEvent(HANDLE event) { return KernelObjects::Get().SetEvent(event) ? TRUE : FALSE; }

extern "C" BOOL WINAPI ResetEvent(HANDLE event) { return KernelObjects::Get().ResetEvent(event) ? TRUE : FALSE; }

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return KernelObjects::Get().Wait(&object, 1, false, milliseconds);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  return KernelObjects::Get().Wait(objects, count, waitAll != FALSE, milliseconds);
}

extern "C" DWORD WINAPI GetVersion(void) {
  KernelObjects::Get().Observe("GetVersion");
  Host::Get().Enter("GetVersion");
  return KernelObjects::Get().Version();
}

extern "C" void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  KernelObjects::Get().Observe("GetSystemInfo");
  Host::Get().Enter("GetSystemInfo");
  if (info == nullptr) return;
  *info = SYSTEM_INFO();
  info->dwPageSize = 4096;
  info->dwAllocationGranularity = 65536;
  info->dwNumberOfProcessors = KernelObjects::Get().ProcessorCount();
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= sizeof(uintptr_t) * 8 ? ~uintptr_t(0)
                                                          : (uintptr_t(1) << info->dwNumberOfProcessors) - 1;
}

// Fixed blocks only (GMEM_FIXED, with or without GMEM_ZEROINIT): the handle is the address.
extern "C" HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (EnterFails("GlobalAlloc", std::to_string(bytes) + ((flags & GMEM_ZEROINIT) ? " zeroed" : ""))) return nullptr;
  if ((flags & ~GMEM_ZEROINIT) != GMEM_FIXED) {
    Host::Get().Misuse("GlobalAlloc of a movable or discardable block: the stand-in has fixed blocks only");
    return nullptr;
  }
  return KernelObjects::Get().Allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
  KernelObjects::Get().Observe("GlobalFree");
  Host::Get().Enter("GlobalFree");
  if (block == nullptr) return nullptr;
  if (KernelObjects::Get().Free(block)) return nullptr;
  Host::Get().Misuse("GlobalFree of a block that GlobalAlloc did not make or that was freed already");
  return block;
}
