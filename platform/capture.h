// Snapshots of the emulated console's screen: the picture on display as a PNG file, and the texts
// drawn into the frame on display. The pad script's "snap" and "text" commands call these.
#pragma once

#include "platform/types.h"

// 0, or negative when the file cannot be written.
int saveDisplayedPicture(const char* path);
int saveScreenText(const char* path);

// The text renderer reports each text it draws into the frame buffer whose base (FBP, 8 KiB pages)
// is frameBase: position, colour (0xBBGGRR) and the Shift-JIS text. A frame buffer's record
// starts over when it is cleared.
void noteTextDrawn(u32 frameBase, int x, int y, u64 colour, const char* text);
void noteFrameCleared(u32 frameBase);
