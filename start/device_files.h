// Whole files on the console's devices, as the system reads and saves them: one read of a whole
// file, one save that never leaves a file half-written, and the "mc:" form that names a file on
// whichever memory card holds it.
#pragma once

#include "platform/types.h"

// Reads the whole file into a new buffer (release with delete[]) that holds its bytes and a NUL
// after them; *size gets the byte count without the NUL. Null when the file cannot be opened, read
// or held.
u8* readDeviceFile(const char* path, int* size);

// The name beside a file that a save writes first: the file's name with ".NEW" after it.
constexpr const char DEVICE_FILE_NEW_SUFFIX[] = ".NEW";

// Saves size bytes as the file at path so that a failure never costs the old file: the bytes go
// into a new file beside it, which replaces the old one only once it is written whole and closed.
// A new file cut short (a full card, a failing device) is removed again. 0 saved; -1 the new file
// cannot be created (the path or its new name does not fit, a read-only device, no such folder);
// -2 a write, the close or the replacement failed. In every failure the old file is as it was.
int writeDeviceFile(const char* path, const void* data, int size);

// The path a name stands for: "mc:REST" is "mc0:REST" when exists() says card 0 holds it, else
// "mc1:REST" when card 1 does; any other name stands for itself, unchecked. path gets pathSize
// bytes. 0, or -1 (path empty) when neither card holds an "mc:" name or the path does not fit.
// exists() returns 0 or more for a file that is there.
int searchCardPath(const char* name, char* path, int pathSize, int (*exists)(const char* path));
