// libFuzzer target: any bytes as rom0/ROMVER, whose fifth byte makes the console PAL or NTSC.
#include <cstdint>

#include "fuzz/fuzz_console.h"
#include "platform/session/console.h"
#include "platform/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeFuzzFile("rom0/ROMVER", data, size);
  if (openConsole(fuzzConsoleFolder()) != 0) std::abort();
  bool pal = isPalConsole();
  if (pal != (size > 4 && data[4] == 'E')) __builtin_trap();
  return 0;
}
