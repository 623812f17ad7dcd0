// Pad input: the button word of controller port 0, slot 0, read once a frame, with key repeat
// timed in readings (the same feel at 50 and 60 frames a second).
#pragma once

#include "platform/types.h"

// The button word: a set bit means pressed.
constexpr u32 PAD_SELECT = 0x0001;
constexpr u32 PAD_L3 = 0x0002;
constexpr u32 PAD_R3 = 0x0004;
constexpr u32 PAD_START = 0x0008;
constexpr u32 PAD_UP = 0x0010;
constexpr u32 PAD_RIGHT = 0x0020;
constexpr u32 PAD_DOWN = 0x0040;
constexpr u32 PAD_LEFT = 0x0080;
constexpr u32 PAD_L2 = 0x0100;
constexpr u32 PAD_R2 = 0x0200;
constexpr u32 PAD_L1 = 0x0400;
constexpr u32 PAD_R1 = 0x0800;
constexpr u32 PAD_TRIANGLE = 0x1000;
constexpr u32 PAD_CIRCLE = 0x2000;
constexpr u32 PAD_CROSS = 0x4000;
constexpr u32 PAD_SQUARE = 0x8000;

// Buttons held in the latest reading.
extern u32 pad_held;
// Buttons newly pressed in the latest reading, or every held button when a repeat fires.
extern u32 pad_new;

// Initialises the pad library, opens port 0 slot 0 and locks an analog controller in analog mode.
// 0 when the port cannot be opened, else 1.
int setupPad();
// Returns once the pad is STABLE or FINDCTP1; no time limit (a missing controller waits forever).
void waitPadReady(int port, int slot);
// 0 when the library delivered no data (pad_held and pad_new keep their values), 1 after a reading.
int readPad();
