/*
 * Runs a general module's start-up. Once the interface number and every host-library version check
 * pass, it takes a command number and opens the module's resource file. It then builds the Ball
 * from kGeneralPlugin's texts and, when that succeeds, appends the menu item and fills the reply's
 * handlers. The resource file is closed again before the result is returned. The command number,
 * Ball and resource-file reference stay in file-level globals, which the accessors and the
 * shutdown handler read.
 */
#include "general_entry.h"

namespace {

// The module's state between the host's calls.
int32_t g_commandNumber = 0;
Ball g_ball = nullptr;
int32_t g_resourceFile = 0;

// The permission FILE_OpenResFile is asked for.
constexpr int32_t kResourceFileReadOnly = 1;

// Every host-library module the plug-in uses must be of the version it was built
// against. All 19 are asked, always, in this order; the results are combined.
int32_t CheckHostVersions() {
  const int32_t a = kVersionCheckArgument;
  int32_t result = 0;
  // The results are ORed together, so a nonzero result may be a combination of codes rather than
  // the code of any single check.
  result |= KMX_BRACKET(KMFW_CheckVersions(a, 5));
  result |= KMX_BRACKET(BEE_CheckVersions(a, 57));
  result |= KMX_BRACKET(BEZ_CheckVersions(a, 2));
  result |= KMX_BRACKET(BM_CheckVersions(a, 27));
  result |= KMX_BRACKET(FILE_CheckVersions(a, 17));
  result |= KMX_BRACKET(FLT_CheckVersions(a, 26));
  result |= KMX_BRACKET(LIST_CheckVersions(a, 6));
  result |= KMX_BRACKET(M_CheckVersions(a, 8));
  result |= KMX_BRACKET(MSK_CheckVersions(a, 2));
  result |= KMX_BRACKET(OM_CheckVersions(a, 6));
  result |= KMX_BRACKET(PF_CheckVersions(a, 13));
  result |= KMX_BRACKET(PIN_CheckVersions(a, 7));
  result |= KMX_BRACKET(PLUG_CheckVersions(a, 2));
  result |= KMX_BRACKET(RI_CheckVersions(a, 9));
  result |= KMX_BRACKET(SLU_CheckVersions(a, 1));
  result |= KMX_BRACKET(SND_CheckVersions(a, 19));
  result |= KMX_BRACKET(STR_CheckVersions(a, 2));
  result |= KMX_BRACKET(TDB_CheckVersions(a, 15));
  result |= KMX_BRACKET(U_CheckVersions(a, 44));
  return result;
}

}  // namespace

int32_t GeneralPluginMain(int32_t interfaceVersion, int32_t resourceFile, GeneralPluginReply* reply) {
  if (interfaceVersion != kGeneralInterfaceVersion) return kGeneralWrongInterface;
  int32_t result = CheckHostVersions();
  if (result != 0) return result;

  g_commandNumber = NIM_GetUniqueCommand();
  g_resourceFile = resourceFile;
  uint8_t flag = 0;
  // A failure here returns before anything needs closing; every later path reaches
  // FILE_CloseResFile.
  result = KMX_BRACKET(FILE_OpenResFile(kResourceFileReadOnly, &flag, resourceFile));
  if (result != 0) return result;

  result = KMX_BRACKET(STR_NewBall(kGeneralPlugin.texts, kGeneralPlugin.tableNumber, kGeneralPlugin.name, 1, &g_ball));
  // Without a Ball the module offers nothing: no menu item, no handlers.
  if (result == 0 && g_ball != nullptr) {
    NIM_InsertMenuCmd(g_commandNumber, STR_BallStringLookup(g_ball, 0), kGeneralPlugin.menu, kMenuAppend);
    reply->commandHandler = kGeneralPlugin.commandHandler;
    reply->menuUpdateHandler = kGeneralPlugin.menuUpdateHandler;
    reply->shutdownHandler = GeneralPluginShutdown;
    reply->versionHandler = GeneralPluginVersion;
    reply->status = 0;
  }
  // An earlier Ball error stays the result, and the close's error counts only when everything
  // before it succeeded.
  KeepFirstError(&result, KMX_BRACKET(FILE_CloseResFile(resourceFile)));
  return result;
}

void KMX_CALL GeneralPluginShutdown(void) {
  if (g_ball != nullptr) STR_DisposeBall(g_ball);
  // Cleared so that a second shutdown disposes nothing.
  g_ball = nullptr;
}

int32_t KMX_CALL GeneralPluginVersion(int32_t, int32_t* version) {
  *version = kGeneralPlugin.versionWord;
  return 0;
}

int32_t GeneralCommandNumber(void) { return g_commandNumber; }

Ball GeneralBall(void) { return g_ball; }

int32_t GeneralResourceFile(void) { return g_resourceFile; }

char* GeneralText(int32_t index) { return STR_BallStringLookup(g_ball, index); }
