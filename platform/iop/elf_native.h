// Inside the host: the program of the host's own kind (x86-64) that the last ELF load put into EE
// memory. Starting a thread at its entry point runs it natively in place of the running program.
#pragma once

#include <vector>

#include "platform/elf.h"

struct NativeElfImage {
  bool loaded = false;
  u32 entry = 0;
  std::vector<ElfSegment> segments;  // its whole program-header table, in file order
  std::vector<u8> header;            // the 64-byte ELF header as read
  u32 tableOffset = 0;
  std::vector<u8> table;  // the program-header table as read
};

extern NativeElfImage nativeElfImage;

// Whether the last ELF load was a program for the console's processor (32-bit little-endian MIPS).
extern bool consoleProgramLoaded;
