// The settings screens without their pad loop: the shared list's keys and rows, each screen's
// actions, and the menu's copy with OK and CANCEL.
#include "config/settings_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings_list.h"
#include "config/settings_screens.h"
#include "display/gs.h"
#include "platform/gs.h"
#include "platform/video/gs_host.h"
#include "start/pad.h"
#include "tests/browser/browser_console.h"

namespace {

// Works the settings screens by calling their key handler directly. open() starts a screen on the
// shared list, at() and press() act on it, and tests then look at the list, the current record and
// the global layout values.
class SettingsScreens : public BrowserConsole {
 protected:
  SettingsList list{};
  char status[STATUS_TEXT_SIZE] = "untouched";

  void SetUp() override {
    BrowserConsole::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    // The menu releases one of two records: both live on the heap.
    currentSettings = new Settings(settings);
    loadSystemFonts();
    applyFontSettings(*currentSettings);
    // The preset index is global and outlives a screen, so without this reset the first preset
    // would depend on the tests run before.
    colorPresetIndex = 0;
  }
  void TearDown() override {
    // A test that stopped in the middle of an edit leaves two records. Cancelling drops the edited
    // one, and the delete below then frees the one that remains.
    if (backupSettings != nullptr) cancelSettingsEdit(status);
    delete currentSettings;
    BrowserConsole::TearDown();
  }

  void open(const SettingsScreen& screen) {
    // Rows edit currentSettings as it is at this moment, so a screen has to be opened again after
    // openSettingsEdit or cancelSettingsEdit changes the record.
    startSettingsList(&list, screen, currentSettings);
    clampSettingsList(&list);
  }
  // One pass with one reading.
  void press(u32 buttons, int times = 1) {
    // Presses after the screen has closed are dropped, so done and result keep the values set by
    // the closing key.
    for (int i = 0; i < times && !list.done; ++i) {
      handleSettingsKeys(&list, buttons);
      if (!list.done) clampSettingsList(&list);
    }
  }
  void at(int row) {
    // Sets the row directly, then clamps as press() does after a key, so the list is in the state
    // a key press would leave.
    list.cursor = row;
    clampSettingsList(&list);
  }
  std::string rowText(int row) const {
    char text[SETTINGS_ROW_TEXT_SIZE];
    formatSettingsRow(list, list.screen->rows[row], text, sizeof text);
    return text;
  }
  std::string help(int row) const {
    char text[SETTINGS_LINE_SIZE];
    formatSettingsHelp(list.screen->rows[row].help, text, sizeof text);
    return text;
  }
};

// These are macros so that they join with neighbouring literals in the tables. Kept as separate
// literals, their hex escapes cannot run on into the text that follows.
#define CIRCLE_GLYPH "\x81\x9B"
#define CROSS_GLYPH "\x81\x7E"
#define TRIANGLE_GLYPH "\x81\xA2"

}  // namespace

