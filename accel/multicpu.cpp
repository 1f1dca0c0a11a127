// The extension's entry: start-up (version checks, processor count, workers, the two
// replaced entries) and shut-down.
#include "multicpu.h"

#include <cstring>

AccelState gAccel;

namespace {

const char kWrongVersionText[] = "The generic acceleration module does not work with this version of Kinemix";

constexpr int32_t kStartUpFailed = -108;

// 1 on the older system family (top bit of the version), else the system's count,
// at most as many as the scratch table has sets.
int16_t GetProcessorCount() {
  if (GetVersion() & 0x80000000u) return 1;
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof info);
  GetSystemInfo(&info);
  DWORD count = info.dwNumberOfProcessors;
  if (count > static_cast<DWORD>(kAccelMaxProcessors)) count = kAccelMaxProcessors;
  if (count < 1) count = 1;
  return static_cast<int16_t>(count);
}

template <typename T>
T* AllocateZeroed(int32_t count) {
  return static_cast<T*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(T) * static_cast<SIZE_T>(count)));
}

uint8_t* AllocateScratch(int32_t bytes) { return static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, bytes)); }

void FreeBlock(void* block) {
  if (block != nullptr) GlobalFree(block);
}

void CloseAll(HANDLE* handles, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (handles[i] != nullptr) CloseHandle(handles[i]);
  }
}

// Ends every worker thread that was made and frees everything start-up made, whatever
// it got to. The workers are stopped, not killed: each start event is set with no
// slice function, so that every worker finishes what it does and returns.
void ReleaseWorkers() {
  int32_t workers = gAccel.processors - 1;
  gAccel.sliceFn = nullptr;
  if (gAccel.threads != nullptr) {
    int32_t made = 0;
    while (made < workers && gAccel.threads[made] != nullptr) ++made;  // made in order
    for (int32_t i = 0; i < made; ++i) {
      SetEvent(gAccel.startEvents[i]);
      if (!gAccel.threadsResumed) ResumeThread(gAccel.threads[i]);
    }
    if (made > 0) WaitForMultipleObjects(static_cast<DWORD>(made), gAccel.threads, TRUE, INFINITE);
    CloseAll(gAccel.threads, made);
    GlobalFree(gAccel.threads);
  }
  if (gAccel.startEvents != nullptr) {
    CloseAll(gAccel.startEvents, workers);
    GlobalFree(gAccel.startEvents);
  }
  if (gAccel.doneEvents != nullptr) {
    CloseAll(gAccel.doneEvents, workers);
    GlobalFree(gAccel.doneEvents);
  }
  FreeBlock(gAccel.jobs);
  for (ScratchSet& set : gAccel.scratch) {
    FreeBlock(set.third);
    FreeBlock(set.second);
    FreeBlock(set.first);
  }
  std::memset(gAccel.scratch, 0, sizeof gAccel.scratch);
  gAccel.startEvents = gAccel.doneEvents = gAccel.threads = nullptr;
  gAccel.jobs = nullptr;
  gAccel.threadsResumed = false;
}

// The workers, their events, the jobs and every processor's scratch blocks; 0, or -108
// with nothing left behind.
int32_t StartupWorkers() {
  int32_t n = gAccel.processors;
  int32_t workers = n - 1;
  std::memset(gAccel.scratch, 0, sizeof gAccel.scratch);
  gAccel.startEvents = AllocateZeroed<HANDLE>(n);
  if (gAccel.startEvents != nullptr) gAccel.doneEvents = AllocateZeroed<HANDLE>(n);
  if (gAccel.doneEvents != nullptr) gAccel.threads = AllocateZeroed<HANDLE>(n);
  if (gAccel.threads != nullptr) gAccel.jobs = AllocateZeroed<SliceJob>(n);
  bool made = gAccel.jobs != nullptr;
  for (int32_t i = 0; made && i < workers; ++i) {
    gAccel.startEvents[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (gAccel.startEvents[i] != nullptr) gAccel.doneEvents[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    made = gAccel.doneEvents[i] != nullptr;
  }
  for (int32_t i = 0; made && i < workers; ++i) {
    DWORD id = 0;
    gAccel.threads[i] = CreateThread(nullptr, 0, WorkerThreadMain, reinterpret_cast<LPVOID>(static_cast<intptr_t>(i)),
                                     CREATE_SUSPENDED, &id);
    made = gAccel.threads[i] != nullptr;
  }
  if (made) {
    for (int32_t i = 0; i < workers; ++i) ResumeThread(gAccel.threads[i]);
    gAccel.threadsResumed = true;
  }
  for (int32_t p = 0; made && p < n; ++p) {
    ScratchSet& set = gAccel.scratch[p];
    set.third = AllocateScratch(kScratchThirdBytes);
    if (set.third != nullptr) set.second = AllocateScratch(kScratchSecondBytes);
    if (set.second != nullptr) set.first = AllocateScratch(kScratchFirstBytes);
    made = set.first != nullptr;
  }
  if (made) return 0;
  ReleaseWorkers();
  return kStartUpFailed;
}

void StartUp(int32_t* interfaceVersion, AccelHostRecord* host, AccelHostInfo* info) {
  if (info == nullptr || interfaceVersion == nullptr || info->major != kAccelMajorVersion ||
      *interfaceVersion != kAccelInterfaceVersion) {
    if (host != nullptr && host->showMessage != nullptr) host->showMessage(0, kWrongVersionText);
    return;
  }
  gAccel.processors = GetProcessorCount();
  gAccel.saved = *info->table;
  if (info->minor < kAccelMinorForReplacement || gAccel.processors < 2) return;
  if (StartupWorkers() != 0) return;  // the host keeps its own routines, on one thread
  gAccel.hostTable = info->table;
  gAccel.hostTable->entries[kAccelRowIterator] = reinterpret_cast<void*>(ParallelIterate);
  gAccel.hostTable->entries[kAccelAreaRoutine] = reinterpret_cast<void*>(ParallelAreaCall);
  gAccel.accelerated = true;
}

// The host's own routines go back into its table before anything they might reach is
// freed, so that the table never points into a module that is about to be unloaded.
void ShutDown() {
  if (!gAccel.accelerated) return;
  gAccel.hostTable->entries[kAccelRowIterator] = gAccel.saved.entries[kAccelRowIterator];
  gAccel.hostTable->entries[kAccelAreaRoutine] = gAccel.saved.entries[kAccelAreaRoutine];
  ReleaseWorkers();
  gAccel.hostTable = nullptr;
  gAccel.accelerated = false;
}

}  // namespace

extern "C" int32_t KMX_CALL AccelMain(int32_t command, int32_t* interfaceVersion, AccelHostRecord* host,
                                      AccelHostInfo* info) {
  switch (command) {
    case kAccelStartUp: StartUp(interfaceVersion, host, info); break;
    case kAccelShutDown: ShutDown(); break;
    default: break;  // any other command does nothing
  }
  return 0;
}
