/*
 * Holds the menu's rules as functions over one LauncherState that the caller keeps between passes.
 * startLauncherState fills it once; buildLauncherLines turns mode and entries into display lines
 * with their paths, handleLauncherButtons moves over those lines or returns a text to start, and
 * advanceCountdown ends the pass. The lines must match the current mode when buttons are handled,
 * because the cursor is an index into them. A mode change makes them stale, which is why it sets
 * skipDraw.
 */
#include "launcher/launcher_menu.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "start/pad.h"

namespace {

struct EntryButton {
  const char* label;  // nine bytes; the pad glyphs are Shift-JIS
  u32 button;         // 0: started by the countdown only
};

// In settings order; in direct mode the first newly pressed button of this order wins, so circle
// and cross pressed together start the circle entry.
constexpr EntryButton ENTRY_BUTTONS[LAUNCHER_ENTRY_COUNT] = {
    {"DEFAULT: ", 0},
    {"     \x81\x9B: ", PAD_CIRCLE},
    {"     \x81\x7E: ", PAD_CROSS},
    {"     \x81\xA0: ", PAD_SQUARE},
    {"     \x81\xA2: ", PAD_TRIANGLE},
    {"     L1: ", PAD_L1},
    {"     R1: ", PAD_R1},
    {"     L2: ", PAD_L2},
    {"     R2: ", PAD_R2},
    {"     L3: ", PAD_L3},
    {"     R3: ", PAD_R3},
    {"  START: ", PAD_START},
    {" SELECT: ", PAD_SELECT},
};

// As wide as the entry labels, so that names start in the same column in both lists.
constexpr char BUILTIN_LABEL[] = "         ";

bool hasDefaultEntry(const LauncherEntries& entries) {
  return entries.entry[0][0] != '\0';
}

// Gives 0 for an empty list too, so wrapping upwards cannot leave the cursor at -1.
int lastLine(const LauncherLines& lines) {
  return lines.count > 0 ? lines.count - 1 : 0;
}

void enterEntryCursor(LauncherState* state, const LauncherEntries& entries) {
  state->mode = LAUNCHER_ENTRY_CURSOR;
  state->showEntries = 1;
  state->cursor = hasDefaultEntry(entries) ? 1 : 0;
  state->skipDraw = 1;
}

void enterBuiltinCursor(LauncherState* state) {
  state->mode = LAUNCHER_BUILTIN_CURSOR;
  state->showEntries = 0;
  state->cursor = 0;
  state->skipDraw = 1;
}

// Leaves the cursor as it was; handleLauncherButtons does not read it in direct mode.
void enterDirect(LauncherState* state) {
  state->mode = LAUNCHER_DIRECT;
  state->showEntries = 1;
  state->skipDraw = 1;
}

// Checks the array size, not the line count: buildLauncherLines empties unused paths, so a cursor
// past the list gives an empty text and not a path of an earlier list.
const char* pathAt(const LauncherLines& lines, s32 index) {
  return index >= 0 && index < LAUNCHER_MAX_LINES ? lines.path[index] : "";
}

}  // namespace

const char* const launcherBuiltins[LAUNCHER_BUILTIN_COUNT] = {
    "MISC/FileBrowser", "MISC/PS2Browser", "MISC/PS2Disc", "MISC/PS2Net", "MISC/INFO", "MISC/CONFIG",
};

// Adds one second because advanceCountdown fires once the whole seconds reach 0. Timeout 5 at 60
// frames gives 360 and fires at 59, after 301 decrements; -1 gives 0 and fires in the first pass;
// -2 gives -60 and does not fire. frameRate must not be 0, since later steps divide by it.
void startLauncherState(LauncherState* state, s32 timeout, int frameRate) {
  *state = {};
  // Computed wide: a configured timeout may be any 32-bit number.
  long long frames = (static_cast<long long>(timeout) + 1) * frameRate;
  if (frames > INT_MAX) frames = INT_MAX;
  if (frames < INT_MIN) frames = INT_MIN;
  state->countdown = static_cast<s32>(frames);
  state->mode = LAUNCHER_DIRECT;
  state->showEntries = 1;
  state->frameRate = frameRate;
}

void formatShownName(const char* entry, char* out, int outSize) {
  const char* slash = std::strrchr(entry, '/');
  const char* name = slash != nullptr ? slash + 1 : entry;
  // Searched behind the slash only, so a dot in a folder name does not count: mc0:/A.B/TOOL shows
  // TOOL. A name whose only dot comes first shows as an empty text.
  const char* dot = std::strrchr(name, '.');
  int length = static_cast<int>(dot != nullptr ? dot - name : std::strlen(name));
  std::snprintf(out, outSize, "%.*s", length, name);
}

