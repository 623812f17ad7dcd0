// The screens of the save archives: the panel that shows what an export packs or an import
// unpacks (three lines of text, the entry table with its header, the keys' line) and the progress
// panel shown while the files are written. Both draw over the dimmed list.
#pragma once

#include "browser/save_record.h"

// The table of both lists "." and ".." first, then the save's files, each with its attribute word
// and size, and counts them all.
// The export panel: folder line, title, entry count, table. 0 when CIRCLE names the file after the
// folder, 1 when TRIANGLE names it after the title, -1 on CROSS.
int runExportScreen(const char* folderLine, const char* title, const SaveRecord& save);
// The import panel: archive path, the save's title, entry count, table and the choice of mc0:/,
// mc1:/ or CANCEL. The card chosen (0 or 1), or -1 on CROSS or CANCEL.
int runImportScreen(const char* pathLine, const SaveRecord& save);
// Draws and presents the progress panel before entry index of count.
void drawArchiveProgress(int index, int count);

// What one reading of the import panel's keys does: the choice (0 mc0:/, 1 mc1:/, 2 CANCEL) and
// the first row shown move; 1 when CIRCLE picked a card, -1 to cancel, 0 while it stays open.
int handleImportKeys(int* choice, int* firstRow, u32 padNew);
// A panel text as shown: 47 bytes or more are cut to 42 (never inside a Shift-JIS pair) and "...".
void cutPanelText(const char* text, char* out, int outSize);
