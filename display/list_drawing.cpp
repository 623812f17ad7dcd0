/*
 * Sizes a scroll bar's thumb by the share of the list shown, and keeps a list's cursor and first
 * row within bounds.
 */
#include "display/list_drawing.h"

#include "config/settings.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"

void drawScrollBar(int top, int count) {
  if (count <= listRows || listRows <= 0) return;
  const int x0 = SCREEN_WIDTH - 3 * charPitch;
  const int x1 = SCREEN_WIDTH - 2 * charPitch;
  const int y0 = topMargin + 3 * lineHeight;
  const int h = lineHeight * listRows;
  const u64 colour = currentSettings->color_fream;
  drawBox(x0, y0, x1, y0 + h, colour);
  // With h 200, top 10, count 40 and 20 rows, the thumb runs from 50 to 150.
  const int a = static_cast<int>(h * (static_cast<double>(top) / count));
  const int b = static_cast<int>(h * (static_cast<double>(top + listRows) / count));
  gsSprite(colour, x0, y0 + a, x1, y0 + b);
}

void clampListScroll(s32* cursor, s32* top, int count, int rows) {
  if (*cursor > count - 1) *cursor = count - 1;
  // For an empty list the line above gives -1, which becomes 0 here.
  if (*cursor < 0) *cursor = 0;
  if (*top > count - rows) *top = count - rows;
  if (*top < 0) *top = 0;
  if (*cursor >= *top + rows) *top = *cursor - rows + 1;
  if (*top > *cursor) *top = *cursor;
}
