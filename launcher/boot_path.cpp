// The BOOT2 line of a SYSTEM.CNF text; kept apart from the disc access so that it can be tested
// and fuzzed on its own.
#include <cstring>

#include "launcher/disc_boot.h"

namespace {

const char* skipBlanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

}  // namespace

int findBootPath(const char* text, char* dest, int destSize) {
  if (destSize <= 0) return 0;
  dest[0] = '\0';
  const char* p = std::strstr(text, "BOOT2");
  if (p == nullptr) return 0;
  p = skipBlanks(p + 5);
  if (*p != '\0') ++p;  // the "="
  p = skipBlanks(p);
  if (*p == '\0') return 0;
  int j = 0;
  for (;; ++j, ++p) {
    if (j >= destSize - 1) {
      // Longer than the target can hold: refused rather than cut, since a cut path names some
      // other file.
      dest[0] = '\0';
      return 0;
    }
    dest[j] = *p;
    if (j >= 3 && dest[j - 1] == ';' && dest[j] == '1') break;
    if (p[1] == '\0') break;
  }
  dest[j + 1] = '\0';
  return 1;
}
