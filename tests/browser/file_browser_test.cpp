// The browser's passes without the pad loop: keys, going up, reloads, picks, free space, marks, and
// the texts of its rows and columns.
#include "browser/file_browser.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/browser_state.h"
#include "browser/file_menu.h"
#include "platform/memcard.h"
#include "platform/xio.h"
#include "start/pad.h"
#include "tests/browser/browser_console.h"

namespace {

// Drives the browser one pass at a time against host folders that play the console's devices,
// feeding it button readings and checking the state they leave. A test lays out its files first,
// because the list is read during start, then calls start and steps on with press or open. The
// results show in the inherited state and out, and in globals such as browserStartFolder and
// freeSpaceKnown, which the browser itself writes. The tests at the end need no console: they call
// the text formatters and the menu rules directly with tables of expected results.
class Browser : public BrowserScreenConsole {
 protected:
  void start(int mode, const char* folder = "") {
    std::snprintf(browserStartFolder, sizeof browserStartFolder, "%s", folder);
    startBrowser(&state, out, mode);
    // One pass runs here so that the folder is listed before a test looks at state.count or moves
    // the cursor.
    updateBrowser(&state);
  }
  // One pass with one reading.
  void press(u32 buttons, int times = 1) {
    // Once a key has ended the browser, neither the remaining repeats nor the update after that
    // key may run, so the state stays as the exit left it.
    for (int i = 0; i < times && !state.exit; ++i) {
      handleBrowserKeys(&state, buttons);
      if (!state.exit) updateBrowser(&state);
    }
  }
  // Moves the cursor onto the named entry and presses CIRCLE.
  void open(const char* name) {
    // Takes the first exact match and sets only the cursor, not state.top, so the pass inside
    // press has to bring the scroll position into line. A missing name records a failure and
    // presses nothing, and the test carries on.
    for (int i = 0; i < state.count; ++i)
      if (std::strcmp(state.list[i].name, name) == 0) {
        state.cursor = i;
        press(PAD_CIRCLE);
        return;
      }
    ADD_FAILURE() << "no entry " << name << " in " << state.path;
  }
  std::string cursorName() const { return state.list[state.cursor].name; }
};

// Starts from a zeroed entry, so size and time are zero unless the test sets them. Names and
// titles longer than their fields are cut by snprintf.
FileEntry entryNamed(const std::string& name, u16 attributes, const char* title = "") {
  FileEntry entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
  std::snprintf(entry.title, sizeof entry.title, "%s", title);
  entry.attributes = attributes;
  return entry;
}

}  // namespace

TEST_F(Browser, GoingUpLandsOnTheFolderLeftWithThreeRowsAbove) {
  // The 40 folders are D10 to D49, enough rows that the list has to scroll.
  for (int i = 0; i < 40; ++i) makeHostFolder("mc0/D" + std::to_string(10 + i));
  start(BROWSER_BROWSE);
  EXPECT_STREQ(state.path, "");
  press(PAD_TRIANGLE);  // at the root: stays
  EXPECT_STREQ(state.path, "");
  open("mc0:");
  EXPECT_STREQ(state.path, "mc0:/");
  open("D30");
  EXPECT_STREQ(state.path, "mc0:/D30/");
  press(PAD_TRIANGLE);
  EXPECT_STREQ(state.path, "mc0:/");
  EXPECT_EQ(cursorName(), "D30");
  // ".." is row 0 and D10 is row 1, so D30 is row 1 + 20 = 21. Three rows above it puts the top at
  // 21 - 3 = 18. For D11 in row 2 the same sum would be negative, so the top stops at 0.
  EXPECT_EQ(state.cursor, 21);
  EXPECT_EQ(state.top, 18);
  open("D11");
  open("..");  // CIRCLE on ".." goes up like TRIANGLE
  EXPECT_EQ(cursorName(), "D11");
  EXPECT_EQ(state.top, 0);  // two rows above it only
  press(PAD_TRIANGLE);
  EXPECT_STREQ(state.path, "");
  EXPECT_EQ(cursorName(), "mc0:");
}

