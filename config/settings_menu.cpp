// The settings menu, its edited copy of the record, OK and CANCEL, and the button settings.
#include "config/settings_menu.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "browser/file_browser.h"
#include "config/messages.h"
#include "config/settings_list.h"
#include "config/settings_screens.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/screen.h"
#include "start/pad.h"

Settings* backupSettings = nullptr;

namespace {

// The network texts as they were when the menu opened: the network screen edits them in place.
char savedAddresses[3][NET_ADDRESS_SIZE];
// Saving and restoring walk this array by index, so slot i of savedAddresses belongs to text i
// here.
char* const networkTexts[3] = {ipAddressText, netmaskText, gatewayText};

// The param of the first five MENU_ROWS is an index into this table, so both orders must change
// together: param 2 runs the network settings.
void (*const settingsScreens[])(Settings*) = {
    runButtonSettings, runScreenSettings, runNetworkSettings, runFontSettings, runMiscSettings,
};

// The call returns when the chosen screen closes. That screen edits the menu's own record, so its
// changes are in the copy at once and only CANCEL in the menu undoes them.
void openScreen(SettingsList* list, const SettingsRow& row) {
  settingsScreens[row.param](list->settings);
}

// The row's param becomes the result of the list, which runSettingsMenu compares with
// SETTINGS_MENU_OK.
void closeMenu(SettingsList* list, const SettingsRow& row) {
  list->result = row.param;
  list->done = 1;
}

// Only the cursor moves; closing still takes CIRCLE on the row. Set as the TRIANGLE action, this
// replaces leaving, so the user has to choose OK or CANCEL.
void cursorToOk(SettingsList* list) {
  list->cursor = SETTINGS_MENU_OK;
}
void cursorToCancel(SettingsList* list) {
  list->cursor = SETTINGS_MENU_CANCEL;
}

// OK and CANCEL must stay at positions 5 and 6: their constants serve both as the result and as
// the row index the cursor jumps to.
const SettingsRow MENU_ROWS[] = {
    {.form = ROW_MESSAGE, .label = MSG_BUTTON_SETTING, .param = 0, .help = HELP_MENU, .circle = openScreen},
    {.form = ROW_MESSAGE, .label = MSG_SCREEN_SETTING, .param = 1, .help = HELP_MENU, .circle = openScreen},
    {.form = ROW_MESSAGE, .label = MSG_NETWORK_SETTING, .param = 2, .help = HELP_MENU, .circle = openScreen},
    {.form = ROW_MESSAGE, .label = MSG_FONT_SETTING, .param = 3, .help = HELP_MENU, .circle = openScreen},
    {.form = ROW_MESSAGE, .label = MSG_MISC_SETTING, .param = 4, .help = HELP_MENU, .circle = openScreen},
    {.form = ROW_MESSAGE,
     .label = MSG_CONFIG_OK,
     .param = SETTINGS_MENU_OK,
     .help = HELP_MENU,
     .circle = closeMenu},
    {.form = ROW_MESSAGE,
     .label = MSG_CONFIG_CANCEL,
     .param = SETTINGS_MENU_CANCEL,
     .help = HELP_MENU,
     .circle = closeMenu},
};

// CIRCLE on an entry: the browser picks an ELF file or a built-in function into it; a cancel keeps
// the entry, a refused pick empties it.
void pickEntry(SettingsList* list, const SettingsRow& row) {
  char* entry = list->settings->*row.text;
  pickIntoText(entry, BROWSER_PICK_ELF);
  // The number goes only after the pick, so "mc0:/A.ELF" is stored as "mc:/A.ELF" and is found on
  // either card.
  dropCardNumber(entry);
}

void defaultEntries(SettingsList* list, const SettingsRow&) {
  setDefaultLauncherSettings(list->settings);
}

// With every entry empty the launcher could no longer reach the settings menu.
void keepMenuReachable(SettingsList* list) {
  Settings& s = *list->settings;
  // One filled entry is enough to leave the record alone; SELECT is written only when all thirteen
  // are empty.
  for (const char* entry : {s.DEFAULT, s.CIRCLE, s.CROSS, s.SQUARE, s.TRIANGLE, s.L1, s.R1, s.L2, s.R2, s.L3,
                            s.R3, s.START, s.SELECT})
    if (entry[0] != '\0') return;
  std::snprintf(s.SELECT, sizeof s.SELECT, "MISC/CONFIG");
}

// The member pointer in .text tells the shared actions which entry to work on, so one pair serves
// all the buttons.
#define ENTRY_ROW(label, field)                                                                   \
  {                                                                                               \
    .form = ROW_ENTRY, .fixedLabel = label, .text = &Settings::field, .help = HELP_EDIT_CLEAR_UP, \
    .circle = pickEntry, .cross = clearText                                                       \
  }

// The labels are 9 bytes each, so that the entries line up.
const SettingsRow BUTTON_ROWS[] = {
    {.form = ROW_PARENT, .circle = leaveRow},
    ENTRY_ROW("DEFAULT: ", DEFAULT),
    ENTRY_ROW("\x81\x9B     : ", CIRCLE),
    ENTRY_ROW("\x81\x7E     : ", CROSS),
    ENTRY_ROW("\x81\xA0     : ", SQUARE),
    ENTRY_ROW("\x81\xA2     : ", TRIANGLE),
    ENTRY_ROW("L1     : ", L1),
    ENTRY_ROW("R1     : ", R1),
    ENTRY_ROW("L2     : ", L2),
    ENTRY_ROW("R2     : ", R2),
    ENTRY_ROW("L3     : ", L3),
    ENTRY_ROW("R3     : ", R3),
    ENTRY_ROW("START  : ", START),
    ENTRY_ROW("SELECT : ", SELECT),
    {.form = ROW_MESSAGE, .label = MSG_BUTTON_SETTING_INIT, .circle = defaultEntries},
};

#undef ENTRY_ROW

}  // namespace

