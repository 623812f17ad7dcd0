// Pad input and key repeat.
#include "start/pad.h"

#include "platform/kernel.h"
#include "platform/pad.h"

u32 pad_held = 0;
u32 pad_new = 0;

namespace {

alignas(64) u8 padArea[PAD_DATA_SIZE];

u32 previousButtons = 0;
// Readings since the held buttons last changed, set back after each repeat.
s32 repeatCounter = 0;
// Repeats fired since the held buttons last changed.
s32 repeatCount = 0;

// In readings: the first repeat comes 21 (PAL) or 25 (NTSC) readings after the press, the next 20
// every 4 or 5, and every later one 2 readings after the last. At 50 or 60 readings a second this is
// about 0.42 s, then 0.08 s, then 0.04 s (PAL) or 0.033 s (NTSC).
struct RepeatTiming {
  s32 firstAt;      // the counter value at which a repeat fires
  s32 earlyResume;  // the counter after each of the first 20 repeats
  s32 lateResume;   // the counter after every later repeat
};
constexpr RepeatTiming PAL_REPEAT = {21, 17, 19};
constexpr RepeatTiming NTSC_REPEAT = {25, 20, 23};
constexpr s32 EARLY_REPEATS = 20;

}  // namespace

int setupPad() {
  initPadLibrary();
  if (openPadPort(0, 0, padArea) == 0) return 0;
  waitPadReady(0, 0);
  int modes = queryPadMode(0, 0, PAD_MODE_TABLE, -1);
  for (int i = 0; i < modes; ++i) {
    if (queryPadMode(0, 0, PAD_MODE_TABLE, i) == PAD_TYPE_DUALSHOCK) {
      setPadMainMode(0, 0, PAD_MMODE_DUALSHOCK, PAD_MMODE_LOCK);
      break;
    }
  }
  return 1;
}

void waitPadReady(int port, int slot) {
  int state = readPadState(port, slot);
  while (state != PAD_STATE_STABLE && state != PAD_STATE_FINDCTP1) state = readPadState(port, slot);
}

int readPad() {
  u8 data[PAD_DATA_SIZE] = {};
  if (readPadData(0, 0, data) <= 0) return 0;
  // The controller reports a pressed button as a clear bit.
  u32 buttons = ~static_cast<u32>(data[2] | (data[3] << 8)) & 0xFFFF;
  pad_held = buttons;
  pad_new = buttons & ~previousButtons;
  if (buttons != previousButtons) {
    previousButtons = buttons;
    repeatCounter = 0;
    repeatCount = 0;
    return 1;
  }
  const RepeatTiming& timing = isPalConsole() ? PAL_REPEAT : NTSC_REPEAT;
  if (++repeatCounter >= timing.firstAt) {
    pad_new = buttons;
    repeatCounter = repeatCount < EARLY_REPEATS ? timing.earlyResume : timing.lateResume;
    ++repeatCount;
  }
  return 1;
}
