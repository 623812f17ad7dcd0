// The file operations the browser's R1 menu and R2 start on the folder on show (browserState).
#pragma once

#include "platform/types.h"

// Carries out one FileMenuItem on the marked entries, or on the entry under the cursor when none
// is marked. Results go to the top line or a dialog; the folder is listed again where it changed.
void performFileMenuItem(int item);

// The Get Size message for a total: "SIZE = 512 Byte", "SIZE = 1.5 KByte", "SIZE = 2.0 MByte".
void formatSizeMessage(s64 total, char* out, int outSize);
