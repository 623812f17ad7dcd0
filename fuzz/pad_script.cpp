// libFuzzer target: any bytes as a pad script, read from an in-memory file; the input's first line
// also serves as the position a previous program image handed over.
#include "platform/scripts/pad_script.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/console_state.h"
#include "platform/session/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("kelp-fuzz-pad", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  std::string text(reinterpret_cast<const char*>(data), size);
  restorePadScriptPosition(text.substr(0, text.find('\n')));
  std::string error;
  loadPadScript("/proc/self/fd/" + std::to_string(fd), &error);
  findPadScriptPosition();
  loadPadScript("", nullptr);
  return 0;
}
