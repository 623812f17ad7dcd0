// A console folder for one fuzzing run: made once, in memory where the host has a memory file system
// (/dev/shm), with the device folders the targets write into, and removed when the run ends. A run
// that crashed or was interrupted ends without its exit handlers; the folder names the process, and
// the next run removes the folders of processes that are gone.
#pragma once

#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/session/console.h"
#include "start/iop_modules.h"

inline void removeFuzzConsole();

constexpr const char* FUZZ_CONSOLE_PREFIX = "kelp-fuzz-";

// Removes the console folders ("kelp-fuzz-PID-XXXXXX") that runs left behind whose process is gone.
inline void removeStaleFuzzConsoles(const std::filesystem::path& base) {
  std::error_code error;
  const std::string prefix = FUZZ_CONSOLE_PREFIX;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(base, error)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string pid = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    std::error_code ignored;
    if (std::filesystem::exists("/proc/" + pid, ignored) || ignored) continue;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

inline const std::string& fuzzConsoleFolder() {
  static const std::string folder = [] {
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    removeStaleFuzzConsoles(base);
    std::string pattern = (base / (FUZZ_CONSOLE_PREFIX + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    for (const char* device :
         {"mc0/SYS-CONF", "mc1", "rom0", "mass", "hdd0/APPS", "hdd0/DATA", "cdrom", "host"})
      std::filesystem::create_directories(std::filesystem::path(pattern) / device);
    return pattern;
  }();
  static const bool removedAtExit = (std::atexit(removeFuzzConsole), true);
  (void)removedAtExit;
  return folder;
}

inline void removeFuzzConsole() {
  std::error_code ignored;
  std::filesystem::remove_all(fuzzConsoleFolder(), ignored);
}

// Opens the fuzz console once, with a freshly booted IOP and the ROM modules (memory cards, pad).
inline void openFuzzConsoleWithCards() {
  static const bool opened = [] {
    if (openConsole(fuzzConsoleFolder()) != 0) std::abort();
    resetIop();
    loadRomModules();
    return true;
  }();
  (void)opened;
}

// Writes bytes as a file of the fuzz console (relative path such as "mc0/SYS-CONF/KELP.CNF").
inline void writeFuzzFile(const std::string& relative, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen((fuzzConsoleFolder() + "/" + relative).c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}
