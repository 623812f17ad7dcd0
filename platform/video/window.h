// The host window (SDL2): shows the picture on display, scaled, and turns the keyboard and game
// controllers into the pad's button word. Headless (or without a display) there is no window.
#pragma once

#include <string>

#include "platform/types.h"

// The pad read of the window: the buttons held on the keyboard and the game controllers as of the
// last vertical blank, and those pressed since the previous read even when already released, so that
// a press and release within one frame (a quick tap, a key sent by a tool) is seen once (bits as in
// the pad's button word, PAD_* of platform/pad.h).
u16 readWindowButtons();
// Whether a window opened (openOutput): from then on readWindowButtons is the pad's source when no
// pad script drives it and none was set (setWindowPadSource).
bool isWindowPadSource();
// A keyboard key bound to button (0: none) went down or up.
void noteWindowKey(u16 button, bool down);

// A typed character (printable ASCII or TYPED_* of platform/typing.h) reached the window; kept for
// readTypedKey while typing is on, dropped otherwise.
void noteWindowTyping(int typed);

// The largest whole scale (1 to 8) at which the 640 x 448 picture and a title bar fit in a usable
// screen area of width x height; 1 when even that does not fit.
int findFittingScale(int width, int height);

// Says that the host cannot go on with what was started: "kelp: REASON" on standard error and, in a
// windowed run (not headless, no pad script), a window whose title and picture give the reason for
// a few seconds or until a key is pressed. Returns then; the caller ends the program as before.
// reason is printable text (see platform/printable.h).
void showHostFailure(const std::string& reason);
// Keeps a reason for a program that is about to fail in the system's own way (the loader stage's
// "failed"); showNotedHostFailure shows it (as showHostFailure) when the program ends with an error.
void noteHostFailure(const std::string& reason);
void showNotedHostFailure();
