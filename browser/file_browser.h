// The file browser screen: browses the devices, operates on files, and picks an ELF file, a font
// file or a folder for its callers.
#pragma once

#include "browser/file_entry.h"

enum BrowserMode : int {
  BROWSER_BROWSE = 0,       // browse and operate on files; a picked ELF is started by the caller
  BROWSER_PICK_ELF = 1,     // pick an ELF file or a built-in function
  BROWSER_PICK_FOLDER = 2,  // pick a folder
  BROWSER_PICK_FONT = 3,    // pick a font file
};

// Where the next call starts; empty for the device list. A successful file pick stores the folder
// it was made in.
extern char browserStartFolder[BROWSER_PATH_SIZE];

// Runs the browser until a pick, a cancel or SELECT. out (BROWSER_PATH_SIZE bytes) receives the
// picked path; on a cancel it keeps what the caller put there. The return value carries no meaning.
int runFileBrowser(char* out, int mode);
