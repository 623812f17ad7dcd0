// The settings list screen: keys, row texts, drawing and the loop every settings screen runs.
#include "config/settings_list.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "browser/file_browser.h"
#include "config/messages.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/list_drawing.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/devices.h"
#include "start/pad.h"

namespace {

// The pad glyphs ○ × △ in Shift-JIS.
#define GLYPH_CIRCLE "\x81\x9B"
#define GLYPH_CROSS "\x81\x7E"
#define GLYPH_TRIANGLE "\x81\xA2"

// Null when the cursor is outside the rows, which happens on an empty screen or after a key has
// moved it and before clampSettingsList has run. Callers test for null before using the row.
const SettingsRow* cursorRow(const SettingsList& list) {
  if (list.cursor < 0 || list.cursor >= list.screen->rowCount) return nullptr;
  return &list.screen->rows[list.cursor];
}

// Any non-zero value shows as on, matching toggleSwitch, which turns any non-zero value to 0.
const char* switchText(s32 value) {
  return msgText(value != 0 ? MSG_ON : MSG_OFF);
}

const char* languageText(s32 value) {
  if (value == 0) return msgText(MSG_ENGLISH);
  if (value == 1) return msgText(MSG_JAPANESE);
  return "";
}

// Channel 0 is red, 1 green, 2 blue. For 0x321E1E they give 30, 30 and 50; bits above 23 are
// ignored.
int colourByte(u64 colour, int channel) {
  return static_cast<int>((colour >> (8 * channel)) & 0xFF);
}

}  // namespace

// Only the addresses of screen and settings are kept, so both must outlive the list. The open hook
// runs last: it sees both pointers set, and what it changes in the list is not reset afterwards.
void startSettingsList(SettingsList* list, const SettingsScreen& screen, Settings* settings) {
  *list = SettingsList{};
  list->screen = &screen;
  list->settings = settings;
  if (screen.open != nullptr) screen.open(list);
}

void leaveSettingsList(SettingsList* list) {
  if (list->screen->leave != nullptr) list->screen->leave(list);
  list->done = 1;
}

// One key acts per call, the first match in this order: with up and circle both new, only the
// cursor moves. The cursor may leave the valid range here, so clampSettingsList must follow before
// drawing.
void handleSettingsKeys(SettingsList* list, u32 padNew) {
  const SettingsScreen& screen = *list->screen;
  const SettingsRow* row = cursorRow(*list);
  if (padNew & PAD_UP) {
    --list->cursor;
  } else if (padNew & PAD_DOWN) {
    ++list->cursor;
  } else if (padNew & PAD_LEFT) {
    // Without a hook of its own, a screen jumps half a page: 10 rows when listRows is 20.
    if (screen.left != nullptr)
      screen.left(list);
    else
      list->cursor -= listRows / 2;
  } else if (padNew & PAD_RIGHT) {
    if (screen.right != nullptr)
      screen.right(list);
    else
      list->cursor += listRows / 2;
  } else if (padNew & PAD_TRIANGLE) {
    if (screen.triangle != nullptr)
      screen.triangle(list);
    else
      leaveSettingsList(list);
  } else if (padNew & PAD_CIRCLE) {
    if (row != nullptr && row->circle != nullptr) row->circle(list, *row);
  } else if (padNew & screen.keys & PAD_CROSS) {
    // Cross, START, SELECT and L3 count only when the screen's keys mask has their bit; the keys
    // above work on every screen.
    if (row != nullptr && row->cross != nullptr) row->cross(list, *row);
  } else if (padNew & screen.keys & PAD_START) {
    // The start, select and l3 hooks are called without a null test, so a screen that sets one of
    // these bits in keys must supply the matching function.
    screen.start(list);
  } else if (padNew & screen.keys & PAD_SELECT) {
    screen.select(list);
  } else if (padNew & screen.keys & PAD_L3) {
    screen.l3(list);
  }
}

