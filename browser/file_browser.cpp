// For now the browser shows nothing and every call ends as a cancel: the caller's text is kept,
// so browse mode (which the caller starts empty) picks nothing.
#include "browser/file_browser.h"

char browserStartFolder[BROWSER_PATH_SIZE];

int runFileBrowser(char* out, int mode) {
  (void)out;
  (void)mode;
  return 0;
}