TEST_F(Browser, LeavingAPartitionReturnsToTheDiskWithTheCursorOnIt) {
  for (const char* part : {"A", "B", "C"}) makeHostFolder(std::string("hdd0/") + part + "/x");
  start(BROWSER_BROWSE, "hdd0:/");
  open("C");
  // Entering a partition mounts it, and slot 0 of the record holds the name of what is mounted
  // there.
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:C");
  press(PAD_TRIANGLE);
  EXPECT_STREQ(state.path, "hdd0:/");
  EXPECT_EQ(cursorName(), "C");
  // SQUARE in "hdd0:/" marks nothing.
  press(PAD_SQUARE);
  EXPECT_EQ(state.markCount, 0);
  // Every way out unmounts what the browser mounted.
  finishBrowser();
  EXPECT_STREQ(pfsMountRecord[0], "");
  // The record could be emptied without a real unmount, so opening the device itself must fail as
  // well.
  EXPECT_LT(openXioFolder("pfs0:/"), 0);
}

TEST_F(Browser, MarksAndCursorMoves) {
  for (int i = 0; i < 5; ++i) writeHostFile("mc1/F" + std::to_string(i), "x");
  start(BROWSER_BROWSE, "mc1:/");
  // The five files and "..", so the last valid row is 5.
  ASSERT_EQ(state.count, 6);
  press(PAD_CROSS);  // on "..": moves without marking
  EXPECT_EQ(state.markCount, 0);
  EXPECT_EQ(state.cursor, 1);
  press(PAD_DOWN, 4);
  press(PAD_CROSS);  // the last row: marked, the cursor stays on it
  press(PAD_CROSS);  // unmarked again
  press(PAD_CROSS);
  EXPECT_EQ(state.cursor, 5);
  EXPECT_EQ(state.markCount, 1);
  EXPECT_EQ(state.markFlags[5], 1);
  press(PAD_SQUARE);  // flips every entry but ".."
  // Row 5 was the one marked entry. The flip clears it and marks rows 1 to 4, which leaves four.
  EXPECT_EQ(state.markCount, 4);
  EXPECT_EQ(state.markFlags[0], 0);
  EXPECT_EQ(state.markFlags[5], 0);
  press(PAD_UP, 20);
  EXPECT_EQ(state.cursor, 0);
  press(PAD_UP | PAD_CROSS);  // a cursor moved off the list marks nothing outside it
  EXPECT_EQ(state.cursor, 1);
  press(PAD_L1);  // titles on: the list is read again and the marks are gone
  EXPECT_EQ(state.markCount, 0);
  EXPECT_EQ(showTitles, 1);
  press(PAD_RIGHT);
  // RIGHT moves by half of the visible rows, capped at the last row when the list is shorter than
  // that.
  EXPECT_EQ(state.cursor, std::min(listRows / 2, 5));
}

TEST_F(Browser, ColourMarksReloadOnlyWhenTurnedOn) {
  writeHostFile("mc0/A", "x");
  settings.file_icon = 1;
  start(BROWSER_BROWSE, "mc0:/");
  // Written after the folder was listed, so this file shows up in state.count only if the browser
  // reads the folder again. That makes the count a test for a reload: 2 without one, 3 with one.
  writeHostFile("mc0/B", "x");
  press(PAD_R3);
  EXPECT_EQ(settings.file_icon, 0);
  EXPECT_EQ(state.count, 2);  // not read again
  press(PAD_R3);
  EXPECT_EQ(settings.file_icon, 1);
  EXPECT_EQ(state.count, 3);
  // Two presses reach the date column and a third comes round to no column at all.
  press(PAD_L2, 2);
  EXPECT_EQ(state.detailColumn, DETAIL_DATE);
  press(PAD_L2);
  EXPECT_EQ(state.detailColumn, DETAIL_NONE);
}

