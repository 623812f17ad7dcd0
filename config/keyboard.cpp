/*
 * Runs a modal text-entry loop: each frame reads the pad, drains the host's typed keys, then
 * redraws the box, the text and the key grid. Both inputs act on one KeyboardState and edit the
 * caller's buffer in place, and typed editing keys and characters are replayed as the matching pad
 * button. Any handler result other than KEYBOARD_STAYS_OPEN ends the loop and becomes the answer.
 */
#include "config/keyboard.h"

#include <cstdio>
#include <cstring>

#include "config/messages.h"
#include "config/settings.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/kernel.h"
#include "platform/typing.h"
#include "start/pad.h"

// A character's index is its key number, so 'N' at index 13 starts the second row. Moving
// characters also changes which keys the fixed landing positions for OK and CANCEL point at.
const char keyboardChars[KEYBOARD_KEY_COUNT + 1] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789   ()[]!#$%&@;  =+-'^.,_     ";
static_assert(sizeof keyboardChars == KEYBOARD_KEY_COUNT + 1);

namespace {

constexpr int KEYBOARD_ROWS = 7;
constexpr int KEYBOARD_STAYS_OPEN = 1;
// UP from OK and CANCEL lands on these keys of the bottom row; DOWN from it picks OK for the first
// six columns.
constexpr int KEY_ABOVE_OK = 82;
constexpr int KEY_ABOVE_CANCEL = 86;
constexpr int OK_COLUMNS = 6;

// One number covers the grid, OK and CANCEL, so LEFT and RIGHT run on across row ends: RIGHT goes
// from 12 to 13, and from 90 to OK.
void moveKeyCursor(KeyboardState* state, u32 padNew) {
  int& key = state->key;
  if (padNew & PAD_UP) {
    if (key == KEYBOARD_OK)
      key = KEY_ABOVE_OK;
    else if (key == KEYBOARD_CANCEL)
      key = KEY_ABOVE_CANCEL;
    else if (key >= KEYBOARD_COLUMNS)
      key -= KEYBOARD_COLUMNS;
  } else if (padNew & PAD_DOWN) {
    if (key >= KEYBOARD_KEY_COUNT) return;
    // Key 83 is in column 5 and leads to OK; key 84 is in column 6 and leads to CANCEL.
    if (key / KEYBOARD_COLUMNS == KEYBOARD_ROWS - 1)
      key = key % KEYBOARD_COLUMNS < OK_COLUMNS ? KEYBOARD_OK : KEYBOARD_CANCEL;
    else
      key += KEYBOARD_COLUMNS;
  } else if (padNew & PAD_LEFT) {
    if (key > 0) --key;
  } else if (padNew & PAD_RIGHT) {
    // The last step allowed is from OK to CANCEL, so key never exceeds 92.
    if (key <= KEYBOARD_OK) ++key;
  } else if (padNew & PAD_START) {
    key = KEYBOARD_OK;
  } else if (padNew & PAD_SELECT) {
    key = KEYBOARD_CANCEL;
  }
}

}  // namespace

int handleKeyboardKeys(KeyboardState* state, char* text, int maxLength, u32 padNew) {
  constexpr u32 KEY_CURSOR_BUTTONS = PAD_UP | PAD_DOWN | PAD_LEFT | PAD_RIGHT | PAD_START | PAD_SELECT;
  int length = static_cast<int>(std::strlen(text));
  // Cursor buttons are tested first, so a direction pressed together with ○ only moves the key
  // cursor.
  if (padNew & KEY_CURSOR_BUTTONS) {
    moveKeyCursor(state, padNew);
  } else if (padNew & PAD_L1) {
    if (state->cursor > 0) --state->cursor;
    state->blink = 0;
  } else if (padNew & PAD_R1) {
    if (state->cursor < length) ++state->cursor;
    state->blink = 0;
  } else if (padNew & PAD_CROSS) {
    if (state->cursor > 0) {
      // The count includes the terminator: in "ABCD" with the cursor at 2, the 3 bytes "CD" and
      // NUL move to index 1, giving "ACD".
      std::memmove(text + state->cursor - 1, text + state->cursor,
                   static_cast<size_t>(length - state->cursor + 1));
      --state->cursor;
    }
    state->blink = 0;
  } else if (padNew & PAD_CIRCLE) {
    if (state->key == KEYBOARD_OK) return length > 0 ? 0 : -1;
    if (state->key == KEYBOARD_CANCEL) return -1;
    // Testing both limits before the shift keeps the terminator, which moves up by one, inside the
    // buffer size the caller must provide.
    if (length < maxLength && length < KEYBOARD_TEXT_MAX) {
      std::memmove(text + state->cursor + 1, text + state->cursor,
                   static_cast<size_t>(length - state->cursor + 1));
      text[state->cursor] = keyboardChars[state->key];
      ++state->cursor;
      state->blink = 0;
    }
  }
  return KEYBOARD_STAYS_OPEN;
}