void clampSettingsList(SettingsList* list) {
  clampListScroll(&list->cursor, &list->first, list->screen->rowCount, listRows);
}

// The form decides which member pointer of the row is followed, so a row must set the one its form
// uses. Text longer than size is cut and still terminated.
void formatSettingsRow(const SettingsList& list, const SettingsRow& row, char* text, int size) {
  const Settings& s = *list.settings;
  const char* label = row.label >= 0 ? msgText(row.label) : "";
  switch (row.form) {
    case ROW_PARENT:
      std::snprintf(text, size, "..");
      break;
    case ROW_MESSAGE:
      std::snprintf(text, size, "%s", label);
      break;
    case ROW_SWITCH:
      std::snprintf(text, size, "%s: %s", label, switchText(s.*row.number));
      break;
    case ROW_FFMODE:
      std::snprintf(text, size, "%s: %s", label, msgText(s.*row.number == 0 ? MSG_FIELD : MSG_FRAME));
      break;
    case ROW_LANGUAGE:
      std::snprintf(text, size, "%s: %s", label, languageText(s.*row.number));
      break;
    case ROW_NUMBER:
      std::snprintf(text, size, "%s: %d", label, s.*row.number);
      break;
    case ROW_NUMBER3:
      std::snprintf(text, size, "%s: %3d", label, s.*row.number);
      break;
    case ROW_TEXT:
      std::snprintf(text, size, "%s: %s", label, s.*row.text);
      break;
    case ROW_ADDRESS:
      std::snprintf(text, size, "%s: %s", label, row.address);
      break;
    case ROW_ENTRY:
      std::snprintf(text, size, "%s%s", row.fixedLabel, s.*row.text);
      break;
    case ROW_COLOUR: {
      u64 colour = s.*row.colour;
      // Each channel takes a fixed 8 characters, since a byte never needs more than three digits.
      // The channel marker in drawSettingsList steps by the same 8 columns.
      std::snprintf(text, size, "%s:   R:%3d   G:%3d   B:%3d", label, colourByte(colour, 0),
                    colourByte(colour, 1), colourByte(colour, 2));
      break;
    }
  }
}

void formatSettingsHelp(int help, char* text, int size) {
  switch (help) {
    case HELP_MENU:
      std::snprintf(text, size, GLYPH_CIRCLE ":%s", msgText(MSG_OK));
      break;
    case HELP_EDIT_UP:
    case HELP_CHANGE_UP:
    case HELP_OK_UP:
    // An unlisted help number gets the OK and UP line too.
    default: {
      int action = help == HELP_EDIT_UP ? MSG_EDIT : help == HELP_CHANGE_UP ? MSG_CHANGE : MSG_OK;
      std::snprintf(text, size, GLYPH_CIRCLE ":%s " GLYPH_TRIANGLE ":%s", msgText(action), msgText(MSG_UP));
      break;
    }
    case HELP_EDIT_CLEAR_UP:
    case HELP_ADD_AWAY_UP: {
      bool edit = help == HELP_EDIT_CLEAR_UP;
      std::snprintf(text, size, GLYPH_CIRCLE ":%s " GLYPH_CROSS ":%s " GLYPH_TRIANGLE ":%s",
                    msgText(edit ? MSG_EDIT : MSG_ADD), msgText(edit ? MSG_CLEAR : MSG_AWAY),
                    msgText(MSG_UP));
      break;
    }
  }
}

