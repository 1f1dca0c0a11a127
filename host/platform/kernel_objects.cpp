/*
 * Keeps the events, threads and global memory blocks behind the KERNEL32 calls in one State
 * reached through a process-wide KernelObjects, all guarded by one mutex. Handles are the
 * addresses of shared KernelObject records kept in a map, so an unknown handle is found by a
 * failed lookup and reported as a misuse. Signalling sets a flag and wakes every condition
 * variable a wait has registered on the object; the wait then re-checks its condition under the
 * mutex. A thread's record is signalled when its start routine returns, which lets the same Wait
 * serve events and threads.
 */
#include "kernel_objects.h"

#include "host_state.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace standin {

namespace {

// An event, or a thread (signalled when it has returned). Every field is guarded by the
// one mutex of the state.
struct KernelObject {
  bool isThread = false;
  bool manualReset = true;
  bool signalled = false;
  // Each points at a condition variable on the stack of a Wait in progress; that Wait removes it
  // before it returns.
  std::vector<std::condition_variable*> waiters;  // the waits that look at this object
  // Threads only.
  int suspendCount = 0;
  std::condition_variable resumed;
  std::thread thread;
};

uint32_t MachineProcessors() {
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace

// blocks maps each block to the size asked for, which may be 0.
struct KernelObjects::State {
  mutable std::mutex mutex;
  std::map<void*, std::shared_ptr<KernelObject>> objects;
  std::map<void*, uintptr_t> blocks;
  uint32_t processors = MachineProcessors();
  uint32_t version = kNtVersion;
  int running = 0;
  int ended = 0;
  uint32_t lastExitCode = 0;
  std::function<void(const std::string&)> observer;

  // NULL when the handle is not one of ours (reported as a misuse).
  std::shared_ptr<KernelObject> Find(void* handle, const char* call) {
    auto it = objects.find(handle);
    if (it != objects.end()) return it->second;
    Host::Get().Misuse(std::string(call) + " on a handle that is no event or thread");
    return nullptr;
  }

  // Callers hold the mutex. Every registered wait is woken and re-checks, so two waits on one
  // automatic event both wake but only the first to re-check takes it.
  static void Signal(KernelObject& object) {
    object.signalled = true;
    for (std::condition_variable* waiter : object.waiters) waiter->notify_one();
  }
};

KernelObjects& KernelObjects::Get() {
  // Never destroyed: threads that a module left waiting may still use it at exit.
  static KernelObjects* objects = new KernelObjects();
  return *objects;
}

KernelObjects::KernelObjects() : state_(new State()) {
  // Only the settings go back to the machine's; handles, blocks and thread counts are kept.
  Host::Get().AddResetHook([this] { ResetSettings(); });
}

void KernelObjects::ResetSettings() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->processors = MachineProcessors();
  state_->version = kNtVersion;
  state_->observer = nullptr;
}

void KernelObjects::SetProcessorCount(uint32_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->processors = count;
}

uint32_t KernelObjects::ProcessorCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->processors;
}

void KernelObjects::SetVersion(uint32_t version) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->version = version;
}

uint32_t KernelObjects::Version() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->version;
}

void* KernelObjects::MakeEvent(bool manualReset, bool initiallySignalled) {
  auto event = std::make_shared<KernelObject>();
  event->manualReset = manualReset;
  event->signalled = initiallySignalled;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->objects[event.get()] = event;
  return event.get();
}

bool KernelObjects::SetEvent(void* event) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::shared_ptr<KernelObject> object = state_->Find(event, "SetEvent");
  if (object == nullptr || object->isThread) return false;
  State::Signal(*object);
  return true;
}

bool KernelObjects::ResetEvent(void* event) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::shared_ptr<KernelObject> object = state_->Find(event, "ResetEvent");
  if (object == nullptr || object->isThread) return false;
  object->signalled = false;
  return true;
}

// The mutex is held while the thread is made, so the new thread cannot pass its own lock until
// running has been counted and the handle entered. A thread made without suspension still takes
// the lock once and finds suspendCount at 0.
void* KernelObjects::MakeThread(ThreadStart start, void* parameter, bool suspended) {
  auto object = std::make_shared<KernelObject>();
  object->isThread = true;
  object->suspendCount = suspended ? 1 : 0;
  State* state = state_;
  std::lock_guard<std::mutex> lock(state->mutex);
  // The thread holds its object until it has returned, whether or not its handle is
  // still open.
  object->thread = std::thread([state, object, start, parameter] {
    {
      std::unique_lock<std::mutex> held(state->mutex);
      object->resumed.wait(held, [&] { return object->suspendCount == 0; });
    }
    uint32_t code = start(parameter);
    std::lock_guard<std::mutex> done(state->mutex);
    state->running--;
    state->ended++;
    state->lastExitCode = code;
    State::Signal(*object);
  });
  state->running++;
  state->objects[object.get()] = object;
  return object.get();
}

