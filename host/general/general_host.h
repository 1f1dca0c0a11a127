// The stand-in's side of what general plug-ins call in the host program and the host
// library: the bracket counter G_inCoDE, the menus, the versions of the host library's
// modules, error reports, preferences and lists. General plug-ins are called on the
// host's one thread; so is this state.
#pragma once

#include "host_library.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A list of LIST_New: items of a fixed size.
struct OpaqueHostList {
  int32_t itemSize;
  std::vector<uint8_t> bytes;
  int32_t Count() const { return static_cast<int32_t>(bytes.size()) / itemSize; }
};

namespace standin {

// Codes of the stand-in's general services.
enum GeneralResult : int32_t {
  kGeneralNotFound = -43,      // no such file or preference
  kGeneralIoError = -36,
  kGeneralNotOpen = -38,       // a file that is not open, or a resource file closed too often
  kGeneralEndOfFile = -39,     // a position outside the file
  kGeneralCancelled = -128,    // the user cancelled a file dialog
};

struct MenuItem {
  int32_t command;
  std::string text;
  int32_t menu;
  int32_t position;
};

struct ErrorReport {
  int32_t code;
  int32_t kind;
  std::string text;
};

// One call of a general service and the counter's height above rest when it was made:
// 1 for a bracketed call, 0 for one made without the bracket.
struct CounterLevel {
  std::string service;
  int level;
};

class GeneralHost {
 public:
  static GeneralHost& Get();

  // ----- The bracket counter -----
  // The host program library hands over its data export G_inCoDE when it loads.
  void AttachCounter(int16_t* counter) { counter_ = counter; }
  void DetachCounter(int16_t* counter) {
    if (counter_ == counter) counter_ = nullptr;
  }
  bool CounterAttached() const { return counter_ != nullptr; }
  // The counter's value; at rest it is kCounterRest.
  static constexpr int16_t kCounterRest = 0;
  int16_t Counter() const { return counter_ ? *counter_ : kCounterRest; }
  void SetCounter(int16_t value) {
    if (counter_) *counter_ = value;
  }
  // ReturnVexaErr: lowers the counter; a misuse when it was at rest.
  int32_t ReturnError(int32_t result);

  // Logs a call of a general service (Host::Enter) with the counter's level and returns
  // the fault planned for it.
  int32_t Enter(const std::string& service, const std::string& detail = std::string());
  std::vector<CounterLevel> levels;
  // The levels of every call of `service`, in order.
  std::vector<int> LevelsOf(const std::string& service) const;

  // ----- Versions of the host library's modules -----
  // The 19 modules whose versions a general plug-in checks, in the order it checks them.
  static const std::vector<std::string>& LibraryModules();
  // The version a module answers to, and the code its check answers for any other one
  // (by default 1 << its place in LibraryModules(), so that combined codes tell which
  // failed). The defaults are the versions the plug-ins are built against.
  void SetLibraryVersion(const std::string& module, int32_t version, int32_t mismatchCode);
  int32_t CheckVersion(const std::string& module, int32_t argument, int32_t version);

  // ----- Menus -----
  int32_t NewCommand();
  int32_t InsertMenuItem(int32_t command, const char* text, int32_t menu, int32_t position);
  std::vector<MenuItem> menuItems;      // in the order they were inserted
  // Items of one menu in their menu order.
  std::vector<MenuItem> Menu(int32_t menu) const;
  void SetEnabled(int32_t command, bool enabled);
  // 1 enabled, 0 disabled, -1 never said.
  int Enabled(int32_t command) const;
  ItemHandle activeItem = nullptr;      // what NIM_GetActiveItem answers
  std::vector<std::pair<ItemHandle, int32_t>> selections;  // NIM_SelectProjectItem

  // ----- Error reports -----
  std::vector<ErrorReport> reports;

  // ----- Preferences (stored as the host stores them, big-endian) -----
  void SetPreference(OSType type, int32_t id, std::vector<uint8_t> bytes);
  void RemovePreference(OSType type, int32_t id);
  const std::vector<uint8_t>* Preference(OSType type, int32_t id) const;

  // ----- Lists -----
  HostList NewList(int32_t itemSize);
  // NULL when `list` is not a live list (a misuse).
  OpaqueHostList* FindList(HostList list, const char* service);
  bool DisposeList(HostList list);
  int LiveLists() const { return static_cast<int>(lists_.size()); }

  // ----- The layered-file reader -----
  // Run by D_RM3_ReadHeader on the layer records it read, before they go into the
  // list: a test makes the records a host whose reader checks less would hand out
  // (a reversed rectangle, say). Empty: the records as read.
  std::function<void(LayerRecord* records, int32_t count)> editReadRecords;

  // Puts the counter at rest, forgets menus, reports, lists and levels, and restores
  // versions and preferences (runs on every Host::Reset).
  void Reset();

 private:
  GeneralHost();
  struct Version {
    int32_t version;
    int32_t mismatchCode;
  };
  int16_t* counter_ = nullptr;
  int32_t nextCommand_;
  std::map<std::string, Version> versions_;
  std::map<int32_t, bool> enabled_;
  std::map<std::pair<OSType, int32_t>, std::vector<uint8_t>> preferences_;
  std::map<HostList, std::unique_ptr<OpaqueHostList>> lists_;
};

// The host's default-composition preference record ('Pref' 131) as the stand-in keeps
// it by default: "Comp 1", 640 x 480, square pixels, big-endian.
std::vector<uint8_t> DefaultCompPreference();

}  // namespace standin
