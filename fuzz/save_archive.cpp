// Any bytes as a .psu file on the USB device, read as Import psu reads it before it writes
// anything: nothing is read or written past the record table, a count above 2,048 or a name that
// could leave the save folder is always refused, and every entry's data lies inside the file.
#include "browser/save_archive.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/save_formats.h"
#include "config/settings.h"
#include "fuzz/fuzz_console.h"
#include "fuzz/save_record_check.h"
#include "platform/iop.h"
#include "platform/session/console.h"
#include "start/module_groups.h"

namespace {

Settings fuzzSettings;
SaveRecord contents;

void prepare() {
  hostOptions.headless = true;
  if (openConsole(fuzzConsoleFolder()) != 0) std::abort();
  setDefaultSettings(&fuzzSettings);
  currentSettings = &fuzzSettings;
  loadUsbModules();
}

bool isPlain(const char* name) {
  size_t length = strnlen(name, SAVE_NAME_SIZE + 1);
  return length > 0 && length <= SAVE_NAME_SIZE && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0 && std::strpbrk(std::string(name, length).c_str(), "/\\:") == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool prepared = (prepare(), true);
  (void)prepared;
  writeFuzzFile("mass/x.psu", data, size);
  FileEntry entry{};
  std::strcpy(entry.name, "x.psu");
  entry.attributes = ATTR_FILE;
  int result = readSaveArchive("mass:/", entry, &contents);
  // The other formats are told by their first bytes and checked by their own targets' rules.
  if (findSaveFormat(data, size < PSU_RECORD_SIZE ? size : PSU_RECORD_SIZE) != SAVE_FORMAT_PSU) {
    checkFuzzRecord(result, contents);
    return 0;
  }
  if (size < PSU_RECORD_SIZE && result != IMPORT_TOO_SHORT) __builtin_trap();
  if (result != 0) return 0;
  if (contents.count < 0 || contents.count > PSU_ENTRY_MAX || !isPlain(contents.folder)) __builtin_trap();
  if (contents.title[SAVE_TITLE_SIZE - 1] != '\0' || contents.source != SAVE_SOURCE_FILE) __builtin_trap();
  for (int i = 0; i < contents.count; ++i) {
    const SaveEntry& entry = contents.entries[i];
    if (static_cast<u64>(entry.dataOffset) + entry.size > size) __builtin_trap();
    if ((entry.attr & PSU_MODE_FOLDER_BIT) != 0 || !isPlain(entry.name)) __builtin_trap();
  }
  return 0;
}
