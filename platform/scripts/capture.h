// Snapshots of the emulated console's screen: the picture on display as a PNG file, and the texts
// drawn into the frame on display. The pad script's "snap" and "text" commands call these.
#pragma once

#include "platform/types.h"

// 0, or negative when the file cannot be written.
int saveDisplayedPicture(const char* path);
int saveScreenText(const char* path);

// The text renderer reports each text it draws into the frame buffer whose base (FBP, 8 KiB pages)
// is frameBase: position, colour (0xBBGGRR) and the Shift-JIS text. A text drawn again at the same
// place in the same colour is kept once.
void noteTextDrawn(u32 frameBase, int x, int y, u64 colour, const char* text);
// An opaque fill of x0 <= x < x1, y0 <= y < y1 hides the texts that start inside it.
void noteAreaFilled(u32 frameBase, int x0, int y0, int x1, int y1);
