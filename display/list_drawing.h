// Drawing and scrolling shared by the list screens (the launcher menu, the information screen and
// the settings lists).
#pragma once

#include "platform/types.h"

// The scroll bar at the list's right edge for a list of count lines whose first shown line is top;
// drawn only when the list has more lines than the list area has rows.
void drawScrollBar(int top, int count);

// Brings the cursor into the list and scrolls so that it is on one of the rows shown.
void clampListScroll(s32* cursor, s32* top, int count, int rows);