TEST_F(Browser, BrowsePickStartsOnlyElfFiles) {
  writeHostFile("mc0/APPS/RUN.ELF", elfFile());
  writeHostFile("mc0/APPS/readme.txt", "text");
  start(BROWSER_BROWSE, "mc0:/APPS/");
  // Emptied after start, so the check below shows that a refused file puts no path here.
  std::strcpy(out, "");
  open("readme.txt");
  EXPECT_FALSE(state.exit);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(state.showPath, 0);
  EXPECT_STREQ(state.topMessage, "This file isn't ELF.");
  press(PAD_DOWN);  // the next key press shows the path again
  EXPECT_EQ(state.showPath, 1);
  open("RUN.ELF");
  EXPECT_TRUE(state.exit);
  EXPECT_STREQ(out, "mc0:/APPS/RUN.ELF");
  EXPECT_STREQ(browserStartFolder, "mc0:/APPS/");
}

TEST_F(Browser, ElfPickOffersMiscAndTogglesTheFilter) {
  writeHostFile("mass/X.ELF", elfFile());
  writeHostFile("mass/notes.txt", "");
  start(BROWSER_PICK_ELF);
  // In this mode the device list also offers MISC, which is opened further down.
  ASSERT_EQ(state.count, 6);
  open("mass:");
  EXPECT_EQ(state.count, 2);  // "..", X.ELF
  // SQUARE widens the name filter to "*" and lists the folder again, so notes.txt joins ".." and
  // X.ELF.
  press(PAD_SQUARE);
  EXPECT_STREQ(state.nameFilter, "*");
  EXPECT_EQ(state.count, 3);
  press(PAD_TRIANGLE);
  open("MISC");
  EXPECT_STREQ(state.path, "MISC/");
  open("FileBrowser");
  EXPECT_TRUE(state.exit);
  // MISC is no device: its entries are picked by name, and the result is that name with "MISC/"
  // before it.
  EXPECT_STREQ(out, "MISC/FileBrowser");
  EXPECT_STREQ(browserStartFolder, "MISC/");
  // The next ELF pick opens there; a font or folder pick opens on the device list instead.
  start(BROWSER_PICK_ELF, "MISC/");
  EXPECT_STREQ(state.path, "MISC/");
  for (int mode : {BROWSER_PICK_FONT, BROWSER_PICK_FOLDER}) {
    start(mode, "MISC/");
    EXPECT_STREQ(state.path, "") << mode;
  }
}

TEST_F(Browser, CancelsKeepTheCallersText) {
  for (int mode : {BROWSER_PICK_ELF, BROWSER_PICK_FOLDER, BROWSER_PICK_FONT}) {
    std::strcpy(out, "mc0:/OLD.ELF");
    start(mode, "mc0:/");
    // CROSS cancels in the three pick modes. In browse mode it marks entries, so the way out there
    // is SELECT.
    press(PAD_CROSS);
    EXPECT_TRUE(state.exit) << mode;
    EXPECT_STREQ(out, "mc0:/OLD.ELF") << mode;
  }
  std::strcpy(out, "");
  start(BROWSER_BROWSE, "mc0:/");
  press(PAD_SELECT);
  EXPECT_TRUE(state.exit);
  EXPECT_STREQ(out, "");
}

TEST_F(Browser, FontPickRefusesOtherFiles) {
  writeHostFile("mc0/FONT/A.FNT", "FONTX2" + std::string(60, '\0'));
  // The name fits a font but the contents do not, so the refusal has to come from reading the
  // file.
  writeHostFile("mc0/FONT/B.FNT", "not a font");
  std::strcpy(out, "mc0:/OLD.FNT");
  start(BROWSER_PICK_FONT, "mc0:/FONT/");
  open("B.FNT");
  EXPECT_STREQ(state.topMessage, "This file isn't FNT.");
  // A refused font leaves the result empty, unlike a cancel, which keeps the caller's text.
  EXPECT_STREQ(out, "");
  open("A.FNT");
  EXPECT_STREQ(out, "mc0:/FONT/A.FNT");
}

