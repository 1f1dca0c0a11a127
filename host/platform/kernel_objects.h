// The stand-in's side of the Win32 thread, event and global-memory calls of the Linux
// builds (host/platform/kernel32_threads.cpp): events and threads on POSIX threads,
// mutexes and condition variables, fixed global memory blocks, and what
// GetSystemInfo and GetVersion answer. Counts let a test prove that a module ended
// every thread and freed every object it made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace standin {

class KernelObjects {
 public:
  static KernelObjects& Get();

  typedef uint32_t (*ThreadStart)(void* parameter);

  // What GetSystemInfo reports as the processor count: the machine's unless a test
  // sets another (Host::Reset puts the machine's back).
  void SetProcessorCount(uint32_t count);
  uint32_t ProcessorCount() const;
  // What GetVersion answers: a Windows NT family value (top bit clear) unless a test
  // sets another; the top bit set stands for the older family of one processor.
  static constexpr uint32_t kNtVersion = 0x0A280105u;
  void SetVersion(uint32_t version);
  uint32_t Version() const;

  // An event: signalled stays set until reset when `manualReset`, else one wait takes it.
  void* MakeEvent(bool manualReset, bool initiallySignalled);
  bool SetEvent(void* event);
  bool ResetEvent(void* event);
  // A thread that runs start(parameter), held before it starts while `suspended`. Its
  // handle is signalled when start returns.
  void* MakeThread(ThreadStart start, void* parameter, bool suspended);
  // The suspend count before the call, or -1 for a handle that is not a thread.
  int32_t Resume(void* thread);
  // Forgets a handle; a thread keeps running. False for an unknown handle.
  bool Close(void* handle);
  // Waits for one (all = false: answers its index) or all of the objects, signalled
  // events or ended threads; an automatic event is taken by the wait that returns.
  // Answers 0..count-1, kWaitTimeout after `milliseconds` (kWaitForever = no limit) or
  // kWaitFailed for an unknown handle or a count of 0 or more than 64.
  static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
  static constexpr uint32_t kWaitTimeout = 0x102u;
  static constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
  uint32_t Wait(void* const* handles, uint32_t count, bool all, uint32_t milliseconds);

  // Fixed global memory: zeroed, or every byte kPoison. Free is false for a block not
  // allocated here (or freed already).
  static constexpr uint8_t kPoison = 0xCD;
  void* Allocate(uintptr_t bytes, bool zeroed);
  bool Free(void* block);

  // Handles not closed (events and threads), threads made that have not returned
  // (held ones included), threads that returned since the process started, with the
  // code of the last one, and global blocks not freed.
  int LiveHandles() const;
  int RunningThreads() const;
  int EndedThreads() const;
  uint32_t LastExitCode() const;
  int LiveBlocks() const;

  // Called with the call's name at the start of every logged call (the start-up and
  // shut-down calls: CreateThread, ResumeThread, CloseHandle, CreateEventA, GlobalAlloc,
  // GlobalFree, GetVersion, GetSystemInfo), on the calling thread; for a test that
  // looks at the host's state at a given call. NULL for none.
  void SetCallObserver(std::function<void(const std::string& call)> observer);
  void Observe(const std::string& call);

 private:
  KernelObjects();
  void ResetSettings();
  struct State;
  State* state_;
};

}  // namespace standin
