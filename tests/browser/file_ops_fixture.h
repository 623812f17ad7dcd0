// The browser on a console of its own, driven one operation at a time: the folder on show, marks,
// the R1 menu's items carried out as the menu would, and pad scripts for the dialogs, the keyboard
// and the save screens that an operation opens.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "browser/browser_state.h"
#include "browser/clipboard.h"
#include "browser/file_browser.h"
#include "browser/file_menu.h"
#include "browser/menu_commands.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "tests/browser/browser_console.h"

class FileOpsConsole : public BrowserScreenConsole {
 protected:
  void SetUp() override {
    BrowserScreenConsole::SetUp();
    if (HasFatalFailure()) return;
    startBrowser(&state, out, BROWSER_BROWSE);
  }

  // The readings the next operation's screens take; the script must end with the operation, or the
  // program would end with it (and the test fail).
  void script(const std::string& text) {
    // A first reading with nothing held: a button still held from the last script is no new press.
    writeHostFile("ops.pad", "wait 1\n" + text + "wait 1000\n");
    std::string error;
    ASSERT_EQ(loadPadScript((folder / "ops.pad").string(), &error), 0) << error;
  }

  // Shows a folder as the browser would after entering it.
  void show(const char* path) {
    std::snprintf(state.path, sizeof state.path, "%s", path);
    state.reload = 1;
    updateBrowser(&state);
  }

  int indexOf(const std::string& name) const {
    for (int i = 0; i < state.count; ++i)
      if (name == state.list[i].name) return i;
    ADD_FAILURE() << "no entry " << name << " in " << state.path;
    return 0;
  }

  void point(const std::string& name) { state.cursor = indexOf(name); }

  void mark(const std::string& name) {
    int i = indexOf(name);
    if (!state.markFlags[i]) ++state.markCount;
    state.markFlags[i] = 1;
  }

  // Carries out a menu item the menu offers here, then lets the browser list the folder again.
  void choose(int item) {
    bool enabled[FILE_MENU_ITEM_COUNT];
    const FileEntry* entry = cursorEntry(state);
    findEnabledMenuItems(state.path, entry != nullptr ? entry->name : "", state.markCount, clipboardCount,
                         enabled);
    ASSERT_TRUE(enabled[item]) << fileMenuItemText(item) << " is not offered in " << state.path;
    state.showPath = 1;  // the key press that opened the menu
    performFileMenuItem(item);
    updateBrowser(&state);
  }

  // Files below a folder of the console: path below it -> bytes.
  using Files = std::map<std::string, std::string>;

  void writeFiles(const std::string& at, const Files& files) {
    for (const auto& [name, bytes] : files) writeHostFile(at + "/" + name, bytes);
  }

  // The regular files below a folder of the console (none when it is missing).
  Files readFiles(const std::string& at) {
    namespace fs = std::filesystem;
    Files files;
    if (!fs::exists(folder / at)) return files;
    for (const auto& item : fs::recursive_directory_iterator(folder / at))
      if (item.is_regular_file())
        files[fs::relative(item.path(), folder / at).string()] = readWholeFile(item.path());
    return files;
  }

  std::string message() const { return state.showPath ? std::string() : std::string(state.topMessage); }
};
