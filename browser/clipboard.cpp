/*
 * Keeps the clipboard in globals; emptying it leaves old entry records in place.
 */
#include "browser/clipboard.h"

FileEntry clipboardEntries[ENTRY_CAPACITY];
int clipboardCount;
int clipboardCut;
char clipboardSource[BROWSER_PATH_SIZE];

void clearClipboard() {
  clipboardSource[0] = '\0';
  clipboardCount = 0;
  clipboardCut = 0;
}
