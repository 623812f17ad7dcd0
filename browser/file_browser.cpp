// The browser's loop and its keys: entering and leaving folders, marks, the title and colour-mark
// switches, the detail column, the R1 menu, and the picks of the four modes.
#include "browser/file_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/browser_state.h"
#include "browser/clipboard.h"
#include "browser/file_menu.h"
#include "browser/listing.h"
#include "browser/menu_commands.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "platform/devices.h"
#include "platform/disc.h"
#include "platform/memcard.h"
#include "platform/xio.h"
#include "start/elf_file.h"
#include "start/pad.h"
#include "start/partitions.h"

char browserStartFolder[BROWSER_PATH_SIZE];
BrowserState browserState;

namespace {

// Shown when a folder or file would make a path longer than a browser path holds: the path is
// not cut into another one.
constexpr const char* PATH_TOO_LONG = "Path too long";

// The memory-card free-space request in flight: the service writes the count when it answers.
int freeClusters;
bool freeSpaceRequested;

// The root and "hdd0:/" hold devices and partitions: nothing there is marked or sized.
bool isDeviceList(const char* path) {
  return path[0] == '\0' || std::strcmp(path, "hdd0:/") == 0;
}

void setFilter(BrowserState* state, const char* filter) {
  std::snprintf(state->nameFilter, sizeof state->nameFilter, "%s", filter);
}

void enterFolder(BrowserState* state, const char* name) {
  size_t length = std::strlen(state->path);
  if (length + std::strlen(name) + 1 >= sizeof state->path) {
    showBrowserMessage(state, PATH_TOO_LONG);
    return;
  }
  std::snprintf(state->path + length, sizeof state->path - length, "%s/", name);
  state->reload = 1;
}

// A file pick of modes 0, 1 and 3: the full path into out when the file passes its test.
void pickFile(BrowserState* state, const FileEntry& entry, int (*test)(const char*), MessageId refusal) {
  int length = std::snprintf(state->out, BROWSER_PATH_SIZE, "%s%s", state->path, entry.name);
  if (length < 0 || length >= BROWSER_PATH_SIZE) {
    state->out[0] = '\0';
    showBrowserMessage(state, PATH_TOO_LONG);
    return;
  }
  if (test(state->out) >= 0) {
    std::snprintf(browserStartFolder, sizeof browserStartFolder, "%s", state->path);
    state->exit = 1;
    return;
  }
  forgetMount(0);  // the test unmounted "pfs0:"
  showBrowserMessage(state, msgText(refusal));
  state->out[0] = '\0';
}

void flipMark(BrowserState* state, int index) {
  state->markFlags[index] ^= 1;
  state->markCount += state->markFlags[index] ? 1 : -1;
}

void openFileMenu(BrowserState* state) {
  dimScreen();
  const FileEntry* entry = cursorEntry(*state);
  int item = runFileMenu(parseBrowserPath(state->path), entry != nullptr ? entry->name : "");
  if (item >= 0) performFileMenuItem(item);
}

void handleBrowseKeys(BrowserState* state, u32 padNew, const FileEntry* entry) {
  Settings& settings = *currentSettings;
  if ((padNew & PAD_CIRCLE) && entry != nullptr && !isFolderEntry(*entry)) {
    pickFile(state, *entry, isElfFile, MSG_NOT_ELF);
  } else if (padNew & PAD_R1) {
    openFileMenu(state);
  } else if (padNew & PAD_CROSS) {
    if (state->cursor != 0 && !isDeviceList(state->path)) flipMark(state, state->cursor);
    ++state->cursor;
  } else if (padNew & PAD_SQUARE) {
    if (!isDeviceList(state->path))
      for (int i = 1; i < state->count; ++i) flipMark(state, i);
  } else if (padNew & PAD_R2) {
    bool onParent = state->markCount == 0 && entry != nullptr && std::strcmp(entry->name, "..") == 0;
    if (!isDeviceList(state->path) && !onParent) performFileMenuItem(FILE_MENU_GET_SIZE);
  } else if (padNew & PAD_R3) {
    settings.file_icon = !settings.file_icon;
    if (settings.file_icon) state->reload = 1;
  } else if (padNew & PAD_L3) {
    settings.flicker_control = !settings.flicker_control;
  } else if (padNew & PAD_L2) {
    state->detailColumn = static_cast<DetailColumn>((state->detailColumn + 1) % 3);
  }
}

// SQUARE of the pick modes: everything, or only the files of the mode's kind.
void toggleFilter(BrowserState* state, const char* only) {
  setFilter(state, std::strcmp(state->nameFilter, "*") == 0 ? only : "*");
  state->reload = 1;
}

void handleModeKeys(BrowserState* state, u32 padNew) {
  const FileEntry* entry = cursorEntry(*state);
  bool onFile = entry != nullptr && !isFolderEntry(*entry);
  switch (state->mode) {
    case BROWSER_BROWSE:
      handleBrowseKeys(state, padNew, entry);
      break;
    case BROWSER_PICK_ELF:
    case BROWSER_PICK_FONT: {
      bool elf = state->mode == BROWSER_PICK_ELF;
      if ((padNew & PAD_CIRCLE) && onFile)
        pickFile(state, *entry, elf ? isElfFile : isFontFile, elf ? MSG_NOT_ELF : MSG_NOT_FNT);
      else if (padNew & PAD_SQUARE)
        toggleFilter(state, elf ? "elf" : "fnt");
      else if (padNew & PAD_CROSS)
        state->exit = 1;
      break;
    }
    case BROWSER_PICK_FOLDER:
      if (padNew & PAD_START) {
        if (!isDeviceList(state->path) && !findDeviceRow(state->path).readOnly) {
          std::snprintf(state->out, BROWSER_PATH_SIZE, "%s", state->path);
          state->exit = 1;
        }
      } else if (padNew & PAD_CROSS) {
        state->exit = 1;
      }
      break;
  }
}

void goUp(BrowserState* state) {
  size_t length = std::strlen(state->path);
  if (length > 0 && state->path[length - 1] == '/') state->path[--length] = '\0';
  char* slash = std::strrchr(state->path, '/');
  if (slash != nullptr) {
    std::snprintf(state->cameFrom, sizeof state->cameFrom, "%s", slash + 1);
    slash[1] = '\0';
  } else {
    std::snprintf(state->cameFrom, sizeof state->cameFrom, "%s", state->path);
    state->path[0] = '\0';
  }
  state->reload = 1;
}

void reloadFolder(BrowserState* state, bool cameUp) {
  ListingProblem problem;
  state->count = listFolder(state->path, state->nameFilter, state->list, state->mode, &problem);
  const ParsedPath folder = parseBrowserPath(state->path);
  const DeviceFamily family = folder.device->family;
  if (problem.text[0] != '\0') {
    // A device that cannot be used says why, in place of the path, until the next key.
    char message[BROWSER_MESSAGE_SIZE];
    // The device's name ("mc0:", "cdfs:") and the reason.
    const int device = static_cast<int>(std::strcspn(state->path, ":")) + 1;
    std::snprintf(message, sizeof message, "%.*s %s", device, state->path, problem.text);
    showBrowserMessage(state, message);
  }
  if (state->mode == BROWSER_BROWSE) {
    if (family == FAMILY_CARD) {
      // Not waited for: the figure appears once the card answers (see updateBrowser).
      if (requestCardInfo(state->path[2] - '0', 0, nullptr, &freeClusters, nullptr) == 0)
        freeSpaceRequested = true;
    } else if (family == FAMILY_HDD && !isVolumeList(folder)) {
      int free = controlXioDevice("pfs0:", XIO_DEVCTL_ZONE_FREE);
      int zone = controlXioDevice("pfs0:", XIO_DEVCTL_ZONE_SIZE);
      if (free >= 0 && zone >= 0) {
        freeSpaceBytes = static_cast<u32>(free) * static_cast<u32>(zone);
        freeSpaceKnown = 1;
      }
    }
  }
  state->cursor = 0;
  state->top = 0;
  if (cameUp) {
    for (int i = 0; i < state->count; ++i)
      if (std::strcmp(state->list[i].name, state->cameFrom) == 0) {
        state->cursor = i;
        state->top = i - CAME_FROM_ROWS_ABOVE;
        break;
      }
  }
  state->markCount = 0;
  std::memset(state->markFlags, 0, sizeof state->markFlags);
  state->reload = 0;
  state->goUp = 0;
}

void pollFreeSpace(const BrowserState& state) {
  if (state.mode != BROWSER_BROWSE || freeSpaceKnown || !freeSpaceRequested ||
      findDeviceRow(state.path).family != FAMILY_CARD)
    return;
  int result = 0;
  // -1: a listing waited for the request meanwhile; the count is in all the same.
  if (waitCardRequest(MC_WAIT_POLL, &result) == 0) return;
  freeSpaceRequested = false;
  freeSpaceBytes = static_cast<u32>(freeClusters) * 1024u;
  freeSpaceKnown = 1;
}

void clampCursor(BrowserState* state) {
  const int rows = listRows;
  state->cursor = std::clamp(state->cursor, 0, std::max(state->count - 1, 0));
  state->top = std::clamp(state->top, 0, std::max(state->count - rows, 0));
  if (state->cursor >= state->top + rows) state->top = state->cursor - rows + 1;
  state->top = std::min(state->top, state->cursor);
}

}  // namespace