TEST_F(SettingsScreens, RowTextsAndHelpLines) {
  Settings& s = *currentSettings;
  std::snprintf(s.L1, sizeof s.L1, "mc:/APPS/A.ELF");
  // Red is the lowest byte and blue the third, so 0xFF0001 reads R 1, G 0, B 255. In the same way
  // the default background 0x321E1E reads 30, 30, 50.
  s.color_fream = 0xFF0001;
  struct Case {
    const SettingsScreen* screen;
    int row;
    const char* text;
    const char* help;
  } cases[] = {
      {&SETTINGS_MENU_SCREEN, 0, "BUTTON SETTING", CIRCLE_GLYPH ":OK"},
      {&SETTINGS_MENU_SCREEN, 6, "CANCEL", CIRCLE_GLYPH ":OK"},
      {&BUTTON_SETTINGS_SCREEN, 0, "..", CIRCLE_GLYPH ":OK " TRIANGLE_GLYPH ":Up"},
      {&BUTTON_SETTINGS_SCREEN, 2, CIRCLE_GLYPH "     : MISC/FileBrowser",
       CIRCLE_GLYPH ":Edit " CROSS_GLYPH ":Clear " TRIANGLE_GLYPH ":Up"},
      {&BUTTON_SETTINGS_SCREEN, 6, "L1     : mc:/APPS/A.ELF", nullptr},
      {&BUTTON_SETTINGS_SCREEN, 13, "SELECT : MISC/CONFIG", nullptr},
      {&BUTTON_SETTINGS_SCREEN, 14, "BUTTON SETTING INIT", CIRCLE_GLYPH ":OK " TRIANGLE_GLYPH ":Up"},
      {&SCREEN_SETTINGS_SCREEN, 1, "BACK GROUND   :   R: 30   G: 30   B: 50",
       CIRCLE_GLYPH ":Add " CROSS_GLYPH ":Away " TRIANGLE_GLYPH ":Up"},
      {&SCREEN_SETTINGS_SCREEN, 2, "FRAME         :   R:  1   G:  0   B:255", nullptr},
      {&SCREEN_SETTINGS_SCREEN, 9, "INTERLACE: ON", CIRCLE_GLYPH ":Change " TRIANGLE_GLYPH ":Up"},
      {&SCREEN_SETTINGS_SCREEN, 10, "FFMODE: FIELD", nullptr},
      {&SCREEN_SETTINGS_SCREEN, 12, "SCREEN Y:  55",
       CIRCLE_GLYPH ":Add " CROSS_GLYPH ":Away " TRIANGLE_GLYPH ":Up"},
      {&SCREEN_SETTINGS_SCREEN, 13, "FLICKER CONTROL: ON", nullptr},
      {&NETWORK_SETTINGS_SCREEN, 1, "IP ADDRESS: 192.168.0.10", CIRCLE_GLYPH ":Edit " TRIANGLE_GLYPH ":Up"},
      {&NETWORK_SETTINGS_SCREEN, 3, "GATEWAY   : 192.168.0.1", nullptr},
      {&NETWORK_SETTINGS_SCREEN, 4, "SAVE IPCONFIG.DAT", CIRCLE_GLYPH ":OK " TRIANGLE_GLYPH ":Up"},
      {&FONT_SETTINGS_SCREEN, 2, "KANJI FONT: systemfont", nullptr},
      {&FONT_SETTINGS_SCREEN, 4, "LINE MARGIN: 5", nullptr},
      {&FONT_SETTINGS_SCREEN, 9, "KANJI MARGIN LEFT: 0", nullptr},
      {&MISC_SETTINGS_SCREEN, 1, "LANGUAGE: ENGLISH", nullptr},
      {&MISC_SETTINGS_SCREEN, 2, "TIME OUT: 10", nullptr},
      {&MISC_SETTINGS_SCREEN, 7, "DISC ELF CHECK: OFF", nullptr},
      {&MISC_SETTINGS_SCREEN, 8,
       "EXPORT DIR: ", CIRCLE_GLYPH ":Edit " CROSS_GLYPH ":Clear " TRIANGLE_GLYPH ":Up"},
  };
  for (const Case& c : cases) {
    open(*c.screen);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rowText(c.row), c.text);
    // A null help means the case checks only the row's text.
    if (c.help != nullptr) {
      EXPECT_EQ(help(c.row), c.help);
    }
  }
  // The tests pick rows by plain number, so a row added or removed shows up here first.
  EXPECT_EQ(SETTINGS_MENU_SCREEN.rowCount, 7);
  EXPECT_EQ(BUTTON_SETTINGS_SCREEN.rowCount, 15);
  EXPECT_EQ(SCREEN_SETTINGS_SCREEN.rowCount, 15);
  EXPECT_EQ(NETWORK_SETTINGS_SCREEN.rowCount, 6);
  EXPECT_EQ(FONT_SETTINGS_SCREEN.rowCount, 11);
  EXPECT_EQ(MISC_SETTINGS_SCREEN.rowCount, 10);
}

