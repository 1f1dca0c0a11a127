#include "host_state.h"

#include "accel_table.h"

#include <cmath>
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

int CallLog::Count(const std::string& service) const { return static_cast<int>(EntriesOf(service).size()); }

std::vector<std::string> CallLog::EntriesOf(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> found;
  for (const std::string& entry : entries_) {
    // An entry belongs to a service when it is the name alone or the name followed by a space, so
    // "abc" does not match "abcd 1".
    if (entry.compare(0, service.size(), service) == 0 &&
        (entry.size() == service.size() || entry[service.size()] == ' ')) {
      found.push_back(entry);
    }
  }
  return found;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

void FaultPlan::FailAt(const std::string& service, int call, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.insert({service, Plan{call, code, false}});
}

void FaultPlan::FailFrom(const std::string& service, int call, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.insert({service, Plan{call, code, true}});
}

int32_t FaultPlan::Next(const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call is counted before plans are checked, so the first call is number 1. Example: after
  // FailAt(s, 2, -108), calls 1 and 3 answer 0 and call 2 answers -108; after FailFrom(s, 2, c),
  // calls 2, 3, 4 and on answer c.
  int call = ++calls_[service];
  auto range = plans_.equal_range(service);
  // Plans of one service stay in insertion order, so when two match the same call the one added
  // first wins.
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
  // A zero-size block still gets one byte so that malloc yields a distinct pointer; the poison
  // shows code that reads before writing.
  char* data = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (data == nullptr) return nullptr;
  std::memset(data, kPoison, size > 0 ? size : 1);
  auto block = std::make_unique<Block>(Block{data, size, 0});
  // The handle is the address of the Block's master field; the Block sits on the heap behind the
  // unique_ptr, so the handle stays valid while Resize and the moves replace master.
  Handle handle = &block->master;
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_[handle] = std::move(block);
  return handle;
}

bool HandleMemory::Dispose(Handle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return false;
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
  // Unlocking an unlocked block answers false instead of letting the count go negative.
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
  // A locked block is refused because resizing replaces master, which would strand the pointer the
  // locker holds.
  if (it == blocks_.end() || it->second->locks != 0) return false;
  Block& block = *it->second;
  char* data = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (data == nullptr) return false;
  std::memset(data, kPoison, size > 0 ? size : 1);
  // Only the smaller of the two sizes is copied; growing 8 bytes to 12 leaves bytes 8..11 at
  // kPoison.
  std::memcpy(data, block.master, block.size < size ? block.size : size);
  std::free(block.master);
  block.master = data;
  block.size = size;
  return true;
}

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
  // Unlike MoveUnlockedBlocks, the old copy is poisoned before it is freed.
  std::memset(block.master, kPoison, bytes);
  std::free(block.master);
  block.master = moved;
  return true;
}

int HandleMemory::State(Handle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return -1;
  // Any nonzero count reads as the lock bit, so a block locked three times looks like one locked
  // once.
  return (it->second->locks > 0 ? kStateLocked : 0) | it->second->flags;
}

bool HandleMemory::SetState(Handle handle, uint8_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return false;
  Block& block = *it->second;
  // Clearing the lock bit drops every lock at once, while setting it keeps an existing count, e.g.
  // a count of 3 stays 3.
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
  for (auto& entry : blocks_) std::free(entry.second->master);
  blocks_.clear();
}

Ball StringTables::Make(StringList list, int32_t tableNumber, const char* name) {
  auto table = std::make_unique<Table>();
  table->number = tableNumber;
  table->name = name ? name : "";
  // A list is ended by the all-bits-set pointer; a runaway list is cut off.
  for (int i = 0; list != nullptr && list[i] != KMX_END_OF_TEXTS && i < 4096; ++i) {
    // A null entry becomes an empty text, so Get gives a non-null pointer for every index below
    // the count.
    table->texts.push_back(list[i] ? list[i] : "");
  }
  // The Ball is the Table's own heap address, fixed while the table is in the map.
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
  // The pointer is into the stored text; it stays valid until the table is disposed of.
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

void LiveCounter::Up() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++live_;
  ++total_;
}