TEST_F(Browser, FolderPickRefusesTheDeviceListsAndTheDisc) {
  writeHostFile("cdrom/DIR/x", "");
  writeHostFile("hdd0/P/DIR/x", "");
  makeHostFolder("mc0/SAVE");
  reopen();
  // The device list, the partition list, the disc's root and a folder on the disc: START must
  // neither leave the browser nor touch the result in any of them. A partition's own root is
  // accepted below.
  for (const char* folder : {"", "hdd0:/", "cdfs:/", "cdfs:/DIR/"}) {
    std::strcpy(out, "kept");
    start(BROWSER_PICK_FOLDER, folder);
    press(PAD_START);
    EXPECT_FALSE(state.exit) << folder;
    EXPECT_STREQ(out, "kept") << folder;
  }
  for (const char* folder : {"mc0:/SAVE/", "hdd0:/P/"}) {
    start(BROWSER_PICK_FOLDER, folder);
    press(PAD_START);
    EXPECT_TRUE(state.exit) << folder;
    EXPECT_STREQ(out, folder);
    EXPECT_STREQ(browserStartFolder, folder);  // a folder pick leaves it as it was
  }
}

TEST_F(Browser, FoldersPastTheLongestPathAreRefused) {
  // Folders of 31 characters nested until the path nearly fills a browser path.
  std::string host = "mc0";
  std::string path = "mc0:/";
  const std::string name(31, 'n');
  // Each level adds 32 characters, the name and its slash. The loop ends when one more level would
  // bring the path to BROWSER_PATH_SIZE - 1 characters or beyond, so path itself still fits and
  // the next folder does not.
  while (path.size() + name.size() + 1 < BROWSER_PATH_SIZE - 1) {
    host += "/" + name;
    path += name + "/";
  }
  // The next folder does exist on the host, so only the length can be the reason for refusing it.
  makeHostFolder(host + "/" + name);
  start(BROWSER_BROWSE, path.c_str());
  ASSERT_EQ(state.count, 2);
  open(name.c_str());
  EXPECT_EQ(std::string(state.path), path);
  EXPECT_STREQ(state.topMessage, "Path too long");
}

TEST_F(Browser, FreeSpaceOfCardsAndPartitions) {
  writeHostFile("console.ini", "mc0.clusters=8010\nhdd.P.size_mb=64\n");
  writeHostFile("mc0/DATA", std::string(5000, 'x'));  // 5 clusters
  makeHostFolder("hdd0/P");
  reopen();
  start(BROWSER_BROWSE, "mc0:/");
  // The card answers on a later pass.
  for (int i = 0; i < 3 && !freeSpaceKnown; ++i) press(0);
  ASSERT_TRUE(freeSpaceKnown);
  int freeClusters = 0;
  // Asks the card independently of the browser. The call only starts the request, so freeClusters
  // may be read only after the wait below has finished.
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, &freeClusters, nullptr), 0);
  int result;
  waitCardRequest(MC_WAIT_BLOCK, &result);
  EXPECT_EQ(freeSpaceBytes, static_cast<u32>(freeClusters) * 1024u);
  // Pick modes do not ask.
  start(BROWSER_PICK_ELF, "");
  EXPECT_FALSE(freeSpaceKnown);
  start(BROWSER_PICK_ELF, "mc0:/");
  // As many empty passes as browse mode was given for its answer above, so a late reply would have
  // been seen.
  press(0, 3);
  EXPECT_FALSE(freeSpaceKnown);
  start(BROWSER_BROWSE, "hdd0:/P/");
  // A partition answers within start, with no later pass needed as for a card.
  ASSERT_TRUE(freeSpaceKnown);
  // Zones free times bytes per zone. This has to be asked while the partition is still mounted on
  // pfs0:, so before TRIANGLE leaves it.
  EXPECT_EQ(freeSpaceBytes, static_cast<u32>(controlXioDevice("pfs0:", XIO_DEVCTL_ZONE_FREE)) *
                                static_cast<u32>(controlXioDevice("pfs0:", XIO_DEVCTL_ZONE_SIZE)));
  press(PAD_TRIANGLE);
  EXPECT_FALSE(freeSpaceKnown);  // "hdd0:/" clears it
}

