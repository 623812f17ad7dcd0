// The host window (SDL2): shows the picture on display, scaled, and turns the keyboard and game
// controllers into the pad's button word. Headless (or without a display) there is no window.
#pragma once

#include "platform/types.h"

// The buttons held on the keyboard and the game controllers, as of the last vertical blank (bits as
// in the pad's button word, PAD_* of platform/pad.h).
u16 readWindowButtons();
