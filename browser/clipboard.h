// The browser's clipboard: the entries Copy or Cut took, and the folder they came from. It lives
// across the passes of one browser call and is emptied each time the browser opens.
#pragma once

#include "browser/file_entry.h"

extern FileEntry clipboardEntries[ENTRY_CAPACITY];
extern int clipboardCount;                       // entries held; 0 = empty (Paste is then disabled)
extern int clipboardCut;                         // 1 when the entries were cut: a paste moves them
extern char clipboardSource[BROWSER_PATH_SIZE];  // the folder the entries came from

// Empties the clipboard: no entries, no source folder, not cut.
void clearClipboard();
