// The R1 menu's items carried out on the folder on show, and the messages the browser shows after
// each: the clipboard, paste, delete, rename, new folder, sizes and the save archives.
#include "browser/menu_commands.h"

#include <cstdio>
#include <cstring>

#include "browser/browser_state.h"
#include "browser/clipboard.h"
#include "browser/file_menu.h"
#include "browser/file_ops.h"
#include "browser/listing.h"
#include "browser/save_archive.h"
#include "config/keyboard.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/dialogs.h"
#include "display/gs.h"
#include "display/screen.h"

namespace {

// The length the keyboard is given for new names.
constexpr int NAME_KEYBOARD_LENGTH = 36;
constexpr int MESSAGE_SIZE = BROWSER_MESSAGE_SIZE;

bool isMarked(const BrowserState& state, int index) {
  // The flags count only while markCount is above zero, so flags still set after the count is
  // cleared are not taken for marks.
  return state.markCount > 0 && state.markFlags[index] != 0;
}

// The entries an item works on: the marked ones in list order, else the cursor entry. Calls visit
// for each until it returns false; false when one did.
template <typename Visit>
bool forEachTarget(BrowserState* state, Visit visit) {
  // With no marks the item falls to the cursor entry. When there is none, visit is not called and
  // the result is still true, since nothing failed.
  if (state->markCount == 0) {
    const FileEntry* entry = cursorEntry(*state);
    return entry == nullptr || visit(*entry);
  }
  // Starts at 1 because a folder's list opens with "..", which must not be copied, cut or deleted
  // as an entry.
  for (int i = 1; i < state->count; ++i)
    if (isMarked(*state, i) && !visit(state->list[i])) return false;
  return true;
}

void copyToClipboard(BrowserState* state, bool cut) {
  if (cursorEntry(*state) == nullptr) return;
  std::snprintf(clipboardSource, sizeof clipboardSource, "%s", state->path);
  // A new copy or cut replaces what the clipboard held. The source path is stored beside the
  // entries because paste passes on only the destination.
  clipboardCount = 0;
  forEachTarget(state, [](const FileEntry& entry) {
    clipboardEntries[clipboardCount++] = entry;
    return true;
  });
  clipboardCut = cut ? 1 : 0;
  showBrowserMessage(state, msgText(MSG_COPIED_TO_CLIPBOARD));
}

void paste(BrowserState* state) {
  showStatusLine(msgText(MSG_PASTING));
  if (pasteClipboard(state->path) < 0) {
    showBrowserMessage(state, msgText(MSG_PASTE_FAILED));  // a failed cut stays on the clipboard
  } else {
    // A finished cut empties the clipboard, so the same entries are not pasted again from a folder
    // they have left; a copy stays and can be pasted again.
    if (clipboardCut) clipboardCount = 0;
    freeSpaceKnown = 0;
  }
  // Set on success and failure alike, since a paste that stops partway may still have changed the
  // folder.
  state->reload = 1;
}

void deleteTargets(BrowserState* state) {
  dimScreen();
  char question[ENTRY_NAME_SIZE + MSG_SLOT_SIZE + 4];
  const FileEntry* entry = cursorEntry(*state);
  if (entry == nullptr) return;
  if (state->markCount > 0) {
    std::snprintf(question, sizeof question, "%s", msgText(MSG_DELETE_MARKED_CONFIRM));
  } else {
    bool folder = isFolderEntry(*entry);
    // The question names the entry as the list shows it: a folder by its title while titles show,
    // any other folder by its name with a slash, such as "SAVES/", and a file by its bare name.
    bool titled = folder && showTitles && entry->title[0] != '\0';
    std::snprintf(question, sizeof question, "%s%s", titled ? entry->title : entry->name,
                  folder && !titled ? "/" : "");
  }
  std::snprintf(question + std::strlen(question), sizeof question - std::strlen(question), "\n%s",
                msgText(MSG_DELETE_CONFIRM));
  if (confirmDialog(question) != 1) return;
  const char* path = state->path;
  // The first entry that fails ends the run: the ones before it are already deleted and the ones
  // after it are left alone.
  bool deleted = forEachTarget(state, [path](const FileEntry& target) {
    showEntryNotice(target, msgText(MSG_DELETING));
    return deleteEntry(path, target) >= 0;
  });
  if (!deleted) {
    showBrowserMessage(state, msgText(MSG_DELETE_FAILED));
    return;
  }
  freeSpaceKnown = 0;
  state->reload = 1;
}

void rename(BrowserState* state) {
  const FileEntry* entry = cursorEntry(*state);
  if (entry == nullptr) return;
  dimScreen();
  char name[ENTRY_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s", entry->name);
  if (runKeyboard(name, NAME_KEYBOARD_LENGTH) < 0) return;
  if (renameEntry(state->path, *entry, name) < 0) {
    showBrowserMessage(state, msgText(MSG_RENAME_FAILED));
    return;
  }
  state->reload = 1;
}

void makeNewFolder(BrowserState* state) {
  dimScreen();
  char name[ENTRY_NAME_SIZE] = "";
  if (runKeyboard(name, NAME_KEYBOARD_LENGTH) < 0) return;
  size_t length = std::strlen(state->path);
  // The path is about to grow by the name and a closing slash, with a byte left for the
  // terminator: "mc0:/SAVE/" with "NEW" takes 10 + 3 + 1 = 14 characters, so 15 bytes. Tested
  // before makeFolder, so that no folder is made whose path would not fit.
  if (length + std::strlen(name) + 1 >= sizeof state->path) {
    showBrowserMessage(state, msgText(MSG_NEW_DIR_FAILED));
    return;
  }
  int result = makeFolder(state->path, name);
  if (result == -17) {
    showBrowserMessage(state, msgText(MSG_DIR_EXISTS));
  } else if (result < 0) {
    showBrowserMessage(state, msgText(MSG_NEW_DIR_FAILED));
  } else {
    // Extends the path itself, so the reload lists the inside of the new folder, not the folder it
    // was made in.
    std::snprintf(state->path + length, sizeof state->path - length, "%s/", name);
    state->reload = 1;
  }
}

void getSize(BrowserState* state) {
  showStatusLine(msgText(MSG_CHECKING_SIZE));
  s64 total = 0;
  const char* path = state->path;
  // One entry without a size gives up the whole sum, so a partial total is not shown as the size.
  bool sized = forEachTarget(state, [path, &total](const FileEntry& entry) {
    s64 size = entrySize(path, entry);
    if (size < 0) return false;
    total += size;
    return true;
  });
  char message[MESSAGE_SIZE];
  if (sized)
    formatSizeMessage(total, message, sizeof message);
  else
    std::snprintf(message, sizeof message, "%s", msgText(MSG_GET_SIZE_FAILED));
  showBrowserMessage(state, message);
}

// After an export or an import: the failure with its code, or where the save went, the listing then
// read again and the free space counted again.
void showSaveResult(BrowserState* state, int result, MessageId failed, MessageId done, const char* target) {
  char message[MESSAGE_SIZE];
  if (result < 0) {
    std::snprintf(message, sizeof message, "%s %d", msgText(failed), result);
    showBrowserMessage(state, message);
    return;
  }
  std::snprintf(message, sizeof message, "%s %s", msgText(done), target);
  showBrowserMessage(state, message);
  freeSpaceKnown = 0;
  state->reload = 1;
}

void exportCursorSave(BrowserState* state) {
  const FileEntry* entry = cursorEntry(*state);
  if (entry == nullptr) return;
  dimScreen();
  int result = exportSave(state->path, *entry);
  const char* target = currentSettings->export_dir[0] != '\0' ? currentSettings->export_dir : state->path;
  showSaveResult(state, result, MSG_EXPORT_FAILED, MSG_EXPORT_TO, target);
}

void importCursorSave(BrowserState* state) {
  const FileEntry* entry = cursorEntry(*state);
  if (entry == nullptr) return;
  dimScreen();
  int result = importSave(state->path, *entry);
  // A result of zero or more tells the card: 0 is reported as "mc0:/" and any higher value as
  // "mc1:/". For a negative result showSaveResult returns before it uses this text.
  showSaveResult(state, result, MSG_IMPORT_FAILED, MSG_IMPORT_TO, result == 0 ? "mc0:/" : "mc1:/");
}

void copy(BrowserState* state) {
  copyToClipboard(state, false);
}

void cut(BrowserState* state) {
  copyToClipboard(state, true);
}

}  // namespace

// clang-format off
constexpr FileMenuRow FILE_MENU_ROWS[FILE_MENU_ITEM_COUNT] = {
    // item                text                 needs                                     command
    {FILE_MENU_COPY,       MSG_MENU_COPY,       MENU_NEEDS_ENTRY,                         copy},
    {FILE_MENU_CUT,        MSG_MENU_CUT,        MENU_NEEDS_ENTRY,                         cut},
    {FILE_MENU_PASTE,      MSG_MENU_PASTE,      MENU_NEEDS_CLIPBOARD,                     paste},
    {FILE_MENU_DELETE,     MSG_MENU_DELETE,     MENU_NEEDS_ENTRY,                         deleteTargets},
    {FILE_MENU_RENAME,     MSG_MENU_RENAME,     MENU_NEEDS_ENTRY | MENU_NEEDS_NO_MARKS,   rename},
    {FILE_MENU_NEW_DIR,    MSG_MENU_NEW_DIR,    MENU_NEEDS_NOTHING,                       makeNewFolder},
    {FILE_MENU_GET_SIZE,   MSG_MENU_GET_SIZE,   MENU_NEEDS_ENTRY,                         getSize},
    {FILE_MENU_EXPORT_PSU, MSG_MENU_EXPORT_PSU, MENU_NEEDS_ENTRY | MENU_NEEDS_NO_MARKS,   exportCursorSave},
    {FILE_MENU_IMPORT_PSU, MSG_MENU_IMPORT_PSU, MENU_NEEDS_ENTRY | MENU_NEEDS_NO_MARKS,   importCursorSave},
};
// clang-format on

namespace {

// performFileMenuItem uses the item number as the row index, so a row out of place would run
// another item's command. Checking at compile time makes that a build error.
constexpr bool areRowsInItemOrder() {
  for (int i = 0; i < FILE_MENU_ITEM_COUNT; ++i)
    if (FILE_MENU_ROWS[i].item != i) return false;
  return true;
}
static_assert(areRowsInItemOrder(), "FILE_MENU_ROWS: row i is item i");

}  // namespace

void formatSizeMessage(s64 total, char* out, int outSize) {
  // The unit is chosen before the value is rounded to one decimal: 1536 gives "SIZE = 1.5 KByte",
  // while 1048575, one byte short of the next unit, gives "SIZE = 1024.0 KByte".
  if (total < 1024)
    std::snprintf(out, outSize, "SIZE = %d Byte", static_cast<int>(total));
  else if (total < 1048576)
    std::snprintf(out, outSize, "SIZE = %.1f KByte", static_cast<double>(total) / 1024.0);
  else
    std::snprintf(out, outSize, "SIZE = %.1f MByte", static_cast<double>(total) / 1048576.0);
}

void performFileMenuItem(int item) {
  // A number outside the table is ignored. The row's needs are not tested here; the commands that
  // work on entries handle a missing cursor entry themselves.
  if (item >= 0 && item < FILE_MENU_ITEM_COUNT) FILE_MENU_ROWS[item].perform(&browserState);
}
