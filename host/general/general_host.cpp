/*
 * Keeps the host-side state that general plug-ins reach through one process-wide GeneralHost: the
 * bracket counter, a log of service calls with their counter levels, module versions, menu
 * commands and items, enable flags, preferences and lists. Get builds the single instance on first
 * use. Its constructor resets it and registers Reset as a Host reset hook, so every Host::Reset
 * returns this state to its defaults too. Services call Enter to log themselves and receive any
 * planned fault, and ReturnError to lower the counter on the way out. Misuse is reported to
 * Host::Misuse and answered with kHostBadParameter, a null pointer or no change, rather than by
 * stopping.
 */
#include "general_host.h"

#include "host_state.h"

#include <cstring>

namespace standin {
namespace {

// The versions the general plug-ins are built against, in the order they check them.
const std::vector<std::pair<std::string, int32_t>>& DefaultVersions() {
  // A function-local static, so the table is built once on the first call. Reset and
  // LibraryModules both walk it in this order, so reordering entries changes each module's default
  // mismatch bit.
  static const std::vector<std::pair<std::string, int32_t>> versions = {
      {"KMFW", 5}, {"BEE", 57}, {"BEZ", 2}, {"BM", 27},   {"FILE", 17}, {"FLT", 26}, {"LIST", 6},
      {"M", 8},    {"MSK", 2},  {"OM", 6},  {"PF", 13},   {"PIN", 7},   {"PLUG", 2}, {"RI", 9},
      {"SLU", 1},  {"SND", 19}, {"STR", 2}, {"TDB", 15},  {"U", 44},
  };
  return versions;
}

// The first command number the host hands out.
constexpr int32_t kFirstCommand = 3000;

// Writes the low 16 bits of value, most significant byte first; for example, 640 becomes 0x02
// 0x80.
void PutBig16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// Writes value most significant byte first: i=0 shifts by 24 and i=3 by 0, so 1 becomes 00 00 00
// 01.
void PutBig32(uint8_t* at, int32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

// Zero-fills a buffer of sizeof(CompSettings), then writes the name and the chosen fields
// big-endian at their struct offsets. The struct supplies only the layout and size; no
// CompSettings object is built.
std::vector<uint8_t> DefaultCompPreference() {
  std::vector<uint8_t> bytes(sizeof(CompSettings), 0);
  // Only the six characters are copied; every byte after them that is not written below stays zero
  // from the fill.
  std::memcpy(bytes.data(), "Comp 1", 6);
  PutBig32(&bytes[offsetof(CompSettings, preference32)], 30);
  PutBig32(&bytes[offsetof(CompSettings, preference32) + 4], 1);
  PutBig32(&bytes[offsetof(CompSettings, reserved40) + 4], 1);
  PutBig16(&bytes[offsetof(CompSettings, width)], 640);
  PutBig16(&bytes[offsetof(CompSettings, height)], 480);
  PutBig32(&bytes[offsetof(CompSettings, aspectNumerator)], 1);
  PutBig32(&bytes[offsetof(CompSettings, aspectDenominator)], 1);
  return bytes;
}

GeneralHost& GeneralHost::Get() {
  // Constructed once, on the first Get, and kept until the program exits.
  static GeneralHost host;
  return host;
}

GeneralHost::GeneralHost() {
  Reset();
  // The lambda captures this, which stays valid because the instance is a static.
  Host::Get().AddResetHook([this] { Reset(); });
}

void GeneralHost::Reset() {
  // SetCounter writes only through an attached counter; with none attached this line has no
  // effect.
  SetCounter(kCounterRest);
  levels.clear();
  versions_.clear();
  // Each default module gets mismatch code 1 << its place in the table: the first gets 1, the
  // second 2, the third 4, up to 1 << 18 for the nineteenth. OR-ing the failed checks therefore
  // shows which ones failed.
  int32_t bit = 1;
  for (const auto& entry : DefaultVersions()) {
    versions_[entry.first] = Version{entry.second, bit};
    bit <<= 1;
  }
  nextCommand_ = kFirstCommand;
  menuItems.clear();
  enabled_.clear();
  activeItem = nullptr;
  selections.clear();
  reports.clear();
  preferences_.clear();
  // Restores the default 'Pref' 131 record, so Preference finds it after every reset unless it is
  // removed.
  preferences_[{FourCharCode('P', 'r', 'e', 'f'), 131}] = DefaultCompPreference();
  lists_.clear();
  editReadRecords = nullptr;
}

int32_t GeneralHost::ReturnError(int32_t result) {
  // At or below rest this reports a misuse, and the counter is still lowered by one afterwards.
  if (Counter() <= kCounterRest) {
    Host::Get().Misuse("ReturnVexaErr with G_inCoDE at rest (" + std::to_string(Counter()) + ")");
  }
  SetCounter(static_cast<int16_t>(Counter() - 1));
  return result;
}

int32_t GeneralHost::Enter(const std::string& service, const std::string& detail) {
  // The level is recorded before Host is asked, so a call answered with a planned fault still
  // appears in levels. The level is the counter minus rest; for example, 1 inside one bracket.
  levels.push_back(CounterLevel{service, Counter() - kCounterRest});
  return Host::Get().Enter(service, detail);
}

std::vector<int> GeneralHost::LevelsOf(const std::string& service) const {
  std::vector<int> found;
  for (const CounterLevel& entry : levels) {
    if (entry.service == service) found.push_back(entry.level);
  }
  return found;
}

const std::vector<std::string>& GeneralHost::LibraryModules() {
  // Built once from DefaultVersions, so the names and their order match the default mismatch bits;
  // SetLibraryVersion does not change it.
  static const std::vector<std::string> modules = [] {
    std::vector<std::string> names;
    for (const auto& entry : DefaultVersions()) names.push_back(entry.first);
    return names;
  }();
  return modules;
}

void GeneralHost::SetLibraryVersion(const std::string& module, int32_t version, int32_t mismatchCode) {
  // Adds a module that is not in the defaults, or replaces one that is; Reset discards either
  // change.
  versions_[module] = Version{version, mismatchCode};
}

int32_t GeneralHost::CheckVersion(const std::string& module, int32_t argument, int32_t version) {
  // The call is logged as "<module>_CheckVersions <argument> <version>".
  std::string service = module + "_CheckVersions";
  int32_t fault = Enter(service, std::to_string(argument) + " " + std::to_string(version));
  // A planned fault takes precedence over the version check itself.
  if (fault != 0) return fault;
  auto it = versions_.find(module);
  if (it == versions_.end()) {
    Host::Get().Misuse(service + " of a module the host library does not have");
    return kHostBadParameter;
  }
  // A wrong argument or a wrong version both answer the module's mismatch code; only an exact
  // match of both answers 0.
  if (argument != kVersionCheckArgument || version != it->second.version) return it->second.mismatchCode;
  return 0;
}

// Hands out 3000, 3001 and so on in turn. Every number below nextCommand_ has been given out,
// which InsertMenuItem and SetEnabled rely on.
int32_t GeneralHost::NewCommand() { return nextCommand_++; }

int32_t GeneralHost::InsertMenuItem(int32_t command, const char* text, int32_t menu, int32_t position) {
  // Only numbers NewCommand returned are accepted: the range [kFirstCommand, nextCommand_).
  if (command < kFirstCommand || command >= nextCommand_) {
    Host::Get().Misuse("NIM_InsertMenuCmd of command " + std::to_string(command) + ", which the host did not give");
    return kHostBadParameter;
  }
  // A command already inserted is rejected whichever menu it went into.
  for (const MenuItem& item : menuItems) {
    if (item.command == command) {
      Host::Get().Misuse("NIM_InsertMenuCmd of command " + std::to_string(command) + " a second time");
      return kHostBadParameter;
    }
  }
  if (text == nullptr) {
    Host::Get().Misuse("NIM_InsertMenuCmd without a text");
    return kHostBadParameter;
  }
  // The text is copied into a std::string, so the caller's buffer need not outlive the call.
  menuItems.push_back(MenuItem{command, text, menu, position});
  return 0;
}

// Replays the inserts in insertion order. A position inside the current items inserts before that
// index; any other position, negative or past the end, appends. For example, A at -1, B at 0 and C
// at 5 give B, A, C.
std::vector<MenuItem> GeneralHost::Menu(int32_t menu) const {
  std::vector<MenuItem> items;
  for (const MenuItem& item : menuItems) {
    if (item.menu != menu) continue;
    if (item.position < 0 || item.position >= static_cast<int32_t>(items.size())) {
      items.push_back(item);
    } else {
      items.insert(items.begin() + item.position, item);
    }
  }
  return items;
}

void GeneralHost::SetEnabled(int32_t command, bool enabled) {
  // Uses the same check as InsertMenuItem; on a misuse enabled_ is left unchanged.
  if (command < kFirstCommand || command >= nextCommand_) {
    Host::Get().Misuse("enabling or disabling command " + std::to_string(command) + ", which the host did not give");
    return;
  }
  enabled_[command] = enabled;
}

int GeneralHost::Enabled(int32_t command) const {
  auto it = enabled_.find(command);
  // The three values let a caller tell a command that was never set (-1) from one that was
  // disabled (0).
  return it == enabled_.end() ? -1 : (it->second ? 1 : 0);
}

void GeneralHost::SetPreference(OSType type, int32_t id, std::vector<uint8_t> bytes) {
  preferences_[{type, id}] = std::move(bytes);
}

void GeneralHost::RemovePreference(OSType type, int32_t id) { preferences_.erase({type, id}); }

const std::vector<uint8_t>* GeneralHost::Preference(OSType type, int32_t id) const {
  auto it = preferences_.find({type, id});
  // The pointer stays valid until that key is removed or Reset clears the map. A later
  // SetPreference on the same key replaces the bytes it points at.
  return it == preferences_.end() ? nullptr : &it->second;
}

HostList GeneralHost::NewList(int32_t itemSize) {
  // The list's own address serves as its handle, and lists_ owns the list, so the handle stays
  // valid until DisposeList or Reset.
  auto list = std::make_unique<OpaqueHostList>();
  list->itemSize = itemSize;
  HostList key = list.get();
  lists_[key] = std::move(list);
  return key;
}

OpaqueHostList* GeneralHost::FindList(HostList list, const char* service) {
  auto it = lists_.find(list);
  if (it == lists_.end()) {
    // service names the caller in the misuse text.
    Host::Get().Misuse(std::string(service) + " of an unknown list");
    return nullptr;
  }
  return it->second.get();
}

// Returns true only when the list was live. Disposing a list twice, or passing an unknown handle,
// returns false without reporting a misuse.
bool GeneralHost::DisposeList(HostList list) { return lists_.erase(list) != 0; }

}  // namespace standin
