/*
 * Lays out and runs the two modal dialogs, a question with OK and CANCEL and a notice with OK
 * alone. layoutDialog cuts the text into lines and centres a box around them; the dialog then
 * loops, reading the pad, drawing box and buttons and presenting a frame, until a key closes it.
 * Colours come from currentSettings, which is the edited copy while the settings menu is open.
 */
#include "display/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/messages.h"
#include "config/settings.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"
#include "start/pad.h"

namespace {

constexpr int CONFIRM_MIN_CHARS = 22;  // " %-10s %-10s": both buttons side by side
constexpr int NOTICE_MIN_CHARS = 10;
// One leading space and a ten-character name: the distance from the first button's marker to the
// second's.
constexpr int BUTTON_FIELD_CHARS = 11;

void drawDialog(const DialogBox& box, const Settings& settings) {
  drawPanel(box.x, box.y, box.x + box.width, box.y + box.height, settings.color_background,
            settings.color_fream);
  for (int j = 0; j < box.lineCount; ++j)
    drawText(box.lines[j], box.x + charPitch, box.y + lineHeight / 2 + j * lineHeight,
             settings.color_normal_text, 1);
}

// One empty line separates text and buttons. With a line height of 16 and two lines of text, the
// buttons start 8 + 3 * 16 = 56 below the top of the box, whose height is 80.
int buttonRowY(const DialogBox& box) {
  return box.y + lineHeight / 2 + (box.lineCount + 1) * lineHeight;
}

}  // namespace

void layoutDialog(const char* text, int minTextWidth, DialogBox* box) {
  std::snprintf(box->text, sizeof box->text, "%s", text);
  box->lineCount = 0;
  char* line = box->text;
  while (true) {
    box->lines[box->lineCount++] = line;
    char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    // The last slot takes all the text that is left, its line breaks turned into spaces, so lines
    // never overflows.
    if (box->lineCount == DIALOG_LINE_MAX) {
      std::replace(end, end + std::strlen(end), '\n', ' ');
      break;
    }
    *end = '\0';
    line = end + 1;
  }
  int widest = 0;
  // These calls are made for the width they return; the box is not placed yet.
  for (int j = 0; j < box->lineCount; ++j) widest = std::max(widest, drawText(box->lines[j], 0, 0, 0, 0));
  box->textWidth = std::max(widest, minTextWidth);
  box->width = box->textWidth + 2 * charPitch;
  box->height = lineHeight * (box->lineCount + 2) + 2 * (lineHeight / 2);
  box->x = (640 - box->textWidth - 2 * charPitch) / 2;
  box->y = (layoutHeight - box->height) / 2;
}

// Returns 1 for OK, -1 for CANCEL and 0 to go on. Of several keys pressed together the first
// branch wins, but SELECT beats START.
int handleConfirmKeys(int* selection, u32 padNew) {
  if (padNew & PAD_LEFT) {
    *selection = 0;
  } else if (padNew & PAD_RIGHT) {
    *selection = 1;
  } else if (padNew & PAD_CROSS) {
    return -1;
  } else if (padNew & PAD_CIRCLE) {
    return *selection == 0 ? 1 : -1;
  } else {
    if (padNew & PAD_START) *selection = 0;
    if (padNew & PAD_SELECT) *selection = 1;
  }
  return 0;
}

int confirmDialog(const char* text) {
  const Settings& settings = *currentSettings;
  static DialogBox box;  // one dialog at a time; too big for the stack of a deep file operation
  layoutDialog(text, CONFIRM_MIN_CHARS * charPitch, &box);
  char buttons[2 * MSG_SLOT_SIZE + 8];
  std::snprintf(buttons, sizeof buttons, " %-10s %-10s", msgText(MSG_OK), msgText(MSG_CANCEL));
  // The button row is centred within the text width, which layoutDialog never makes narrower than
  // the buttons.
  int x0 = box.x + charPitch + (box.textWidth - CONFIRM_MIN_CHARS * charPitch) / 2;
  int selection = 0;
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      int result = handleConfirmKeys(&selection, pad_new);
      if (result != 0) return result;
    }
    fillArea(0, topMargin + lineHeight, 640, topMargin + 2 * lineHeight, settings.color_background);
    drawDialog(box, settings);
    drawText(buttons, x0, buttonRowY(box), settings.color_normal_text, 1);
    drawText(">", x0 + (selection == 0 ? 0 : BUTTON_FIELD_CHARS * charPitch), buttonRowY(box),
             settings.color_normal_text, 1);
    presentFrame();
  }
}

void noticeDialog(const char* text) {
  const Settings& settings = *currentSettings;
  static DialogBox box;
  layoutDialog(text, NOTICE_MIN_CHARS * charPitch, &box);
  char button[MSG_SLOT_SIZE + 8];
  std::snprintf(button, sizeof button, "\x81\x9B: %s", msgText(MSG_OK));
  int x = box.x + charPitch + (box.textWidth - NOTICE_MIN_CHARS * charPitch) / 2;
  while (true) {
    waitPadReady(0, 0);
    // Only CIRCLE closes a notice; CROSS does nothing here.
    if (readPad() && (pad_new & PAD_CIRCLE)) return;
    drawDialog(box, settings);
    drawText(button, x, buttonRowY(box), settings.color_normal_text, 1);
    presentFrame();
  }
}
