// The launcher menu's state and its per-frame rules (list building, buttons, countdown), kept apart
// from drawing so that the loop in launcher.cpp only reads the pad, draws and starts entries.
#pragma once

#include "platform/types.h"

constexpr int LAUNCHER_ENTRY_COUNT = 13;  // DEFAULT and the twelve button entries
constexpr int LAUNCHER_BUILTIN_COUNT = 6;
constexpr int LAUNCHER_MAX_LINES = 16;
constexpr int LAUNCHER_LINE_SIZE = 1025;

// Frames a second of the countdown.
constexpr int FRAME_RATE_PAL = 50;
constexpr int FRAME_RATE_NTSC = 60;

enum LauncherMode : int {
  LAUNCHER_DIRECT = 0,          // buttons start their entries, the countdown runs
  LAUNCHER_ENTRY_CURSOR = 1,    // cursor over the entry list
  LAUNCHER_BUILTIN_CURSOR = 2,  // cursor over the built-in functions
};

struct LauncherState {
  s32 countdown;         // frames left before DEFAULT is started
  int countdownStopped;  // set for good by the first new button press or when it fires
  int mode;              // LauncherMode
  int showEntries;       // 1: the entry list is built; 0: the built-in list
  s32 cursor;
  s32 top;
  int skipDraw;  // the mode changed in this pass: no frame is drawn
  int frameRate;
};

// Display line i shows path i; path 0 is empty on the countdown line.
struct LauncherLines {
  char line[LAUNCHER_MAX_LINES][LAUNCHER_LINE_SIZE];
  char path[LAUNCHER_MAX_LINES][LAUNCHER_LINE_SIZE];
  int count;
};

// The launcher entries in settings order (DEFAULT, CIRCLE, CROSS, SQUARE, TRIANGLE, L1, R1, L2,
// R2, L3, R3, START, SELECT), each a text of up to 1024 characters.
struct LauncherEntries {
  const char* entry[LAUNCHER_ENTRY_COUNT];
};

extern const char* const launcherBuiltins[LAUNCHER_BUILTIN_COUNT];

void startLauncherState(LauncherState* state, s32 timeout, int frameRate);

// What an entry shows with only_filename on: the part behind the last "/" without its last "."
// and what follows (mc0:/APPS/TOOL.V2.ELF shows TOOL.V2).
void formatShownName(const char* entry, char* out, int outSize);

void buildLauncherLines(const LauncherState& state, const LauncherEntries& entries, int onlyFilename,
                        LauncherLines* lines);

// Acts on the newly pressed buttons of one reading. Returns the entry to start (an entry text, a
// path of lines or a built-in name; empty texts included), or null when nothing is to start.
const char* handleLauncherButtons(LauncherState* state, u32 padNew, const LauncherEntries& entries,
                                  const LauncherLines& lines);

// The countdown at the end of a pass: true when DEFAULT is to be started now.
bool advanceCountdown(LauncherState* state, bool hasDefault);
