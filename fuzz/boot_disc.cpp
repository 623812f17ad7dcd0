// Any SYSTEM.CNF content, into the launcher's target buffer and into small ones: the BOOT2 path
// must never be read or written out of bounds, and a stored path must end in the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/disc_boot.h"
#include "launcher/launch_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  for (int destSize : {LAUNCH_TARGET_SIZE, 16, 2, 1}) {
    std::vector<char> dest(destSize);
    if (findBootPath(text.data(), dest.data(), destSize) == 1) {
      size_t length = strnlen(dest.data(), dest.size());
      if (length == dest.size() || length == 0) __builtin_trap();
    }
  }
  return 0;
}
