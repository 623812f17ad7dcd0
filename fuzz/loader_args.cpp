// libFuzzer target: any bytes as the loader stage's start arguments (NUL-separated, up to four), taken
// as the stage takes them, and a target it takes redirected as a partition target is.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "loader/loader_stage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (parts.size() < 4 && start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& part : parts) argv.push_back(part.data());
  LoaderArgs args;
  const char* reason = "";
  if (takeLoaderArgs(static_cast<int>(argv.size()), argv.data(), &args, &reason) == 0) {
    if (strnlen(args.target, sizeof args.target) == sizeof args.target) __builtin_trap();
    char folder[LOADER_TARGET_SIZE];
    char hostTarget[LOADER_TARGET_SIZE];
    formHostRedirection(args.target, folder, hostTarget);
  }
  return 0;
}