TEST_F(SettingsScreens, MenuKeysMoveTheCursorAndOnlyCircleCloses) {
  // With 16 visible rows the whole menu of 7 fits.
  ASSERT_EQ(listRows, 16);
  // RIGHT and LEFT jump to the last and first row. TRIANGLE and START go to OK on row 5 and SELECT
  // to CANCEL on row 6, but they only move the cursor and leave the menu open.
  struct Case {
    int from;
    u32 buttons;
    int to;
  } cases[] = {
      {0, PAD_UP, 0},
      {0, PAD_DOWN, 1},
      {6, PAD_DOWN, 6},
      {0, PAD_RIGHT, 6},
      {6, PAD_LEFT, 0},
      {1, PAD_TRIANGLE, 5},
      {1, PAD_START, 5},
      {1, PAD_SELECT, 6},
      {2, PAD_UP | PAD_SELECT, 1},    // only the first key in the screen's order acts
      {2, PAD_CROSS | PAD_START, 5},  // the menu tests no CROSS
  };
  for (const Case& c : cases) {
    open(SETTINGS_MENU_SCREEN);
    at(c.from);
    press(c.buttons);
    EXPECT_EQ(list.cursor, c.to) << c.from << " " << c.buttons;
    EXPECT_EQ(list.done, 0);
  }
  for (int row : {SETTINGS_MENU_OK, SETTINGS_MENU_CANCEL}) {
    open(SETTINGS_MENU_SCREEN);
    at(row);
    press(PAD_CIRCLE);
    EXPECT_EQ(list.done, 1);
    // The result is the number of the row CIRCLE was pressed on, which tells OK from CANCEL.
    EXPECT_EQ(list.result, row);
  }
}

TEST_F(SettingsScreens, ButtonScreenKeepsTheMenuReachable) {
  Settings& s = *currentSettings;
  open(BUTTON_SETTINGS_SCREEN);
  // Rows 1 to 13 are the button entries, and CROSS empties the one under the cursor.
  for (int row = 1; row <= 13; ++row) {
    at(row);
    press(PAD_CROSS);
  }
  EXPECT_STREQ(s.CIRCLE, "");
  EXPECT_STREQ(s.SELECT, "");
  // Leaving with no entry set puts MISC/CONFIG back on SELECT; otherwise no button would lead to
  // the settings again.
  press(PAD_TRIANGLE);
  EXPECT_EQ(list.done, 1);
  EXPECT_STREQ(s.SELECT, "MISC/CONFIG");

  // One entry left: nothing changes on leaving (CIRCLE on ".." this time).
  open(BUTTON_SETTINGS_SCREEN);
  at(13);
  press(PAD_CROSS);
  // R3 is now the one entry set, which is enough for SELECT to stay empty.
  std::snprintf(s.R3, sizeof s.R3, "mass:/X.ELF");
  at(0);
  press(PAD_CIRCLE);
  EXPECT_EQ(list.done, 1);
  EXPECT_STREQ(s.SELECT, "");

  open(BUTTON_SETTINGS_SCREEN);
  // Row 14 restores the default entries: R3 is emptied again, and CIRCLE and SELECT get their
  // defaults back.
  at(14);
  press(PAD_CIRCLE);
  EXPECT_STREQ(s.R3, "");
  EXPECT_STREQ(s.CIRCLE, "MISC/FileBrowser");
  EXPECT_STREQ(s.SELECT, "MISC/CONFIG");
}

