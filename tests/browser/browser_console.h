// A console of its own for the browser tests: both card slots, a hard disk, a USB device and a disc
// tray, the default settings and the message table, and a browser with nothing listed or mounted.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_state.h"
#include "browser/file_browser.h"
#include "browser/listing.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/font.h"
#include "display/layout.h"
#include "display/screen.h"
#include "start/partitions.h"
#include "tests/common/empty_pad_script.h"
#include "tests/config/temp_console.h"

class BrowserConsole : public TempConsole {
 protected:
  Settings settings{};
  std::unique_ptr<FileEntry[]> list = std::make_unique<FileEntry[]>(ENTRY_CAPACITY);
  int count = 0;

  void SetUp() override {
    TempConsole::SetUp();
    if (HasFatalFailure()) return;
    for (const char* part : {"hdd0", "mass", "cdrom"}) makeHostFolder(part);
    reopen();
    forgetLoadedGroups();
    setDefaultSettings(&settings);
    currentSettings = &settings;
    createMessageTable();
    setupScreen(0);  // for the status line the hard-disk group shows
    hddPartitionCount = 0;
    forgetMount(0);
    forgetMount(1);
    showTitles = 0;
    loadEmptyPadScript();  // a screen that asks for keys the test did not give fails the test at once
  }

  void TearDown() override {
    loadPadScript("", nullptr);
    releaseMounts();
    currentSettings = nullptr;
    TempConsole::TearDown();
  }

  // An icon.sys of size bytes holding title at offset 192.
  static std::string iconSys(const std::string& title, size_t size = 964) {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data() + 192, title.data(),
                std::min<size_t>(title.size(), size > 192 ? size - 192 : 0));
    return bytes;
  }

  // The header of an executable ELF file (type 2), which is all the ELF test reads.
  static std::string elfFile() {
    std::string bytes(64, '\0');
    std::memcpy(bytes.data(),
                "\x7F"
                "ELF\x01\x01\x01",
                7);
    bytes[16] = 2;
    return bytes;
  }

  // The ROM font of the build as both fonts, and the layout metrics that follow from it.
  void loadSystemFonts() {
    std::filesystem::copy_file(std::filesystem::path(KELP_BUILD_DIR) / "fonts" / "KROM",
                               folder / "rom0" / "KROM", std::filesystem::copy_options::overwrite_existing);
    unloadAsciiFont();
    unloadKanjiFont();
    ASSERT_EQ(loadAsciiFont("systemfont"), 0);
    ASSERT_EQ(loadKanjiFont("systemfont"), 0);
    updateLayoutMetrics();
  }

  int listAt(const char* path, const char* filter = "*", int mode = 0) {
    count = listFolder(path, filter, list.get(), mode);
    return count;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(list[i].name);
    return result;
  }

  const FileEntry* find(const std::string& name) const {
    for (int i = 0; i < count; ++i)
      if (name == list[i].name) return &list[i];
    return nullptr;
  }
};

// The same console with the system fonts loaded and the browser's own state at hand, for tests that
// drive the browser screen.
class BrowserScreenConsole : public BrowserConsole {
 protected:
  BrowserState& state = browserState;
  char out[BROWSER_PATH_SIZE] = "";

  void SetUp() override {
    BrowserConsole::SetUp();
    if (HasFatalFailure()) return;
    loadSystemFonts();
    browserStartFolder[0] = '\0';
  }
};
