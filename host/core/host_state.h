// The process-wide state of the stand-in host: call log, fault injection, handle
// memory, string tables and the counters that let a test prove nothing was left behind.
#pragma once

#include "effect_host.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace standin {

// The stand-in's answer to arguments that no caller should pass (reported as a misuse).
constexpr int32_t kHostBadParameter = -50;

// Every service call, as "service detail".
class CallLog {
 public:
  void Add(const std::string& entry);
  std::vector<std::string> Entries() const;
  // Number of entries whose service name is `service`.
  int Count(const std::string& service) const;
  // The entries whose service name is `service`, in order.
  std::vector<std::string> EntriesOf(const std::string& service) const;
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

// Things a module must hand back (checked-out parameters, loans of the shared tables):
// how many are outstanding and how many were ever handed out.
class LiveCounter {
 public:
  void Up();
  // False when nothing was outstanding.
  bool Down();
  int Live() const;
  int Total() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  int live_ = 0;
  int total_ = 0;
};

// Host buffers made by newWorld. A World carries its buffer's number in its host-private
// first bytes, so a copy of the record still names the buffer.
class WorldMemory {
 public:
  static constexpr uint8_t kPoison = 0xCD;
  // Describes a new buffer in *out: transparent black when `clear`, else every byte
  // kPoison (the host does not clear such memory; code that relies on zeroes shows it).
  // rowBytes includes the configured row padding; extent is the whole buffer. A width or
  // height of 0 gives a World without pixels (data NULL), still to be disposed of.
  // Returns 0, or -108 for a negative size or one of 32768 and more.
  int32_t Make(int32_t width, int32_t height, bool clear, World* out);
  // False when the World was not made here or was disposed of already.
  bool Dispose(const World& world);
  bool IsLive(const World& world) const;
  int Live() const;
  // Unused pixels at the end of every row of the worlds made from now on.
  void SetRowPadPixels(int32_t pixels);
  void DisposeAll();

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::vector<uint8_t>> buffers_;
  uint32_t next_ = 1;
  int32_t rowPad_ = 0;
};

// The 131072 bytes that sharedTables lends: bytes 0..65535 the product table,
// P[a·256 + b] = (a·b + 127) / 255, and bytes 65536..131071 the quotient table,
// Q[alpha·256 + v] = min(255, (v·255 + alpha/2) / alpha), 0 for alpha 0. Built once; the
// loans are counted, and a release checks that the borrower wrote nothing into them.
class SharedTableLoans {
 public:
  static constexpr int32_t kBytes = 131072;
  uint8_t* Acquire();
  // False when nothing was on loan.
  bool Release();
  int Live() const { return loans_.Live(); }
  int Acquisitions() const { return loans_.Total(); }
  // Whether the tables still hold their values.
  static bool Intact();
  static uint8_t* Tables();
  void Clear();

 private:
  LiveCounter loans_;
};

// What a module has not handed back, for comparing before and after a call.
struct LiveCounts {
  int handles;
  int worlds;
  int stringTables;
  int sharedTables;
  int checkouts;
  bool operator==(const LiveCounts& o) const;
  bool operator!=(const LiveCounts& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& out, const LiveCounts& counts);

class Host {
 public:
  static Host& Get();

  // Logs a call and returns the fault planned for it (0 = carry on).
  int32_t Enter(const std::string& service, const std::string& detail = std::string());
  // Off: service calls are neither logged nor counted and no planned fault is answered,
  // so that a benchmark measures the services' own work rather than the log, which takes
  // a lock and builds a text on every call (on every sampled pixel). On after Reset.
  void RecordCalls(bool on) { recording_.store(on, std::memory_order_relaxed); }
  bool RecordsCalls() const { return recording_.load(std::memory_order_relaxed); }
  // Enter for the services called for every pixel or row: the detail text is made by
  // makeDetail() only when calls are recorded.
  template <typename MakeDetail>
  int32_t EnterWith(const char* service, MakeDetail makeDetail) {
    return RecordsCalls() ? Enter(service, makeDetail()) : 0;
  }
  // A broken rule of the host's protocol (double dispose, unknown handle, ...).
  void Misuse(const std::string& what);
  std::vector<std::string> Misuses() const;
  // For a test that provoked misuses on purpose and has checked them.
  void ForgetMisuses();

  // Forgets the log, the fault plans and the misuses, frees what a previous test left
  // behind, and puts every setting (falloff profile, world padding, the table of
  // internal routines) back to the host's own.
  void Reset();
  // Runs `hook` at the start of every Reset, before the handles are freed (state kept
  // elsewhere in the stand-in that refers to handles or files).
  void AddResetHook(std::function<void()> hook);

  // What is outstanding now.
  LiveCounts Live() const;

  // The falloff profile that getHostFunction hands out and that makeKernel and the host
  // blur weigh with; NULL puts the host's own back.
  void SetFalloffProfile(FalloffProfileFn profile);
  FalloffProfileFn FalloffProfile() const;

  CallLog log;
  FaultPlan faults;
  HandleMemory handles;
  StringTables strings;
  WorldMemory worlds;
  SharedTableLoans sharedTables;
  LiveCounter checkouts;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> misuses_;
  FalloffProfileFn falloff_ = nullptr;
  std::vector<std::function<void()>> resetHooks_;
  std::atomic<bool> recording_{true};
};

// The host's own falloff profile: exp(−4.5·u²), 1 at the centre and about 0.011 at
// u = 1, a Gaussian whose standard deviation is a third of the unit.
double KMX_CALL HostFalloffProfile(double u);

// printf for the host's formatString: "%ld" (and %d, %u, %x, %c) arguments are int32.
std::string FormatHostString(const char* format, va_list args);

}  // namespace standin
