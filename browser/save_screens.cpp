/*
 * Draws the panels of a save's export and import and runs their key loops. Each loop reads the
 * pad, acts on the keys, then redraws the whole panel and presents it, so a key's effect shows in
 * the same pass. Both loops share the drawing of the contents and the scrolling, and hold the
 * first row shown as a local that starts at 0. Positions are computed at each draw from the
 * current character pitch, line height and layout height.
 */
#include "browser/save_screens.h"

#include <cstdio>
#include <cstring>

#include "config/messages.h"
#include "config/settings.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"
#include "start/pad.h"

namespace {

constexpr int PANEL_CHARS = 50;
constexpr int PANEL_LINES = 16;
constexpr int TABLE_ROWS = 8;
constexpr int TABLE_FIRST_LINE = 5;
constexpr int KEYS_LINE = 14;
constexpr int PROGRESS_CHARS = 32;
constexpr int PROGRESS_TEXT_X = 120;
constexpr int CUT_FROM = 47;
constexpr int CUT_TO = 42;
constexpr int CHOICE_CANCEL = 2;
constexpr int CHOICE_COUNT = 3;
constexpr int CHOICE_PITCH_CHARS = 9;
constexpr int PANEL_TEXT_SIZE = 128;
constexpr int TABLE_ROW_LIMIT = 2048;  // the table's rows wrap here

struct Panel {
  int x, y;   // top left
  int textX;  // where text lines start
  int y0;     // the first text line
};

Panel placePanel() {
  const int W = charPitch, H = lineHeight;
  Panel panel;
  panel.x = (640 - PANEL_CHARS * W) / 2;
  panel.y = (layoutHeight - PANEL_LINES * H) / 2;
  panel.textX = panel.x + 2 * W;
  panel.y0 = panel.y + H / 2;
  return panel;
}

// The text starts 2 columns inside the panel and is cut to at most 46 bytes, so it ends by column
// 48 of 50.
void drawLine(const Panel& panel, int line, const char* text) {
  char shown[PANEL_TEXT_SIZE];
  cutPanelText(text, shown, sizeof shown);
  drawText(shown, panel.textX, panel.y0 + line * lineHeight, currentSettings->color_normal_text, 1);
}

// The "." and ".." rows of the table: folders as the console makes them.
constexpr int DOT_ROWS = 2;
constexpr const char* DOT_ROW_NAMES[DOT_ROWS] = {".", ".."};
constexpr u16 DOT_ROW_ATTR = 0x8427;

// A save of 3 files counts 5 rows.
int countRows(const SaveRecord& save) {
  return save.count + DOT_ROWS;
}

// The panel, its three lines, the table header and the 8 rows from firstRow.
Panel drawContents(const char* line0, const char* title, const char* countLine, const SaveRecord& save,
                   int firstRow) {
  const Settings& settings = *currentSettings;
  const int W = charPitch, H = lineHeight;
  Panel panel = placePanel();
  drawPanel(panel.x, panel.y, panel.x + PANEL_CHARS * W, panel.y + PANEL_LINES * H, settings.color_background,
            settings.color_fream);
  drawBox(panel.x + W, panel.y + 4 * H, panel.x + 49 * W, panel.y + 14 * H, settings.color_fream);
  drawLine(panel, 0, line0);
  drawLine(panel, 1, title);
  drawLine(panel, 2, countLine);
  drawLine(panel, 4, msgText(MSG_LIST_HEADER));
  for (int r = 0; r < TABLE_ROWS; ++r) {
    // The first row moves in steps of 8 and 2048 is a multiple of 8, so a page does not wrap in
    // its middle.
    int index = (firstRow + r) % TABLE_ROW_LIMIT;
    char row[PANEL_TEXT_SIZE];
    if (index < DOT_ROWS) {
      std::snprintf(row, sizeof row, "%4d: %4X: %8u: %s", index, DOT_ROW_ATTR, 0u, DOT_ROW_NAMES[index]);
    } else if (index < countRows(save)) {
      // Row 2 is entry 0, as "." and ".." take rows 0 and 1. The columns before the name take 22
      // bytes for sizes of up to 8 digits: a name of 24 bytes still shows whole, one of 25 makes
      // 47 and is cut to its first 20 bytes and "...".
      const SaveEntry& entry = save.entries[index - DOT_ROWS];
      std::snprintf(row, sizeof row, "%4d: %4X: %8u: %s", index, entry.attr, entry.size, entry.name);
    } else {
      // Rows past the last file show their number alone, so paging goes on through the empty rows
      // up to the wrap.
      std::snprintf(row, sizeof row, "%4d:", index);
    }
    drawLine(panel, TABLE_FIRST_LINE + r, row);
  }
  const int helpY = topMargin + (listRows + 4) * H;
  fillArea(0, helpY, 640, helpY + H, settings.color_background);
  char help[2 * MSG_SLOT_SIZE + 16];
  std::snprintf(help, sizeof help, "\x81\x9B:%s \x81\x7E:%s", msgText(MSG_OK), msgText(MSG_CANCEL));
  drawText(help, 2 * W, helpY, settings.color_normal_text, 1);
  return panel;
}

// Moves by whole pages. The limit is added before the remainder so that it is not taken of a
// negative number: UP from row 0 gives (0 - 8 + 2048) % 2048 = 2040.
void scroll(int* firstRow, u32 padNew) {
  if (padNew & PAD_UP) *firstRow = (*firstRow - TABLE_ROWS + TABLE_ROW_LIMIT) % TABLE_ROW_LIMIT;
  if (padNew & PAD_DOWN) *firstRow = (*firstRow + TABLE_ROWS) % TABLE_ROW_LIMIT;
}

}  // namespace

