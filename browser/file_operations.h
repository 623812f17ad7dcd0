// The file operations the browser's R1 menu and R2 start on the folder on show (browserState).
#pragma once

// Carries out one FileMenuItem on the marked entries (browserState.markFlags), or on the entry under
// the cursor when none is marked (cursorEntry). Results go to the top line (showBrowserMessage) or a
// dialog; setting browserState.reload lists the folder again after the pass, and an operation that
// changes what a device holds clears freeSpaceKnown. R2 calls it with FILE_MENU_GET_SIZE.
void performFileMenuItem(int item);