TEST_F(SettingsScreens, PickedPathsOnCardsLoseTheCardNumberAndTooLongOnesAreNotCut) {
  struct Case {
    const char* picked;
    const char* stored;
  } cases[] = {
      {"mc1:/APPS/A.ELF", "mc:/APPS/A.ELF"},
      {"mc0:/B.ELF", "mc:/B.ELF"},
      {"mass:/APPS/A.ELF", "mass:/APPS/A.ELF"},
      {"hdd0:/APPS/a/A.ELF", "hdd0:/APPS/a/A.ELF"},
      {"mc:/C.ELF", "mc:/C.ELF"},
      {"MISC/INFO", "MISC/INFO"},
      {"mcX:/D.ELF", "mcX:/D.ELF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char entry[SETTINGS_TEXT_SIZE];
    // Filling the entry with z first makes a missing terminator show up in the comparison, above
    // all for the empty path.
    std::memset(entry, 'z', sizeof entry);
    storePickedPath(entry, c.picked);
    // Only a digit between "mc" and the colon is dropped: mc1:/ becomes mc:/, while mcX:/ and
    // hdd0:/ stay.
    dropCardNumber(entry);
    EXPECT_STREQ(entry, c.stored);
  }
  // A browser path of 1030 characters does not fit an entry: the entry stays as it was.
  char entry[SETTINGS_TEXT_SIZE] = "mc:/OLD.ELF";
  std::string longPath = "mass:/" + std::string(1024, 'a');
  storePickedPath(entry, longPath.c_str());
  EXPECT_STREQ(entry, "mc:/OLD.ELF");
}

TEST_F(SettingsScreens, ColourChannelsStopAtTheirEndsAndLeftRightChooseTheChannel) {
  Settings& s = *currentSettings;
  open(SCREEN_SETTINGS_SCREEN);
  at(1);
  s.color_background = 0x7F000000FF;  // red at 255, blue at 0, stray bits above blue
  // The list starts on channel 0, red, which is already at 255.
  press(PAD_CIRCLE);
  EXPECT_EQ(s.color_background, 0x7F000000FFu);  // unchanged: no channel moved
  press(PAD_RIGHT, 2);                           // blue
  EXPECT_EQ(list.channel, 2);
  press(PAD_CROSS);
  EXPECT_EQ(s.color_background, 0x7F000000FFu);
  // Blue goes from 0 to 1, giving 0x0100FF; the stray bits are gone because only the three
  // channels go into the new value.
  press(PAD_CIRCLE);
  EXPECT_EQ(s.color_background, 0x0100FFu);  // rebuilt from the three channels
  // The channel wraps round: RIGHT from blue gives red, and LEFT from red gives blue.
  press(PAD_RIGHT);
  EXPECT_EQ(list.channel, 0);
  press(PAD_LEFT);
  EXPECT_EQ(list.channel, 2);
  press(PAD_LEFT);
  press(PAD_CIRCLE);  // green
  EXPECT_EQ(s.color_background, 0x0101FFu);
  EXPECT_EQ(list.cursor, 1);  // LEFT and RIGHT never move the cursor here
  // Row 9 holds no colour, so LEFT changes neither the channel, still green, nor the cursor.
  at(9);
  press(PAD_LEFT);
  EXPECT_EQ(list.channel, 1);
  EXPECT_EQ(list.cursor, 9);
}

TEST_F(SettingsScreens, ColourPresetsCycleAndContinueAcrossVisits) {
  Settings& s = *currentSettings;
  // The backgrounds of the six presets in the order L3 brings them; the seventh press starts over
  // with the first.
  const u64 backgrounds[] = {0x321E1E, 0x808080, 0x80A0A0, 0x000000, 0x002000, 0x000020};
  open(SCREEN_SETTINGS_SCREEN);
  for (u64 background : backgrounds) {
    press(PAD_L3);
    EXPECT_EQ(s.color_background, background);
  }
  press(PAD_L3);
  EXPECT_EQ(s.color_background, 0x321E1Eu);
  EXPECT_EQ(s.color_file, 0x808080u);
  press(PAD_L3);
  EXPECT_EQ(s.color_file, 0x606060u);
  EXPECT_EQ(s.color_highlight_text, 0x000060u);
  // After eight presses the second preset is on. Leaving and reopening does not restart the cycle:
  // the next L3 brings the third, 0x80A0A0.
  press(PAD_TRIANGLE);
  open(SCREEN_SETTINGS_SCREEN);
  press(PAD_L3);
  EXPECT_EQ(s.color_background, 0x80A0A0u);
  EXPECT_EQ(s.color_file, 0x808080u);
}

TEST_F(SettingsScreens, InterlaceAndPositionApplyAtOnce) {
  Settings& s = *currentSettings;
  open(SCREEN_SETTINGS_SCREEN);
  at(9);
  // Turning interlace off halves the layout from 448 to 224 lines, moves the screen from y 55 to
  // 25 and leaves 5 list rows instead of 16. Turning it on again restores the values.
  press(PAD_CIRCLE);
  EXPECT_EQ(s.interlace, 0);
  EXPECT_EQ(s.screen_pos_y, 25);
  EXPECT_EQ(layoutHeight, 224);
  EXPECT_EQ(listRows, 5);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.screen_pos_y, 55);
  EXPECT_EQ(listRows, 16);

  at(10);
  // With interlace on, FFMODE alone also brings the layout down to 224 lines.
  press(PAD_CIRCLE);
  EXPECT_EQ(s.ffmode, 1);
  EXPECT_EQ(layoutHeight, 224);
  press(PAD_CIRCLE);

  at(11);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.screen_pos_x, 161);
  // Starting from 1, the first CROSS reaches 0 and the second is refused at that end.
  s.screen_pos_x = 1;
  // Recording starts only now, so display writes from the earlier steps are not counted.
  startGsRecording();
  press(PAD_CROSS);
  EXPECT_EQ(s.screen_pos_x, 0);
  press(PAD_CROSS);
  EXPECT_EQ(s.screen_pos_x, 0);
  // The display moved at once, once: DISPLAY2 with x 0 and y 55.
  std::vector<u64> display2;
  for (const GsEvent& event : gsRecordedEvents())
    if (event.kind == GS_EVENT_PRIVILEGED && event.reg == GS_REG_DISPLAY2) display2.push_back(event.value);
  stopGsRecording();
  // Two presses but one write: the CROSS refused at 0 must not touch the display again.
  ASSERT_EQ(display2.size(), 1u);
  // DISPLAY2 holds x in its low 12 bits and y in the 11 bits above them.
  EXPECT_EQ(display2[0] & 0xFFF, 0u);
  EXPECT_EQ(display2[0] >> 12 & 0x7FF, 55u);

  s.color_background = 1;
  s.interlace = 0;
  // Row 14 restores the screen defaults. Colour and interlace were changed beforehand so that the
  // reset has something to undo.
  at(14);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.color_background, 0x321E1Eu);
  EXPECT_EQ(s.interlace, 1);
  EXPECT_EQ(listRows, 16);
}