void drawSettingsList(const SettingsList& list) {
  const Settings& s = *list.settings;
  const SettingsScreen& screen = *list.screen;
  clearScreen(s.color_background);
  static char text[SETTINGS_ROW_TEXT_SIZE];
  for (int k = list.first; k < list.first + listRows && k < screen.rowCount; ++k) {
    const SettingsRow& row = screen.rows[k];
    // The first visible row sits three lines below the top margin. With first at 10, row 12 is
    // drawn at 3 + 2 = 5 lines.
    int y = topMargin + (3 + k - list.first) * lineHeight;
    bool atCursor = k == list.cursor;
    u64 colour = atCursor ? s.color_highlight_text : s.color_normal_text;
    formatSettingsRow(list, row, text, sizeof text);
    drawText(text, 5 * charPitch, y, colour, 1);
    if (row.form == ROW_COLOUR) {
      int x = 45 * charPitch;
      gsSprite(s.*row.colour, x, y, x + list.swatch, y + list.swatch);
      // A colour row marks the selected channel instead of the row's start: column 21, 29 or 37
      // for channel 0, 1 or 2.
      if (atCursor) drawText(">", (21 + 8 * list.channel) * charPitch, y, s.color_highlight_text, 1);
    } else if (atCursor) {
      drawText(">", 3 * charPitch, y, s.color_highlight_text, 1);
    }
  }
  drawScrollBar(list.first, screen.rowCount);

  char top[SETTINGS_LINE_SIZE];
  char help[SETTINGS_LINE_SIZE] = "";
  if (screen.title >= 0)
    std::snprintf(top, sizeof top, "CONFIG/%s", msgText(screen.title));
  else
    std::snprintf(top, sizeof top, "CONFIG/");
  const SettingsRow* row = cursorRow(list);
  if (row != nullptr) formatSettingsHelp(row->help, help, sizeof help);
  drawHeader(top, help);
}

int runSettingsList(const SettingsScreen& screen, Settings* settings) {
  SettingsList list;
  startSettingsList(&list, screen, settings);
  while (!list.done) {
    waitPadReady(0, 0);
    if (readPad()) handleSettingsKeys(&list, pad_new);
    // A key may just have ended the list; leaving here skips one more clamp, draw and frame.
    if (list.done) break;
    clampSettingsList(&list);
    drawSettingsList(list);
    presentFrame();
  }
  return list.result;
}

void leaveRow(SettingsList* list, const SettingsRow&) {
  leaveSettingsList(list);
}

void toggleSwitch(SettingsList* list, const SettingsRow& row) {
  s32& value = list->settings->*row.number;
  value = value == 0 ? 1 : 0;
}

void addOne(SettingsList* list, const SettingsRow& row) {
  s32& value = list->settings->*row.number;
  // Stops at the limit, because overflowing a signed integer is undefined.
  if (value < INT_MAX) ++value;
}

void takeOne(SettingsList* list, const SettingsRow& row) {
  s32& value = list->settings->*row.number;
  if (value > INT_MIN) --value;
}

void clearText(SettingsList* list, const SettingsRow& row) {
  std::memset(list->settings->*row.text, 0, SETTINGS_TEXT_SIZE);
}

void storePickedPath(char* text, const char* picked) {
  // A path of 1025 characters or more leaves the old text as it was, since a shortened path would
  // name something else.
  if (std::strlen(picked) >= static_cast<size_t>(SETTINGS_TEXT_SIZE)) return;
  // Clearing first also supplies the terminator, which the copy below leaves out. For the same
  // reason picked must not point into text.
  std::memset(text, 0, SETTINGS_TEXT_SIZE);
  std::memcpy(text, picked, std::strlen(picked));
}

// The browser works on a copy that starts as the current text, so the setting itself changes only
// in storePickedPath.
void pickIntoText(char* text, int mode) {
  char picked[BROWSER_PATH_SIZE];
  std::snprintf(picked, sizeof picked, "%s", text);
  runFileBrowser(picked, mode);
  storePickedPath(text, picked);
}

// Turns "mc1:/A" into "mc:/A"; a path without a single digit and a colon after "mc" stays
// unchanged. The ranges overlap, hence memmove, and the extra byte carries the terminator along.
void dropCardNumber(char* text) {
  if (isDeviceKindPath(text, DEVICE_KIND_CARD) && text[2] >= '0' && text[2] <= '9' && text[3] == ':')
    std::memmove(text + 2, text + 3, std::strlen(text + 3) + 1);
}
