// The on-screen keyboard: a modal box in the middle of the screen with which the user types a
// short text with the pad (a network address, a new file or folder name). The caller dims the
// screen under it first; the keyboard draws over that picture every frame.
#pragma once

#include "platform/types.h"

// The longest text the keyboard types, whatever limit the caller gives.
constexpr int KEYBOARD_TEXT_MAX = 33;

// The key grid: 7 rows of 13 keys; key k sits in row k / 13, column k % 13. Blank keys type a blank.
constexpr int KEYBOARD_COLUMNS = 13;
constexpr int KEYBOARD_KEY_COUNT = 91;
constexpr int KEYBOARD_OK = 91;
constexpr int KEYBOARD_CANCEL = 92;
extern const char keyboardChars[KEYBOARD_KEY_COUNT + 1];

// Edits text (the caller's buffer, at least min(maxLength, 33) + 1 bytes) in place, starting with
// the text cursor before its first character. Characters are added only while the text is shorter
// than maxLength and than 33. 0 when the user chose OK with a non-empty text; -1 for OK with an
// empty text or CANCEL. The buffer holds what was typed either way. In a window the host's keyboard
// types too (handleTypedKey).
int runKeyboard(char* text, int maxLength);

// What one reading of the pad does, for the keyboard's tests.
struct KeyboardState {
  int key;     // 0-90 a grid key, KEYBOARD_OK, KEYBOARD_CANCEL
  int cursor;  // insertion position in the text
  int blink;   // frames since the text cursor mark last restarted
};
// Acts on the first matching button of padNew. Returns 1 while the keyboard stays open, else the
// keyboard's result (0 or -1).
int handleKeyboardKeys(KeyboardState* state, char* text, int maxLength, u32 padNew);
// Acts on a character typed on the host's keyboard (readTypedKey, platform/typing.h): one the grid
// holds is picked there (the key cursor moves to it and it is entered as ○ would); Backspace deletes
// as × does, Left and Right move the text cursor as L1 and R1 do, Enter is OK and Escape CANCEL;
// anything else does nothing. Returns as above.
int handleTypedKey(KeyboardState* state, char* text, int maxLength, int typed);