TEST_F(SettingsScreens, FontMarginsReachTheLayoutAndLinesNeverCloserThanOnePixel) {
  Settings& s = *currentSettings;
  open(FONT_SETTINGS_SCREEN);
  const int pitch = charPitch;
  at(3);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.char_margin, 3);
  EXPECT_EQ(charPitch, pitch + 1);
  at(7);
  // Margins may go below zero: three presses from 0 give -3, in the record and in the layout's
  // copy alike.
  press(PAD_CROSS, 3);
  EXPECT_EQ(s.ascii_margin_left, -3);
  EXPECT_EQ(fontParams.ascii_margin_left, -3);

  // Line height 1: CROSS is refused, the margin still handed to the layout.
  s.line_margin = 1 - lineHeight + s.line_margin;
  setFontParam(FONT_PARAM_LINE_MARGIN, s.line_margin);
  ASSERT_EQ(lineHeight, 1);
  const int margin = s.line_margin;
  at(4);
  press(PAD_CROSS);
  EXPECT_EQ(s.line_margin, margin);
  EXPECT_EQ(lineHeight, 1);
  // One step up and one down shows that CROSS is refused only when the height is already 1.
  press(PAD_CIRCLE);
  EXPECT_EQ(lineHeight, 2);
  press(PAD_CROSS);
  EXPECT_EQ(lineHeight, 1);

  s.font_bold = 0;
  std::snprintf(s.ascii_font, sizeof s.ascii_font, "mc:/NOFONT.FNT");
  // Row 10 restores the font defaults, including the font name, and the layout follows: the
  // character pitch is back at the value noted at the start.
  at(10);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.line_margin, 5);
  EXPECT_EQ(s.font_bold, 1);
  EXPECT_STREQ(s.ascii_font, "systemfont");
  EXPECT_EQ(charPitch, pitch);
  EXPECT_EQ(listRows, 16);
}

