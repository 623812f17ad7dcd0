#include "browser/file_menu.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "browser/browser_state.h"
#include "browser/clipboard.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/devices.h"
#include "start/pad.h"

namespace {

constexpr MessageId ITEM_TEXTS[FILE_MENU_ITEM_COUNT] = {
    MSG_MENU_COPY,    MSG_MENU_CUT,      MSG_MENU_PASTE,      MSG_MENU_DELETE,     MSG_MENU_RENAME,
    MSG_MENU_NEW_DIR, MSG_MENU_GET_SIZE, MSG_MENU_EXPORT_PSU, MSG_MENU_IMPORT_PSU,
};

void disable(bool enabled[], std::initializer_list<FileMenuItem> items) {
  for (FileMenuItem item : items) enabled[item] = false;
}

void drawFileMenu(const bool enabled[], int selection) {
  const Settings& settings = *currentSettings;
  const int W = charPitch, H = lineHeight;
  const int x = 640 - 19 * W;
  drawPanel(x, 4 * H, x + 15 * W, 4 * H + 10 * H, settings.color_background, settings.color_fream);
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) {
    int y = 4 * H + H / 2 + i * H;
    drawText(fileMenuItemText(i), 640 - 17 * W, y,
             enabled[i] ? settings.color_highlight_text : settings.color_normal_text, 1);
    if (i == selection) drawText(">", 640 - 18 * W, y, settings.color_highlight_text, 1);
  }
  const int helpY = topMargin + (listRows + 4) * H;
  fillArea(0, helpY, 640, helpY + H, settings.color_background);
  char help[2 * MSG_SLOT_SIZE + 16];
  std::snprintf(help, sizeof help, "\x81\x9B:%s \x81\x7E:%s", msgText(MSG_OK), msgText(MSG_CANCEL));
  drawText(help, 2 * W, helpY, settings.color_normal_text, 1);
  presentFrame();
}

}  // namespace

const char* fileMenuItemText(int item) {
  return item >= 0 && item < FILE_MENU_ITEM_COUNT ? msgText(ITEM_TEXTS[item]) : "";
}

void findEnabledMenuItems(const char* path, const char* name, int markCount, int clipboardEntryCount,
                          bool enabled[FILE_MENU_ITEM_COUNT]) {
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) enabled[i] = true;
  if (path[0] == '\0' || std::strcmp(path, "hdd0:/") == 0)
    for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) enabled[i] = false;
  if (isDeviceKindPath(path, DEVICE_KIND_CARD)) disable(enabled, {FILE_MENU_RENAME});
  if (isDeviceKindPath(path, DEVICE_KIND_HDD)) disable(enabled, {FILE_MENU_EXPORT_PSU});
  if (isDeviceKindPath(path, DEVICE_KIND_DISC))
    disable(enabled, {FILE_MENU_CUT, FILE_MENU_PASTE, FILE_MENU_DELETE, FILE_MENU_RENAME, FILE_MENU_NEW_DIR,
                      FILE_MENU_EXPORT_PSU});
  if (isDeviceKindPath(path, DEVICE_KIND_USB)) disable(enabled, {FILE_MENU_RENAME, FILE_MENU_EXPORT_PSU});
  if (markCount == 0 && std::strcmp(name, "..") == 0)
    disable(enabled, {FILE_MENU_COPY, FILE_MENU_CUT, FILE_MENU_DELETE, FILE_MENU_RENAME, FILE_MENU_GET_SIZE,
                      FILE_MENU_EXPORT_PSU, FILE_MENU_IMPORT_PSU});
  if (markCount > 0) disable(enabled, {FILE_MENU_RENAME, FILE_MENU_EXPORT_PSU, FILE_MENU_IMPORT_PSU});
  if (clipboardEntryCount == 0) disable(enabled, {FILE_MENU_PASTE});
}

int moveMenuSelection(const bool enabled[FILE_MENU_ITEM_COUNT], int selection, int step) {
  if (selection < 0 || selection >= FILE_MENU_ITEM_COUNT) return selection;
  int next = selection;
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) {
    next = (next + step + FILE_MENU_ITEM_COUNT) % FILE_MENU_ITEM_COUNT;
    if (enabled[next]) return next;
  }
  return selection;
}

int runFileMenu(const char* path, const char* name) {
  bool enabled[FILE_MENU_ITEM_COUNT];
  findEnabledMenuItems(path, name, browserState.markCount, clipboardCount, enabled);
  int selection = 0;
  while (selection < FILE_MENU_ITEM_COUNT && !enabled[selection]) ++selection;
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      if (pad_new & PAD_UP)
        selection = moveMenuSelection(enabled, selection, -1);
      else if (pad_new & PAD_DOWN)
        selection = moveMenuSelection(enabled, selection, 1);
      else if (pad_new & PAD_CROSS)
        return -1;
      else if (pad_new & PAD_CIRCLE)
        return selection;
    }
    drawFileMenu(enabled, selection);
  }
}
