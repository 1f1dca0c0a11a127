// The Win32 thread, event, system and global-memory calls that the Linux builds provide
// on POSIX, called as a module calls them.
#include "effect_fixture.h"
#include "kernel_objects.h"
#include "kmx_win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using standin::KernelObjects;

// Fixture for the tests below; its host() supplies the call log, the planned faults and the record
// of misuses that the tests check.
class KernelThreadsTest : public EffectTest {};

TEST_F(KernelThreadsTest, EventsAreTakenByWaitsAsTheirResetModeSays) {
  // Second argument picks manual reset, third the initial state: both events start unset.
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(manual, nullptr);
  ASSERT_NE(automatic, nullptr);
  HANDLE both[2] = {manual, automatic};
  EXPECT_EQ(WaitForSingleObject(manual, 0), KernelObjects::kWaitTimeout);
  // A wait for any of them with a 20 ms limit times out, since neither is set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), KernelObjects::kWaitTimeout);

  ASSERT_TRUE(SetEvent(automatic));
  // The index of the signalled handle comes back, added to WAIT_OBJECT_0: here 0 + 1 for the
  // automatic event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), 1u) << "the signalled one's index";
  EXPECT_EQ(WaitForSingleObject(automatic, 0), KernelObjects::kWaitTimeout) << "taken by the wait";

  ASSERT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "stays set until reset";
  // The manual event is set, but the wait at 30 took the automatic one, so a wait for all times
  // out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), KernelObjects::kWaitTimeout) << "not all of them";

  // A wait for all returns once the last one is set, from another thread.
  std::thread setter([&] {
    // The delay gives the main thread time to block in the wait-for-all first; the manual event
    // stays set either way, so the result does not depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetEvent(automatic);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  // The wait for all took the automatic event as well, leaving it unset.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), KernelObjects::kWaitTimeout);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), KernelObjects::kWaitTimeout);

  // Counted before the closes so that other live handles do not affect the check of a drop by 2.
  int live = KernelObjects::Get().LiveHandles();
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_EQ(KernelObjects::Get().LiveHandles(), live - 2);
  EXPECT_EQ(host().log.Count("CreateEventA"), 2);
  EXPECT_EQ(host().log.Count("SetEvent"), 0) << "the calls of a split are not logged";

  // Unknown handles are refused and reported.
  EXPECT_FALSE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_EQ(host().Misuses().size(), 2u);
  host().ForgetMisuses();
}

// Atomic because it is written on the created thread and read on the test's thread.
std::atomic<int> gRuns{0};

// The parameter becomes the exit code, so the 7 passed at 75 is read back as LastExitCode at 83.
DWORD WINAPI CountRun(LPVOID parameter) {
  gRuns++;
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

TEST_F(KernelThreadsTest, ASuspendedThreadRunsOnlyOnceResumedAndSignalsItsEnd) {
  KernelObjects& kernel = KernelObjects::Get();
  int running = kernel.RunningThreads(), ended = kernel.EndedThreads(), handles = kernel.LiveHandles();
  gRuns = 0;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, CountRun, reinterpret_cast<LPVOID>(uintptr_t{7}), CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 30), KernelObjects::kWaitTimeout);
  EXPECT_EQ(gRuns, 0) << "held while suspended";
  // A suspended thread already counts as running.
  EXPECT_EQ(kernel.RunningThreads(), running + 1);
  // ResumeThread returns the suspend count before the call: 1 for a thread made suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(gRuns, 1);
  EXPECT_EQ(kernel.LastExitCode(), 7u);
  EXPECT_EQ(ResumeThread(thread), 0u) << "a running or ended thread is not suspended";
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(kernel.RunningThreads(), running);
  EXPECT_EQ(kernel.EndedThreads(), ended + 1);
  EXPECT_EQ(kernel.LiveHandles(), handles);

  // A planned failure makes nothing.
  host().faults.FailAt("CreateThread", host().faults.Calls("CreateThread") + 1, -1);
  EXPECT_EQ(CreateThread(nullptr, 0, CountRun, nullptr, 0, nullptr), nullptr);
  host().faults.FailAt("CreateEventA", host().faults.Calls("CreateEventA") + 1, -1);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(kernel.RunningThreads(), running);
  EXPECT_EQ(kernel.LiveHandles(), handles);
  EXPECT_EQ(gRuns, 1);
}

TEST_F(KernelThreadsTest, GlobalMemoryProcessorCountAndVersion) {
  KernelObjects& kernel = KernelObjects::Get();
  int blocks = kernel.LiveBlocks();
  uint8_t* zeroed = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 100));
  uint8_t* raw = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, 100));
  ASSERT_NE(zeroed, nullptr);
  ASSERT_NE(raw, nullptr);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(zeroed[i], 0);
    // Blocks without GMEM_ZEROINIT are filled with kPoison.
    ASSERT_EQ(raw[i], KernelObjects::kPoison) << "not cleared: code that relies on zeroes shows it";
  }
  EXPECT_EQ(kernel.LiveBlocks(), blocks + 2);
  EXPECT_EQ(GlobalFree(zeroed), nullptr);
  EXPECT_EQ(GlobalFree(raw), nullptr);
  EXPECT_EQ(kernel.LiveBlocks(), blocks);
  // A second free returns the pointer instead of nullptr and is recorded as the one misuse checked
  // at 116.
  EXPECT_EQ(GlobalFree(raw), raw) << "freed already";
  EXPECT_EQ(host().Misuses().size(), 1u);
  host().ForgetMisuses();
  host().faults.FailAt("GlobalAlloc", host().faults.Calls("GlobalAlloc") + 1, -1);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 10), nullptr);
  EXPECT_EQ(kernel.LiveBlocks(), blocks);

  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // hardware_concurrency may return 0, so at least 1 is expected.
  EXPECT_EQ(info.dwNumberOfProcessors, std::max(1u, std::thread::hardware_concurrency())) << "the machine's";
  kernel.SetProcessorCount(48);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 48u);
  // A clear top bit is the NT-family form of GetVersion's answer.
  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
  kernel.SetVersion(0x80000004u);
  EXPECT_EQ(GetVersion(), 0x80000004u);
  // Reset undoes both the processor count from 125 and the version from 129.
  host().Reset();
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, std::max(1u, std::thread::hardware_concurrency())) << "after Reset";
  EXPECT_EQ(GetVersion(), KernelObjects::kNtVersion);
}

}  // namespace