// Only the step from 1 to 0 wakes the held thread. A count already at 0 answers 0 and changes
// nothing.
int32_t KernelObjects::Resume(void* thread) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::shared_ptr<KernelObject> object = state_->Find(thread, "ResumeThread");
  if (object == nullptr || !object->isThread) return -1;
  int32_t previous = object->suspendCount;
  if (object->suspendCount > 0 && --object->suspendCount == 0) object->resumed.notify_one();
  return previous;
}

// The record leaves the map under the lock, but a join happens after the lock is released. The
// thread signals its record while holding the same mutex, so joining under it could stall.
bool KernelObjects::Close(void* handle) {
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    object = state_->Find(handle, "CloseHandle");
    if (object == nullptr) return false;
    state_->objects.erase(handle);
    if (!object->isThread) return true;
    // A thread that is still running goes on without its handle.
    if (!object->signalled || object->thread.get_id() == std::this_thread::get_id()) {
      object->thread.detach();
      return true;
    }
  }
  object->thread.join();  // it has returned: only its last instructions remain
  return true;
}

// All handles are looked up before any waiting, so one unknown handle fails the whole wait without
// taking any event.
uint32_t KernelObjects::Wait(void* const* handles, uint32_t count, bool all, uint32_t milliseconds) {
  if (count == 0 || count > 64 || handles == nullptr) {
    Host::Get().Misuse("a wait for no objects or for more than 64");
    return kWaitFailed;
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  std::vector<std::shared_ptr<KernelObject>> objects;
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<KernelObject> object = state_->Find(handles[i], "a wait");
    if (object == nullptr) return kWaitFailed;
    objects.push_back(std::move(object));
  }
  // Answers the index that satisfies the wait (0 when all are signalled), taking the
  // automatic events, or -1.
  auto satisfied = [&]() -> int64_t {
    if (all) {
      for (const auto& object : objects) {
        if (!object->signalled) return -1;
      }
      for (const auto& object : objects) {
        if (!object->manualReset) object->signalled = false;
      }
      return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (objects[i]->signalled) {
        if (!objects[i]->manualReset) objects[i]->signalled = false;
        return i;
      }
    }
    return -1;
  };
  int64_t index = satisfied();
  // A zero timeout checks once and never registers.
  if (index >= 0 || milliseconds == 0) return index >= 0 ? static_cast<uint32_t>(index) : kWaitTimeout;

  // One condition variable serves all the objects, so a signal on any of them wakes this wait. It
  // has to be removed from every waiters list below before it goes out of scope.
  std::condition_variable wakeUp;
  for (const auto& object : objects) object->waiters.push_back(&wakeUp);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The loop re-checks after every wake-up, which also covers spurious wake-ups.
  while ((index = satisfied()) < 0) {
    if (milliseconds == kWaitForever) {
      wakeUp.wait(lock);
    } else if (wakeUp.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last check at the deadline, so a signal that arrives together with the timeout still
      // counts.
      index = satisfied();
      break;
    }
  }
  for (const auto& object : objects) {
    std::vector<std::condition_variable*>& waiters = object->waiters;
    for (size_t i = 0; i < waiters.size(); ++i) {
      if (waiters[i] == &wakeUp) {
        waiters.erase(waiters.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  return index >= 0 ? static_cast<uint32_t>(index) : kWaitTimeout;
}

void* KernelObjects::Allocate(uintptr_t bytes, bool zeroed) {
  // A request of 0 bytes gets 1 byte so that the block has an address of its own. The size stays
  // recorded as 0, and Free then fills that 1 byte again.
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) return nullptr;
  std::memset(block, zeroed ? 0 : kPoison, bytes > 0 ? bytes : 1);
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->blocks[block] = bytes;
  return block;
}

bool KernelObjects::Free(void* block) {
  uintptr_t bytes;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->blocks.find(block);
    if (it == state_->blocks.end()) return false;
    bytes = it->second;
    state_->blocks.erase(it);
  }
  std::memset(block, kPoison, bytes > 0 ? bytes : 1);  // what is read after the free shows
  std::free(block);
  return true;
}

int KernelObjects::LiveHandles() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(state_->objects.size());
}

int KernelObjects::RunningThreads() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

int KernelObjects::EndedThreads() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ended;
}

uint32_t KernelObjects::LastExitCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lastExitCode;
}

int KernelObjects::LiveBlocks() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(state_->blocks.size());
}

void KernelObjects::SetCallObserver(std::function<void(const std::string& call)> observer) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->observer = std::move(observer);
}

// The observer is copied under the lock and called without it. An observer can therefore call back
// into KernelObjects (LiveHandles, say) without deadlocking on the mutex, which is not recursive.
void KernelObjects::Observe(const std::string& call) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    observer = state_->observer;
  }
  if (observer) observer(call);
}

}  // namespace standin
