// The pad library: port 0 slot 0 is all the system uses.
#pragma once

#include "platform/types.h"

// The button word: a set bit means pressed (readPadData delivers it inverted).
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

constexpr int PAD_STATE_DISCONNECT = 0;
constexpr int PAD_STATE_FINDPAD = 1;
constexpr int PAD_STATE_FINDCTP1 = 2;
constexpr int PAD_STATE_EXECCMD = 5;
constexpr int PAD_STATE_STABLE = 6;
constexpr int PAD_STATE_ERROR = 7;

constexpr int PAD_MODE_TABLE = 4;      // info kind for queryPadMode
constexpr int PAD_TYPE_DUALSHOCK = 7;  // mode identifier of the analog controller
constexpr int PAD_MMODE_DUALSHOCK = 1;
constexpr int PAD_MMODE_LOCK = 3;

constexpr int PAD_DATA_SIZE = 256;

int initPadLibrary();
// dataArea: 256 bytes aligned to 64. 1 on success, 0 on failure.
int openPadPort(int port, int slot, void* dataArea);
int closePadPort(int port, int slot);
int readPadState(int port, int slot);
// Fills 8 bytes of data (bytes 2 and 3: the button word, a clear bit meaning pressed; bytes 4-7 the
// sticks, centred); bytes delivered, 0 none. The readings come from the pad script when one is
// loaded (when it has ended, the read ends the program with status 0), else from the window's source.
int readPadData(int port, int slot, u8* data);
// info PAD_MODE_TABLE with index -1: the number of modes; with index n: the mode identifier.
int queryPadMode(int port, int slot, int info, int index);
int setPadMainMode(int port, int slot, int mode, int lock);
