// What the system reports of its own drawing, so that a host can tell which texts are on screen (the
// emulated console's screen-text capture). A console build defines both as doing nothing.
#pragma once

#include "platform/types.h"

// The text renderer reports each text it draws into the frame buffer whose base (FBP, 8 KiB pages)
// is frameBase: position, colour (0xBBGGRR) and the Shift-JIS text. A text drawn again at the same
// place in the same colour is kept once.
void noteTextDrawn(u32 frameBase, int x, int y, u64 colour, const char* text);
// An opaque fill of x0 <= x < x1, y0 <= y < y1 hides the texts that start inside it.
void noteAreaFilled(u32 frameBase, int x0, int y0, int x1, int y1);
