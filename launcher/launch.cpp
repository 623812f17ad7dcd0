#include "launcher/launch.h"

#include <cstdio>
#include <cstring>

#include "browser/file_browser.h"
#include "config/messages.h"
#include "config/settings.h"
#include "config/settings_menu.h"
#include "display/font.h"
#include "display/screen.h"
#include "launcher/disc_boot.h"
#include "launcher/info_screen.h"
#include "launcher/launcher.h"
#include "launcher/start_loader.h"
#include "loader/loader_limits.h"
#include "platform/disc.h"
#include "platform/pad.h"
#include "start/device_files.h"
#include "start/elf_file.h"
#include "start/module_groups.h"
#include "start/netconfig.h"
#include "start/partitions.h"

char launchTarget[LAUNCH_TARGET_SIZE];
char launchPartition[LAUNCH_PARTITION_SIZE];

namespace {

// Copies text into launchTarget; false when it does not fit (a cut path would name another file).
bool setTarget(const char* format, const char* text) {
  int written = std::snprintf(launchTarget, sizeof launchTarget, format, text);
  return written >= 0 && written < static_cast<int>(sizeof launchTarget);
}

// "<entry> is Not Found.", quoting the entry as written; cut to fit the status line.
int reportNotFound(const char* entry) {
  std::snprintf(statusText, sizeof statusText, "%s%s", entry, msgText(MSG_IS_NOT_FOUND));
  return 0;
}

// A memory-card entry; "mc:/..." (no card number) is looked for on card 0, then on card 1.
int prepareMemoryCard(const char* entry) {
  bool eitherCard = entry[2] == ':';  // found on a card means checked there
  if (searchCardPath(entry, launchTarget, sizeof launchTarget, isElfFile) < 0 ||
      (!eitherCard && isElfFile(launchTarget) < 0))
    return reportNotFound(entry);
  return 1;
}

int prepareDiscBoot() {
  showStatusLine(msgText(MSG_READING_SYSTEM_CNF));
  std::snprintf(statusText, sizeof statusText, "%s", msgText(MSG_SYSTEM_CNF_FAILED));
  noDiscSeen = 0;
  return bootDisc(launchTarget, sizeof launchTarget);
}

int runFileBrowserEntry() {
  statusText[0] = '\0';
  browserStartFolder[0] = '\0';
  char chosen[BROWSER_PATH_SIZE] = "";
  runFileBrowser(chosen, BROWSER_BROWSE);
  if (chosen[0] == '\0') return 0;
  return prepareLaunch(chosen);
}

// Shuts the launcher down and hands over to the loader stage. There is no way back: fonts, texts,
// settings and the pad port are released first.
[[noreturn]] void handOver() {
  for (int i = 0; i < 2; ++i) {  // both frame buffers
    clearScreen(0);
    presentFrame();
  }
  unloadAsciiFont();
  unloadKanjiFont();
  freeMessageTable();
  freeSettings();
  closePadPort(0, 0);
  startLoaderStage(launchTarget, launchPartition);
}

// The dispatch proper: 1 with launchTarget and launchPartition set, or 0 with the report in the
// status line.
int dispatchEntry(const char* entry) {
  if (entry[0] == '\0') return 0;
  launchPartition[0] = '\0';
  ParsedPath place = parseBrowserPath(entry);
  DeviceFamily family = place.device->family;
  if (family == FAMILY_HDD && pathBeginsWith(entry, "hdd0:/")) {
    place.device->loadModules();
    if (splitHddPath(entry, nullptr, launchPartition, sizeof launchPartition, launchTarget,
                     sizeof launchTarget) < 0)
      return reportNotFound(entry);
    return 1;
  }
  if (family == FAMILY_CARD) return prepareMemoryCard(entry);
  if (family == FAMILY_USB) {
    place.device->loadModules();
    if (formatMassTarget(entry, launchTarget, sizeof launchTarget) < 0 || isElfFile(launchTarget) < 0)
      return reportNotFound(entry);
    return 1;
  }
  if (std::strcmp(entry, "MISC/PS2Disc") == 0) return prepareDiscBoot();
  if (std::strcmp(entry, "MISC/FileBrowser") == 0) return runFileBrowserEntry();
  if (std::strcmp(entry, "MISC/PS2Browser") == 0) return setTarget("%s", "rom0:OSDSYS");
  if (std::strcmp(entry, "MISC/PS2Net") == 0) {
    readNetworkConfig();
    statusText[0] = '\0';
    startNetworkServices();
    return 0;
  }
  if (std::strcmp(entry, "MISC/INFO") == 0) {
    showInfoScreen();
    return 0;
  }
  if (std::strcmp(entry, "MISC/CONFIG") == 0) {
    // The menu may replace currentSettings (and release the record entry points into): entry is
    // not read after this call.
    runSettingsMenu(statusText);
    if (currentSettings->disc_control) loadCdModules();
    return 0;
  }
  if (family == FAMILY_DISC) {
    // Results not examined: a drive that is not ready is found by the loader stage.
    (void)flushDiscCache();
    (void)waitDiscReady(0);
  }
  // "cdfs", "rom" and every other device (host:, cdrom0:, ...) are handed over as written; the
  // loader stage finds a bad target.
  return setTarget("%s", entry) ? 1 : reportNotFound(entry);
}

}  // namespace

int prepareLaunch(const char* entry) {
  // entry may be released by the settings menu: it is compared before the dispatch runs.
  bool disc = std::strcmp(entry, "MISC/PS2Disc") == 0;
  if (dispatchEntry(entry) != 1) return 0;
  if (fitsLoaderArgs(launchTarget, launchPartition)) return 1;
  // Past the loader stage's limits: it would refuse the target after the launcher is gone. The
  // disc's report ("Failed") is in the status line already.
  launchTarget[0] = '\0';
  launchPartition[0] = '\0';
  return disc ? 0 : reportNotFound(entry);
}

void launchItem(const char* entry) {
  if (prepareLaunch(entry)) handOver();
}
