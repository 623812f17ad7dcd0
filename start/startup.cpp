// Program entry and start-up order. Each step is finished before the next begins; none is retried
// and no failure stops the sequence (a missing module or file leaves its feature without it).
#include "config/messages.h"
#include "config/settings.h"
#include "platform/iop.h"
#include "platform/memcard.h"
#include "start/boot.h"
#include "start/iop_modules.h"
#include "start/netconfig.h"
#include "start/pad.h"

int kelpMain(int argc, char** argv) {
  setupBootContext(argc, argv);
  initRemoteCalls();
  // Started from a plain host connection, the IOP keeps the modules it was started with.
  if (bootDevice != HOST_BOOT) resetIop();
  enableModuleLoadFromMemory();
  loadRomModules();
  // Step 6, USB: loadUsbModules when bootDevice is MASS_BOOT (start/module_groups.h), before the
  // configuration search below looks in the boot folder on "mass:".
  initMemoryCardService(0);
  setupPad();
  createMessageTable();
  loadSettings(statusText);
  // Steps 11-13: the CD/DVD group when disc_control is set, the two fonts with their fallback to
  // "systemfont", and the text spacing.
  readNetworkConfig();
  // Steps 15-17: setupScreen(0), an empty browserStartFolder, then runLauncher, which never returns.

  // Until the launcher exists: read the pad once a frame. The platform ends the program when the
  // pad script ends.
  for (;;) {
    waitPadReady(0, 0);
    readPad();
  }
}
