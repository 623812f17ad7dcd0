// The settings record and its configuration file KELP.CNF: defaults by section, the file's places
// per boot device, load and save with their one-line reports.
#pragma once

#include <type_traits>

#include "platform/types.h"

constexpr int SETTINGS_TEXT_SIZE = 1025;  // 1024 characters and the terminator
constexpr int CONFIG_VERSION = 2;
// The launcher's status line: long enough for "%s (%s)" with a 63-byte message and a 1024-character
// path, so that a report never loses the path's end.
constexpr int STATUS_TEXT_SIZE = 1092;

// Every user setting. Fields are named by their configuration keys, letter for letter
// (color_fream and aanji_margin_* are the keys every file holds). A plain record, copied whole.
// Colours: red in bits 0-7, green 8-15, blue 16-23. Switches hold 0 or 1.
struct Settings {
  char DEFAULT[SETTINGS_TEXT_SIZE];
  char CIRCLE[SETTINGS_TEXT_SIZE];
  char CROSS[SETTINGS_TEXT_SIZE];
  char SQUARE[SETTINGS_TEXT_SIZE];
  char TRIANGLE[SETTINGS_TEXT_SIZE];
  char L1[SETTINGS_TEXT_SIZE];
  char R1[SETTINGS_TEXT_SIZE];
  char L2[SETTINGS_TEXT_SIZE];
  char R2[SETTINGS_TEXT_SIZE];
  char L3[SETTINGS_TEXT_SIZE];
  char R3[SETTINGS_TEXT_SIZE];
  char START[SETTINGS_TEXT_SIZE];
  char SELECT[SETTINGS_TEXT_SIZE];
  s32 timeout;  // seconds
  s32 only_filename;
  u64 color_background;
  u64 color_fream;
  u64 color_highlight_text;
  u64 color_normal_text;
  u64 color_folder;
  u64 color_file;
  u64 color_ps2_save;
  u64 color_elf_file;
  s32 screen_pos_x;
  s32 screen_pos_y;
  s32 disc_control;
  s32 flicker_control;
  s32 interlace;
  s32 ffmode;  // 0 FIELD, 1 FRAME
  s32 file_icon;
  s32 ps2save_check;
  s32 elf_check;
  char export_dir[SETTINGS_TEXT_SIZE];
  s32 language;  // 0 English, 1 Japanese
  char ascii_font[SETTINGS_TEXT_SIZE];
  char kanji_font[SETTINGS_TEXT_SIZE];
  s32 char_margin;
  s32 line_margin;
  s32 font_bold;
  s32 ascii_margin_top;
  s32 ascii_margin_left;
  s32 aanji_margin_top;
  s32 aanji_margin_left;
};
// The settings menu duplicates the record byte for byte.
static_assert(std::is_trivially_copyable_v<Settings>);

// The record in force, created by loadSettings.
extern Settings* currentSettings;
// The launcher's one-line status message (STATUS_TEXT_SIZE bytes).
extern char statusText[STATUS_TEXT_SIZE];

void setDefaultSettings(Settings* settings);
// The 13 launcher entries.
void setDefaultLauncherSettings(Settings* settings);
// The 8 colours, screen_pos_x/y, flicker_control, interlace, ffmode.
void setDefaultScreenSettings(Settings* settings);
// The two fonts, char_margin, line_margin, font_bold and the four glyph margins.
void setDefaultFontSettings(Settings* settings);
// timeout, only_filename, disc_control, file_icon, ps2save_check, elf_check, export_dir, language.
void setDefaultMiscSettings(Settings* settings);

// 0 when memory card 0 holds a formatted card, else 1 when card 1 does, else -11.
int queryFormattedCard();

// Creates currentSettings from the defaults and the configuration file, builds the message table
// in its language and writes the report into status (STATUS_TEXT_SIZE bytes): "Load Config (path)",
// "Initialize Config (path)" (another version or none: the file is emptied), or empty (no file).
void loadSettings(char* status);
// Writes currentSettings into the configuration file, keeping its other lines in place. Report:
// "Save Config (path)", "Save Failed (path)" when the file could not be written whole, or
// "Save Failed" alone when a value did not fit the file (nothing written).
void saveSettings(char* status);
// Releases currentSettings (before a program is started).
void freeSettings();
