// The file browser screen: browses the devices, operates on files, and picks an ELF file, a font
// file or a folder for its callers.
#pragma once

enum BrowserMode : int {
  BROWSER_BROWSE = 0,       // browse and operate on files; a picked ELF is started by the caller
  BROWSER_PICK_ELF = 1,     // pick an ELF file or a built-in function
  BROWSER_PICK_FOLDER = 2,  // pick a folder
  BROWSER_PICK_FONT = 3,    // pick a font file
};

// A browser path: up to 1039 characters and the terminator.
constexpr int BROWSER_PATH_SIZE = 1040;

// Where the next call starts; empty for the device list.
extern char browserStartFolder[BROWSER_PATH_SIZE];

// Runs the browser until a pick, a cancel or SELECT. out (BROWSER_PATH_SIZE bytes) receives the
// picked path; on a cancel it keeps what the caller put there. The return value carries no meaning.
int runFileBrowser(char* out, int mode);
