// libFuzzer target: any bytes as console.ini, read when the console opens, then the settings the
// services read from it (card capacity, faults, disc detection) asked for.
#include <cstdint>

#include "fuzz/fuzz_console.h"
#include "platform/session/console.h"
#include "platform/disc.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "start/iop_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeFuzzFile("console.ini", data, size);
  hostOptions.headless = true;
  if (openConsole(fuzzConsoleFolder()) != 0) return 0;
  hostOptions.headless = true;
  loadRomModules();
  for (int port = 0; port < 2; ++port) {
    int freeClusters = 0;
    int result = 0;
    if (requestCardInfo(port, 0, nullptr, &freeClusters, nullptr) == 0)
      waitCardRequest(MC_WAIT_BLOCK, &result);
  }
  int fd = openFile("mc0:/F", FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (fd >= 0) {
    writeFile(fd, data, static_cast<int>(size < 4096 ? size : 4096));
    closeFile(fd);
    removeFile("mc0:/F");
  }
  readConsoleSetting("run_mips");
  return 0;
}
