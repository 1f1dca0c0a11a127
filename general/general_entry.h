// The entry shared by the general plug-ins, compiled into each of them: the version
// checks, the module's string table (its Ball), its menu command and item, the reply
// with its four handlers, shut-down and version; the call bracket around host-library
// calls and the first-error rule. Each general module defines kGeneralPlugin and its
// export (the entry name its property list gives), which passes the host's arguments to
// GeneralPluginMain:
//
//   extern "C" KMX_EXPORT int32_t KMX_CALL GPMain_layerout(int32_t interfaceVersion, void*,
//                                                          int32_t resourceFile, GeneralPluginReply* reply) {
//     return GeneralPluginMain(interfaceVersion, resourceFile, reply);
//   }
#pragma once

#include "host_library.h"

// What differs between the general modules.
struct GeneralPluginDefinition {
  StringList texts;                        // text 0 is the menu item
  int32_t tableNumber;                     // of the Ball
  const char* name;                        // given with the Ball
  int32_t menu;                            // kMenuExport or kMenuImport
  int32_t versionWord;                     // written by the version handler
  GeneralCommandHandler commandHandler;
  GeneralMenuUpdateHandler menuUpdateHandler;
};

// Defined once in every general module.
extern const GeneralPluginDefinition kGeneralPlugin;

// The entry's steps; the module's export passes its arguments on (the second argument
// is not read).
int32_t GeneralPluginMain(int32_t interfaceVersion, int32_t resourceFile, GeneralPluginReply* reply);

// The handlers that every general module hands to the host.
void KMX_CALL GeneralPluginShutdown(void);
int32_t KMX_CALL GeneralPluginVersion(int32_t unused, int32_t* version);

// The module's state, kept for its whole life: the command number the host gave it,
// its Ball (NULL when none) and the resource-file reference the entry was given.
int32_t GeneralCommandNumber(void);
Ball GeneralBall(void);
int32_t GeneralResourceFile(void);
// Text `index` of the module's Ball (not bracketed).
char* GeneralText(int32_t index);

// The call bracket around a host-library call: raises the host's counter G_inCoDE by
// one just before the call and passes the call's result through ReturnVexaErr, which
// lowers the counter again and answers the error code to use (0 = success).
#define KMX_BRACKET(call) (++G_inCoDE, ReturnVexaErr(call))
// A call whose result is not needed and that is made without ReturnVexaErr (unlocking
// pixels): the module raises and lowers the counter itself.
#define KMX_COUNTED(call) \
  do {                    \
    ++G_inCoDE;           \
    (void)(call);         \
    --G_inCoDE;           \
  } while (0)

// The first-error rule for clean-up steps: `step` becomes the routine's result only
// when no error came before it. Answers the result.
inline int32_t KeepFirstError(int32_t* result, int32_t step) {
  if (*result == 0) *result = step;
  return *result;
}
