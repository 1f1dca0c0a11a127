/*
 * Holds the host's platform state in one process-wide Platform: files opened for modules, the
 * debugger flag, the scripted answers of the open-file dialog and the runtime's rand state. A
 * reset hook registered at construction closes every file and restores the defaults on each
 * Host::Reset. The file calls' fault plans go through the host's shared fault table as int32
 * codes, which DecodeFileFault turns back into outright failure or a byte limit.
 */
#include "platform_state.h"

#include "host_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace standin {
namespace {

// Fault codes of the file calls: failure, or a limit of (code - 1) bytes.
constexpr int32_t kFileCallFails = INT32_MIN;

}  // namespace

Platform& Platform::Get() {
  static Platform platform;
  return platform;
}

Platform::Platform() {
  Host::Get().AddResetHook([this] { Reset(); });
}

// The handle is the heap address of the descriptor's int, which stays unique while the map owns
// it; CloseHandle tells files from kernel objects by looking here first. The file is opened before
// the lock is taken.
void* Platform::Open(const std::string& path, OpenMode mode) {
  int flags = O_RDONLY;
  if (mode == kOpenWrite) flags = O_RDWR | O_CREAT | O_TRUNC;
  if (mode == kOpenUpdate) flags = O_RDWR;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  auto descriptor = std::make_unique<int>(fd);
  void* handle = descriptor.get();
  std::lock_guard<std::mutex> lock(mutex_);
  files_[handle] = std::move(descriptor);
  return handle;
}

bool Platform::Close(void* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(handle);
  if (it == files_.end()) return false;
  ::close(*it->second);
  files_.erase(it);
  return true;
}

int Platform::Descriptor(void* handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(handle);
  return it == files_.end() ? -1 : *it->second;
}

int Platform::OpenFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(files_.size());
}

void Platform::QueueOpenFileAnswer(const std::string& path) { openFileAnswers_.push_back({path, true}); }

void Platform::QueueOpenFileCancel() { openFileAnswers_.push_back({std::string(), false}); }

bool Platform::NextOpenFileAnswer(std::string* path, bool* chosen) {
  if (openFileAnswers_.empty()) return false;
  *path = openFileAnswers_.front().first;
  *chosen = openFileAnswers_.front().second;
  openFileAnswers_.pop_front();
  return true;
}

void Platform::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Descriptors are closed before the map is cleared, so that none of them leaks.
  for (auto& entry : files_) ::close(*entry.second);
  files_.clear();
  debuggerPresent = false;
  openFileRequests.clear();
  openFileAnswers_.clear();
  randState_ = 1;
}

int32_t Platform::CrtRand() {
  std::lock_guard<std::mutex> lock(mutex_);
  // For example, from the starting state 1 the state becomes 2745024, and 2745024 >> 16 is 41, the
  // first number answered.
  randState_ = randState_ * 214013u + 2531011u;
  return static_cast<int32_t>((randState_ >> 16) & 0x7FFFu);
}

void Platform::SeedCrtRand(uint32_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  randState_ = seed;
}

void FailFileCallAt(const std::string& call, int n) { Host::Get().faults.FailAt(call, n, kFileCallFails); }

void ShortTransferAt(const std::string& call, int n, uint32_t bytes) {
  // The limit is stored as bytes + 1, so that a limit of 0 becomes code 1 and stays apart from 0,
  // which means no fault. For example, 100 bytes is planned as 101. Limits from INT32_MAX - 1
  // upward are clamped there, giving code INT32_MAX.
  Host::Get().faults.FailAt(call, n, static_cast<int32_t>(bytes < INT32_MAX - 1 ? bytes : INT32_MAX - 1) + 1);
}

// Inverts the two planners: code 101 gives limited with a limit of 100, INT32_MIN gives failure,
// and 0 gives no fault.
FileFault DecodeFileFault(int32_t code) {
  FileFault fault;
  if (code == kFileCallFails) {
    fault.fails = true;
  } else if (code > 0) {
    fault.limited = true;
    fault.limit = static_cast<uint32_t>(code - 1);
  } else if (code != 0) {
    fault.fails = true;  // any other planned code: the call fails
  }
  return fault;
}

}  // namespace standin