TEST(BrowserTexts, RowTextsAreCutAt53Bytes) {
  char text[BROWSER_ROW_TEXT_SIZE];
  const std::string sixty(60, 'n');
  formatRowText(entryNamed(sixty, ATTR_FILE), 0, text);
  EXPECT_EQ(std::string(text), sixty.substr(0, 53) + "...");
  formatRowText(entryNamed(sixty, ATTR_FOLDER), 0, text);  // the "/" is cut off too
  EXPECT_EQ(std::string(text), sixty.substr(0, 53) + "...");
  const std::string fits(52, 'f');
  formatRowText(entryNamed(fits, ATTR_FILE), 0, text);
  EXPECT_EQ(std::string(text), fits);
  // At the limit: 53 bytes are cut (to themselves, with the dots).
  const std::string limit(53, 'l');
  formatRowText(entryNamed(limit, ATTR_FILE), 0, text);
  EXPECT_EQ(std::string(text), limit + "...");
  // A lead byte at index 52 goes with the rest of its character.
  std::string kanji = std::string(52, 'k') + "\x88\x9F" + "tail";
  formatRowText(entryNamed(kanji, ATTR_FILE), 0, text);
  EXPECT_EQ(std::string(text), std::string(52, 'k') + "...");
  formatRowText(entryNamed("SAVE", ATTR_FOLDER, "My title"), 1, text);
  EXPECT_STREQ(text, "My title");
  formatRowText(entryNamed("SAVE", ATTR_FOLDER, "My title"), 0, text);
  EXPECT_STREQ(text, "SAVE/");
  // With titles on, an entry without a title falls back to its name, and ".." gets no slash
  // although it is a folder.
  formatRowText(entryNamed("..", ATTR_FOLDER), 1, text);
  EXPECT_STREQ(text, "..");
  // A 256-byte name of high bytes stays inside the row buffer.
  formatRowText(entryNamed(std::string(256, '\xFC'), ATTR_FOLDER), 0, text);
  // The bytes pair up from the start as two-byte characters, so index 52 is a lead byte and goes
  // too: 52 + 3 dots = 55.
  EXPECT_EQ(std::strlen(text), 55u);
}

TEST(BrowserTexts, FreeSpaceAndDetailColumns) {
  char text[48];
  // The unit is chosen from the byte count before rounding. 1048575 is one short of a megabyte, so
  // it stays in KB and rounds up to 1024.0, while 8000 * 1024 / 1048576 = 7.8125 shows as 7.8MB.
  struct FreeCase {
    u32 bytes;
    const char* shown;
  } frees[] = {{8000u * 1024u, "[7.8MB free]"}, {1023, "[1023B free]"},       {1024, "[1.0KB free]"},
               {1536, "[1.5KB free]"},          {1048575, "[1024.0KB free]"}, {1048576, "[1.0MB free]"},
               {0xFFFFFFFFu, "[4096.0MB free]"}};
  for (const FreeCase& c : frees) {
    formatFreeSpace(c.bytes, text, sizeof text);
    EXPECT_STREQ(text, c.shown);
  }
  FileEntry file = entryNamed("F", ATTR_FILE);
  // After the leading 0 come second, minute, hour, day, month and year. They all differ, so two
  // swapped fields would show in the text.
  file.time = ConsoleTime{0, 5, 4, 3, 2, 1, 2024};
  // The same time and name serve every row, so differences in the date texts come from the path
  // alone: mass: hides the seconds and cdfs: the whole date. A plain byte count ends in "B " to be
  // as wide as "KB".
  struct DetailCase {
    u32 size;
    u16 attributes;
    const char* path;
    int column;
    const char* shown;
  } details[] = {
      {512, ATTR_FILE, "mc0:/", DETAIL_SIZE, "512 B "},
      {1023, ATTR_FILE, "mc0:/", DETAIL_SIZE, "1023 B "},
      {1024, ATTR_FILE, "mc0:/", DETAIL_SIZE, "1.0 KB"},
      {1536, ATTR_FILE, "mc0:/", DETAIL_SIZE, "1.5 KB"},
      {1048575, ATTR_FILE, "mc0:/", DETAIL_SIZE, "1024.0 KB"},
      {1048576, ATTR_FILE, "mc0:/", DETAIL_SIZE, "1.0 MB"},
      {3u << 20, 0x21FF, "hdd0:/P/", DETAIL_SIZE, "3.0 MB"},
      {0, ATTR_FOLDER, "mc0:/", DETAIL_SIZE, "<DIR>"},
      {0, ATTR_FILE, "mass:/", DETAIL_SIZE, "- B "},
      {0, ATTR_FILE, "mc0:/", DETAIL_DATE, "2024/01/02 03:04:05"},
      {0, ATTR_FILE, "mass:/", DETAIL_DATE, "2024/01/02 03:04:--"},
      {0, ATTR_FILE, "cdfs:/", DETAIL_DATE, "----/--/-- --:--:--"},
  };
  for (const DetailCase& c : details) {
    file.size = c.size;
    file.attributes = c.attributes;
    formatDetail(file, c.path, c.column, text, sizeof text);
    EXPECT_STREQ(text, c.shown) << c.path << " " << c.column;
  }
}

