/*
 * Drives the launcher's menu logic without a screen: it feeds in settings and pad bits and checks
 * the lines built, the cursor and the entries started. Menu holds the settings, the launcher state
 * and the lines. Each pass builds the lines from the state, lets the buttons act on them, advances
 * the countdown and records what was started. As the lines come first, a press or a countdown step
 * shows only in the next pass's text. Name shortening and list scrolling are also tested by direct
 * calls.
 */
#include "launcher/launcher_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/list_drawing.h"
#include "start/pad.h"

namespace {

// The values index text and entries.entry, so their order has to be that of the launcher's slots:
// slot 1 is shown with the circle label, slot 12 as SELECT.
enum Entry { DEFAULT, CIRCLE, CROSS, SQUARE, TRIANGLE, L1, R1, L2, R2, L3, R3, START, SELECT };

// A launcher on given settings, run pass by pass in the loop's order: lists, buttons, countdown.
struct Menu {
  std::string text[LAUNCHER_ENTRY_COUNT];
  // Points into text, so changing a string later could leave a stale pointer here. A slot that is
  // not set points at an empty string, not at null.
  LauncherEntries entries{};
  LauncherState state{};
  std::unique_ptr<LauncherLines> lines = std::make_unique<LauncherLines>();
  int onlyFilename = 1;
  std::vector<std::string> started;

  Menu(std::initializer_list<std::pair<Entry, const char*>> set, s32 timeout = 10,
       int rate = FRAME_RATE_NTSC) {
    for (auto& [e, value] : set) text[e] = value;
    for (int e = 0; e < LAUNCHER_ENTRY_COUNT; ++e) entries.entry[e] = text[e].c_str();
    startLauncherState(&state, timeout, rate);
  }
  // One pass with one pad reading; returns the first line shown in it.
  std::string pass(u32 padNew = 0) {
    // Cleared on each pass, so a 1 seen afterwards was set by that pass.
    state.skipDraw = 0;
    buildLauncherLines(state, entries, onlyFilename, lines.get());
    std::string first = lines->line[0];
    const char* entry = handleLauncherButtons(&state, padNew, entries, *lines);
    if (entry != nullptr && entry[0] != '\0') started.push_back(entry);  // an empty entry starts nothing
    if (advanceCountdown(&state, !text[DEFAULT].empty())) started.push_back(text[DEFAULT]);
    return first;
  }
  std::vector<std::string> shownLines() {
    buildLauncherLines(state, entries, onlyFilename, lines.get());
    return {lines->line, lines->line + lines->count};
  }
};

}  // namespace

TEST(LauncherMenu, DefaultSettingsShowTwoEntriesAndNothingStarts) {
  Menu menu({{CIRCLE, "MISC/FileBrowser"}, {SELECT, "MISC/CONFIG"}});
  EXPECT_EQ(menu.shownLines(), (std::vector<std::string>{"     \x81\x9B: FileBrowser", " SELECT: CONFIG"}));
  for (int i = 0; i < 2000; ++i) menu.pass();
  EXPECT_TRUE(menu.started.empty());
}

TEST(LauncherMenu, CountdownShowsWholeSecondsAndStartsDefaultInTime) {
  for (int rate : {FRAME_RATE_NTSC, FRAME_RATE_PAL}) {
    Menu menu({{DEFAULT, "mc:/BOOT/X.ELF"}, {CIRCLE, "MISC/FileBrowser"}}, 10, rate);
    // The limit of 5000 passes ends the loop if the entry never starts, and the size check then
    // fails. At 60 frames a second the expected size is 1 + 600 + 1 = 602.
    std::vector<std::string> shown;
    while (menu.started.empty() && shown.size() < 5000) shown.push_back(menu.pass());
    // 11 for one frame, each of 10 .. 1 for a second, 0 in the frame that starts the entry.
    ASSERT_EQ(shown.size(), static_cast<size_t>(10 * rate + 2)) << rate;
    EXPECT_EQ(shown[0], "TIMEOUT: 11");
    // The first pass is the lone 11, so second 10 begins at shown[1], second 9 at shown[1 + rate],
    // and the last frame of second 1 is shown[10 * rate], just before the 0.
    for (int second = 10; second >= 1; --second)
      for (int f = 0; f < rate; ++f)
        ASSERT_EQ(shown[1 + (10 - second) * rate + f], "TIMEOUT: " + std::to_string(second)) << rate;
    EXPECT_EQ(shown.back(), "TIMEOUT: 0");
    EXPECT_EQ(menu.started, std::vector<std::string>{"mc:/BOOT/X.ELF"});
    for (int i = 0; i < 100; ++i) menu.pass();
    EXPECT_EQ(menu.started.size(), 1u);  // started once, then the countdown is over
  }
  Menu zero({{DEFAULT, "mc:/BOOT/X.ELF"}}, 0);
  EXPECT_EQ(zero.pass(), "TIMEOUT: 1");
  EXPECT_TRUE(zero.started.empty());
  zero.pass();
  EXPECT_EQ(zero.started.size(), 1u);  // timeout 0 starts in the second pass
}

