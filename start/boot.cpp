// The boot context from the start arguments.
#include "start/boot.h"

#include <cstdio>
#include <cstring>

#include "start/iop_modules.h"

// Reduces the start arguments to a folder text, then derives the device kind from that text's
// prefix. setupBootContext fills both globals; before it runs they hold UNK_BOOT and an empty
// folder. Module loading later reads them directly.
BootDevice bootDevice = UNK_BOOT;
char bootFolder[BOOT_FOLDER_SIZE] = "";

void findBootFolder(int argc, char** argv, char* folder) {
  folder[0] = '\0';
  if (argc <= 0) {
    std::snprintf(folder, BOOT_FOLDER_SIZE, "host:");
    return;
  }
  if (argc >= 2) {
    std::snprintf(folder, BOOT_FOLDER_SIZE, "mc0:/MORVENT/");
    return;
  }
  const char* path = argv != nullptr ? argv[0] : nullptr;
  if (path == nullptr) return;
  // Each separator is tried only when the one before is absent: "cdrom0:\APP.ELF" has no "/", so
  // the backslash decides and the folder is "cdrom0:\".
  const char* cut = std::strrchr(path, '/');
  if (cut == nullptr) cut = std::strrchr(path, '\\');
  if (cut == nullptr) cut = std::strrchr(path, ':');
  if (cut == nullptr) return;
  // A folder cut short would name another folder: one that does not fit is no folder at all.
  size_t length = static_cast<size_t>(cut - path) + 1;
  if (length > BOOT_FOLDER_SIZE - 1) return;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
}

BootDevice findBootDevice(const char* folder) {
  if (std::strncmp(folder, "cd", 2) == 0) return CD_BOOT;
  if (std::strncmp(folder, "mc", 2) == 0) return MC_BOOT;
  // The resident module list is read at this moment, so the answer for "host" depends on when the
  // call is made.
  if (std::strncmp(folder, "host", 4) == 0) return moduleLoaded("fakehost") != 0 ? HDD_BOOT : HOST_BOOT;
  if (std::strncmp(folder, "mass", 4) == 0) return MASS_BOOT;
  return UNK_BOOT;
}

void setupBootContext(int argc, char** argv) {
  findBootFolder(argc, argv, bootFolder);
  bootDevice = findBootDevice(bootFolder);
}
