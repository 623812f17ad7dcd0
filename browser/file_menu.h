// The browser's R1 menu of file operations: one row an item, in the menu's order.
#pragma once

#include "browser/device_table.h"
#include "config/messages.h"
#include "platform/types.h"

struct BrowserState;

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

// An item's bit in a set of items (DeviceRow::refusedItems).
constexpr u32 menuBit(int item) {
  return 1u << item;
}

// What an item needs of the folder on show, besides a device that offers it.
enum FileMenuNeeds : u32 {
  MENU_NEEDS_NOTHING = 0,
  MENU_NEEDS_ENTRY = 1,      // marks, or an entry other than ".." under the cursor
  MENU_NEEDS_NO_MARKS = 2,   // works on the cursor entry alone
  MENU_NEEDS_CLIPBOARD = 4,  // something on the clipboard
};

struct FileMenuRow {
  FileMenuItem item;
  MessageId text;
  u32 needs;  // FileMenuNeeds bits
  // Carries the item out on the marked entries, or on the entry under the cursor when none is
  // marked; results go to the top line or a dialog.
  void (*perform)(BrowserState* state);
};

// The items in menu order, row i for item i (browser/menu_commands.cpp, beside their commands).
extern const FileMenuRow FILE_MENU_ROWS[FILE_MENU_ITEM_COUNT];

// Runs the menu over the browser's last frame (the caller dims it first) for the folder on show
// and the entry under the cursor; the marks and the clipboard come from the browser. The chosen
// FileMenuItem, FILE_MENU_ITEM_COUNT when CIRCLE was pressed with no item enabled, or -1 on CROSS.
int runFileMenu(const ParsedPath& folder, const char* name);

// The item's text in the message table ("Copy", "Cut", ...).
const char* fileMenuItemText(int item);

// Which items the menu offers: for the folder, the entry under the cursor, the browser's mark count
// and the clipboard's entry count.
void findEnabledMenuItems(const ParsedPath& folder, const char* name, int markCount, int clipboardEntryCount,
                          bool enabled[FILE_MENU_ITEM_COUNT]);
// The same for a folder not placed yet.
void findEnabledMenuItems(const char* path, const char* name, int markCount, int clipboardEntryCount,
                          bool enabled[FILE_MENU_ITEM_COUNT]);
// The next enabled item from selection in direction step (+1 or -1), wrapping; selection when none.
int moveMenuSelection(const bool enabled[FILE_MENU_ITEM_COUNT], int selection, int step);
