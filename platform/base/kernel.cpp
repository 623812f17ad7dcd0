// The console's kernel calls that have a meaning on the host.
#include "platform/kernel.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/console_state.h"

u8 readBootRomByte(u32 address) {
  return address == BOOT_ROM_REGION_ADDRESS ? consoleState.regionByte : 0;
}

void flushCaches() {}

void spinWait(int) {}

void exitProgram(int status) {
  std::fflush(nullptr);
  std::exit(status);
}
