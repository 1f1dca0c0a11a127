// The process-wide state of the stand-in host: call log, fault injection, handle
// memory, string tables and the counters that let a test prove nothing was left behind.
#pragma once

#include "effect_host.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// Every service call, as "service detail".
class CallLog {
 public:
  void Add(const std::string& entry);
  std::vector<std::string> Entries() const;
  // Number of entries whose service name is `service`.
  int Count(const std::string& service) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Makes the Nth call of a service (counted from 1 since the last Clear) answer a code.
class FaultPlan {
 public:
  // Only call number `call` answers `code`.
  void FailAt(const std::string& service, int call, int32_t code);
  // Every call from number `call` on answers `code`.
  void FailFrom(const std::string& service, int call, int32_t code);
  // Counts a call of `service` and returns the code planned for it, or 0.
  int32_t Next(const std::string& service);
  int Calls(const std::string& service) const;
  void Clear();

 private:
  struct Plan {
    int call;
    int32_t code;
    bool onward;
  };
  mutable std::mutex mutex_;
  std::multimap<std::string, Plan> plans_;
  std::map<std::string, int> calls_;
};

// Movable memory blocks behind double indirection, with lock counts. Blocks are
// poisoned on allocation; MoveUnlockedBlocks() relocates every unlocked block so that
// a pointer kept across an unlock goes stale where a test can see it.
class HandleMemory {
 public:
  static constexpr uint8_t kPoison = 0xCD;
  Handle Allocate(int32_t size);
  bool Dispose(Handle handle);
  bool Lock(Handle handle);
  bool Unlock(Handle handle);
  bool IsLive(Handle handle) const;
  int32_t Size(Handle handle) const;
  int LockCount(Handle handle) const;
  // Resizes a block, keeping its contents; false when it is locked or unknown.
  bool Resize(Handle handle, int32_t size);
  void MoveUnlockedBlocks();
  // Relocates one unlocked block (the host library's MoveHHi); false when it is locked
  // or unknown.
  bool Move(Handle handle);
  int Live() const;

  // The Toolbox view of a block: a lock bit instead of a count, and the purgeable and
  // resource bits, as the state byte of HGetState and HSetState.
  enum : uint8_t { kStateLocked = 0x80, kStatePurgeable = 0x40, kStateResource = 0x20 };
  // -1 when the handle is unknown.
  int State(Handle handle) const;
  // Sets the purgeable and resource bits, and locks (a count of 1 when unlocked) or
  // unlocks (a count of 0) the block; false when the handle is unknown.
  bool SetState(Handle handle, uint8_t state);
  // Live blocks that belong to loaded resources.
  int LiveResources() const;
  // Disposes every block (after a test, so that one leak does not leak into the next).
  void DisposeAll();

 private:
  struct Block {
    char* master;  // the Handle points here
    int32_t size;
    int locks;
    uint8_t flags = 0;  // kStatePurgeable, kStateResource
  };
  mutable std::mutex mutex_;
  std::map<Handle, std::unique_ptr<Block>> blocks_;
};

// Host string tables ("Balls") made from an effect's StringList.
class StringTables {
 public:
  Ball Make(StringList list, int32_t tableNumber, const char* name);
  bool Dispose(Ball ball);
  // NULL when the ball or the index is unknown.
  char* Get(Ball ball, int32_t index);
  int Live() const;
  // The texts of a live table, for tests.
  const std::vector<std::string>* Texts(Ball ball) const;
  void DisposeAll();

 private:
  struct Table {
    int32_t number;
    std::string name;
    std::vector<std::string> texts;
  };
  mutable std::mutex mutex_;
  std::map<Ball, std::unique_ptr<Table>> tables_;
};

class Host {
 public:
  static Host& Get();

  // Logs a call and returns the fault planned for it (0 = carry on).
  int32_t Enter(const std::string& service, const std::string& detail = std::string());
  // A broken rule of the host's protocol (double dispose, unknown handle, ...).
  void Misuse(const std::string& what);
  std::vector<std::string> Misuses() const;

  // Forgets the log, the fault plans and the misuses, and frees what a previous test
  // left behind.
  void Reset();
  // Runs `hook` at the start of every Reset, before the handles are freed (state kept
  // elsewhere in the stand-in that refers to handles or files).
  void AddResetHook(std::function<void()> hook);

  CallLog log;
  FaultPlan faults;
  HandleMemory handles;
  StringTables strings;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> misuses_;
  std::vector<std::function<void()>> resetHooks_;
};

// printf for the host's formatString: "%ld" (and %d, %u, %x, %c) arguments are int32.
std::string FormatHostString(const char* format, va_list args);

}  // namespace standin
