// The on-screen keyboard's keys: key cursor moves, text cursor, insertion limits and the results.
#include "config/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/typing.h"
#include "start/pad.h"

namespace {

// Drives one keyboard through both input paths, pad buttons and typed host keys, on the same text
// buffer. The methods return the object, so calls chain, and result starts at 1, the value that
// means the keyboard is still open.
struct Keyboard {
  KeyboardState state{0, 0, 0};
  char text[64] = {};
  int limit;
  int result = 1;

  // The text cursor starts at 0, so new characters go in front of start. The buffer of 64 leaves
  // room for the default limit of 36 and its terminator.
  explicit Keyboard(const char* start, int maxLength = 36) : limit(maxLength) {
    std::snprintf(text, sizeof text, "%s", start);
  }
  Keyboard& press(u32 buttons, int times = 1) {
    // Stops as soon as result leaves 1, so buttons after OK or CANCEL never reach the handler and
    // the closing result is kept.
    for (int i = 0; i < times && result == 1; ++i) result = handleKeyboardKeys(&state, text, limit, buttons);
    return *this;
  }
  Keyboard& type(const std::string& keys) {
    // The cast to unsigned char keeps a byte above 0x7F from reaching the handler as a negative
    // number.
    for (size_t i = 0; i < keys.size() && result == 1; ++i)
      result = handleTypedKey(&state, text, limit, static_cast<unsigned char>(keys[i]));
    return *this;
  }
  // Puts the key cursor on a key without walking there; the text, the text cursor and the result
  // stay as they are.
  Keyboard& at(int key) {
    state.key = key;
    return *this;
  }
};

}  // namespace

TEST(Keyboard, GridHoldsNinetyOneKeys) {
  // The moves below step by 13 keys a row, so 91 keys make seven rows: 12 ends the first row and
  // 90 the last.
  EXPECT_EQ(keyboardChars[12], 'M');
  EXPECT_EQ(keyboardChars[80], '-');
  EXPECT_EQ(keyboardChars[82], '^');
  EXPECT_EQ(keyboardChars[84], ',');
  EXPECT_EQ(keyboardChars[90], ' ');
}

TEST(Keyboard, KeyCursorMoves) {
  // UP and DOWN move by 13: 5 goes to 18 and 20 to 7. From the last row, DOWN reaches OK from
  // columns 0 to 5 (78 to 83) and CANCEL from column 6 (84). Going back up lands on fixed keys, 82
  // from OK and 86 from CANCEL. LEFT and RIGHT run on across row ends, as 13 to 12 shows.
  struct Case {
    int from;
    u32 button;
    int to;
  } cases[] = {
      {84, PAD_DOWN, KEYBOARD_CANCEL},
      {80, PAD_DOWN, KEYBOARD_OK},
      {78, PAD_DOWN, KEYBOARD_OK},
      {83, PAD_DOWN, KEYBOARD_OK},
      {5, PAD_DOWN, 18},
      {KEYBOARD_OK, PAD_DOWN, KEYBOARD_OK},
      {KEYBOARD_OK, PAD_UP, 82},
      {KEYBOARD_CANCEL, PAD_UP, 86},
      {20, PAD_UP, 7},
      {7, PAD_UP, 7},
      {13, PAD_LEFT, 12},
      {0, PAD_LEFT, 0},
      {KEYBOARD_CANCEL, PAD_LEFT, KEYBOARD_OK},
      {KEYBOARD_OK, PAD_LEFT, 90},
      {90, PAD_RIGHT, KEYBOARD_OK},
      {KEYBOARD_OK, PAD_RIGHT, KEYBOARD_CANCEL},
      {KEYBOARD_CANCEL, PAD_RIGHT, KEYBOARD_CANCEL},
      {40, PAD_START, KEYBOARD_OK},
      {40, PAD_SELECT, KEYBOARD_CANCEL},
      {40, PAD_UP | PAD_SELECT, 27},  // only the first matching button acts
      {40, PAD_TRIANGLE, 40},
  };
  for (const Case& c : cases) {
    Keyboard k("");
    k.at(c.from).press(c.button);
    EXPECT_EQ(k.state.key, c.to) << c.from << " " << c.button;
    // Moving the key cursor, even onto OK or CANCEL, must not close the keyboard.
    EXPECT_EQ(k.result, 1);
  }
}

