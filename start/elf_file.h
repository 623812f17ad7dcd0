// The one test whether a file is an executable ELF file, used by the launcher before a hand-over
// and by the browser for its picks and colours.
#pragma once

#include "platform/types.h"

// The executable test needs the magic and the type field of the header only.
constexpr int ELF_TYPE_OFFSET = 16;

// 1 when the first bytes of a file (size bytes of them) are the header of an executable ELF
// file, -1 otherwise.
int checkElfHeader(const u8* header, int size);

// Whether a file is an executable ELF file: 1 it is; -1 it cannot be opened, is empty, or is not
// an executable ELF file; 0 the path's device is not checked (only hdd0, mc, mass and cdfs are).
// A hard-disk path is read through "pfs0:", which is unmounted afterwards.
int isElfFile(const char* path);

// The same test for a path whose device is known already (the browser's listing places each file
// once): read through the hard disk's file service ("pfs0:") when hardDisk, else through the file
// I/O service.
int checkElfFileOn(const char* path, bool hardDisk);
