// HOST ONLY: calls the emulated console offers that a real console has no counterpart of. The system
// uses them where the host gives it something more (the screen-text capture, the FTP login kept in
// console.ini, the storage change count that lets a listing be kept). Everything else of the
// console's API stands in the other headers directly in platform/.
#pragma once

#include "platform/types.h"

// ---- Screen-text capture ----
// The text renderer reports each text it draws into the frame buffer whose base (FBP, 8 KiB pages)
// is frameBase: position, colour (0xBBGGRR) and the Shift-JIS text. A text drawn again at the same
// place in the same colour is kept once. A console build: nothing.
void noteTextDrawn(u32 frameBase, int x, int y, u64 colour, const char* text);
// An opaque fill of x0 <= x < x1, y0 <= y < y1 hides the texts that start inside it. A console
// build: nothing.
void noteAreaFilled(u32 frameBase, int x0, int y0, int x1, int y1);

// ---- The FTP server's login ----
// There is no built-in login: a console without one configured starts no FTP server. Copies the
// user name and the password, each ended by a NUL, into the buffers. 0, or negative when no login is
// configured (either part missing or empty) or a part does not fit its buffer.
int readFtpLogin(char* user, int userSize, char* password, int passwordSize);

// What the console's FTP server has to say for the status line once its module was loaded: where it
// listens, or why it cannot. The text's length; 0 when there is nothing to say (no server was started,
// or the console's own network addresses say it).
int readFtpServerStatus(char* text, int size);

// ---- Storage changes ----
// A count that grows with every change the storage services make or meet: a file opened for
// writing, written, created, removed or renamed, a folder made or removed (through the file service,
// the extended one or the memory-card service), a memory card newly seen or gone, the console opened
// or its I/O processor reset. While it stays the same, what was read from a device still holds.
u32 findStorageChangeCount();

// ---- The window's pad ----
// The window's keyboard and game controllers as the pad's source: a function giving the held
// buttons (a set bit meaning pressed, bits as in the pad's button word). Null removes it. Without a
// pad script and without a window source the controller reads as disconnected.
void setWindowPadSource(u16 (*readButtons)());