bool LiveCounter::Down() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_ == 0) return false;
  --live_;
  return true;
}

int LiveCounter::Live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

int LiveCounter::Total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

void LiveCounter::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  live_ = total_ = 0;
}

namespace {

// A World made here carries this tag and its buffer's number in its first 8 bytes.
constexpr uint32_t kWorldTag = 0x57584D4B;  // "KMXW"

// The tag and number go into the World's first 8 reserved bytes, so a copy of the struct still
// names the buffer.
void TagWorld(World* world, uint32_t number) {
  std::memcpy(world->reserved0, &kWorldTag, 4);
  std::memcpy(world->reserved0 + 4, &number, 4);
}

uint32_t WorldNumber(const World& world) {
  uint32_t tag, number;
  std::memcpy(&tag, world.reserved0, 4);
  std::memcpy(&number, world.reserved0 + 4, 4);
  // An untagged World gives 0; numbers start from 1, so 0 matches no buffer and Dispose and IsLive
  // answer false.
  return tag == kWorldTag ? number : 0;
}

}  // namespace

int32_t WorldMemory::Make(int32_t width, int32_t height, bool clear, World* out) {
  // The 32768 bound keeps width and height within int16_t for extent.
  if (width < 0 || height < 0 || width >= 32768 || height >= 32768) return kResultNoMemory;
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t number = next_++;
  // Map nodes do not move and the vector is not resized again, so data stays valid until Dispose.
  std::vector<uint8_t>& bytes = buffers_[number];
  // A width of 0 gives rows of no bytes even with padding, so data is NULL. Example: width 10 with
  // 2 pad pixels gives rowBytes 48 and 48·height bytes.
  int32_t rowPixels = width > 0 ? width + rowPad_ : 0;
  bytes.assign(static_cast<size_t>(rowPixels) * 4 * height, clear ? 0 : kPoison);
  std::memset(out, 0, sizeof *out);
  TagWorld(out, number);
  out->data = bytes.empty() ? nullptr : reinterpret_cast<ArgbPixel*>(bytes.data());
  out->rowBytes = rowPixels * 4;
  out->width = width;
  out->height = height;
  out->extent = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  return 0;
}

bool WorldMemory::Dispose(const World& world) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = buffers_.find(WorldNumber(world));
  if (it == buffers_.end()) return false;
  if (!it->second.empty()) std::memset(it->second.data(), kPoison, it->second.size());
  buffers_.erase(it);
  return true;
}

bool WorldMemory::IsLive(const World& world) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffers_.count(WorldNumber(world)) != 0;
}

int WorldMemory::Live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(buffers_.size());
}

void WorldMemory::SetRowPadPixels(int32_t pixels) {
  std::lock_guard<std::mutex> lock(mutex_);
  rowPad_ = pixels > 0 ? pixels : 0;
}

void WorldMemory::DisposeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  buffers_.clear();
  // next_ keeps counting across DisposeAll, so a World from before the reset never names a new
  // buffer.
  rowPad_ = 0;
}

namespace {

void BuildSharedTables(uint8_t* tables) {
  for (int32_t a = 0; a < 256; ++a) {
    for (int32_t b = 0; b < 256; ++b) {
      // Product: a·b/255 rounded, e.g. a 255, b 128 gives (32640 + 127) / 255 = 128.
      tables[a * 256 + b] = static_cast<uint8_t>((a * b + 127) / 255);
      // Quotient: b·255/a rounded and clamped, e.g. a 128, b 64 gives 16384 / 128 = 128, and a 10,
      // b 200 gives 5100, clamped to 255.
      int32_t quotient = a == 0 ? 0 : (b * 255 + a / 2) / a;
      tables[65536 + a * 256 + b] = static_cast<uint8_t>(quotient > 255 ? 255 : quotient);
    }
  }
}

const uint8_t* ReferenceTables() {
  // Built once on first use and never written, so Intact and Clear compare and copy against it.
  static const std::vector<uint8_t> reference = [] {
    std::vector<uint8_t> tables(SharedTableLoans::kBytes);
    BuildSharedTables(tables.data());
    return tables;
  }();
  return reference.data();
}

}  // namespace

