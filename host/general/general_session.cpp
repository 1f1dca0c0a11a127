/*
 * Drives one general plug-in module. The constructor registers the module's resource table under a
 * resource-file number and fills a reply block with a poison byte, keeping a copy, so any byte the
 * module changes shows when the two are compared. Start calls the entry once and notes the first
 * menu command it inserted. Command, MenuUpdate, ShutDown and Version then call a handler only if
 * its field differs from the copy. After each call into the module the counter must be back at
 * rest, and is reset if not; the destructor unregisters the resource file.
 */
#include "general_session.h"

#include "general_files.h"
#include "host_state.h"

#include <cstring>

namespace standin {
namespace {

// A byte range within the reply block, given by offsetof and sizeof.
struct Field {
  size_t offset;
  size_t size;
};

// The fields the entry fills in.
enum ReplyField { kStatusField, kCommandField, kMenuUpdateField, kShutdownField, kVersionField };
// The rows are indexed by ReplyField, so their order must match the enum. AllFieldsWritten,
// AnyFieldWritten and StrayWrites use all five rows.
const Field kReplyFields[] = {
    {offsetof(GeneralPluginReply, status), sizeof(int32_t)},
    {offsetof(GeneralPluginReply, commandHandler), sizeof(GeneralCommandHandler)},
    {offsetof(GeneralPluginReply, menuUpdateHandler), sizeof(GeneralMenuUpdateHandler)},
    {offsetof(GeneralPluginReply, shutdownHandler), sizeof(GeneralShutdownHandler)},
    {offsetof(GeneralPluginReply, versionHandler), sizeof(GeneralVersionHandler)},
};

// A value for the argument the module does not read.
void* const kUnreadArgument = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A5A5A));

}  // namespace

GeneralSession::GeneralSession(const Module& module, int32_t resourceFile)
    : entry_(reinterpret_cast<GeneralPluginEntry>(module.entry())), resourceFile_(resourceFile) {
  resources_.AddTable(static_cast<const KmxModuleResource*>(module.Entry(KMX_MODULE_RESOURCES_SYMBOL)));
  GeneralFiles::Get().AddResourceFile(resourceFile_, &resources_);
  // Poisons both the reply and the tail behind it, using memset over the whole struct.
  std::memset(&block_, kPoison, sizeof block_);
  // pristine_ is the baseline that Written compares against; it is taken before the entry can run.
  std::memcpy(&pristine_, &block_, sizeof block_);
  // This is only reported: the session is still built, and Counter then reads as rest.
  if (!GeneralHost::Get().CounterAttached()) Host::Get().Misuse("the host program's counter G_inCoDE is not loaded");
}

GeneralSession::~GeneralSession() { GeneralFiles::Get().RemoveResourceFile(resourceFile_); }

void GeneralSession::CheckAtRest(const std::string& call) {
  GeneralHost& general = GeneralHost::Get();
  int16_t counter = general.Counter();
  if (counter == GeneralHost::kCounterRest) return;
  // After reporting, the counter is reset so that the next call's check does not blame that call
  // as well.
  Host::Get().Misuse("G_inCoDE is " + std::to_string(counter) + " after " + call + ", not at rest");
  general.SetCounter(GeneralHost::kCounterRest);
}

int32_t GeneralSession::Start(int32_t interfaceVersion) {
  GeneralHost& general = GeneralHost::Get();
  size_t itemsBefore = general.menuItems.size();
  Host::Get().log.Add("general entry " + std::to_string(interfaceVersion));
  // The reply pointer points into block_, so the module writes straight into the poisoned record.
  int32_t result = entry_(interfaceVersion, kUnreadArgument, resourceFile_, &block_.reply);
  CheckAtRest("the entry");
  // Takes the first item added during this entry; items before itemsBefore came earlier. command_
  // stays 0 when none was added.
  if (general.menuItems.size() > itemsBefore) command_ = general.menuItems[itemsBefore].command;
  return result;
}

bool GeneralSession::Written(size_t offset, size_t size) const {
  const uint8_t* now = reinterpret_cast<const uint8_t*>(&block_);
  const uint8_t* before = reinterpret_cast<const uint8_t*>(&pristine_);
  // Compares the same byte range of block_ and pristine_.
  return std::memcmp(now + offset, before + offset, size) != 0;
}

bool GeneralSession::AllFieldsWritten() const {
  for (const Field& field : kReplyFields) {
    if (!Written(field.offset, field.size)) return false;
  }
  return true;
}

bool GeneralSession::AnyFieldWritten() const {
  for (const Field& field : kReplyFields) {
    if (Written(field.offset, field.size)) return true;
  }
  return false;
}

// Scans every byte of the block, reply and tail alike, and keeps the offsets that lie outside all
// five fields yet now differ. Padding between fields therefore counts as stray.
std::vector<size_t> GeneralSession::StrayWrites() const {
  std::vector<size_t> stray;
  for (size_t at = 0; at < sizeof block_; ++at) {
    bool inField = false;
    for (const Field& field : kReplyFields) inField = inField || (at >= field.offset && at < field.offset + field.size);
    if (!inField && Written(at, 1)) stray.push_back(at);
  }
  return stray;
}

bool GeneralSession::Holds(int field, const std::string& handler, const std::string& detail) {
  // A handler counts as present when any byte of its field has changed from the poison.
  if (!Written(kReplyFields[field].offset, kReplyFields[field].size)) {
    Host::Get().Misuse("no " + handler + " handler in the reply");
    return false;
  }
  Host::Get().log.Add("general " + handler + detail);
  return true;
}

bool GeneralSession::Command(int32_t command) {
  if (!Holds(kCommandField, "command", " " + std::to_string(command))) return false;
  // The first argument is passed as 0; any nonzero result counts as handled.
  Boolean handled = block_.reply.commandHandler(0, command);
  CheckAtRest("the command handler");
  return handled != 0;
}

void GeneralSession::MenuUpdate() {
  if (!Holds(kMenuUpdateField, "menu-update")) return;
  block_.reply.menuUpdateHandler();
  CheckAtRest("the menu-update handler");
}

void GeneralSession::ShutDown() {
  if (!Holds(kShutdownField, "shut-down")) return;
  block_.reply.shutdownHandler();
  CheckAtRest("the shut-down handler");
}

int32_t GeneralSession::Version() {
  if (!Holds(kVersionField, "version")) return 0;
  // Starts at 0, so a handler that writes nothing yields 0.
  int32_t version = 0;
  block_.reply.versionHandler(0, &version);
  CheckAtRest("the version handler");
  return version;
}

}  // namespace standin
