// The host window (SDL2): shows the picture on display, scaled, and turns the keyboard and game
// controllers into the pad's button word. Headless (or without a display) there is no window.
#pragma once

#include "platform/types.h"

// Buttons of the pad's button word, a set bit meaning pressed.
constexpr u16 WINDOW_PAD_SELECT = 0x0001;
constexpr u16 WINDOW_PAD_L3 = 0x0002;
constexpr u16 WINDOW_PAD_R3 = 0x0004;
constexpr u16 WINDOW_PAD_START = 0x0008;
constexpr u16 WINDOW_PAD_UP = 0x0010;
constexpr u16 WINDOW_PAD_RIGHT = 0x0020;
constexpr u16 WINDOW_PAD_DOWN = 0x0040;
constexpr u16 WINDOW_PAD_LEFT = 0x0080;
constexpr u16 WINDOW_PAD_L2 = 0x0100;
constexpr u16 WINDOW_PAD_R2 = 0x0200;
constexpr u16 WINDOW_PAD_L1 = 0x0400;
constexpr u16 WINDOW_PAD_R1 = 0x0800;
constexpr u16 WINDOW_PAD_TRIANGLE = 0x1000;
constexpr u16 WINDOW_PAD_CIRCLE = 0x2000;
constexpr u16 WINDOW_PAD_CROSS = 0x4000;
constexpr u16 WINDOW_PAD_SQUARE = 0x8000;

// The pad read of the window: the buttons held on the keyboard and the game controllers as of the
// last vertical blank, and those pressed since the previous read even when already released, so that
// a press and release within one frame (a quick tap, a key sent by a tool) is seen once.
u16 readWindowButtons();
// A keyboard key bound to button (0: none) went down or up.
void noteWindowKey(u16 button, bool down);
