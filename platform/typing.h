// Text typed on the host's keyboard, for the on-screen keyboard. The console has no keyboard of its
// own: only a window's keyboard types, and a console build (or a headless run, or a run driven by a
// pad script) reads nothing, so the pad alone drives the on-screen keyboard there.
#pragma once

// What readTypedKey gives besides printable ASCII bytes (0x20-0x7E).
constexpr int TYPED_BACKSPACE = 0x08;
constexpr int TYPED_ENTER = 0x0D;
constexpr int TYPED_ESCAPE = 0x1B;
constexpr int TYPED_LEFT = 0x1C;  // the Left and Right arrow keys: the text cursor
constexpr int TYPED_RIGHT = 0x1D;

// Typing on (the on-screen keyboard is open) or off. While on, a window's printable keys, Backspace,
// Enter, Escape and the Left and Right arrow keys type instead of pressing their pad buttons (Escape
// then does not end the program); Up, Down, Tab and a game controller stay the pad. Either way
// nothing typed before is kept.
void setHostTyping(bool on);

// The next character typed since typing was turned on: a printable ASCII byte or TYPED_*; 0 when
// none is waiting.
int readTypedKey();
