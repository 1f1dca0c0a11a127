/*
 * Implements the process-wide Host and its parts: a call log, a fault plan that fails chosen calls
 * of a service, handle-based memory that poisons and moves blocks, and string tables. Each part
 * guards its own data with its own mutex. Services go through Host::Enter, which logs the call and
 * asks the fault plan for a code. Host::Reset runs the registered hooks first and then empties
 * every part. FormatHostString formats printf-style text whose integer arguments are 32-bit.
 */
#include "host_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {

void CallLog::Add(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(entry);
}

std::vector<std::string> CallLog::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

// Counts entries whose first word is service: the entry must equal it or continue with a space.
// For example, Count("Read") matches "Read 4" but not "ReadAll".
int CallLog::Count(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const std::string& entry : entries_) {
    if (entry.compare(0, service.size(), service) == 0 &&
        (entry.size() == service.size() || entry[service.size()] == ' ')) {
      ++count;
    }
  }
  return count;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

void FaultPlan::FailAt(const std::string& service, int call, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Plans are kept in a multimap, so one service can have several. This one fires only on exactly
  // the call-th call, counted from 1.
  plans_.insert({service, Plan{call, code, false}});
}

void FaultPlan::FailFrom(const std::string& service, int call, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // This plan fires on the call-th call and on every later one.
  plans_.insert({service, Plan{call, code, true}});
}

int32_t FaultPlan::Next(const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Call numbers count from 1 per service and keep rising until Clear. The first matching plan, in
  // insertion order, gives the code; for example, with FailAt(s, 2, -36), calls 1 and 3 answer 0
  // and call 2 answers -36.
  int call = ++calls_[service];
  auto range = plans_.equal_range(service);
  for (auto it = range.first; it != range.second; ++it) {
    const Plan& plan = it->second;
    if (call == plan.call || (plan.onward && call > plan.call)) return plan.code;
  }
  return 0;
}

int FaultPlan::Calls(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(service);
  return it == calls_.end() ? 0 : it->second;
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.clear();
  calls_.clear();
}

Handle HandleMemory::Allocate(int32_t size) {
  if (size < 0) return nullptr;
  // A zero-size request still gets one byte, so master is never null for a live block. The
  // contents start as poison, not zeros.
  char* data = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (data == nullptr) return nullptr;
  std::memset(data, kPoison, size > 0 ? size : 1);
  auto block = std::make_unique<Block>(Block{data, size, 0});
  // The handle is the address of master inside the heap-held Block, so it stays the same when
  // master is reallocated.
  Handle handle = &block->master;
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_[handle] = std::move(block);
  return handle;
}

bool HandleMemory::Dispose(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return false;
  // The bytes are overwritten before they are freed, so they no longer hold the old contents.
  std::memset(it->second->master, kPoison, it->second->size);
  std::free(it->second->master);
  blocks_.erase(it);
  return true;
}

bool HandleMemory::Lock(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return false;
  it->second->locks++;
  return true;
}

bool HandleMemory::Unlock(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  // Never goes below zero locks: an unbalanced Unlock returns false.
  if (it == blocks_.end() || it->second->locks == 0) return false;
  it->second->locks--;
  return true;
}

bool HandleMemory::IsLive(Handle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.count(handle) != 0;
}

int32_t HandleMemory::Size(Handle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  return it == blocks_.end() ? -1 : it->second->size;
}

int HandleMemory::LockCount(Handle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  return it == blocks_.end() ? 0 : it->second->locks;
}

bool HandleMemory::Resize(Handle handle, int32_t size) {
  if (size < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  // Refuses locked blocks, because moving one would change master under a caller that locked it.
  if (it == blocks_.end() || it->second->locks != 0) return false;
  Block& block = *it->second;
  char* data = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (data == nullptr) return false;
  std::memset(data, kPoison, size > 0 ? size : 1);
  // Keeps the common prefix and leaves the rest as poison. For example, going from 4 to 10 bytes
  // copies 4; going from 10 to 4 also copies 4.
  std::memcpy(data, block.master, block.size < size ? block.size : size);
  std::free(block.master);
  block.master = data;
  block.size = size;
  return true;
}

// Moves every unlocked block to a new allocation, so code that kept master across a call sees it
// change. The old bytes are not overwritten here, and a block whose malloc fails stays where it
// is.
void HandleMemory::MoveUnlockedBlocks() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : blocks_) {
    Block& block = *entry.second;
    if (block.locks != 0) continue;
    int32_t bytes = block.size > 0 ? block.size : 1;
    char* moved = static_cast<char*>(std::malloc(bytes));
    if (moved == nullptr) continue;
    std::memcpy(moved, block.master, bytes);
    std::free(block.master);
    block.master = moved;
  }
}

bool HandleMemory::Move(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end() || it->second->locks != 0) return false;
  Block& block = *it->second;
  int32_t bytes = block.size > 0 ? block.size : 1;
  char* moved = static_cast<char*>(std::malloc(bytes));
  if (moved == nullptr) return false;
  std::memcpy(moved, block.master, bytes);
  // The old bytes are poisoned before being freed, so reads through the old master no longer see
  // the data.
  std::memset(block.master, kPoison, bytes);
  std::free(block.master);
  block.master = moved;
  return true;
}

