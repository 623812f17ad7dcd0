// libFuzzer target: any bytes as KELP.CNF on memory card 0, loaded into the settings record (value
// conversion and range rules), saved again and loaded once more: the second load must read what the
// save wrote.
#include "config/settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/messages.h"
#include "fuzz/fuzz_console.h"
#include "platform/session/console.h"
#include "platform/memcard.h"
#include "start/boot.h"
#include "start/iop_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool opened = [] {
    openFuzzConsoleWithCards();
    initMemoryCardService(0);
    createMessageTable();
    bootDevice = HOST_BOOT;
    std::strcpy(bootFolder, "host:");
    return true;
  }();
  (void)opened;
  writeFuzzFile("mc0/SYS-CONF/KELP.CNF", data, size);
  char status[STATUS_TEXT_SIZE];
  loadSettings(status);
  Settings first = *currentSettings;
  saveSettings(status);
  loadSettings(status);
  // What was saved reads back the same (and a save that failed left the file as it was).
  if (std::memcmp(&first, currentSettings, sizeof first) != 0) __builtin_trap();
  freeSettings();
  return 0;
}
