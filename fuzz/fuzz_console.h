// A console folder for one fuzzing run: made once, in memory where the host has a memory file system
// (/dev/shm), with the device folders the targets write into, and removed when the run ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/session/console.h"
#include "start/iop_modules.h"

inline void removeFuzzConsole();

inline const std::string& fuzzConsoleFolder() {
  static const std::string folder = [] {
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "kelp-fuzz-XXXXXX").string();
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