uint8_t* SharedTableLoans::Tables() {
  // Borrowers get this separate writable copy, so a write into it reaches every later borrower
  // until Clear copies the reference back.
  static std::vector<uint8_t> storage(ReferenceTables(), ReferenceTables() + kBytes);
  return storage.data();
}

bool SharedTableLoans::Intact() { return std::memcmp(Tables(), ReferenceTables(), kBytes) == 0; }

uint8_t* SharedTableLoans::Acquire() {
  loans_.Up();
  return Tables();
}

bool SharedTableLoans::Release() { return loans_.Down(); }

void SharedTableLoans::Clear() {
  loans_.Clear();
  // A test that broke the tables does not break the next one.
  std::memcpy(Tables(), ReferenceTables(), kBytes);
}

bool LiveCounts::operator==(const LiveCounts& o) const {
  return handles == o.handles && worlds == o.worlds && stringTables == o.stringTables &&
         sharedTables == o.sharedTables && checkouts == o.checkouts;
}

std::ostream& operator<<(std::ostream& out, const LiveCounts& c) {
  return out << "{handles " << c.handles << ", worlds " << c.worlds << ", string tables " << c.stringTables
             << ", shared tables " << c.sharedTables << ", checkouts " << c.checkouts << "}";
}

double KMX_CALL HostFalloffProfile(double u) { return std::exp(-4.5 * u * u); }

Host& Host::Get() {
  static Host host;
  return host;
}

int32_t Host::Enter(const std::string& service, const std::string& detail) {
  // With recording off the fault counter is not advanced either, so call numbers in a FaultPlan
  // count only recorded calls.
  if (!RecordsCalls()) return 0;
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

void Host::ForgetMisuses() {
  std::lock_guard<std::mutex> lock(mutex_);
  misuses_.clear();
}

void Host::AddResetHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  resetHooks_.push_back(std::move(hook));
}

void Host::Reset() {
  // Hooks are copied under the lock and run without it, so a hook may call AddResetHook or Misuse
  // without deadlocking on the non-recursive mutex.
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hooks = resetHooks_;
  }
  // Hooks run before the stores are emptied, so state elsewhere that refers to handles or files
  // can release them while they are still live.
  for (const auto& hook : hooks) hook();
  RestoreAccelTable();
  RecordCalls(true);
  log.Clear();
  faults.Clear();
  handles.DisposeAll();
  strings.DisposeAll();
  worlds.DisposeAll();
  sharedTables.Clear();
  checkouts.Clear();
  // Misuses are cleared last, so any a hook reported during this reset are dropped too.
  std::lock_guard<std::mutex> lock(mutex_);
  misuses_.clear();
  falloff_ = nullptr;
}

LiveCounts Host::Live() const {
  return LiveCounts{handles.Live(), worlds.Live(), strings.Live(), sharedTables.Live(), checkouts.Live()};
}

void Host::SetFalloffProfile(FalloffProfileFn profile) {
  std::lock_guard<std::mutex> lock(mutex_);
  falloff_ = profile;
}

FalloffProfileFn Host::FalloffProfile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without a set profile HostFalloffProfile is answered, so callers never get NULL.
  return falloff_ ? falloff_ : HostFalloffProfile;
}

// Rebuilds each conversion as a standard printf spec and formats one argument at a time into a
// 512-byte buffer, so each converted piece is cut to 511 characters.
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
    char buffer[512];
    switch (conversion) {
      case 'd':
      case 'i':
        // Example: "%5ld" becomes "%5lld" with an int32_t argument widened to long long.
        std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), static_cast<long long>(va_arg(args, int32_t)));
        break;
      case 'u':
      case 'x':
      case 'X':
        std::snprintf(buffer, sizeof buffer, (spec + "ll" + conversion).c_str(),
                      static_cast<unsigned long long>(va_arg(args, uint32_t)));
        break;
      case 'c':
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
      // An unknown conversion, '*' included, is copied as written from '%' and takes no argument;
      // a '%' at the end of the format copies the trailing spec, and the loop stops at the
      // terminator.
      default:
        out.append(start, p);
        continue;
    }
    out += buffer;
  }
  return out;
}

}  // namespace standin
