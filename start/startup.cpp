// Program entry and start-up order. Each step is finished before the next begins; none is retried
// and no failure stops the sequence (a missing module or file leaves its feature without it).
#include "browser/file_browser.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/font.h"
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
  // A font that cannot be loaded falls back to the built-in one, without a report.
  if (loadAsciiFont(currentSettings->ascii_font) < 0) loadAsciiFont("systemfont");
  if (loadKanjiFont(currentSettings->kanji_font) < 0) loadKanjiFont("systemfont");
  setFontParam(FONT_PARAM_CHAR_MARGIN, currentSettings->char_margin);
  setFontParam(FONT_PARAM_LINE_MARGIN, currentSettings->line_margin);
  setFontParam(FONT_PARAM_ASCII_MARGIN_TOP, currentSettings->ascii_margin_top);
  setFontParam(FONT_PARAM_ASCII_MARGIN_LEFT, currentSettings->ascii_margin_left);
  setFontParam(FONT_PARAM_AANJI_MARGIN_TOP, currentSettings->aanji_margin_top);
  setFontParam(FONT_PARAM_AANJI_MARGIN_LEFT, currentSettings->aanji_margin_left);
  readNetworkConfig();
  setupScreen(0);
  // The first browse starts at the device list.
  browserStartFolder[0] = '\0';
  runLauncher();
}