const FileEntry* cursorEntry(const BrowserState& state) {
  if (state.cursor < 0 || state.cursor >= state.count) return nullptr;
  return &state.list[state.cursor];
}

void showBrowserMessage(BrowserState* state, const char* message) {
  std::snprintf(state->topMessage, sizeof state->topMessage, "%s", message);
  state->showPath = 0;
}

void startBrowser(BrowserState* state, char* out, int mode) {
  static const char* const START_FILTERS[] = {"*", "elf", "", "fnt"};
  state->mode =
      mode >= BROWSER_BROWSE && mode <= BROWSER_PICK_FONT ? static_cast<BrowserMode>(mode) : BROWSER_BROWSE;
  state->out = out;
  setFilter(state, START_FILTERS[state->mode]);
  std::snprintf(state->path, sizeof state->path, "%s", browserStartFolder);
  // The built-in functions are ELF-pick choices only: a font or folder pick that would open on them
  // (after an ELF pick made there) opens on the device list.
  if (state->mode != BROWSER_PICK_ELF && std::strcmp(state->path, "MISC/") == 0) state->path[0] = '\0';
  forgetMount(0);
  forgetMount(1);
  clearClipboard();
  showTitles = 0;
  // A figure left from an earlier call may be another device's.
  freeSpaceKnown = 0;
  freeSpaceRequested = false;
  state->count = 0;
  state->cursor = 0;
  state->top = 0;
  state->reload = 1;
  state->goUp = 0;
  state->cameFrom[0] = '\0';
  state->showPath = 1;
  state->topMessage[0] = '\0';
  state->detailColumn = DETAIL_NONE;
  state->markCount = 0;
  std::memset(state->markFlags, 0, sizeof state->markFlags);
  state->exit = 0;
}

