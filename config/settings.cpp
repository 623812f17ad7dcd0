// The settings record and the configuration file KELP.CNF.
#include "config/settings.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/line_store.h"
#include "config/messages.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "start/boot.h"

Settings* currentSettings = nullptr;
char statusText[STATUS_TEXT_SIZE] = "";

namespace {

enum ConfigValueKind { VALUE_VERSION, VALUE_TEXT, VALUE_COLOUR, VALUE_NUMBER };
enum ConfigSection { SECTION_NONE, SECTION_LAUNCHER, SECTION_SCREEN, SECTION_FONT, SECTION_MISC };

// A value read outside [low, high] becomes fallback.
struct ConfigRange {
  bool checked;
  s32 low;
  s32 high;
  s32 fallback;
};
constexpr ConfigRange UNCHECKED = {false, 0, 0, 0};
constexpr ConfigRange SWITCH_ON = {true, 0, 1, 1};
constexpr ConfigRange SWITCH_OFF = {true, 0, 1, 0};
constexpr ConfigRange LANGUAGE_RANGE = {true, 0, 1, 0};
constexpr ConfigRange TIMEOUT_RANGE = {true, 0, INT_MAX, 10};

struct ConfigKey {
  const char* key;
  ConfigValueKind kind;
  ConfigSection section;
  char (Settings::*text)[SETTINGS_TEXT_SIZE];
  u64 Settings::*colour;
  s32 Settings::*number;
  const char* defaultText;
  s64 defaultValue;
  ConfigRange range;
};

#define TEXT_KEY(field, section, text) \
  { #field, VALUE_TEXT, section, &Settings::field, nullptr, nullptr, text, 0, UNCHECKED }
#define COLOUR_KEY(field, value) \
  { #field, VALUE_COLOUR, SECTION_SCREEN, nullptr, &Settings::field, nullptr, nullptr, value, UNCHECKED }
#define NUMBER_KEY(field, section, value, range) \
  { #field, VALUE_NUMBER, section, nullptr, nullptr, &Settings::field, nullptr, value, range }

// Every key in the order the file is read and written, with its field, default, section and range.
const ConfigKey CONFIG_KEYS[] = {
    {"cnf_version", VALUE_VERSION, SECTION_NONE, nullptr, nullptr, nullptr, nullptr, CONFIG_VERSION,
     UNCHECKED},
    TEXT_KEY(DEFAULT, SECTION_LAUNCHER, ""),
    TEXT_KEY(CIRCLE, SECTION_LAUNCHER, "MISC/FileBrowser"),
    TEXT_KEY(CROSS, SECTION_LAUNCHER, ""),
    TEXT_KEY(SQUARE, SECTION_LAUNCHER, ""),
    TEXT_KEY(TRIANGLE, SECTION_LAUNCHER, ""),
    TEXT_KEY(L1, SECTION_LAUNCHER, ""),
    TEXT_KEY(R1, SECTION_LAUNCHER, ""),
    TEXT_KEY(L2, SECTION_LAUNCHER, ""),
    TEXT_KEY(R2, SECTION_LAUNCHER, ""),
    TEXT_KEY(L3, SECTION_LAUNCHER, ""),
    TEXT_KEY(R3, SECTION_LAUNCHER, ""),
    TEXT_KEY(START, SECTION_LAUNCHER, ""),
    TEXT_KEY(SELECT, SECTION_LAUNCHER, "MISC/CONFIG"),
    COLOUR_KEY(color_background, 0x321E1E),
    COLOUR_KEY(color_fream, 0x504040),
    COLOUR_KEY(color_highlight_text, 0xC0C0C0),
    COLOUR_KEY(color_normal_text, 0x808080),
    COLOUR_KEY(color_folder, 0x008080),
    COLOUR_KEY(color_file, 0x808080),
    COLOUR_KEY(color_ps2_save, 0x008000),
    COLOUR_KEY(color_elf_file, 0x000080),
    TEXT_KEY(ascii_font, SECTION_FONT, "systemfont"),
    TEXT_KEY(kanji_font, SECTION_FONT, "systemfont"),
    NUMBER_KEY(char_margin, SECTION_FONT, 2, UNCHECKED),
    NUMBER_KEY(line_margin, SECTION_FONT, 5, UNCHECKED),
    NUMBER_KEY(font_bold, SECTION_FONT, 1, SWITCH_ON),
    NUMBER_KEY(ascii_margin_top, SECTION_FONT, 0, UNCHECKED),
    NUMBER_KEY(ascii_margin_left, SECTION_FONT, 0, UNCHECKED),
    NUMBER_KEY(aanji_margin_top, SECTION_FONT, 0, UNCHECKED),
    NUMBER_KEY(aanji_margin_left, SECTION_FONT, 0, UNCHECKED),
    NUMBER_KEY(screen_pos_x, SECTION_SCREEN, 160, UNCHECKED),
    NUMBER_KEY(screen_pos_y, SECTION_SCREEN, 55, UNCHECKED),
    NUMBER_KEY(flicker_control, SECTION_SCREEN, 1, SWITCH_ON),
    NUMBER_KEY(language, SECTION_MISC, 0, LANGUAGE_RANGE),
    NUMBER_KEY(timeout, SECTION_MISC, 10, TIMEOUT_RANGE),
    NUMBER_KEY(disc_control, SECTION_MISC, 1, SWITCH_ON),
    NUMBER_KEY(only_filename, SECTION_MISC, 1, SWITCH_ON),
    NUMBER_KEY(file_icon, SECTION_MISC, 1, SWITCH_ON),
    NUMBER_KEY(ps2save_check, SECTION_MISC, 0, SWITCH_OFF),
    NUMBER_KEY(elf_check, SECTION_MISC, 0, SWITCH_OFF),
    TEXT_KEY(export_dir, SECTION_MISC, ""),
    NUMBER_KEY(interlace, SECTION_SCREEN, 1, SWITCH_ON),
    NUMBER_KEY(ffmode, SECTION_SCREEN, 0, SWITCH_OFF),
};
static_assert(sizeof CONFIG_KEYS / sizeof CONFIG_KEYS[0] == 44);

#undef TEXT_KEY
#undef COLOUR_KEY
#undef NUMBER_KEY

constexpr int PATH_SIZE = 1025;
constexpr int NO_FORMATTED_CARD = -11;

// The whole field is cleared first, so no byte of an earlier, longer text stays behind the new one.
void setTextValue(char* text, const char* value) {
  std::memset(text, 0, SETTINGS_TEXT_SIZE);
  std::snprintf(text, SETTINGS_TEXT_SIZE, "%s", value);
}

void setSectionDefaults(Settings* settings, ConfigSection section) {
  for (const ConfigKey& entry : CONFIG_KEYS) {
    if (entry.section != section) continue;
    switch (entry.kind) {
      case VALUE_TEXT:
        setTextValue(settings->*entry.text, entry.defaultText);
        break;
      case VALUE_COLOUR:
        settings->*entry.colour = static_cast<u64>(entry.defaultValue);
        break;
      case VALUE_NUMBER:
        settings->*entry.number = static_cast<s32>(entry.defaultValue);
        break;
      case VALUE_VERSION:
        break;
    }
  }
}

// Decimal as the console's 32-bit strtol reads it: out-of-range values stop at its limits.
s32 parseNumber(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<s32>(value);
}

// Hexadecimal as the console's 32-bit strtoul reads it ("ff00" and "0000FF00" alike): a value
// beyond 32 bits stops at 0xFFFFFFFF, and a "-" negates the value modulo 2^32.
u64 parseColour(const char* text) {
  const char* digits = text;
  while (std::isspace(static_cast<unsigned char>(*digits))) ++digits;
  bool negative = *digits == '-';
  if (*digits == '-' || *digits == '+') ++digits;
  // Only one sign, and no blank after it.
  if (*digits == '-' || *digits == '+' || std::isspace(static_cast<unsigned char>(*digits))) return 0;
  unsigned long long value = std::strtoull(digits, nullptr, 16);
  if (value > 0xFFFFFFFFull) return 0xFFFFFFFFull;
  return negative ? (0x100000000ull - value) & 0xFFFFFFFFull : value;
}

// Takes every key present in the store into settings; keys absent keep their value. The version
// read, 0 when absent.
int takeConfigValues(Settings* settings) {
  int version = 0;
  char value[CNF_LINE_SIZE];
  for (const ConfigKey& entry : CONFIG_KEYS) {
    if (cnfGetString(entry.key, value, "") != 0) continue;
    switch (entry.kind) {
      case VALUE_VERSION:
        version = parseNumber(value);
        break;
      case VALUE_TEXT:
        setTextValue(settings->*entry.text, value);
        break;
      case VALUE_COLOUR:
        settings->*entry.colour = parseColour(value);
        break;
      case VALUE_NUMBER: {
        s32 number = parseNumber(value);
        const ConfigRange& range = entry.range;
        if (range.checked && (number < range.low || number > range.high)) number = range.fallback;
        settings->*entry.number = number;
        break;
      }
    }
  }
  return version;
}

// Puts every key of settings into the store. 0, or negative when a line does not fit.
int putConfigValues(const Settings& settings) {
  char value[CNF_LINE_SIZE];
  for (const ConfigKey& entry : CONFIG_KEYS) {
    const char* text = value;
    switch (entry.kind) {
      case VALUE_VERSION:
        std::snprintf(value, sizeof value, "%d", CONFIG_VERSION);
        break;
      case VALUE_TEXT:
        text = settings.*entry.text;
        break;
      case VALUE_COLOUR:
        std::snprintf(value, sizeof value, "%08llX", static_cast<unsigned long long>(settings.*entry.colour));
        break;
      case VALUE_NUMBER:
        std::snprintf(value, sizeof value, "%d", settings.*entry.number);
        break;
    }
    if (cnfSetString(entry.key, text) < 0) return -1;
  }
  return 0;
}

bool fileExists(const char* path) {
  if (path[0] == '\0') return false;
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) return false;
  closeFile(fd);
  return true;
}

// A path that does not fit is left empty: cut short, it would name another file.
void formatPath(char* path, const char* format, const char* folder, const char* suffix) {
  int length = std::snprintf(path, PATH_SIZE, format, folder, suffix);
  if (length < 0 || length >= PATH_SIZE) path[0] = '\0';
}

void bootFolderPath(char* path) {
  formatPath(path, "%sKELP.CNF%s", bootFolder, bootDevice == CD_BOOT ? ";1" : "");
}

void memoryCardPath(char* path) {
  // Started from a card: that card ("mc0:" or "mc1:"); otherwise the first formatted one.
  int card = bootDevice == MC_BOOT ? bootFolder[2] - '0' : queryFormattedCard();
  std::snprintf(path, PATH_SIZE, "mc%d:/SYS-CONF/KELP.CNF", card);
}

// The configuration file to read into path, or an empty path when there is none.
void searchConfigFile(char* path) {
  if (bootDevice == CD_BOOT || bootDevice == MC_BOOT || bootDevice == MASS_BOOT) {
    bootFolderPath(path);
    if (fileExists(path)) return;
  }
  memoryCardPath(path);
  if (!fileExists(path)) path[0] = '\0';
}

void reportWithPath(char* status, int message, const char* path) {
  std::snprintf(status, STATUS_TEXT_SIZE, "%s (%s)", msgText(message), path);
}

}  // namespace

void setDefaultLauncherSettings(Settings* settings) {
  setSectionDefaults(settings, SECTION_LAUNCHER);
}
void setDefaultScreenSettings(Settings* settings) {
  setSectionDefaults(settings, SECTION_SCREEN);
}
void setDefaultFontSettings(Settings* settings) {
  setSectionDefaults(settings, SECTION_FONT);
}
void setDefaultMiscSettings(Settings* settings) {
  setSectionDefaults(settings, SECTION_MISC);
}

void setDefaultSettings(Settings* settings) {
  setDefaultLauncherSettings(settings);
  setDefaultScreenSettings(settings);
  setDefaultFontSettings(settings);
  setDefaultMiscSettings(settings);
}

int queryFormattedCard() {
  // One request at a time: one still outstanding (a listing being polled) is waited for first,
  // or the card would be refused as absent.
  int pending = 0;
  waitCardRequest(MC_WAIT_BLOCK, &pending);
  for (int port = 0; port < 2; ++port) {
    int result = MC_INFO_NO_CARD;
    if (requestCardInfo(port, 0, nullptr, nullptr, nullptr) < 0) continue;
    if (waitCardRequest(MC_WAIT_BLOCK, &result) != 1) continue;
    if (result == MC_INFO_SAME_CARD || result == MC_INFO_NEW_FORMATTED) return port;
  }
  return NO_FORMATTED_CARD;
}

void loadSettings(char* status) {
  delete currentSettings;
  currentSettings = new Settings{};
  char path[PATH_SIZE];
  searchConfigFile(path);
  setDefaultSettings(currentSettings);

  enum { NOT_LOADED, LOADED, INITIALISED } outcome = NOT_LOADED;
  if (cnfInit() && path[0] != '\0' && cnfLoad(path) == 0) {
    outcome = LOADED;
    if (takeConfigValues(currentSettings) != CONFIG_VERSION) {
      // Another version, or none: its values are discarded and the file emptied; the next save
      // fills it again.
      outcome = INITIALISED;
      setDefaultSettings(currentSettings);
      int fd = openFile(path, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
      if (fd >= 0) closeFile(fd);
    }
  }
  buildMessageTable(currentSettings->language);

  status[0] = '\0';
  if (outcome == LOADED) reportWithPath(status, MSG_LOAD_CONFIG, path);
  if (outcome == INITIALISED) reportWithPath(status, MSG_INIT_CONFIG, path);
  cnfFree();
}

void saveSettings(char* status) {
  char path[PATH_SIZE];
  searchConfigFile(path);
  if (currentSettings == nullptr || !cnfInit()) {
    std::snprintf(status, STATUS_TEXT_SIZE, "%s", msgText(MSG_SAVE_CONFIG_FAILED));
    return;
  }
  // The file's other lines (comments, unknown keys) stay where they are.
  if (path[0] != '\0') cnfLoad(path);
  if (putConfigValues(*currentSettings) < 0) {
    std::snprintf(status, STATUS_TEXT_SIZE, "%s", msgText(MSG_SAVE_CONFIG_FAILED));
    cnfFree();
    return;
  }

  if (bootDevice == MC_BOOT || bootDevice == MASS_BOOT) {
    bootFolderPath(path);
    if (!fileExists(path)) {
      char cardPath[PATH_SIZE];
      memoryCardPath(cardPath);
      if (fileExists(cardPath)) std::snprintf(path, PATH_SIZE, "%s", cardPath);
    }
  } else {
    memoryCardPath(path);
  }

  int saved = path[0] != '\0' ? cnfSave(path) : -1;
  reportWithPath(status, saved == 0 ? MSG_SAVE_CONFIG : MSG_SAVE_CONFIG_FAILED, path);
  cnfFree();
}

void freeSettings() {
  delete currentSettings;
  currentSettings = nullptr;
}
