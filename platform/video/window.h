// The host window (SDL2): shows the picture on display, scaled, and turns the keyboard and game
// controllers into the pad's button word. Headless (or without a display) there is no window.
#pragma once

#include "platform/types.h"

// The pad read of the window: the buttons held on the keyboard and the game controllers as of the
// last vertical blank, and those pressed since the previous read even when already released, so that
// a press and release within one frame (a quick tap, a key sent by a tool) is seen once (bits as in
// the pad's button word, PAD_* of platform/pad.h).
u16 readWindowButtons();
// A keyboard key bound to button (0: none) went down or up.
void noteWindowKey(u16 button, bool down);
