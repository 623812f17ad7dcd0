// Where the software GS meets the host's output: the window (or headless pacing) at each vertical blank.
#pragma once

// The display position that puts the picture at the TV picture's top left.
constexpr int TV_DEFAULT_POS_X = 160;
constexpr int TV_DEFAULT_POS_Y = 55;

// Opens the window unless the host runs headless (once; later calls do nothing). The video mode
// call and the first look at the pads without a pad script do this, so the window and its pad
// source exist before the first frame is drawn and before the start-up waits for a controller.
void openOutput();

// Called when the system waits for a vertical blank: shows the picture on display in the window
// and waits for the region's frame time, or returns at once when headless.
void waitForVerticalBlank();