TEST(LauncherMenu, AnyButtonStopsTheCountdownForGood) {
  for (u32 button : {PAD_L1, PAD_DOWN}) {
    Menu menu({{DEFAULT, "mc:/BOOT/X.ELF"}});
    for (int i = 0; i < 30; ++i) menu.pass();
    menu.pass(button);     // L1 has no entry; down enters the cursor mode
    menu.pass(PAD_CROSS);  // back to direct mode after down
    EXPECT_EQ(menu.pass(), "TIMEOUT: -");
    for (int i = 0; i < 2000; ++i) menu.pass();
    EXPECT_TRUE(menu.started.empty());
  }
}

TEST(LauncherMenu, HugeTimeoutsDoNotOverflow) {
  Menu menu({{DEFAULT, "X"}}, 0x7FFFFFFF);
  // The expected number is the largest s32 divided by the frame rate, which is 35791394 at 60
  // frames a second. A frame count that wrapped around would show something else.
  EXPECT_EQ(menu.pass(), "TIMEOUT: " + std::to_string(0x7FFFFFFF / FRAME_RATE_NTSC));
  Menu negative({{DEFAULT, "X"}}, -0x7FFFFFFF - 1);
  negative.pass();
  EXPECT_TRUE(negative.started.empty());
}

TEST(LauncherMenu, ShownNamesWithOnlyFilename) {
  // The name starts after the last slash and ends before the last dot, so TOOL.V2.ELF keeps its
  // inner dot. A backslash does not count as a slash, so the disc path keeps its device, and ;1
  // goes with the extension. A path ending in a slash gives an empty name, whatever dots its
  // folder has.
  const std::pair<const char*, const char*> cases[] = {
      {"mc0:/APPS/TOOL.V2.ELF", "TOOL.V2"},
      {"cdrom0:\\SLUS_000.00;1", "cdrom0:\\SLUS_000"},
      {"hdd0:/+SYS/BOOT", "BOOT"},
      {"MISC/FileBrowser", "FileBrowser"},
      {"mc0:/APPS.D/", ""},
  };
  for (auto& [entry, shown] : cases) {
    char out[LAUNCHER_LINE_SIZE];
    formatShownName(entry, out, sizeof out);
    EXPECT_STREQ(out, shown) << entry;
  }
  Menu menu({{TRIANGLE, "mc0:/APPS/TOOL.V2.ELF"}});
  menu.onlyFilename = 0;
  EXPECT_EQ(menu.shownLines(), std::vector<std::string>{"     \x81\xA2: mc0:/APPS/TOOL.V2.ELF"});
  // A full-length entry behind a label is cut to the line's size.
  std::string longEntry(1024, 'A');
  Menu full({{L2, longEntry.c_str()}});
  full.onlyFilename = 0;
  // The label takes 9 characters, which leaves 1015 of the 1024.
  EXPECT_EQ(full.shownLines()[0], "     L2: " + std::string(1024 - 9, 'A'));
}

TEST(LauncherMenu, EntryCursorWrapsPastTheCountdownLine) {
  // The lines are 0 countdown, 1 DEFAULT, 2 CIRCLE and 3 START, so the cursor moves among 1 to 3,
  // and up from 1 lands on 3.
  Menu menu({{DEFAULT, "D.ELF"}, {CIRCLE, "C.ELF"}, {START, "S.ELF"}});
  menu.pass(PAD_DOWN);
  EXPECT_EQ(menu.state.mode, LAUNCHER_ENTRY_CURSOR);
  EXPECT_EQ(menu.state.cursor, 1);  // the first entry, not the countdown line
  EXPECT_EQ(menu.state.skipDraw, 1);
  menu.pass(PAD_UP);
  EXPECT_EQ(menu.state.cursor, 3);
  menu.pass(PAD_DOWN);
  EXPECT_EQ(menu.state.cursor, 1);
  menu.pass(PAD_DOWN);
  menu.pass(PAD_CIRCLE);
  EXPECT_EQ(menu.started, std::vector<std::string>{"C.ELF"});
  menu.pass(PAD_CROSS);  // back to direct mode, cursor kept
  EXPECT_EQ(menu.state.mode, LAUNCHER_DIRECT);
  EXPECT_EQ(menu.state.cursor, 2);

  // Without a DEFAULT entry there is no countdown line, so the cursor may stand on 0. The first
  // press only enters the mode there; the second one moves, wrapping from 0 to 1.
  Menu plain({{CIRCLE, "C.ELF"}, {CROSS, "X.ELF"}});
  plain.pass(PAD_UP);
  EXPECT_EQ(plain.state.cursor, 0);
  plain.pass(PAD_UP);
  EXPECT_EQ(plain.state.cursor, 1);
  plain.pass(PAD_DOWN);
  EXPECT_EQ(plain.state.cursor, 0);
  plain.pass(PAD_RIGHT);
  EXPECT_EQ(plain.state.mode, LAUNCHER_BUILTIN_CURSOR);
  EXPECT_EQ(plain.state.cursor, 0);
}