void buildLauncherLines(const LauncherState& state, const LauncherEntries& entries, int onlyFilename,
                        LauncherLines* lines) {
  for (int i = 0; i < LAUNCHER_MAX_LINES; ++i) {
    lines->line[i][0] = '\0';
    lines->path[i][0] = '\0';
  }
  int count = 0;
  char shown[LAUNCHER_LINE_SIZE];
  if (!state.showEntries) {
    for (const char* name : launcherBuiltins) {
      const char* text = name;
      // Relies on a "/" in every built-in name; strchr would give null without one.
      if (onlyFilename) text = std::strchr(name, '/') + 1;
      std::snprintf(lines->path[count], LAUNCHER_LINE_SIZE, "%s", name);
      std::snprintf(lines->line[count], LAUNCHER_LINE_SIZE, "%s%s", BUILTIN_LABEL, text);
      ++count;
    }
    lines->count = count;
    return;
  }
  if (hasDefaultEntry(entries)) {
    if (state.mode == LAUNCHER_DIRECT && !state.countdownStopped)
      std::snprintf(lines->line[0], LAUNCHER_LINE_SIZE, "TIMEOUT: %d", state.countdown / state.frameRate);
    else
      std::snprintf(lines->line[0], LAUNCHER_LINE_SIZE, "TIMEOUT: -");
    count = 1;
  }
  for (int e = 0; e < LAUNCHER_ENTRY_COUNT && count < LAUNCHER_MAX_LINES; ++e) {
    const char* entry = entries.entry[e];
    // Unset entries take no line, so a line number is not an entry number. All 13 entries and the
    // countdown line use 14 of the 16 lines.
    if (entry[0] == '\0') continue;
    if (onlyFilename)
      formatShownName(entry, shown, sizeof shown);
    else
      std::snprintf(shown, sizeof shown, "%s", entry);
    // The full entry is kept even when only its file name is shown, since this is the text the
    // cursor starts.
    std::snprintf(lines->path[count], LAUNCHER_LINE_SIZE, "%s", entry);
    // A label and a 1024-character entry do not fit one line: the line is cut at its end.
    std::snprintf(lines->line[count], LAUNCHER_LINE_SIZE, "%s%s", ENTRY_BUTTONS[e].label, shown);
    ++count;
  }
  lines->count = count;
}

const char* handleLauncherButtons(LauncherState* state, u32 padNew, const LauncherEntries& entries,
                                  const LauncherLines& lines) {
  // Buttons that the current mode ignores count too. This comes before advanceCountdown in a pass,
  // so a press in the very pass that would fire still holds DEFAULT back.
  if (padNew != 0) state->countdownStopped = 1;
  const bool hasDefault = hasDefaultEntry(entries);
  switch (state->mode) {
    case LAUNCHER_DIRECT:
      if (padNew & (PAD_UP | PAD_DOWN)) {
        enterEntryCursor(state, entries);
      } else if (padNew & (PAD_LEFT | PAD_RIGHT)) {
        enterBuiltinCursor(state);
      } else {
        // An unset entry returns its empty text here, not null.
        for (int e = 1; e < LAUNCHER_ENTRY_COUNT; ++e)
          if (padNew & ENTRY_BUTTONS[e].button) return entries.entry[e];
      }
      return nullptr;
    case LAUNCHER_ENTRY_CURSOR:
      if (padNew & PAD_UP) {
        // The countdown line (line 0 while DEFAULT is set) is never a cursor stop.
        if (state->cursor == 0 || (state->cursor == 1 && hasDefault))
          state->cursor = lastLine(lines);
        else
          state->cursor--;
      } else if (padNew & PAD_DOWN) {
        // With DEFAULT set and four lines, down from 3 reaches 4 and wraps to 1, while up from 1
        // goes to 3.
        state->cursor++;
        if (state->cursor > lastLine(lines)) state->cursor = hasDefault ? 1 : 0;
      } else if (padNew & (PAD_LEFT | PAD_RIGHT)) {
        enterBuiltinCursor(state);
      } else if (padNew & PAD_CROSS) {
        enterDirect(state);
      } else if (padNew & PAD_CIRCLE) {
        return pathAt(lines, state->cursor);
      }
      return nullptr;
    case LAUNCHER_BUILTIN_CURSOR:
      if (padNew & PAD_UP) {
        state->cursor = state->cursor <= 0 ? lastLine(lines) : state->cursor - 1;
      } else if (padNew & PAD_DOWN) {
        state->cursor = state->cursor >= lastLine(lines) ? 0 : state->cursor + 1;
      } else if (padNew & (PAD_LEFT | PAD_RIGHT | PAD_CROSS)) {
        enterDirect(state);
        state->cursor = 0;
      } else if (padNew & PAD_CIRCLE) {
        return pathAt(lines, state->cursor);
      }
      return nullptr;
    default:
      return nullptr;
  }
}

bool advanceCountdown(LauncherState* state, bool hasDefault) {
  bool fire = false;
  // The stop flag is set together with the result, so DEFAULT fires at most once.
  if (state->countdown / state->frameRate == 0 && hasDefault && !state->countdownStopped) {
    state->countdownStopped = 1;
    fire = true;
  }
  // Without DEFAULT the count runs on below 0; the bound prevents signed overflow.
  if (!state->countdownStopped && state->countdown > INT_MIN) state->countdown--;
  return fire;
}
