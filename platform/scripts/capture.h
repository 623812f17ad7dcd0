// Snapshots of the emulated console's screen: the picture on display as a PNG file, and the texts
// drawn into the frame on display (as the system reports them, platform/host_only.h). The pad
// script's "snap" and "text" commands call these.
#pragma once

#include "platform/host_only.h"
#include "platform/types.h"

// 0, or negative when the file cannot be written.
int saveDisplayedPicture(const char* path);
int saveScreenText(const char* path);
