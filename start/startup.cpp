// Program entry and start-up order. Each step is finished before the next begins; none is retried
// and no failure stops the sequence (a missing module or file leaves its feature without it).
#include "browser/file_browser.h"
#include "config/messages.h"
#include "config/settings.h"
#include "config/settings_menu.h"
#include "display/screen.h"
#include "launcher/launcher.h"
#include "platform/iop.h"
#include "platform/memcard.h"
#include "start/boot.h"
#include "start/iop_modules.h"
#include "start/module_groups.h"
#include "start/netconfig.h"
#include "start/pad.h"

int kelpMain(int argc, char** argv) {
  setupBootContext(argc, argv);
  initRemoteCalls();
  // Started from a plain host connection, the IOP keeps the modules it was started with.
  if (bootDevice != HOST_BOOT) resetIop();
  enableModuleLoadFromMemory();
  loadRomModules();
  // Before the configuration search, which looks in the boot folder on "mass:" first.
  if (bootDevice == MASS_BOOT) loadUsbModules();
  initMemoryCardService(0);
  setupPad();
  createMessageTable();
  loadSettings(statusText);
  if (currentSettings->disc_control != 0) loadCdModules();
  applyFontSettings(*currentSettings);
  readNetworkConfig();
  setupScreen(0);
  // The first browse starts at the device list.
  browserStartFolder[0] = '\0';
  runLauncher();
}
