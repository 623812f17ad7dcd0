#include "launcher/launcher.h"

#include <cstdio>

#include "config/messages.h"
#include "config/settings.h"
#include "display/layout.h"
#include "display/list_drawing.h"
#include "display/screen.h"
#include "display/text.h"
#include "launcher/launch.h"
#include "launcher/launcher_menu.h"
#include "platform/disc.h"
#include "platform/kernel.h"
#include "start/pad.h"

int noDiscSeen = 0;

namespace {

LauncherEntries readEntries(const Settings& settings) {
  return {{settings.DEFAULT, settings.CIRCLE, settings.CROSS, settings.SQUARE, settings.TRIANGLE, settings.L1,
           settings.R1, settings.L2, settings.R2, settings.L3, settings.R3, settings.START, settings.SELECT}};
}

void setStatus(int message) {
  std::snprintf(statusText, sizeof statusText, "%s", msgText(message));
}

void drawLauncher(LauncherState* state, const LauncherLines& lines) {
  const Settings& settings = *currentSettings;
  clearScreen(settings.color_background);
  clampListScroll(&state->cursor, &state->top, lines.count, listRows);
  for (int r = 0; r < listRows && state->top + r < lines.count; ++r) {
    const int i = state->top + r;
    const bool highlight = state->mode != LAUNCHER_DIRECT && i == state->cursor;
    drawText(lines.line[i], 5 * charPitch, topMargin + (3 + r) * lineHeight,
             highlight ? settings.color_highlight_text : settings.color_normal_text, 1);
  }
  drawScrollBar(state->top, lines.count);
  char bottom[2 * MSG_SLOT_SIZE + 16];
  if (state->mode == LAUNCHER_DIRECT)
    std::snprintf(bottom, sizeof bottom, "%s", msgText(MSG_PUSH_ANY_BUTTON));
  else
    std::snprintf(bottom, sizeof bottom, "\x81\x9B:%s \x81\x7E:%s", msgText(MSG_OK), msgText(MSG_CANCEL));
  drawHeader(statusText, bottom);
  presentFrame();
}

// launchItem gets a copy: a built-in function may replace the settings record the entry lives in.
void startEntry(const char* entry) {
  static char copy[LAUNCHER_LINE_SIZE];
  std::snprintf(copy, sizeof copy, "%s", entry);
  launchItem(copy);
}

}  // namespace

void watchDisc() {
  // Does nothing until the CD/DVD group has bound the disc service; nothing to act on either way.
  (void)stopDisc();
  int type = queryDiscType();
  if (type == DISC_TYPE_NONE) {
    // Said once when the tray is found empty, not on every frame: a report left by a start that
    // failed, the network addresses or the settings' save report would otherwise be replaced
    // before the user could read it.
    if (!noDiscSeen) setStatus(MSG_NO_DISC);
    noDiscSeen = 1;
  } else if (type >= DISC_TYPE_DETECT && type <= DISC_TYPE_DETECT_DVDDUAL) {
    setStatus(MSG_DETECTING_DISC);
  } else if (noDiscSeen) {
    noDiscSeen = 0;
    setStatus(MSG_STOP_DISC);
  }
}

void runLauncher() {
  static LauncherLines lines;
  const int frameRate = isPalConsole() ? FRAME_RATE_PAL : FRAME_RATE_NTSC;
  LauncherState state;
  startLauncherState(&state, currentSettings->timeout, frameRate);
  for (;;) {
    state.skipDraw = 0;
    if (currentSettings->disc_control) watchDisc();
    // Rebuilt on every pass, so entries changed in the settings show at once.
    const LauncherEntries entries = readEntries(*currentSettings);
    buildLauncherLines(state, entries, currentSettings->only_filename, &lines);
    waitPadReady(0, 0);
    if (readPad()) {
      const char* entry = handleLauncherButtons(&state, pad_new, entries, lines);
      if (entry != nullptr) startEntry(entry);
    }
    if (!state.skipDraw) drawLauncher(&state, lines);
    if (advanceCountdown(&state, currentSettings->DEFAULT[0] != '\0')) startEntry(currentSettings->DEFAULT);
  }
}
