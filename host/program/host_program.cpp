// The host program's names that general plug-ins import (Kinehost.exe on Windows): the
// bracket counter G_inCoDE, ReturnVexaErr and the menu services, on the stand-in's
// state. Menu calls are logged with the counter's level and can fail at a planned call.
#include "host_library.h"

#include "general_host.h"
#include "host_state.h"

#include <string>

using standin::GeneralHost;
using standin::Host;

int16_t G_inCoDE = standin::GeneralHost::kCounterRest;

namespace {

// The stand-in checks the counter that modules change: this library's export, while
// the library is loaded (a module loaded alone brings it and takes it away again).
struct CounterAttachment {
  CounterAttachment() { GeneralHost::Get().AttachCounter(&G_inCoDE); }
  ~CounterAttachment() { GeneralHost::Get().DetachCounter(&G_inCoDE); }
} g_counterAttachment;

}  // namespace

int32_t KMX_CALL ReturnVexaErr(int32_t result) { return GeneralHost::Get().ReturnError(result); }

int32_t KMX_CALL NIM_GetUniqueCommand(void) {
  GeneralHost& general = GeneralHost::Get();
  general.Enter("NIM_GetUniqueCommand");
  return general.NewCommand();
}

int32_t KMX_CALL NIM_InsertMenuCmd(int32_t command, const char* text, int32_t menu, int32_t position) {
  GeneralHost& general = GeneralHost::Get();
  int32_t fault = general.Enter("NIM_InsertMenuCmd", std::to_string(command) + " " + (text ? text : "(null)") + " " +
                                                         std::to_string(menu) + " " + std::to_string(position));
  if (fault != 0) return fault;
  return general.InsertMenuItem(command, text, menu, position);
}

void KMX_CALL NIM_EnableCmd(int32_t command) {
  GeneralHost& general = GeneralHost::Get();
  general.Enter("NIM_EnableCmd", std::to_string(command));
  general.SetEnabled(command, true);
}

void KMX_CALL NIM_DisableCmd(int32_t command) {
  GeneralHost& general = GeneralHost::Get();
  general.Enter("NIM_DisableCmd", std::to_string(command));
  general.SetEnabled(command, false);
}

ItemHandle KMX_CALL NIM_GetActiveItem(void) {
  GeneralHost& general = GeneralHost::Get();
  general.Enter("NIM_GetActiveItem");
  return general.activeItem;
}

int32_t KMX_CALL NIM_SelectProjectItem(ItemHandle item, int32_t select) {
  GeneralHost& general = GeneralHost::Get();
  int32_t fault = general.Enter("NIM_SelectProjectItem", std::to_string(select));
  if (fault != 0) return fault;
  general.selections.push_back({item, select});
  return 0;
}
