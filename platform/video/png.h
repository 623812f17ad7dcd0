// PNG files of RGB pictures (libpng).
#pragma once

#include "platform/types.h"

// rgb: width x height pixels, 3 bytes each, row by row. 0, or negative when the file cannot be
// written (nothing is left behind then).
int writePngFile(const char* path, const u8* rgb, int width, int height);
