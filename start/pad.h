// Pad input: the button word of controller port 0, slot 0, read once a frame, with key repeat
// timed in readings (the same feel at 50 and 60 frames a second).
#pragma once

#include "platform/pad.h"
#include "platform/types.h"

// The button word's bits (PAD_UP, PAD_CROSS, ...) are the pad library's.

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