void handleBrowserKeys(BrowserState* state, u32 padNew) {
  if (padNew != 0) state->showPath = 1;
  const FileEntry* entry = cursorEntry(*state);
  if (padNew & PAD_UP) {
    --state->cursor;
  } else if (padNew & PAD_DOWN) {
    ++state->cursor;
  } else if (padNew & PAD_LEFT) {
    state->cursor -= listRows / 2;
  } else if (padNew & PAD_RIGHT) {
    state->cursor += listRows / 2;
  } else if (padNew & PAD_TRIANGLE) {
    state->goUp = 1;
  } else if ((padNew & PAD_CIRCLE) && entry != nullptr && isFolderEntry(*entry)) {
    if (std::strcmp(entry->name, "..") == 0)
      state->goUp = 1;
    else
      enterFolder(state, entry->name);
  } else if (padNew & PAD_SELECT) {
    state->exit = 1;
  } else if (padNew & PAD_L1) {
    showTitles = !showTitles;
    state->reload = 1;
  }
  if (state->exit) return;
  // The mode keys act on the entry now under the cursor; a cursor moved past either end by the
  // same reading comes back first, so that no mark lands outside the list.
  state->cursor = std::clamp(state->cursor, 0, std::max(state->count - 1, 0));
  handleModeKeys(state, padNew);
}

void updateBrowser(BrowserState* state) {
  bool cameUp = state->goUp != 0;
  if (cameUp) goUp(state);
  if (state->reload) reloadFolder(state, cameUp);
  pollFreeSpace(*state);
  if (findDeviceRow(state->path).family != FAMILY_DISC && currentSettings->disc_control) (void)stopDisc();
  clampCursor(state);
}

void finishBrowser() {
  releaseMounts();
}

int runFileBrowser(char* out, int mode) {
  BrowserState* state = &browserState;
  startBrowser(state, out, mode);
  while (true) {
    waitPadReady(0, 0);
    if (readPad()) {
      handleBrowserKeys(state, pad_new);
      if (state->exit) break;
    }
    updateBrowser(state);
    drawBrowser(*state);
    presentFrame();
  }
  finishBrowser();
  return 0;
}
