// Any bytes as a save folder's icon.sys on a memory card, read alone and as a listing reads a
// folder's titles together (both alike), and any 64 bytes converted for display: nothing is read or
// written past the 65-byte title buffers, and the converted title is never longer than the raw one.
#include "browser/save_title.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_console.h"
#include "platform/iop.h"
#include "platform/session/console.h"

namespace {

void prepare() {
  std::filesystem::create_directories(fuzzConsoleFolder() + "/mc0/SAVE");
  hostOptions.headless = true;
  if (openConsole(fuzzConsoleFolder()) != 0) std::abort();
  for (const char* module : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV"}) loadModuleFile(module, 0, nullptr);
}

void checkConversion(const char* raw) {
  char out[SAVE_TITLE_SIZE] = {};
  convertTitle(raw, out);
  if (out[SAVE_TITLE_SIZE - 1] != '\0' || std::strlen(out) > strnlen(raw, SAVE_TITLE_SIZE - 1))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool prepared = (prepare(), true);
  (void)prepared;
  // The conversion alone, on the first 64 bytes as a title buffer holds them.
  char raw[SAVE_TITLE_SIZE] = {};
  std::memcpy(raw, data, size < 64 ? size : 64);
  checkConversion(raw);

  // The whole input as icon.sys.
  writeFuzzFile("mc0/SAVE/icon.sys", data, size);
  FileEntry entry{};
  std::strcpy(entry.name, "SAVE");
  entry.attributes = ATTR_FOLDER;
  char title[SAVE_TITLE_SIZE];
  std::memset(title, 0x55, sizeof title);
  int result = readSaveTitle("mc0:/", entry, title);
  if ((result == 0) != (size >= ICON_SYS_MIN_SIZE)) __builtin_trap();
  // The listing's way, the folder's titles read together: the same answer and bytes.
  int index = 0;
  char together[1][SAVE_TITLE_SIZE];
  int togetherResult = 1;
  readSaveTitles("mc0:/", &entry, &index, 1, together, &togetherResult);
  if (togetherResult != result || (result == 0 && std::memcmp(together[0], title, SAVE_TITLE_SIZE) != 0))
    __builtin_trap();
  if (result == 0) {
    if (title[SAVE_TITLE_SIZE - 1] != '\0' ||
        std::memcmp(title, data + ICON_SYS_TITLE_OFFSET, strnlen(title, 64)) != 0)
      __builtin_trap();
    checkConversion(title);
  }
  return 0;
}