int HandleMemory::State(Handle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return -1;
  // Packs a locked bit derived from the lock count together with the stored purgeable and resource
  // flags; -1 marks an unknown handle.
  return (it->second->locks > 0 ? kStateLocked : 0) | it->second->flags;
}

bool HandleMemory::SetState(Handle handle, uint8_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return false;
  Block& block = *it->second;
  // Only the purgeable and resource bits are stored. Without kStateLocked every lock is dropped;
  // with it, an unlocked block gets a count of 1. For example, a block locked twice ends at 0
  // after SetState without the bit.
  block.flags = state & (kStatePurgeable | kStateResource);
  if ((state & kStateLocked) == 0) {
    block.locks = 0;
  } else if (block.locks == 0) {
    block.locks = 1;
  }
  return true;
}

int HandleMemory::LiveResources() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const auto& entry : blocks_) {
    if (entry.second->flags & kStateResource) ++count;
  }
  return count;
}

int HandleMemory::Live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(blocks_.size());
}

void HandleMemory::DisposeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Frees without poisoning, and every handle becomes unknown at once.
  for (auto& entry : blocks_) std::free(entry.second->master);
  blocks_.clear();
}

// Each text is copied into the table, so the caller's list need not outlive the call, and a null
// entry becomes an empty string. The Table's address serves as the Ball.
Ball StringTables::Make(StringList list, int32_t tableNumber, const char* name) {
  auto table = std::make_unique<Table>();
  table->number = tableNumber;
  table->name = name ? name : "";
  // A list is ended by the all-bits-set pointer; a runaway list is cut off.
  for (int i = 0; list != nullptr && list[i] != KMX_END_OF_TEXTS && i < 4096; ++i) {
    table->texts.push_back(list[i] ? list[i] : "");
  }
  Ball ball = table.get();
  std::lock_guard<std::mutex> lock(mutex_);
  tables_[ball] = std::move(table);
  return ball;
}

bool StringTables::Dispose(Ball ball) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tables_.erase(ball) != 0;
}

char* StringTables::Get(Ball ball, int32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tables_.find(ball);
  if (it == tables_.end() || index < 0 || index >= static_cast<int32_t>(it->second->texts.size())) return nullptr;
  // Returns a pointer into the stored std::string. It stays valid until the table is disposed, and
  // writes through it change the stored text.
  return it->second->texts[index].data();
}

int StringTables::Live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(tables_.size());
}

const std::vector<std::string>* StringTables::Texts(Ball ball) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tables_.find(ball);
  return it == tables_.end() ? nullptr : &it->second->texts;
}

void StringTables::DisposeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  tables_.clear();
}

Host& Host::Get() {
  static Host host;
  return host;
}

int32_t Host::Enter(const std::string& service, const std::string& detail) {
  // Logs "service detail", or service alone when detail is empty; this is the shape CallLog::Count
  // matches.
  log.Add(detail.empty() ? service : service + " " + detail);
  return faults.Next(service);
}

void Host::Misuse(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  misuses_.push_back(what);
}

std::vector<std::string> Host::Misuses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return misuses_;
}

void Host::AddResetHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  resetHooks_.push_back(std::move(hook));
}

void Host::Reset() {
  // The hooks are copied and the lock released before they run, so a hook can call back into Host
  // without blocking on mutex_. The hooks run before the log and faults are cleared, and any
  // misuse they report is cleared at the end.
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hooks = resetHooks_;
  }
  for (const auto& hook : hooks) hook();
  log.Clear();
  faults.Clear();
  handles.DisposeAll();
  strings.DisposeAll();
  std::lock_guard<std::mutex> lock(mutex_);
  misuses_.clear();
}

// Copies literal text and hands each conversion to snprintf with its flags, width and precision
// kept. Length modifiers are dropped, and integers are read as int32_t or uint32_t and widened to
// long long; for example, "%5ld" with 7 becomes "%5lld" and prints "    7".
std::string FormatHostString(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    std::string spec = "%";
    while (*p && std::strchr("-+ #0", *p)) spec += *p++;
    while (*p >= '0' && *p <= '9') spec += *p++;
    if (*p == '.') {
      spec += *p++;
      while (*p >= '0' && *p <= '9') spec += *p++;
    }
    while (*p == 'l' || *p == 'h') ++p;  // the host's long is 32 bits
    char conversion = *p ? *p++ : '\0';
    // snprintf cuts each formatted piece at 511 characters.
    char buffer[512];
    switch (conversion) {
      case 'd':
      case 'i':
        std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), static_cast<long long>(va_arg(args, int32_t)));
        break;
      case 'u':
      case 'x':
      case 'X':
        std::snprintf(buffer, sizeof buffer, (spec + "ll" + conversion).c_str(),
                      static_cast<unsigned long long>(va_arg(args, uint32_t)));
        break;
      case 'c':
        // A char argument arrives promoted to int.
        std::snprintf(buffer, sizeof buffer, (spec + "c").c_str(), va_arg(args, int));
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        std::snprintf(buffer, sizeof buffer, (spec + "s").c_str(), text ? text : "");
        break;
      }
      case 'f':
      case 'g':
      case 'e':
        std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(), va_arg(args, double));
        break;
      // An unknown or missing conversion is copied literally from the % onward, and no argument is
      // consumed.
      default:
        out.append(start, p);
        continue;
    }
    out += buffer;
  }
  return out;
}

}  // namespace standin
