// The browser's R1 menu of file operations.
#pragma once

#include "platform/types.h"

enum FileMenuItem : int {
  FILE_MENU_COPY = 0,
  FILE_MENU_CUT = 1,
  FILE_MENU_PASTE = 2,
  FILE_MENU_DELETE = 3,
  FILE_MENU_RENAME = 4,
  FILE_MENU_NEW_DIR = 5,
  FILE_MENU_GET_SIZE = 6,
  FILE_MENU_EXPORT_PSU = 7,
  FILE_MENU_IMPORT_PSU = 8,
  FILE_MENU_ITEM_COUNT = 9,  // also the result when no item is enabled
};

// Runs the menu over the browser's last frame (the caller dims it first) for the folder at path
// and the entry under the cursor; the marks and the clipboard come from the browser. The chosen
// FileMenuItem, FILE_MENU_ITEM_COUNT when CIRCLE was pressed with no item enabled, or -1 on CROSS.
int runFileMenu(const char* path, const char* name);

// The item's text in the message table ("Copy", "Cut", ...).
const char* fileMenuItemText(int item);

// Which items the menu offers: for the folder at path, the entry under the cursor, the browser's
// mark count and the clipboard's entry count.
void findEnabledMenuItems(const char* path, const char* name, int markCount, int clipboardEntryCount,
                          bool enabled[FILE_MENU_ITEM_COUNT]);
// The next enabled item from selection in direction step (+1 or -1), wrapping; selection when none.
int moveMenuSelection(const bool enabled[FILE_MENU_ITEM_COUNT], int selection, int step);