int handleTypedKey(KeyboardState* state, char* text, int maxLength, int typed) {
  // Enter accepts the text wherever the key cursor stands, unlike ○, which has to be on OK.
  if (typed == TYPED_ENTER) return text[0] != '\0' ? 0 : -1;
  if (typed == TYPED_ESCAPE) return -1;
  if (typed == TYPED_BACKSPACE) return handleKeyboardKeys(state, text, maxLength, PAD_CROSS);
  if (typed == TYPED_LEFT) return handleKeyboardKeys(state, text, maxLength, PAD_L1);
  if (typed == TYPED_RIGHT) return handleKeyboardKeys(state, text, maxLength, PAD_R1);
  // memchr compares only the low byte, so without this range check 0x141 would be taken for 'A'
  // (0x41).
  if (typed <= 0 || typed > 0x7F) return KEYBOARD_STAYS_OPEN;
  const void* key = std::memchr(keyboardChars, typed, KEYBOARD_KEY_COUNT);
  if (key == nullptr) return KEYBOARD_STAYS_OPEN;
  // The first match is used, so a typed blank selects key 62. The key cursor moves there even when
  // the text is full and nothing is added.
  state->key = static_cast<int>(static_cast<const char*>(key) - keyboardChars);
  return handleKeyboardKeys(state, text, maxLength, PAD_CIRCLE);
}

namespace {

// The keyboard's frames until OK or CANCEL: the pad, and the host's typing where there is one.
int runKeyboardFrames(char* text, int maxLength) {
  const Settings& settings = *currentSettings;
  const int cp = charPitch;
  const int lh = lineHeight;
  // 13 keys of 3 characters each plus a margin of 2 on both sides make 43.
  const int width = 43 * cp;
  const int height = static_cast<int>(11.5 * lh);
  const int x = (640 - width) / 2;
  const int y = (layoutHeight - height) / 2;
  const int period = isPalConsole() ? 50 : 60;
  const int shown = isPalConsole() ? 25 : 30;
  const int helpY = topMargin + (listRows + 4) * lh;
  const u64 normal = settings.color_normal_text;
  const char* okText = msgText(MSG_OK);
  const char* cancelText = msgText(MSG_CANCEL);
  KeyboardState state{0, 0, 0};
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      int result = handleKeyboardKeys(&state, text, maxLength, pad_new);
      if (result != KEYBOARD_STAYS_OPEN) return result;
    }
    // All waiting characters are handled in one frame, so fast typing does not lag behind the
    // drawing.
    for (int typed = readTypedKey(); typed != 0; typed = readTypedKey()) {
      int result = handleTypedKey(&state, text, maxLength, typed);
      if (result != KEYBOARD_STAYS_OPEN) return result;
    }
    ++state.blink;
    drawPanel(x, y, x + width, y + height, settings.color_background, settings.color_fream);
    drawBox(x + cp, static_cast<int>(y + 1.5 * lh), x + width - cp, static_cast<int>(y + 9.5 * lh),
            settings.color_fream);
    const int textY = static_cast<int>(y + 0.5 * lh);
    drawText(text, x + 2 * cp, textY, normal, 1);
    // At 60 frames the mark shows while blink is 1 to 29 and is hidden from 30 to 60, where it
    // restarts. It stands half a character before the insertion position: x + 1.5 * cp for cursor
    // 0, with the text starting at x + 2 * cp.
    if (state.blink < shown)
      drawText("|", static_cast<int>(x + 0.5 * cp + cp * (state.cursor + 1)), textY, normal, 1);
    else if (state.blink >= period)
      state.blink = 0;
    gsSetBlend(1);
    const u64 highlight = settings.color_highlight_text | 0x10000000;
    // The highlight is drawn before the labels so that they stay on top of it. A cell is 3
    // characters wide with its key in the middle one.
    if (state.key < KEYBOARD_KEY_COUNT) {
      int r = state.key / KEYBOARD_COLUMNS, c = state.key % KEYBOARD_COLUMNS;
      gsSprite(highlight, x + cp * (3 * c + 2), y + lh * (r + 2), x + cp * (3 * c + 5), y + lh * (r + 3));
    } else {
      int left = state.key == KEYBOARD_OK ? x + width / 4 : x + width / 2;
      gsSprite(highlight, left, y + 10 * lh, left + width / 4, y + 11 * lh);
    }
    gsSetBlend(0);
    for (int k = 0; k < KEYBOARD_KEY_COUNT; ++k) {
      char key[2] = {keyboardChars[k], '\0'};
      int r = k / KEYBOARD_COLUMNS, c = k % KEYBOARD_COLUMNS;
      drawText(key, x + 3 * cp * (c + 1), y + lh * (r + 2), normal, 1);
    }
    int okLength = static_cast<int>(std::strlen(okText));
    int cancelLength = static_cast<int>(std::strlen(cancelText));
    drawText(okText, x + width / 4 + (width / 4 - okLength * cp) / 2, y + 10 * lh, normal, 1);
    drawText(cancelText, x + width / 2 + (width / 4 - cancelLength * cp) / 2, y + 10 * lh, normal, 1);
    fillArea(0, helpY, 640, helpY + lh, settings.color_background);
    drawText(msgText(MSG_HELP_KEYBOARD), 2 * cp, helpY, normal, 1);
    presentFrame();
  }
}

}  // namespace

int runKeyboard(char* text, int maxLength) {
  // The loop returns from several places, so typing is switched on and off out here, where each of
  // those exits passes.
  setHostTyping(true);
  int result = runKeyboardFrames(text, maxLength);
  setHostTyping(false);
  return result;
}
