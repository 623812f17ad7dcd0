// Path forms of the launch dispatch. Pure functions: no device is touched here.
#pragma once

#include "platform/types.h"

// launchTarget holds up to 1024 characters, launchPartition "hdd0:" and a partition name of at
// most 50 characters.
constexpr int LAUNCH_TARGET_SIZE = 1025;
constexpr int LAUNCH_PARTITION_SIZE = 56;

// Whether text begins with prefix (case-sensitive), the dispatch's device test.
bool pathBeginsWith(const char* text, const char* prefix);

// The USB mass-storage form of an entry: "mass:" followed by the entry from its seventh character
// on (mass:/APPS/X.ELF gives mass:APPS/X.ELF). 0, or -1 when it does not fit (out is then empty).
int formatMassTarget(const char* entry, char* out, int outSize);
