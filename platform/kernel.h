// The console's kernel as the system calls it: the boot ROM, caches, and program hand-over.
#pragma once

#include "platform/types.h"

// The boot ROM's region byte: 'E' on a PAL console.
constexpr u32 BOOT_ROM_REGION_ADDRESS = 0x1FC7FF52;

u8 readBootRomByte(u32 address);
// A PAL console (50 frames a second); NTSC otherwise.
inline bool isPalConsole() {
  return readBootRomByte(BOOT_ROM_REGION_ADDRESS) == 'E';
}
void flushCaches();
// n rounds of busy waiting (immediate on the host).
void spinWait(int rounds);
[[noreturn]] void exitProgram(int status);
