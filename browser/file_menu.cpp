/*
 * Runs the R1 menu in a loop of its own and returns the chosen item's index, leaving the caller to
 * carry it out. Which items are enabled is worked out once on entry, from the device, the entry's
 * name, the marks and the clipboard. Each pass then reads the pad, moves the selection among the
 * enabled items and draws a frame, until a key ends the menu.
 */
#include "browser/file_menu.h"

#include <cstdio>
#include <cstring>

#include "browser/browser_state.h"
#include "browser/clipboard.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"
#include "start/pad.h"

namespace {

void drawFileMenu(const bool enabled[], int selection) {
  const Settings& settings = *currentSettings;
  const int W = charPitch, H = lineHeight;
  const int x = 640 - 19 * W;
  // The panel is one line taller than its items, which leaves half a line free above the first and
  // below the last. With H = 16 it starts at 64 and the first text at 72.
  drawPanel(x, 4 * H, x + 15 * W, 4 * H + (FILE_MENU_ITEM_COUNT + 1) * H, settings.color_background,
            settings.color_fream);
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) {
    int y = 4 * H + H / 2 + i * H;
    drawText(fileMenuItemText(i), 640 - 17 * W, y,
             enabled[i] ? settings.color_highlight_text : settings.color_normal_text, 1);
    if (i == selection) drawText(">", 640 - 18 * W, y, settings.color_highlight_text, 1);
  }
  // The help row is filled before the text is drawn, so that what was there does not show through.
  const int helpY = topMargin + (listRows + 4) * H;
  fillArea(0, helpY, 640, helpY + H, settings.color_background);
  char help[2 * MSG_SLOT_SIZE + 16];
  std::snprintf(help, sizeof help, "\x81\x9B:%s \x81\x7E:%s", msgText(MSG_OK), msgText(MSG_CANCEL));
  drawText(help, 2 * W, helpY, settings.color_normal_text, 1);
  presentFrame();
}

}  // namespace

const char* fileMenuItemText(int item) {
  return item >= 0 && item < FILE_MENU_ITEM_COUNT ? msgText(FILE_MENU_ROWS[item].text) : "";
}

void findEnabledMenuItems(const ParsedPath& folder, const char* name, int markCount, int clipboardEntryCount,
                          bool enabled[FILE_MENU_ITEM_COUNT]) {
  // Marks take precedence over the cursor: with two entries marked, ".." under the cursor no
  // longer disables the items that need an entry.
  bool onParent = markCount == 0 && std::strcmp(name, "..") == 0;
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) {
    u32 needs = FILE_MENU_ROWS[i].needs;
    enabled[i] = isMenuItemAllowed(folder, i) && !((needs & MENU_NEEDS_ENTRY) && onParent) &&
                 !((needs & MENU_NEEDS_NO_MARKS) && markCount > 0) &&
                 !((needs & MENU_NEEDS_CLIPBOARD) && clipboardEntryCount == 0);
  }
}

void findEnabledMenuItems(const char* path, const char* name, int markCount, int clipboardEntryCount,
                          bool enabled[FILE_MENU_ITEM_COUNT]) {
  findEnabledMenuItems(parseBrowserPath(path), name, markCount, clipboardEntryCount, enabled);
}

// Adding the item count before the remainder keeps a step of -1 from going negative, so going up
// from item 0 wraps to the last. The search covers one full circle, ending on the selection
// itself.
int moveMenuSelection(const bool enabled[FILE_MENU_ITEM_COUNT], int selection, int step) {
  if (selection < 0 || selection >= FILE_MENU_ITEM_COUNT) return selection;
  int next = selection;
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i) {
    next = (next + step + FILE_MENU_ITEM_COUNT) % FILE_MENU_ITEM_COUNT;
    if (enabled[next]) return next;
  }
  return selection;
}

int runFileMenu(const ParsedPath& folder, const char* name) {
  bool enabled[FILE_MENU_ITEM_COUNT];
  findEnabledMenuItems(folder, name, browserState.markCount, clipboardCount, enabled);
  // With no item enabled, as on the partition list, this ends at FILE_MENU_ITEM_COUNT: no row gets
  // the marker and moveMenuSelection returns it unchanged.
  int selection = 0;
  while (selection < FILE_MENU_ITEM_COUNT && !enabled[selection]) ++selection;
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      // One key acts per reading, and moving is tested before cancelling or choosing.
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
