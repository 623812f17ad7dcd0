// The window's pad read: held keys and taps shorter than a frame.
#include "platform/video/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pad.h"
#include "platform/session/console.h"
#include "platform/typing.h"
#include "platform/video/notice_picture.h"

namespace {

struct KeyEvent {
  u16 button;
  bool down;
};

// Key events between pad reads, and what each read gives.
struct KeyCase {
  const char* what;
  std::vector<std::vector<KeyEvent>> eventsBeforeRead;
  std::vector<u16> reads;
};

TEST(WindowButtons, EveryPressIsSeenOnceAndHeldKeysOnEveryRead) {
  const KeyCase cases[] = {
      {"a tap within one frame", {{{PAD_CIRCLE, true}, {PAD_CIRCLE, false}}, {}}, {PAD_CIRCLE, 0}},
      {"a key held over three reads", {{{PAD_UP, true}}, {}, {{PAD_UP, false}}}, {PAD_UP, PAD_UP, 0}},
      {"a tap while another key is held",
       {{{PAD_DOWN, true}, {PAD_CROSS, true}, {PAD_CROSS, false}}, {{PAD_DOWN, false}}},
       {PAD_DOWN | PAD_CROSS, 0}},
      {"two taps of one key before a read",
       {{{PAD_START, true}, {PAD_START, false}, {PAD_START, true}, {PAD_START, false}}, {}},
       {PAD_START, 0}},
      {"an unbound key", {{{0, true}, {0, false}}}, {0}},
  };
  for (const KeyCase& c : cases) {
    readWindowButtons();  // nothing left from the case before
    for (size_t i = 0; i < c.reads.size(); ++i) {
      for (const KeyEvent& event : c.eventsBeforeRead[i]) noteWindowKey(event.button, event.down);
      EXPECT_EQ(readWindowButtons(), c.reads[i]) << c.what << ", read " << i + 1;
    }
  }
}

// Typed characters are kept only while the on-screen keyboard is open, and never in a run a pad
// script drives.
TEST(WindowTyping, OnlyWhileTypingIsOnAndNoPadScriptRuns) {
  hostOptions.padScript.clear();
  noteWindowTyping('a');
  EXPECT_EQ(readTypedKey(), 0);
  setHostTyping(true);
  const int typedKeys[] = {'N', 'e', 'w', TYPED_BACKSPACE, TYPED_ENTER};
  for (int typed : typedKeys) noteWindowTyping(typed);
  for (int typed : typedKeys) EXPECT_EQ(readTypedKey(), typed);
  EXPECT_EQ(readTypedKey(), 0);
  noteWindowTyping('x');
  setHostTyping(false);
  EXPECT_EQ(readTypedKey(), 0);  // what was typed is dropped with the keyboard

  hostOptions.padScript = "script.pad";
  setHostTyping(true);
  noteWindowTyping('a');
  EXPECT_EQ(readTypedKey(), 0);
  setHostTyping(false);
  hostOptions.padScript.clear();
}

// The largest whole scale whose window and a title bar fit the usable screen.
TEST(WindowScale, LargestWholeScaleThatFits) {
  struct Case {
    int width, height, scale;
  } cases[] = {
      {1280, 800, 1},  {1920, 1080, 2}, {1280, 1024, 2}, {2560, 1440, 3},
      {3840, 2160, 4}, {640, 448, 1},   {320, 200, 1},   {1300, 2000, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findFittingScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
  }
}

// The last picture of a failure: its text in the ROM font, white on black, long lines wrapped at
// a blank; a font that cannot be read leaves it black rather than failing.
TEST(NoticePicture, TextInTheRomFontWrappedAtBlanks) {
  const std::string romFont = std::string(KELP_BUILD_DIR) + "/console/rom0/KROM";
  auto litRows = [](const std::vector<u8>& rgb) {
    std::vector<int> rows;
    for (int y = 0; y < 448; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (rgb[(static_cast<size_t>(y) * 640 + x) * 3] != 0) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  };
  std::vector<u8> rgb;
  renderNoticePicture({"cannot run"}, "/nonexistent/KROM", &rgb);
  ASSERT_EQ(rgb.size(), 640u * 448u * 3u);
  EXPECT_TRUE(litRows(rgb).empty());

  renderNoticePicture({"cannot run"}, romFont, &rgb);
  std::vector<int> rows = litRows(rgb);
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.front(), 48);
  EXPECT_LT(rows.back(), 48 + 15);
  size_t otherColours = 0;
  for (size_t at = 0; at < rgb.size(); at += 3) {
    if (rgb[at] != 0 && !(rgb[at] == 0xFF && rgb[at + 1] == 0xFF && rgb[at + 2] == 0xFF)) ++otherColours;
  }
  EXPECT_EQ(otherColours, 0u);

  // 80 characters: the words past the 76th go to a second line 20 pixels down.
  renderNoticePicture({std::string(70, 'x') + " yyyyyyyyy"}, romFont, &rgb);
  rows = litRows(rgb);
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.back(), 68);
  EXPECT_LT(rows.back(), 68 + 15);
}

}  // namespace
