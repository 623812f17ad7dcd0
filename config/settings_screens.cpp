// The screen, network, font and miscellaneous settings screens.
#include "config/settings_screens.h"

#include <cstdio>
#include <cstring>

#include "browser/file_browser.h"
#include "config/keyboard.h"
#include "config/messages.h"
#include "config/settings_list.h"
#include "config/settings_menu.h"
#include "display/dialogs.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "platform/fileio.h"
#include "start/netconfig.h"
#include "start/pad.h"

int colorPresetIndex = 0;

namespace {

// ---- Screen settings ----

struct ColourPreset {
  // Colours are packed with red in the lowest byte, then green, then blue, as stepChannel takes
  // them apart: 0x000060 is red 96 with no green or blue.
  u64 background, frame, highlightText, normalText, file;
};
constexpr int COLOUR_PRESET_COUNT = 6;
// Preset 0 is the default colours.
constexpr ColourPreset COLOUR_PRESETS[COLOUR_PRESET_COUNT] = {
    {0x321E1E, 0x504040, 0xC0C0C0, 0x808080, 0x808080}, {0x808080, 0x404040, 0x000060, 0x000000, 0x606060},
    {0x80A0A0, 0x508080, 0x000000, 0x404040, 0x808080}, {0x000000, 0x202020, 0xC0C0C0, 0x808080, 0x808080},
    {0x002000, 0x004000, 0xC0C0C0, 0x808080, 0x808080}, {0x000020, 0x181840, 0xC0C0C0, 0x808080, 0x808080},
};

void openScreenSettings(SettingsList* list) {
  // Each visit starts on the red channel; the choice is then shared by all the colour rows.
  list->channel = 0;
  // The line height includes the space between lines. Taking that off leaves the height of the
  // characters, so swatches on neighbouring rows keep the same gap as the text.
  list->swatch = lineHeight - getFontParam(FONT_PARAM_LINE_MARGIN);
}

// One channel of a colour up or down by one within 0-255; the colour is rebuilt from its three
// channels, so bits above blue's are cleared.
void stepChannel(SettingsList* list, const SettingsRow& row, int step) {
  // With blue chosen, one step up turns 0x321E1E into channels 30, 30, 50, then 51, and stores
  // 0x331E1E.
  u64& colour = list->settings->*row.colour;
  int channels[3];
  for (int i = 0; i < 3; ++i) channels[i] = static_cast<int>((colour >> (8 * i)) & 0xFF);
  int value = channels[list->channel] + step;
  // A step past either end returns before anything is written, so a channel stops at 0 or 255 and
  // does not carry into its neighbour.
  if (value < 0 || value > 255) return;
  channels[list->channel] = value;
  colour = static_cast<u64>(channels[0]) | static_cast<u64>(channels[1]) << 8 |
           static_cast<u64>(channels[2]) << 16;
}
void addChannel(SettingsList* list, const SettingsRow& row) {
  stepChannel(list, row, 1);
}
void takeChannel(SettingsList* list, const SettingsRow& row) {
  stepChannel(list, row, -1);
}

// The range test comes first, because the cursor is used as an index into the rows.
bool onColourRow(const SettingsList& list) {
  return list.cursor >= 0 && list.cursor < list.screen->rowCount &&
         list.screen->rows[list.cursor].form == ROW_COLOUR;
}
// LEFT and RIGHT choose the channel on the colour rows and do nothing elsewhere.
void channelLeft(SettingsList* list) {
  // Goes round from red (0) to blue (2).
  if (onColourRow(*list)) list->channel = list->channel == 0 ? 2 : list->channel - 1;
}
// The mirror of channelLeft: blue (2) goes round to red (0).
void channelRight(SettingsList* list) {
  if (onColourRow(*list)) list->channel = list->channel == 2 ? 0 : list->channel + 1;
}

// Each press of L3 applies one preset and moves the index on, so the sixth press applies preset 5
// and the seventh starts again at 0. The index lives outside the record, so CANCEL in the menu
// does not turn it back.
void applyColourPreset(SettingsList* list) {
  Settings& s = *list->settings;
  const ColourPreset& preset = COLOUR_PRESETS[colorPresetIndex];
  s.color_background = preset.background;
  s.color_fream = preset.frame;
  s.color_highlight_text = preset.highlightText;
  s.color_normal_text = preset.normalText;
  // The folder, PS2 save and ELF colours are the same for every preset, which is why ColourPreset
  // has no fields for them.
  s.color_folder = 0x008080;
  s.color_file = preset.file;
  s.color_ps2_save = 0x008000;
  s.color_elf_file = 0x000080;
  colorPresetIndex = (colorPresetIndex + 1) % COLOUR_PRESET_COUNT;
}

// The screen mode changed: the display is set up again and the layout follows.
void resetScreen() {
  // The mode is not passed in, so callers change the record first and call this last. The metrics
  // come after the setup because they depend on the new mode.
  gsReset();
  setupScreen(1);
  updateLayoutMetrics();
}

// 448 interlaced lines start 30 lines lower on the picture than 224.
void toggleInterlace(SettingsList* list, const SettingsRow& row) {
  // The switch is flipped first, so the next line sees the new value: turning interlace on adds 30
  // and turning it off takes the same 30 away. A position of 50 goes to 80 and back to 50, keeping
  // the user's own adjustment.
  toggleSwitch(list, row);
  list->settings->screen_pos_y += list->settings->interlace != 0 ? 30 : -30;
  resetScreen();
}
void toggleFieldMode(SettingsList* list, const SettingsRow& row) {
  toggleSwitch(list, row);
  resetScreen();
}

// Moving the picture needs only the new position, not the full setup that resetScreen does for a
// change of mode.
void applyPosition(const Settings& s) {
  gsSetDisplayPosition(s.screen_pos_x, s.screen_pos_y);
}
void addPosition(SettingsList* list, const SettingsRow& row) {
  addOne(list, row);
  applyPosition(*list->settings);
}
void takePosition(SettingsList* list, const SettingsRow& row) {
  // takeOne by itself stops only at the smallest value of the type; this check makes 0 the lowest
  // position CROSS can reach.
  if (list->settings->*row.number <= 0) return;
  takeOne(list, row);
  applyPosition(*list->settings);
}

// The defaults can change the mode as well as the colours, so the display is set up again, not
// just moved.
void defaultScreen(SettingsList* list, const SettingsRow&) {
  setDefaultScreenSettings(list->settings);
  resetScreen();
}

// The row names the colour but not the channel; stepChannel takes that from the list, where LEFT
// and RIGHT set it.
#define COLOUR_ROW(message, field)                                                              \
  {                                                                                             \
    .form = ROW_COLOUR, .label = message, .colour = &Settings::field, .help = HELP_ADD_AWAY_UP, \
    .circle = addChannel, .cross = takeChannel                                                  \
  }

// Interlace and field mode have their own toggles because they must set up the display again;
// flicker control uses the plain one, which changes the record only.
const SettingsRow SCREEN_ROWS[] = {
    {.form = ROW_PARENT, .circle = leaveRow},
    COLOUR_ROW(MSG_COLOR_BACKGROUND, color_background),
    COLOUR_ROW(MSG_COLOR_FRAME, color_fream),
    COLOUR_ROW(MSG_COLOR_HIGHLIGHT_TEXT, color_highlight_text),
    COLOUR_ROW(MSG_COLOR_NORMAL_TEXT, color_normal_text),
    COLOUR_ROW(MSG_COLOR_FOLDER, color_folder),
    COLOUR_ROW(MSG_COLOR_FILE, color_file),
    COLOUR_ROW(MSG_COLOR_PS2_SAVE, color_ps2_save),
    COLOUR_ROW(MSG_COLOR_ELF_FILE, color_elf_file),
    {.form = ROW_SWITCH,
     .label = MSG_INTERLACE,
     .number = &Settings::interlace,
     .help = HELP_CHANGE_UP,
     .circle = toggleInterlace},
    {.form = ROW_FFMODE,
     .label = MSG_FFMODE,
     .number = &Settings::ffmode,
     .help = HELP_CHANGE_UP,
     .circle = toggleFieldMode},
    {.form = ROW_NUMBER3,
     .label = MSG_SCREEN_X,
     .number = &Settings::screen_pos_x,
     .help = HELP_ADD_AWAY_UP,
     .circle = addPosition,
     .cross = takePosition},
    {.form = ROW_NUMBER3,
     .label = MSG_SCREEN_Y,
     .number = &Settings::screen_pos_y,
     .help = HELP_ADD_AWAY_UP,
     .circle = addPosition,
     .cross = takePosition},
    {.form = ROW_SWITCH,
     .label = MSG_FLICKER_CONTROL,
     .number = &Settings::flicker_control,
     .help = HELP_CHANGE_UP,
     .circle = toggleSwitch},
    {.form = ROW_MESSAGE, .label = MSG_SCREEN_SETTING_INIT, .circle = defaultScreen},
};

#undef COLOUR_ROW

// ---- Network settings ----

void editAddress(SettingsList*, const SettingsRow& row) {
  // The picture is dimmed once, before the keyboard takes over the screen.
  dimScreen();
  char work[NET_ADDRESS_SIZE];
  // The keyboard works on a copy, so a negative result, when editing is given up, leaves the
  // address untouched. The limit of one less than the size keeps room for the closing null. What
  // was typed is not checked here, only when the addresses are saved.
  std::snprintf(work, sizeof work, "%s", row.address);
  if (runKeyboard(work, NET_ADDRESS_SIZE - 1) >= 0) std::snprintf(row.address, NET_ADDRESS_SIZE, "%s", work);
}

// This writes the network file at once, without waiting for OK in the menu. CANCEL later puts back
// the texts in memory but does not write the file again.
void saveAddresses(SettingsList*, const SettingsRow&) {
  // Addresses that are not four numbers 0-255 are refused before anything reaches the card. The
  // card's SYS-CONF folder may exist already.
  bool saved = hasValidNetworkAddresses();
  if (saved) {
    (void)makeFolder("mc0:/SYS-CONF");
    // Zero is the only result that counts as success; a refused address and a failed write end in
    // the same message.
    saved = saveNetworkConfig() == 0;
  }
  char text[DIALOG_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%s\n%s", IPCONFIG_PATH, msgText(saved ? MSG_SAVED : MSG_SAVE_FAILED));
  dimScreen();
  noticeDialog(text);
}

// Only the texts in memory change; the save row is what writes them to the file.
void defaultAddresses(SettingsList*, const SettingsRow&) {
  std::snprintf(ipAddressText, NET_ADDRESS_SIZE, "192.168.0.10");
  std::snprintf(netmaskText, NET_ADDRESS_SIZE, "255.255.255.0");
  std::snprintf(gatewayText, NET_ADDRESS_SIZE, "192.168.0.1");
}

// These rows point straight at the global network texts and not into Settings. The copy of the
// record therefore does not protect them, and the menu keeps its own savedAddresses for CANCEL.
const SettingsRow NETWORK_ROWS[] = {
    {.form = ROW_PARENT, .circle = leaveRow},
    {.form = ROW_ADDRESS,
     .label = MSG_IP_ADDRESS,
     .address = ipAddressText,
     .help = HELP_EDIT_UP,
     .circle = editAddress},
    {.form = ROW_ADDRESS,
     .label = MSG_NETMASK,
     .address = netmaskText,
     .help = HELP_EDIT_UP,
     .circle = editAddress},
    {.form = ROW_ADDRESS,
     .label = MSG_GATEWAY,
     .address = gatewayText,
     .help = HELP_EDIT_UP,
     .circle = editAddress},
    {.form = ROW_MESSAGE, .label = MSG_SAVE_IPCONFIG, .circle = saveAddresses},
    {.form = ROW_MESSAGE, .label = MSG_NETWORK_SETTING_INIT, .circle = defaultAddresses},
};

// ---- Font settings ----

int (*const fontLoaders[2])(const char*) = {loadAsciiFont, loadKanjiFont};

// CIRCLE on a font row: the browser picks a font file, which is loaded at once. One that cannot be
// loaded (or no pick) leaves the setting as it was, and its font is loaded again.
void pickFont(SettingsList* list, const SettingsRow& row) {
  char* setting = list->settings->*row.text;
  // On the two font rows param is the index into fontLoaders: 0 for the ASCII font, 1 for the
  // kanji font.
  int (*load)(const char*) = fontLoaders[row.param];
  // The browser writes into a buffer of its own path size, since its paths may be longer than a
  // setting.
  char picked[BROWSER_PATH_SIZE] = "";
  runFileBrowser(picked, BROWSER_PICK_FONT);
  // The length is tested before loading. Otherwise a path too long to store could be loaded, and
  // the font in use would differ from the one the record names.
  if (std::strlen(picked) < static_cast<size_t>(SETTINGS_TEXT_SIZE) && load(picked) == 0) {
    // The font is loaded by the exact path picked, card number included, and only the stored text
    // loses the number. Later loads, such as applyFontSettings, start from the stored form.
    storePickedPath(setting, picked);
    dropCardNumber(setting);
    return;
  }
  // The attempt above may have replaced the font in use, so the one in the setting is loaded
  // again. If that fails too, the built-in font is used while the setting keeps its text.
  if (load(setting) < 0) load("systemfont");
}

void systemFont(SettingsList* list, const SettingsRow& row) {
  char* setting = list->settings->*row.text;
  // Clearing the whole field leaves no remains of a longer old path behind the new name.
  std::memset(setting, 0, SETTINGS_TEXT_SIZE);
  std::snprintf(setting, SETTINGS_TEXT_SIZE, "systemfont");
  fontLoaders[row.param](setting);
}

// The record is changed first and the new value is then handed to the text layout, so the spacing
// shows while it is being edited. The row's param says which spacing it is.
void addMargin(SettingsList* list, const SettingsRow& row) {
  addOne(list, row);
  setFontParam(row.param, list->settings->*row.number);
}
void takeMargin(SettingsList* list, const SettingsRow& row) {
  takeOne(list, row);
  setFontParam(row.param, list->settings->*row.number);
}
// Lines are never brought closer than one pixel apart.
void takeLineMargin(SettingsList* list, const SettingsRow& row) {
  // The test uses the current line height, not the margin, so the margin may go below zero as long
  // as a line keeps a pixel: at height 2 one more step is allowed, at height 1 none. A refused
  // step just sets the same value again.
  if (lineHeight >= 2) takeOne(list, row);
  setFontParam(row.param, list->settings->*row.number);
}

// Changing the record alone would leave the old fonts in use, so both fonts and the six spacings
// are applied again from it.
void defaultFonts(SettingsList* list, const SettingsRow&) {
  setDefaultFontSettings(list->settings);
  applyFontSettings(*list->settings);
}

// Here param is the kind given to setFontParam, unlike on the font rows, where it picks the
// loader.
#define MARGIN_ROW(message, field, kind)                                             \
  {                                                                                  \
    .form = ROW_NUMBER, .label = message, .number = &Settings::field, .param = kind, \
    .help = HELP_ADD_AWAY_UP, .circle = addMargin, .cross = takeMargin               \
  }

// The line margin row is written out instead of using MARGIN_ROW because its CROSS action has a
// lower limit of its own.
const SettingsRow FONT_ROWS[] = {
    {.form = ROW_PARENT, .circle = leaveRow},
    {.form = ROW_TEXT,
     .label = MSG_ASCII_FONT,
     .text = &Settings::ascii_font,
     .param = 0,
     .help = HELP_EDIT_CLEAR_UP,
     .circle = pickFont,
     .cross = systemFont},
    {.form = ROW_TEXT,
     .label = MSG_KANJI_FONT,
     .text = &Settings::kanji_font,
     .param = 1,
     .help = HELP_EDIT_CLEAR_UP,
     .circle = pickFont,
     .cross = systemFont},
    MARGIN_ROW(MSG_CHAR_MARGIN, char_margin, FONT_PARAM_CHAR_MARGIN),
    {.form = ROW_NUMBER,
     .label = MSG_LINE_MARGIN,
     .number = &Settings::line_margin,
     .param = FONT_PARAM_LINE_MARGIN,
     .help = HELP_ADD_AWAY_UP,
     .circle = addMargin,
     .cross = takeLineMargin},
    {.form = ROW_SWITCH,
     .label = MSG_FONT_BOLD,
     .number = &Settings::font_bold,
     .help = HELP_CHANGE_UP,
     .circle = toggleSwitch},
    MARGIN_ROW(MSG_ASCII_MARGIN_TOP, ascii_margin_top, FONT_PARAM_ASCII_MARGIN_TOP),
    MARGIN_ROW(MSG_ASCII_MARGIN_LEFT, ascii_margin_left, FONT_PARAM_ASCII_MARGIN_LEFT),
    MARGIN_ROW(MSG_KANJI_MARGIN_TOP, aanji_margin_top, FONT_PARAM_AANJI_MARGIN_TOP),
    MARGIN_ROW(MSG_KANJI_MARGIN_LEFT, aanji_margin_left, FONT_PARAM_AANJI_MARGIN_LEFT),
    {.form = ROW_MESSAGE, .label = MSG_FONT_SETTING_INIT, .circle = defaultFonts},
};

#undef MARGIN_ROW

// ---- Miscellaneous settings ----

void nextLanguage(SettingsList* list, const SettingsRow& row) {
  s32& language = list->settings->*row.number;
  // 0 goes to 1 and 1 to 0. A value outside that range, say 7 or -1 from a damaged record, also
  // goes to 0.
  language = language >= 0 && language < 1 ? language + 1 : 0;
  // Rows hold message identifiers, not texts, so rebuilding the table is enough to put the labels
  // of this list into the new language.
  buildMessageTable(language);
}

// Unlike launcher entries and fonts, the folder keeps its card number, so exports stay tied to the
// card that was picked.
void pickExportFolder(SettingsList* list, const SettingsRow& row) {
  pickIntoText(list->settings->*row.text, BROWSER_PICK_FOLDER);
}

void defaultMisc(SettingsList* list, const SettingsRow&) {
  setDefaultMiscSettings(list->settings);
  // The defaults may change the language, so the message table has to follow the record.
  buildMessageTable(list->settings->language);
}

// These switches change only the record; nothing has to be applied when one is flipped.
#define SWITCH_ROW(message, field)                                                            \
  {                                                                                           \
    .form = ROW_SWITCH, .label = message, .number = &Settings::field, .help = HELP_CHANGE_UP, \
    .circle = toggleSwitch                                                                    \
  }

const SettingsRow MISC_ROWS[] = {
    {.form = ROW_PARENT, .circle = leaveRow},
    {.form = ROW_LANGUAGE,
     .label = MSG_LANGUAGE,
     .number = &Settings::language,
     .help = HELP_CHANGE_UP,
     .circle = nextLanguage},
    {.form = ROW_NUMBER,
     .label = MSG_TIMEOUT,
     .number = &Settings::timeout,
     .help = HELP_ADD_AWAY_UP,
     .circle = addOne,
     .cross = takeOne},
    SWITCH_ROW(MSG_DISC_CONTROL, disc_control),
    SWITCH_ROW(MSG_PRINT_ONLY_FILENAME, only_filename),
    SWITCH_ROW(MSG_FILEICON, file_icon),
    SWITCH_ROW(MSG_DISC_PS2SAVE_CHECK, ps2save_check),
    SWITCH_ROW(MSG_DISC_ELF_CHECK, elf_check),
    {.form = ROW_TEXT,
     .label = MSG_EXPORT_DIR,
     .text = &Settings::export_dir,
     .help = HELP_EDIT_CLEAR_UP,
     .circle = pickExportFolder,
     .cross = clearText},
    {.form = ROW_MESSAGE, .label = MSG_MISC_SETTING_INIT, .circle = defaultMisc},
};

#undef SWITCH_ROW

}  // namespace

// An action runs only if its key is also named in .keys, so PAD_L3 and .l3 belong together.
// Setting .left and .right gives up the half-page jumps on this screen.
const SettingsScreen SCREEN_SETTINGS_SCREEN = {
    .title = MSG_SCREEN_SETTING,
    .rows = SCREEN_ROWS,
    .rowCount = sizeof SCREEN_ROWS / sizeof SCREEN_ROWS[0],
    .keys = PAD_CROSS | PAD_L3,
    .l3 = applyColourPreset,
    .left = channelLeft,
    .right = channelRight,
    .open = openScreenSettings,
};

// No row here has a CROSS action, so no extra key is tested.
const SettingsScreen NETWORK_SETTINGS_SCREEN = {
    .title = MSG_NETWORK_SETTING,
    .rows = NETWORK_ROWS,
    .rowCount = sizeof NETWORK_ROWS / sizeof NETWORK_ROWS[0],
    .keys = 0,
};

// PAD_CROSS is needed for the rows that take one away or go back to the system font; without it
// their .cross actions would not be reached.
const SettingsScreen FONT_SETTINGS_SCREEN = {
    .title = MSG_FONT_SETTING,
    .rows = FONT_ROWS,
    .rowCount = sizeof FONT_ROWS / sizeof FONT_ROWS[0],
    .keys = PAD_CROSS,
};

const SettingsScreen MISC_SETTINGS_SCREEN = {
    .title = MSG_MISC_SETTING,
    .rows = MISC_ROWS,
    .rowCount = sizeof MISC_ROWS / sizeof MISC_ROWS[0],
    .keys = PAD_CROSS,
};

// None of the four run functions makes a copy or returns a result: edits go straight into the
// given record, and leaving a screen keeps them.
void runScreenSettings(Settings* settings) {
  runSettingsList(SCREEN_SETTINGS_SCREEN, settings);
}
void runNetworkSettings(Settings* settings) {
  runSettingsList(NETWORK_SETTINGS_SCREEN, settings);
}
void runFontSettings(Settings* settings) {
  runSettingsList(FONT_SETTINGS_SCREEN, settings);
}
void runMiscSettings(Settings* settings) {
  runSettingsList(MISC_SETTINGS_SCREEN, settings);
}