TEST(LauncherMenu, DownReachesTheLastLineThenWraps) {
  // Each cursor mode stepped down from its first stop: every line in turn, the last included, then
  // back to the first.
  struct Case {
    const char* name;
    u32 enter;
    // The first stop is where the entering press puts the cursor; each later one follows a press
    // of down. The repeated first value at the end is the wrap.
    std::vector<s32> stops;
  } cases[] = {
      {"entries below the countdown line", PAD_DOWN, {1, 2, 3, 1}},
      {"built-in functions", PAD_RIGHT, {0, 1, 2, 3, 4, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Menu menu({{DEFAULT, "D.ELF"}, {CIRCLE, "C.ELF"}, {START, "S.ELF"}});
    menu.pass(c.enter);
    EXPECT_EQ(menu.state.cursor, c.stops[0]);
    for (size_t i = 1; i < c.stops.size(); ++i) {
      menu.pass(PAD_DOWN);
      EXPECT_EQ(menu.state.cursor, c.stops[i]) << "step " << i;
    }
  }
}

TEST(LauncherMenu, BuiltinCursorWrapsAndStartsTheBuiltins) {
  Menu menu({{CIRCLE, "MISC/FileBrowser"}});
  menu.pass(PAD_RIGHT);
  EXPECT_EQ(menu.shownLines()[0], "         FileBrowser");
  menu.pass(PAD_CIRCLE);
  EXPECT_EQ(menu.started, std::vector<std::string>{"MISC/FileBrowser"});
  menu.pass(PAD_UP);
  EXPECT_EQ(menu.state.cursor, 5);
  // No entry of this menu names MISC/CONFIG, so it can only come from the built-in list's last
  // row.
  menu.pass(PAD_CIRCLE);
  EXPECT_EQ(menu.started.back(), "MISC/CONFIG");
  menu.pass(PAD_DOWN);
  EXPECT_EQ(menu.state.cursor, 0);
  menu.pass(PAD_DOWN);
  // Leaving the built-in list puts the cursor back from 1 to 0, unlike cross in the entry list,
  // which keeps it.
  menu.pass(PAD_LEFT);
  EXPECT_EQ(menu.state.mode, LAUNCHER_DIRECT);
  EXPECT_EQ(menu.state.cursor, 0);
  menu.onlyFilename = 0;
  // From direct mode left opens the built-in list, as right does.
  menu.pass(PAD_LEFT);
  EXPECT_EQ(menu.shownLines()[2], "         MISC/PS2Disc");
}

TEST(LauncherMenu, CircleAndCrossTogetherStartOnlyCircle) {
  Menu menu({{CIRCLE, "C.ELF"}, {CROSS, "X.ELF"}});
  menu.pass(PAD_CIRCLE | PAD_CROSS);
  EXPECT_EQ(menu.started, std::vector<std::string>{"C.ELF"});
  menu.pass(PAD_CROSS | PAD_L1);
  EXPECT_EQ(menu.started.back(), "X.ELF");
}

TEST(LauncherMenu, ScrollKeepsTheCursorOnAShownRow) {
  struct Case {
    s32 cursor, top;
    int count, rows;
    s32 wantCursor, wantTop;
  };
  // With 5 rows shown, cursor 15 needs the top at 15 - 5 + 1 = 11, and cursor 3 above a top of 11
  // pulls the top up to 3. Cursors outside the list move to its nearest end, 20 to 15 and -1 to 0.
  // An empty list gives 0 and 0, and a row count of zero or less acts like one row.
  const Case cases[] = {
      {0, 0, 6, 16, 0, 0},  {15, 0, 16, 5, 15, 11}, {3, 11, 16, 5, 3, 3}, {20, 0, 16, 5, 15, 11},
      {-1, 4, 16, 5, 0, 0}, {2, 0, 0, 5, 0, 0},     {3, 0, 6, 0, 3, 3},   {3, 0, 6, -2, 3, 3},
  };
  for (const Case& c : cases) {
    s32 cursor = c.cursor, top = c.top;
    clampListScroll(&cursor, &top, c.count, c.rows);
    EXPECT_EQ(cursor, c.wantCursor) << c.cursor << " " << c.count << " " << c.rows;
    EXPECT_EQ(top, c.wantTop) << c.cursor << " " << c.count << " " << c.rows;
  }
}
