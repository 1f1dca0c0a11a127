// The host side of a general plug-in: calls its entry once with a reply record and the
// module's resource-file reference, then its handlers as the host does (command, menu
// update, version, shut-down). After the entry and after every handler the bracket
// counter G_inCoDE must be back at rest; when it is not, that is a misuse (and the
// counter is put back).
#pragma once

#include "general_host.h"
#include "module_loader.h"
#include "toolbox_state.h"

#include <string>
#include <vector>

namespace standin {

class GeneralSession {
 public:
  static constexpr int32_t kDefaultResourceFile = 0x4B31;
  // Drives the entry that `module`'s property list names; the module's resources are
  // its resource file, found under `resourceFile`.
  explicit GeneralSession(const Module& module, int32_t resourceFile = kDefaultResourceFile);
  ~GeneralSession();
  GeneralSession(const GeneralSession&) = delete;
  GeneralSession& operator=(const GeneralSession&) = delete;

  // The entry's result.
  int32_t Start(int32_t interfaceVersion = kGeneralInterfaceVersion);
  // The handlers the reply holds; a handler it does not hold is not called (a misuse).
  // Command answers the handler's low byte.
  bool Command(int32_t command);
  void MenuUpdate();
  void ShutDown();
  // The version word the handler wrote (0 when it was not called).
  int32_t Version();

  // The command of the menu item the entry inserted (0 when it inserted none).
  int32_t command() const { return command_; }
  int32_t resourceFile() const { return resourceFile_; }
  const GeneralPluginReply& reply() const { return block_.reply; }
  // Whether the entry wrote all four handler fields and the status; whether it wrote
  // any of them.
  bool AllFieldsWritten() const;
  bool AnyFieldWritten() const;
  // Offsets of bytes of the reply block that the module changed other than the status
  // and the four handlers.
  std::vector<size_t> StrayWrites() const;

 private:
  // The host's reply block: the record and bytes of the host's beyond it, poisoned so
  // that every write shows.
  struct ReplyBlock {
    GeneralPluginReply reply;
    uint8_t tail[32];
  };
  static constexpr uint8_t kPoison = 0x5A;
  bool Written(size_t offset, size_t size) const;
  // Whether the reply holds the handler of reply field `field` (a misuse when not);
  // logs its call as "general <handler><detail>".
  bool Holds(int field, const std::string& handler, const std::string& detail = std::string());
  void CheckAtRest(const std::string& call);

  GeneralPluginEntry entry_;
  ResourceFile resources_;
  int32_t resourceFile_;
  ReplyBlock block_;
  ReplyBlock pristine_;
  int32_t command_ = 0;
};

}  // namespace standin
