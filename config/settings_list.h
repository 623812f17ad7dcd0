// The settings list screen that the settings menu and its five screens share: a list of rows built
// afresh every frame, one cursor with its scrolling, one drawing. Each screen is a table of rows;
// a row says what it shows, which help line goes with it and what CIRCLE and CROSS do on it.
#pragma once

#include "config/settings.h"
#include "platform/types.h"

// A row text: a label and an entry of up to 1024 characters, whole.
constexpr int SETTINGS_ROW_TEXT_SIZE = SETTINGS_TEXT_SIZE + 80;
// A help line or a top message: three 63-byte messages and the glyphs between them.
constexpr int SETTINGS_LINE_SIZE = 256;

// The help line of a row.
enum SettingsHelp : int {
  HELP_MENU,           // "○:OK"
  HELP_OK_UP,          // "○:OK △:Up"
  HELP_EDIT_UP,        // "○:Edit △:Up"
  HELP_CHANGE_UP,      // "○:Change △:Up"
  HELP_EDIT_CLEAR_UP,  // "○:Edit ×:Clear △:Up"
  HELP_ADD_AWAY_UP,    // "○:Add ×:Away △:Up"
};

// What a row shows.
enum SettingsRowForm : int {
  ROW_PARENT,    // ".."
  ROW_MESSAGE,   // the label alone
  ROW_SWITCH,    // "%s: " and ON or OFF
  ROW_FFMODE,    // "%s: " and FIELD (0) or FRAME
  ROW_LANGUAGE,  // "%s: " and ENGLISH (0), 日本語 (1) or nothing
  ROW_NUMBER,    // "%s: %d"
  ROW_NUMBER3,   // "%s: %3d"
  ROW_TEXT,      // "%s: %s" with a text of the record
  ROW_ADDRESS,   // "%s: %s" with a network address text
  ROW_ENTRY,     // a fixed label followed by a launcher entry
  ROW_COLOUR,    // "%s:   R:%3d   G:%3d   B:%3d"
};

struct SettingsList;
struct SettingsRow;
using SettingsRowAction = void (*)(SettingsList* list, const SettingsRow& row);
using SettingsKeyAction = void (*)(SettingsList* list);

struct SettingsRow {
  SettingsRowForm form;
  int label = -1;               // message identifier
  const char* fixedLabel = "";  // ROW_ENTRY
  s32 Settings::*number = nullptr;
  u64 Settings::*colour = nullptr;
  char (Settings::*text)[SETTINGS_TEXT_SIZE] = nullptr;
  char* address = nullptr;  // ROW_ADDRESS: one of the three network texts
  int param = 0;            // what the row's actions need besides (a font parameter kind...)
  int help = HELP_OK_UP;
  SettingsRowAction circle = nullptr;
  SettingsRowAction cross = nullptr;
};

struct SettingsScreen {
  int title;  // the message of "CONFIG/%s"; -1 for "CONFIG/" alone
  const SettingsRow* rows;
  int rowCount;
  // Keys beyond UP, DOWN, LEFT, RIGHT, TRIANGLE and CIRCLE that this screen tests (PAD_CROSS,
  // PAD_START, PAD_SELECT, PAD_L3), always in the order CROSS, START, SELECT, L3.
  u32 keys;
  SettingsKeyAction triangle;  // null: leave
  SettingsKeyAction start;
  SettingsKeyAction select;
  SettingsKeyAction l3;
  SettingsKeyAction left;   // null: the cursor up by half a page
  SettingsKeyAction right;  // null: the cursor down by half a page
  SettingsKeyAction open;   // when the screen opens
  SettingsKeyAction leave;  // when the user leaves (TRIANGLE, or CIRCLE on "..")
};

// One visit of a screen.
struct SettingsList {
  const SettingsScreen* screen;
  Settings* settings;
  s32 cursor;
  s32 first;    // first row shown
  int channel;  // colour rows: 0 red, 1 green, 2 blue
  int swatch;   // colour rows: side of the colour swatch in pixels
  int done;     // set when the screen is to close
  int result;   // what the screen closes with (the settings menu: the row chosen)
};

void startSettingsList(SettingsList* list, const SettingsScreen& screen, Settings* settings);
// Acts on the first of the screen's keys found in padNew.
void handleSettingsKeys(SettingsList* list, u32 padNew);
// Closes the screen as TRIANGLE does, with the screen's leave action.
void leaveSettingsList(SettingsList* list);
// Brings the cursor and the first row shown into the list.
void clampSettingsList(SettingsList* list);
void formatSettingsRow(const SettingsList& list, const SettingsRow& row, char* text, int size);
void formatSettingsHelp(int help, char* text, int size);
void drawSettingsList(const SettingsList& list);

// Runs the screen over settings until it closes; its result.
int runSettingsList(const SettingsScreen& screen, Settings* settings);

// Common row actions.
void leaveRow(SettingsList* list, const SettingsRow& row);
void toggleSwitch(SettingsList* list, const SettingsRow& row);
void addOne(SettingsList* list, const SettingsRow& row);   // stops at the largest value
void takeOne(SettingsList* list, const SettingsRow& row);  // stops at the smallest value
void clearText(SettingsList* list, const SettingsRow& row);
// A picked path goes into the text only when it fits whole; otherwise the text stays.
void storePickedPath(char* text, const char* picked);
// Runs the file browser in a pick mode over a copy of text (a browser path may be longer than a
// settings text) and stores the result: the pick, the text itself on a cancel, empty on a refusal.
void pickIntoText(char* text, int mode);
// "mcN:REST" becomes "mc:REST": entries and fonts on memory cards are kept without the card
// number and looked for on card 0, then card 1.
void dropCardNumber(char* text);
