// The state of one call of the browser screen: the folder on show, its entries, cursor, marks and
// the top line. One instance, browserState, read by the R1 menu and the file operations, which
// act on the marked entries or the entry under the cursor of the folder on show.
#pragma once

#include "browser/device_table.h"
#include "browser/file_browser.h"
#include "browser/file_entry.h"

// "Path: " and a browser path.
constexpr int BROWSER_MESSAGE_SIZE = BROWSER_PATH_SIZE + 16;
constexpr int NAME_FILTER_SIZE = 4;  // "*", "elf", "fnt" or empty
// Where going up puts the cursor: this many rows below the top of the list.
constexpr int CAME_FROM_ROWS_ABOVE = 3;

enum DetailColumn : int { DETAIL_NONE = 0, DETAIL_SIZE = 1, DETAIL_DATE = 2 };

struct BrowserState {
  BrowserMode mode;
  char* out;                       // the caller's result (BROWSER_PATH_SIZE bytes)
  char path[BROWSER_PATH_SIZE];    // the folder on show
  FileEntry list[ENTRY_CAPACITY];  // its entries, ".." first (the root has none)
  int count;
  int cursor;                        // index of the selected entry
  int top;                           // index of the first row on show
  int reload;                        // list the folder again before the next frame
  int goUp;                          // leave the folder before the next frame
  char cameFrom[BROWSER_PATH_SIZE];  // the folder just left, for the cursor after going up
  int showPath;                      // the top line shows the path; else topMessage stays
  char topMessage[BROWSER_MESSAGE_SIZE];
  DetailColumn detailColumn;
  char nameFilter[NAME_FILTER_SIZE];
  u8 markFlags[ENTRY_CAPACITY];
  int markCount;
  int exit;  // the call ends after this pass
};

extern BrowserState browserState;

// The entry under the cursor, or null when the list is empty.
const FileEntry* cursorEntry(const BrowserState& state);
// Shows a message on the top line in place of the path until the next key press.
void showBrowserMessage(BrowserState* state, const char* message);

// The browser's steps, in the order of one pass (runFileBrowser runs them with the pad):
// the state on entry to the browser;
void startBrowser(BrowserState* state, char* out, int mode);
// the keys of one pad reading (padNew, the buttons newly pressed);
void handleBrowserKeys(BrowserState* state, u32 padNew);
// going up, listing the folder again, the free-space figure, the disc motor and the cursor clamp;
void updateBrowser(BrowserState* state);
// the frame;
void drawBrowser(const BrowserState& state);
// and on every way out, the unmounts.
void finishBrowser();

// The text of a list row: the title or name as shown, cut to 53 bytes (52 before a Shift-JIS lead
// byte) with "..." appended. out holds at least BROWSER_ROW_TEXT_SIZE bytes.
constexpr int BROWSER_ROW_TEXT_SIZE = ENTRY_NAME_SIZE + 8;
void formatRowText(const FileEntry& entry, int titles, char* out);
// The free-space figure, "[7.8MB free]"; out holds at least 32 bytes.
void formatFreeSpace(u32 bytes, char* out, int outSize);
// The detail column's text for an entry of a folder on the device (DETAIL_SIZE or DETAIL_DATE), or
// of the folder at path.
void formatDetail(const FileEntry& entry, const DeviceRow& device, int column, char* out, int outSize);
void formatDetail(const FileEntry& entry, const char* path, int column, char* out, int outSize);
