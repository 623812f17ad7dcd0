// The two modal dialog boxes every screen shares: an OK/CANCEL question and a notice acknowledged
// with CIRCLE. Both draw over whatever the screen last showed (callers dim it first) and run their
// own pad loop. The text may hold several lines separated by "\n".
#pragma once

#include "platform/types.h"

// 1 when the user confirms with OK; -1 on CANCEL or CROSS. START selects OK and SELECT selects
// CANCEL without closing; LEFT and RIGHT move the selection.
int confirmDialog(const char* text);
// Returns once CIRCLE is pressed.
void noticeDialog(const char* text);

// What the dialogs are made of, for their tests.
constexpr int DIALOG_TEXT_SIZE = 2304;  // two paths and a message; a longer text is cut
constexpr int DIALOG_LINE_MAX = 24;     // further "\n" stay in the last line as blanks

struct DialogBox {
  char text[DIALOG_TEXT_SIZE];  // the caller's text, split in place into the lines
  const char* lines[DIALOG_LINE_MAX];
  int lineCount;
  int textWidth;  // the widest line, at least the minimum width asked for
  int x, y, width, height;
};

// Splits the text and centres the box for a text area at least minTextWidth pixels wide: width =
// text width + 2 characters, height = one line for each text line, a blank and the button line, and
// half a line above and below.
void layoutDialog(const char* text, int minTextWidth, DialogBox* box);
// One reading of the question's keys: 0 while it stays open, else its result (1 or -1).
int handleConfirmKeys(int* selection, u32 padNew);