const SettingsScreen SETTINGS_MENU_SCREEN = {
    .title = -1,
    .rows = MENU_ROWS,
    .rowCount = sizeof MENU_ROWS / sizeof MENU_ROWS[0],
    .keys = PAD_START | PAD_SELECT,
    .triangle = cursorToOk,
    .start = cursorToOk,
    .select = cursorToCancel,
};

// The check for empty entries hangs on .leave, so it runs for TRIANGLE and for CIRCLE on ".."
// alike, and entries may all be empty while editing.
const SettingsScreen BUTTON_SETTINGS_SCREEN = {
    .title = MSG_BUTTON_SETTING,
    .rows = BUTTON_ROWS,
    .rowCount = sizeof BUTTON_ROWS / sizeof BUTTON_ROWS[0],
    .keys = PAD_CROSS,
    .leave = keepMenuReachable,
};

void applyFontSettings(const Settings& settings) {
  // A font that cannot be loaded falls back to the built-in one, without a report.
  if (loadAsciiFont(settings.ascii_font) < 0) loadAsciiFont("systemfont");
  if (loadKanjiFont(settings.kanji_font) < 0) loadKanjiFont("systemfont");
  setFontParam(FONT_PARAM_CHAR_MARGIN, settings.char_margin);
  setFontParam(FONT_PARAM_LINE_MARGIN, settings.line_margin);
  setFontParam(FONT_PARAM_ASCII_MARGIN_TOP, settings.ascii_margin_top);
  setFontParam(FONT_PARAM_ASCII_MARGIN_LEFT, settings.ascii_margin_left);
  setFontParam(FONT_PARAM_AANJI_MARGIN_TOP, settings.aanji_margin_top);
  setFontParam(FONT_PARAM_AANJI_MARGIN_LEFT, settings.aanji_margin_left);
}

bool openSettingsEdit(Settings* copy, char* status) {
  if (copy == nullptr) {
    std::snprintf(status, STATUS_TEXT_SIZE, "%s", SETTINGS_NO_MEMORY);
    return false;
  }
  // The old record is noted before currentSettings moves to the copy; CANCEL needs this pointer to
  // bring it back.
  backupSettings = currentSettings;
  std::memcpy(copy, backupSettings, sizeof(Settings));
  currentSettings = copy;
  for (int i = 0; i < 3; ++i) std::memcpy(savedAddresses[i], networkTexts[i], NET_ADDRESS_SIZE);
  return true;
}

void keepSettingsEdit(char* status) {
  // No way back from here: the old record is freed before the file is written, and the edited one
  // stays in force whatever the save reports.
  delete backupSettings;
  backupSettings = nullptr;
  saveSettings(status);
  setFontParam(FONT_PARAM_LINE_MARGIN, currentSettings->line_margin);
}

void cancelSettingsEdit(char* status) {
  // currentSettings still points to the edited copy here, so it is freed before the pointer
  // returns to the old record. The calls below then apply the old values.
  delete currentSettings;
  currentSettings = backupSettings;
  backupSettings = nullptr;
  for (int i = 0; i < 3; ++i) std::memcpy(networkTexts[i], savedAddresses[i], NET_ADDRESS_SIZE);
  // Everything applied while editing goes back: language, fonts and spacing, the screen mode.
  buildMessageTable(currentSettings->language);
  applyFontSettings(*currentSettings);
  gsReset();
  setupScreen(1);
  status[0] = '\0';
}

void runSettingsMenu(char* status) {
  // An allocation that fails gives null instead of throwing; openSettingsEdit then reports it and
  // leaves currentSettings as it was. After success currentSettings is the copy, which is what the
  // list below edits.
  if (!openSettingsEdit(new (std::nothrow) Settings, status)) return;
  if (runSettingsList(SETTINGS_MENU_SCREEN, currentSettings) == SETTINGS_MENU_OK)
    keepSettingsEdit(status);
  else
    cancelSettingsEdit(status);
}

void runButtonSettings(Settings* settings) {
  runSettingsList(BUTTON_SETTINGS_SCREEN, settings);
}