void cutPanelText(const char* text, char* out, int outSize) {
  int length = static_cast<int>(std::strlen(text));
  if (length < CUT_FROM) {
    std::snprintf(out, outSize, "%s", text);
    return;
  }
  int cut = 0;
  while (cut < CUT_TO) {
    int step = isLeadByte(static_cast<u8>(text[cut])) && text[cut + 1] != '\0' ? 2 : 1;
    // A pair that starts at byte 41 would end at 43, so the cut stays at 41 and the pair is
    // dropped whole.
    if (cut + step > CUT_TO) break;
    cut += step;
  }
  std::snprintf(out, outSize, "%.*s...", cut, text);
}

int runExportScreen(const char* folderLine, const char* title, const SaveRecord& save) {
  char countLine[MSG_SLOT_SIZE + 16];
  std::snprintf(countLine, sizeof countLine, "%d %s", countRows(save), msgText(MSG_FILES));
  char keys[2 * MSG_SLOT_SIZE + 16];
  std::snprintf(keys, sizeof keys, "\x81\x9B:%s \x81\x7E:%s", msgText(MSG_OK), msgText(MSG_CANCEL));
  int firstRow = 0;
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      scroll(&firstRow, pad_new);
      // Tested in this order, TRIANGLE wins over CROSS and CROSS over CIRCLE when they arrive in
      // one reading.
      if (pad_new & PAD_TRIANGLE) return 1;
      if (pad_new & PAD_CROSS) return -1;
      if (pad_new & PAD_CIRCLE) return 0;
    }
    Panel panel = drawContents(folderLine, title, countLine, save, firstRow);
    drawText(keys, panel.textX, panel.y0 + KEYS_LINE * lineHeight, currentSettings->color_normal_text, 1);
    presentFrame();
  }
}

int handleImportKeys(int* choice, int* firstRow, u32 padNew) {
  scroll(firstRow, padNew);
  // Adding 2 steps back by one without going negative: from 0 (mc0:/) to 2 (CANCEL).
  if (padNew & PAD_LEFT) *choice = (*choice + CHOICE_COUNT - 1) % CHOICE_COUNT;
  if (padNew & PAD_RIGHT) *choice = (*choice + 1) % CHOICE_COUNT;
  // Only moves the marker; the panel stays open until CIRCLE or CROSS.
  if (padNew & PAD_SELECT) *choice = CHOICE_CANCEL;
  if (padNew & PAD_CROSS) return -1;
  if (padNew & PAD_CIRCLE) return *choice == CHOICE_CANCEL ? -1 : 1;
  return 0;
}

int runImportScreen(const char* pathLine, const SaveRecord& save) {
  char countLine[MSG_SLOT_SIZE + 16];
  std::snprintf(countLine, sizeof countLine, "%2d %s", countRows(save), msgText(MSG_FILES_2));
  char choices[MSG_SLOT_SIZE + 32];
  std::snprintf(choices, sizeof choices, "   mc0:/    mc1:/    %s", msgText(MSG_CANCEL));
  int choice = 0;
  int firstRow = 0;
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      int result = handleImportKeys(&choice, &firstRow, pad_new);
      if (result < 0) return -1;
      // Here the choice is 0 or 1, since CIRCLE on CANCEL has already come back as -1.
      if (result > 0) return choice;
    }
    Panel panel = drawContents(pathLine, save.title, countLine, save, firstRow);
    const int y = panel.y0 + KEYS_LINE * lineHeight;
    drawText(choices, panel.textX, y, currentSettings->color_normal_text, 1);
    // The marker stands at columns 1, 10 and 19, two before each label of the choices text
    // (columns 3, 12 and 21), so the spacing of that text and CHOICE_PITCH_CHARS must change
    // together.
    drawText(">", panel.textX + charPitch + CHOICE_PITCH_CHARS * charPitch * choice, y,
             currentSettings->color_normal_text, 1);
    presentFrame();
  }
}

void drawArchiveProgress(int index, int count) {
  const Settings& settings = *currentSettings;
  const int W = charPitch, H = lineHeight;
  const int width = PROGRESS_CHARS * W, height = 2 * H;
  const int x = (640 - width) / 2, y = (layoutHeight - height) / 2;
  drawPanel(x, y, x + width, y + height, settings.color_background, settings.color_fream);
  // The full bar is 31 character widths: entry 5 of 10 fills half of it. The product is taken in
  // 64 bits so that it cannot overflow, and a count of 0 gives no bar instead of a division by
  // zero.
  int bar = count > 0 ? static_cast<int>(static_cast<long long>(index) * (width - W) / count) : 0;
  if (bar > 0) fillArea(x + H / 2, y + W / 2, x + H / 2 + bar, y + height - W / 2, settings.color_fream);
  char text[32];
  std::snprintf(text, sizeof text, "%2d / %2d", index, count);
  drawText(text, x + PROGRESS_TEXT_X, y + H / 2, settings.color_normal_text, 1);
  presentFrame();
}
