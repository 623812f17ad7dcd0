#include "launcher/launch_paths.h"

#include <cstdio>
#include <cstring>

namespace {

// The part of a text from character index `from` on, or the empty text for a shorter text.
const char* textFrom(const char* text, size_t from) {
  return std::strlen(text) >= from ? text + from : "";
}

}  // namespace

bool pathBeginsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int formatMassTarget(const char* entry, char* out, int outSize) {
  int written = std::snprintf(out, outSize, "mass:%s", textFrom(entry, 6));
  if (written < 0 || written >= outSize) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}
