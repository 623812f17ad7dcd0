// The file operations the browser's R1 menu and R2 start on the folder on show (browserState).
#pragma once

// Carries out one FileMenuItem on the marked entries, or on the entry under the cursor when none
// is marked. Results go to the top line or a dialog; the folder is listed again where it changed.
void performFileMenuItem(int item);
