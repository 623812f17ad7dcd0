// Path forms of the launch dispatch and the executable test on an ELF header. Pure functions: no
// device is touched here.
#pragma once

#include "platform/elf.h"
#include "platform/types.h"

// launchTarget holds up to 1024 characters, launchPartition "hdd0:" and a partition name of at
// most 50 characters.
constexpr int LAUNCH_TARGET_SIZE = 1025;
constexpr int LAUNCH_PARTITION_SIZE = 56;

// The executable test needs the magic and the type field of the header only.
constexpr int ELF_TYPE_OFFSET = 16;

// Whether text begins with prefix (case-sensitive), the dispatch's device test.
bool pathBeginsWith(const char* text, const char* prefix);

// The USB mass-storage form of an entry: "mass:" followed by the entry from its seventh character
// on (mass:/APPS/X.ELF gives mass:APPS/X.ELF). 0, or -1 when it does not fit (out is then empty).
int formatMassTarget(const char* entry, char* out, int outSize);

// 1 when the first bytes of a file (size bytes of them) are the header of an executable ELF
// file, -1 otherwise.
int checkElfHeader(const u8* header, int size);