TEST(FileMenu, EnabledItems) {
  using Items = std::string;  // one character an item: 1 enabled, 0 disabled
  // An empty clipboard takes away only Paste. Rename is offered only on a hard disk partition, and
  // any mark turns off Rename, Export and Import. On ".." with no marks just Paste and NewDir
  // remain, but with marks the operations on the marked entries come back.
  struct Case {
    const char* path;
    const char* name;
    int marks;
    int clipboard;
    Items enabled;  // Copy Cut Paste Delete Rename NewDir GetSize Export Import
  } cases[] = {
      {"", "mc0:", 0, 1, "000000000"},      {"hdd0:/", "P", 0, 1, "000000000"},
      {"mc0:/", "SAVE", 0, 1, "111101111"}, {"mc0:/", "SAVE", 0, 0, "110101111"},
      {"hdd0:/P/", "x", 0, 1, "111111101"}, {"cdfs:/", "x", 0, 1, "100000101"},
      {"mass:/", "x", 0, 1, "111101101"},   {"mc0:/", "..", 0, 1, "001001000"},
      {"mc0:/", "..", 2, 1, "111101100"},   {"hdd0:/P/", "x", 1, 0, "110101100"},
  };
  for (const Case& c : cases) {
    bool enabled[FILE_MENU_ITEM_COUNT];
    findEnabledMenuItems(c.path, c.name, c.marks, c.clipboard, enabled);
    Items got;
    for (bool e : enabled) got += e ? '1' : '0';
    EXPECT_EQ(got, c.enabled) << c.path << " " << c.name << " " << c.marks;
  }
  bool some[FILE_MENU_ITEM_COUNT] = {false, true, false, false, true, false, false, false, false};
  // Only items 1 and 4 are enabled, so a step skips 2 and 3. Going back from 1 passes 0, wraps to
  // 8 and walks down to 4.
  EXPECT_EQ(moveMenuSelection(some, 1, 1), 4);
  EXPECT_EQ(moveMenuSelection(some, 4, 1), 1);  // wraps
  EXPECT_EQ(moveMenuSelection(some, 1, -1), 4);
  bool none[FILE_MENU_ITEM_COUNT] = {};
  // With nothing enabled the search must still end. It returns FILE_MENU_ITEM_COUNT, one past the
  // last index, so the result must not be used as an index unchecked.
  EXPECT_EQ(moveMenuSelection(none, FILE_MENU_ITEM_COUNT, 1), FILE_MENU_ITEM_COUNT);
}