TEST_F(SettingsScreens, LanguageSwitchesTheTextsAtOnceAndTimeoutHasNoLimits) {
  Settings& s = *currentSettings;
  open(MISC_SETTINGS_SCREEN);
  at(1);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.language, 1);
  EXPECT_EQ(rowText(1), "LANGUAGE: \x93\xFA\x96\x7B\x8C\xEA");  // 日本語
  EXPECT_STREQ(msgText(MSG_OK), "\x8C\x88\x92\xE8");            // 決定
  press(PAD_CIRCLE);
  EXPECT_EQ(s.language, 0);
  EXPECT_STREQ(msgText(MSG_OK), "OK");

  at(2);
  s.timeout = 0;
  // Zero is no lower end: the timeout goes on to -1.
  press(PAD_CROSS);
  EXPECT_EQ(s.timeout, -1);
  // At the largest int another step up must not overflow, so the value stays.
  s.timeout = 0x7FFFFFFF;
  press(PAD_CIRCLE);
  EXPECT_EQ(s.timeout, 0x7FFFFFFF);

  at(3);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.disc_control, 0);
  std::snprintf(s.export_dir, sizeof s.export_dir, "mc0:/EXPORT/");
  at(8);
  press(PAD_CROSS);
  EXPECT_STREQ(s.export_dir, "");

  s.language = 1;
  s.elf_check = 1;
  // Row 9 restores the defaults of this screen, and the message table has to follow the language
  // back to English.
  at(9);
  press(PAD_CIRCLE);
  EXPECT_EQ(s.language, 0);
  EXPECT_EQ(s.elf_check, 0);
  EXPECT_EQ(s.disc_control, 1);
  EXPECT_STREQ(msgText(MSG_OK), "OK");
}

TEST_F(SettingsScreens, NetworkDefaultsRow) {
  // The addresses live in global texts outside the settings record, so they are set and checked
  // there.
  std::snprintf(ipAddressText, sizeof ipAddressText, "10.0.0.2");
  std::snprintf(gatewayText, sizeof gatewayText, "%s", "");
  open(NETWORK_SETTINGS_SCREEN);
  at(5);
  press(PAD_CIRCLE);
  EXPECT_STREQ(ipAddressText, "192.168.0.10");
  EXPECT_STREQ(netmaskText, "255.255.255.0");
  EXPECT_STREQ(gatewayText, "192.168.0.1");
}

TEST_F(SettingsScreens, NoMemoryForTheCopyLeavesTheMenuUnopened) {
  Settings* before = currentSettings;
  // The caller allocates the record, so a null pointer stands for a failed allocation. Nothing may
  // change except the status text.
  EXPECT_FALSE(openSettingsEdit(nullptr, status));
  EXPECT_STREQ(status, SETTINGS_NO_MEMORY);
  EXPECT_EQ(currentSettings, before);
  EXPECT_EQ(backupSettings, nullptr);
}

