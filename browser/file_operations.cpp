// For now choosing an operation only reports it on the top line: copying, moving, deleting and the
// others come with the file operations.
#include "browser/file_operations.h"

#include "browser/browser_state.h"
#include "browser/file_menu.h"

void performFileMenuItem(int item) {
  if (item < 0 || item >= FILE_MENU_ITEM_COUNT) return;
  showBrowserMessage(&browserState, fileMenuItemText(item));
}
