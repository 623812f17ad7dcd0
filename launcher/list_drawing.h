// Drawing shared by the launcher's list screens (menu and information screen).
#pragma once

// The scroll bar at the list's right edge for a list of count lines whose first shown line is top;
// drawn only when the list has more lines than the list area has rows.
void drawScrollBar(int top, int count);