TEST_F(SettingsScreens, CancelBringsEverythingBackAndWritesNothing) {
  makeHostFolder("mc0/SYS-CONF");
  // A copy by value, since the menu swaps and frees the records behind the pointers.
  const Settings before = *currentSettings;
  ASSERT_TRUE(openSettingsEdit(new Settings, status));
  // Taken after the edit has opened, so that it refers to the record being edited and not to the
  // one kept for CANCEL.
  Settings& s = *currentSettings;
  EXPECT_NE(&s, backupSettings);
  open(MISC_SETTINGS_SCREEN);
  at(1);
  press(PAD_CIRCLE);  // Japanese
  open(SCREEN_SETTINGS_SCREEN);
  at(9);
  press(PAD_CIRCLE);  // 224 lines
  open(FONT_SETTINGS_SCREEN);
  at(3);
  press(PAD_CIRCLE, 4);
  // This text is not part of the record, so CANCEL has to restore it separately.
  std::snprintf(ipAddressText, sizeof ipAddressText, "10.9.9.9");
  ASSERT_EQ(listRows, 5);

  cancelSettingsEdit(status);
  // The whole record is compared, while the checks below cover what was derived from it: message
  // table, font values, layout and address texts.
  EXPECT_EQ(std::memcmp(currentSettings, &before, sizeof before), 0);
  EXPECT_EQ(backupSettings, nullptr);
  EXPECT_STREQ(status, "");
  EXPECT_STREQ(msgText(MSG_OK), "OK");
  EXPECT_STREQ(ipAddressText, "192.168.0.10");
  EXPECT_EQ(fontParams.char_margin, 2);
  EXPECT_EQ(layoutHeight, 448);
  EXPECT_EQ(listRows, 16);
  EXPECT_FALSE(hostFileExists("mc0/SYS-CONF/KELP.CNF"));
}

TEST_F(SettingsScreens, OkKeepsTheEditedRecordAndSavesIt) {
  makeHostFolder("mc0/SYS-CONF");
  // The file's timeout of 3 differs from the 10 in memory, so the saved 11 shows that the value
  // comes from the edited record.
  writeHostFile("mc0/SYS-CONF/KELP.CNF", "cnf_version=2\r\n# mine\r\nodd_key=1\r\ntimeout=3\r\n");
  ASSERT_TRUE(openSettingsEdit(new Settings, status));
  open(MISC_SETTINGS_SCREEN);
  at(2);
  press(PAD_CIRCLE);
  keepSettingsEdit(status);
  EXPECT_EQ(backupSettings, nullptr);
  EXPECT_EQ(currentSettings->timeout, 11);
  EXPECT_STREQ(status, "Save Config (mc0:/SYS-CONF/KELP.CNF)");
  std::string file = readHostFile("mc0/SYS-CONF/KELP.CNF");
  // Searching backwards from position 0 can match only at the start, so this tests how the file
  // begins. The comment and the unknown key keep their places, timeout is replaced where it stood,
  // and keys the file lacked follow, DEFAULT first.
  EXPECT_EQ(file.rfind("cnf_version=2\r\n# mine\r\nodd_key=1\r\ntimeout=11\r\nDEFAULT=\r\n", 0), 0u) << file;
}

// A card that takes only part of the file: the menu still closes with the edited record in force,
// the report says so, and the file that was there stays whole.
TEST_F(SettingsScreens, OkWhoseSaveFailsKeepsTheEditsAndTheOldFile) {
  makeHostFolder("mc0/SYS-CONF");
  const std::string old = "cnf_version=2\r\n# mine\r\ntimeout=3\r\n";
  writeHostFile("mc0/SYS-CONF/KELP.CNF", old);
  // The card takes only 100 bytes, too few for the full configuration, and reopen() comes after
  // the ini so that the limit applies.
  writeHostFile("console.ini", "fault.mc0.write_limit=100\n");
  reopen();
  ASSERT_TRUE(openSettingsEdit(new Settings, status));
  currentSettings->timeout = 42;
  keepSettingsEdit(status);
  EXPECT_STREQ(status, "Save Failed (mc0:/SYS-CONF/KELP.CNF)");
  EXPECT_EQ(currentSettings->timeout, 42);
  EXPECT_EQ(backupSettings, nullptr);
  EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF"), old);
  // The partly written new file must be removed as well, not left beside the old one.
  EXPECT_FALSE(hostFileExists("mc0/SYS-CONF/KELP.CNF.NEW"));
}
