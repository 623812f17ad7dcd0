// The dialogs' geometry and the question's keys.
#include "display/dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "display/layout.h"
#include "start/pad.h"
#include "tests/browser/browser_console.h"

namespace {

class Dialogs : public BrowserConsole {
 protected:
  void SetUp() override {
    BrowserConsole::SetUp();
    if (HasFatalFailure()) return;
    loadSystemFonts();
  }
};

}  // namespace

TEST_F(Dialogs, BoxFitsTheWidestLineAndCentres) {
  const int W = charPitch, H = lineHeight;
  ASSERT_GT(W, 0);
  static DialogBox box;
  // One short line: the buttons set the width; text, blank line, button line and half-line margins.
  layoutDialog("Delete?", 22 * W, &box);
  EXPECT_EQ(box.lineCount, 1);
  EXPECT_EQ(box.textWidth, 22 * W);
  EXPECT_EQ(box.width, 24 * W);
  EXPECT_EQ(box.height, 3 * H + 2 * (H / 2));
  EXPECT_EQ(box.x, (640 - 24 * W) / 2);
  EXPECT_EQ(box.y, (layoutHeight - box.height) / 2);

  std::string wide(30, 'w');
  layoutDialog(("Overwrite?\n" + wide + "\nlast").c_str(), 10 * W, &box);
  EXPECT_EQ(box.lineCount, 3);
  EXPECT_STREQ(box.lines[1], wide.c_str());
  EXPECT_EQ(box.textWidth, 30 * W);
  EXPECT_EQ(box.height, 5 * H + 2 * (H / 2));

  // Wider than the screen: not wrapped, centred on its width (the box starts left of the screen).
  std::string huge(100, 'h');
  layoutDialog(huge.c_str(), 22 * W, &box);
  EXPECT_EQ(box.textWidth, 100 * W);
  EXPECT_EQ(box.x, (640 - 102 * W) / 2);
  EXPECT_LT(box.x, 0);

  // More lines than the box keeps: the rest joins the last line.
  std::string many;
  for (int i = 0; i < DIALOG_LINE_MAX + 3; ++i) many += "x\n";
  layoutDialog(many.c_str(), 0, &box);
  EXPECT_EQ(box.lineCount, DIALOG_LINE_MAX);
}

TEST(ConfirmKeys, SelectionAndResults) {
  struct Case {
    int selection;
    u32 buttons;
    int result;
    int after;
  } cases[] = {
      {0, PAD_CIRCLE, 1, 0},
      {1, PAD_CIRCLE, -1, 1},  // CIRCLE on CANCEL is a cancel
      {0, PAD_CROSS, -1, 0},
      {0, PAD_RIGHT, 0, 1},
      {1, PAD_LEFT, 0, 0},
      {1, PAD_START, 0, 0},  // START and SELECT move without closing
      {0, PAD_SELECT, 0, 1},
      {0, PAD_START | PAD_SELECT, 0, 1},  // SELECT wins
      {1, PAD_LEFT | PAD_CIRCLE, 0, 0},   // first match only
      {0, PAD_TRIANGLE, 0, 0},
  };
  for (const Case& c : cases) {
    int selection = c.selection;
    EXPECT_EQ(handleConfirmKeys(&selection, c.buttons), c.result) << c.buttons;
    EXPECT_EQ(selection, c.after) << c.buttons;
  }
}
