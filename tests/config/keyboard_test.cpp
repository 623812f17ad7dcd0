// The on-screen keyboard's keys: key cursor moves, text cursor, insertion limits and the results.
#include "config/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "start/pad.h"

namespace {

struct Keyboard {
  KeyboardState state{0, 0, 0};
  char text[64] = {};
  int limit;
  int result = 1;

  explicit Keyboard(const char* start, int maxLength = 36) : limit(maxLength) {
    std::snprintf(text, sizeof text, "%s", start);
  }
  Keyboard& press(u32 buttons, int times = 1) {
    for (int i = 0; i < times && result == 1; ++i) result = handleKeyboardKeys(&state, text, limit, buttons);
    return *this;
  }
  Keyboard& at(int key) {
    state.key = key;
    return *this;
  }
};

}  // namespace

TEST(Keyboard, GridHoldsNinetyOneKeys) {
  EXPECT_EQ(keyboardChars[12], 'M');
  EXPECT_EQ(keyboardChars[80], '-');
  EXPECT_EQ(keyboardChars[82], '^');
  EXPECT_EQ(keyboardChars[84], ',');
  EXPECT_EQ(keyboardChars[90], ' ');
}

TEST(Keyboard, KeyCursorMoves) {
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
    EXPECT_EQ(k.result, 1);
  }
}

TEST(Keyboard, TypesAtTheTextCursorWhichStartsAtTheFront) {
  Keyboard k("192.168.0.10", 15);
  k.at(0).press(PAD_CIRCLE);  // "A" before the first character
  EXPECT_STREQ(k.text, "A192.168.0.10");
  EXPECT_EQ(k.state.cursor, 1);
  k.press(PAD_R1, 3).at(1).press(PAD_CIRCLE);
  EXPECT_STREQ(k.text, "A192B.168.0.10");
  k.press(PAD_L1, 10).press(PAD_CROSS);  // at 0: nothing to delete
  EXPECT_STREQ(k.text, "A192B.168.0.10");
  k.press(PAD_R1, 40);
  EXPECT_EQ(k.state.cursor, 14);
  k.press(PAD_CROSS);
  EXPECT_STREQ(k.text, "A192B.168.0.1");
  EXPECT_EQ(k.state.cursor, 13);
}

TEST(Keyboard, LengthLimits) {
  Keyboard full("123456789012345", 15);
  full.at(2).press(PAD_CIRCLE);
  EXPECT_STREQ(full.text, "123456789012345");
  full.press(PAD_R1).press(PAD_CROSS).press(PAD_CIRCLE, 2);
  EXPECT_STREQ(full.text, "C23456789012345");
  EXPECT_EQ(full.result, 1);

  Keyboard names("", 36);
  names.at(3).press(PAD_CIRCLE, 40);
  EXPECT_EQ(std::string(names.text), std::string(KEYBOARD_TEXT_MAX, 'D'));
}

TEST(Keyboard, Results) {
  EXPECT_EQ(Keyboard("x").at(KEYBOARD_OK).press(PAD_CIRCLE).result, 0);
  EXPECT_EQ(Keyboard("").at(KEYBOARD_OK).press(PAD_CIRCLE).result, -1);
  Keyboard cancelled("old");
  cancelled.at(25).press(PAD_CIRCLE).at(KEYBOARD_CANCEL).press(PAD_CIRCLE);
  EXPECT_EQ(cancelled.result, -1);
  EXPECT_STREQ(cancelled.text, "Zold");  // the typed text stays in the caller's buffer
  // TRIANGLE does nothing; only OK and CANCEL close.
  EXPECT_EQ(Keyboard("x").press(PAD_TRIANGLE).result, 1);
}