TEST(Keyboard, TypesAtTheTextCursorWhichStartsAtTheFront) {
  Keyboard k("192.168.0.10", 15);
  k.at(0).press(PAD_CIRCLE);  // "A" before the first character
  EXPECT_STREQ(k.text, "A192.168.0.10");
  EXPECT_EQ(k.state.cursor, 1);
  // Three steps right from 1 put the text cursor at 4, behind "A192", and key 1 is B.
  k.press(PAD_R1, 3).at(1).press(PAD_CIRCLE);
  EXPECT_STREQ(k.text, "A192B.168.0.10");
  k.press(PAD_L1, 10).press(PAD_CROSS);  // at 0: nothing to delete
  EXPECT_STREQ(k.text, "A192B.168.0.10");
  // Forty steps right stop at the text's end: 14 characters, so the cursor is 14 and the next
  // CROSS deletes the last 0.
  k.press(PAD_R1, 40);
  EXPECT_EQ(k.state.cursor, 14);
  k.press(PAD_CROSS);
  EXPECT_STREQ(k.text, "A192B.168.0.1");
  EXPECT_EQ(k.state.cursor, 13);
}

TEST(Keyboard, LengthLimits) {
  Keyboard full("123456789012345", 15);
  // The text already has 15 characters, so the insertion is refused and nothing is cut or
  // overwritten.
  full.at(2).press(PAD_CIRCLE);
  EXPECT_STREQ(full.text, "123456789012345");
  // R1 steps over the 1 and CROSS deletes it, which leaves room for one C; the second CIRCLE is
  // refused.
  full.press(PAD_R1).press(PAD_CROSS).press(PAD_CIRCLE, 2);
  EXPECT_STREQ(full.text, "C23456789012345");
  EXPECT_EQ(full.result, 1);

  Keyboard names("", 36);
  // Key 3 is D. Of the 40 presses only those up to the length limit add a character.
  names.at(3).press(PAD_CIRCLE, 40);
  EXPECT_EQ(std::string(names.text), std::string(KEYBOARD_TEXT_MAX, 'D'));
}

TEST(Keyboard, Results) {
  EXPECT_EQ(Keyboard("x").at(KEYBOARD_OK).press(PAD_CIRCLE).result, 0);
  // OK on an empty text gives -1, the same result as CANCEL, so a caller gets 0 only with a text
  // of at least one character.
  EXPECT_EQ(Keyboard("").at(KEYBOARD_OK).press(PAD_CIRCLE).result, -1);
  Keyboard cancelled("old");
  cancelled.at(25).press(PAD_CIRCLE).at(KEYBOARD_CANCEL).press(PAD_CIRCLE);
  EXPECT_EQ(cancelled.result, -1);
  EXPECT_STREQ(cancelled.text, "Zold");  // the typed text stays in the caller's buffer
  // TRIANGLE does nothing; only OK and CANCEL close.
  EXPECT_EQ(Keyboard("x").press(PAD_TRIANGLE).result, 1);
}

// Keys typed on the host's keyboard act as the grid's keys picked with the pad.
TEST(Keyboard, HostTypingPicksTheGridsKeys) {
  const std::string backspace(1, TYPED_BACKSPACE), enter(1, TYPED_ENTER), escape(1, TYPED_ESCAPE);
  const std::string left(1, TYPED_LEFT), right(1, TYPED_RIGHT);
  // In the Right and Left case, five Rights reach the end of "saves", two Backspaces leave "sav"
  // with the cursor at 3, Left makes it 2, and X gives "saXv".
  struct Case {
    const char* what;
    const char* start;
    std::string typed;
    const char* text;
    int result;
  } cases[] = {
      {"letters, digits and signs at the cursor", "", "Save_01 (b)", "Save_01 (b)", 1},
      {"before the text already there", "DIR", "New", "NewDIR", 1},
      {"characters the grid lacks do nothing", "", "a*b/c\\d:e?\t~", "abcde", 1},
      {"Backspace deletes before the cursor", "", "abc" + backspace + "d", "abd", 1},
      {"Right and Left move the text cursor", "saves",
       right + right + right + right + right + backspace + backspace + left + "X", "saXv", 1},
      {"Left stops at the front", "ab", left + "c", "cab", 1},
      {"Enter is OK", "", "name" + enter, "name", 0},
      {"Enter on an empty text", "", enter, "", -1},
      {"Escape is CANCEL", "", "name" + escape, "name", -1},
      {"nothing after OK", "", "ab" + enter + "cd", "ab", 0},
  };
  for (const Case& c : cases) {
    Keyboard keyboard(c.start);
    keyboard.type(c.typed);
    EXPECT_STREQ(keyboard.text, c.text) << c.what;
    EXPECT_EQ(keyboard.result, c.result) << c.what;
  }
  // The key cursor lands where the key typed last sits, as if it had been walked there.
  Keyboard keyboard("");
  keyboard.type("m");
  EXPECT_EQ(keyboardChars[keyboard.state.key], 'm');
  // With a limit of 3 the fourth typed character is dropped. The temporary keyboard lives until
  // the comparison is done, so its text buffer is still valid there.
  EXPECT_EQ(Keyboard("", 3).type("abcd").text, std::string("abc"));
}
