/*
 * Gathers boot facts, turns them into text lines once, then redraws those lines as a scrolling
 * list until circle is pressed. The ROM version is read from the device, while the boot folder,
 * boot device, IOP reset flag and driver sources come from globals set elsewhere. Formatting takes
 * its facts as a parameter and touches no device, so the text depends on that record alone.
 * Colours are taken from the current settings on every frame.
 */
#include "launcher/info_screen.h"

#include <cstdio>

#include "config/messages.h"
#include "config/settings.h"
#include "display/layout.h"
#include "display/list_drawing.h"
#include "display/screen.h"
#include "display/text.h"
#include "launcher/launcher_menu.h"
#include "platform/fileio.h"
#include "start/boot.h"
#include "start/iop_modules.h"
#include "start/module_groups.h"
#include "start/pad.h"

namespace {

// Indexed directly by the boot device number, so the order must match the boot constants, and
// UNK_BOOT must stay a valid index because it is the fallback.
constexpr const char* BOOT_DEVICE_NAMES[] = {
    "UNK_BOOT", "CD_BOOT", "MC_BOOT", "HOST_BOOT", "PFS_BOOT", "VFS_BOOT", "HDD_BOOT", "MASS_BOOT",
};
constexpr int BOOT_DEVICE_NAME_COUNT = sizeof BOOT_DEVICE_NAMES / sizeof BOOT_DEVICE_NAMES[0];

// Source 1 is the boot folder; 2 and 3 the SYS-CONF folders of the two cards; -1 the stored image.
// The USB mass-storage line says "loaded" before a card path, as it always has.
void formatDriverSource(char* out, int outSize, const char* label, const char* fileName, int source,
                        const char* bootFolder, const char* cardPrefix) {
  switch (source) {
    case -1:
      std::snprintf(out, outSize, "%sDEFAULT %s", label, fileName);
      break;
    case 1:
      std::snprintf(out, outSize, "%s%s%s", label, bootFolder, fileName);
      break;
    case 2:
    case 3:
      // The card number is the source less 2: source 3 with the prefix "loaded " gives
      // "USB_MASS.IRX: loaded mc1:/SYS-CONF/USB_MASS.IRX".
      std::snprintf(out, outSize, "%s%smc%d:/SYS-CONF/%s", label, cardPrefix, source - 2, fileName);
      break;
    default:
      std::snprintf(out, outSize, "%s", label);
      break;
  }
}

}  // namespace

void readRomVersion(char version[ROM_VERSION_SIZE]) {
  // Set before the open, so a failed open still leaves a terminated, empty string.
  version[0] = '\0';
  int fd = openFile("rom0:ROMVER", FIO_O_RDONLY);
  if (fd < 0) return;
  // May fill the whole buffer: 16 bytes read puts the terminator at index 15, 10 bytes at index
  // 10, and an error or an empty file at index 0.
  int got = readFile(fd, version, ROM_VERSION_SIZE);
  closeFile(fd);
  // The 16th byte is always replaced: the version is at most 15 bytes.
  version[got > 0 ? (got < ROM_VERSION_SIZE ? got : ROM_VERSION_SIZE - 1) : 0] = '\0';
}

void buildInfoLines(const SystemFacts& facts, InfoLines* lines) {
  const char* deviceName = facts.bootDevice >= 0 && facts.bootDevice < BOOT_DEVICE_NAME_COUNT
                               ? BOOT_DEVICE_NAMES[facts.bootDevice]
                               : BOOT_DEVICE_NAMES[UNK_BOOT];
  // Four lines are fixed and two depend on a driver source, which reaches INFO_MAX_LINES exactly;
  // n is not checked, so another line needs a larger limit.
  int n = 0;
  std::snprintf(lines->line[n++], INFO_LINE_SIZE, "ROM VERSION : %s", facts.romVersion);
  std::snprintf(lines->line[n++], INFO_LINE_SIZE, "ELF DIR     : %s", facts.bootFolder);
  std::snprintf(lines->line[n++], INFO_LINE_SIZE, "BOOT        : %s", deviceName);
  std::snprintf(lines->line[n++], INFO_LINE_SIZE, "RESET IOP   : %s", facts.iopWasReset ? "YES" : "NO");
  if (facts.usbdSource != 0)
    formatDriverSource(lines->line[n++], INFO_LINE_SIZE, "USBD.IRX    : ", "USBD.IRX", facts.usbdSource,
                       facts.bootFolder, "");
  if (facts.usbMassSource != 0)
    formatDriverSource(lines->line[n++], INFO_LINE_SIZE, "USB_MASS.IRX: ", "USB_MASS.IRX",
                       facts.usbMassSource, facts.bootFolder, "loaded ");
  lines->count = n;
}

void showInfoScreen() {
  static InfoLines lines;
  char romVersion[ROM_VERSION_SIZE];
  readRomVersion(romVersion);
  const SystemFacts facts = {romVersion, bootFolder, bootDevice, iopWasReset, usbdSource, usbMassSource};
  buildInfoLines(facts, &lines);

  char bottom[MSG_SLOT_SIZE + 8];
  s32 cursor = 0;
  s32 top = 0;
  for (;;) {
    waitPadReady(0, 0);
    if (readPad()) {
      // One action per pass: with several buttons newly pressed, the earliest test in this chain
      // wins.
      if (pad_new & PAD_UP) {
        cursor--;
      } else if (pad_new & PAD_DOWN) {
        cursor++;
      } else if (pad_new & PAD_CIRCLE) {
        return;
      } else if (pad_new & PAD_LEFT) {
        cursor -= listRows / 2;
      } else if (pad_new & PAD_RIGHT) {
        cursor += listRows / 2;
      }
    }
    // The moves above can take the cursor below 0 or past the last line, so this must run before
    // cursor and top are used for drawing.
    clampListScroll(&cursor, &top, lines.count, listRows);

    const Settings& settings = *currentSettings;
    clearScreen(settings.color_background);
    for (int r = 0; r < listRows && top + r < lines.count; ++r) {
      const int i = top + r;
      const int y = topMargin + (3 + r) * lineHeight;
      if (i == cursor) {
        drawText(">", 3 * charPitch, y, settings.color_highlight_text, 1);
        drawText(lines.line[i], 5 * charPitch, y, settings.color_highlight_text, 1);
      } else {
        drawText(lines.line[i], 5 * charPitch, y, settings.color_normal_text, 1);
      }
    }
    drawScrollBar(top, lines.count);
    std::snprintf(bottom, sizeof bottom, "\x81\x9B:%s", msgText(MSG_OK));
    drawHeader("INFO", bottom);
    presentFrame();
  }
}
