// The boot context: where the program was started from, worked out once at start-up from its start
// arguments and only read afterwards (configuration search, module file search, information screen).
#pragma once

#include "platform/types.h"

// The names double as the information screen's texts.
enum BootDevice : s32 {
  UNK_BOOT = 0,
  CD_BOOT = 1,
  MC_BOOT = 2,
  HOST_BOOT = 3,
  PFS_BOOT = 4,  // never assigned at start-up
  VFS_BOOT = 5,  // never assigned at start-up
  HDD_BOOT = 6,  // "host" redirected into a hard-disk folder (a "fakehost" module is resident)
  MASS_BOOT = 7,
};

constexpr int BOOT_FOLDER_SIZE = 1025;

extern BootDevice bootDevice;
// The folder of the program's own path, ending in "/", "\" or ":"; empty when the path gives none.
extern char bootFolder[BOOT_FOLDER_SIZE];

// The boot folder from the start arguments, into folder (BOOT_FOLDER_SIZE bytes):
//   no arguments: "host:"; two or more: "mc0:/MORVENT/";
//   one: argv[0] cut after its last "/", else its last "\", else its last ":".
// A single argument with none of the three, or whose folder would not fit 1024 characters, gives an
// empty folder (start-up goes on with it, as UNK_BOOT: the configuration then comes from a card).
void findBootFolder(int argc, char** argv, char* folder);
// The device kind from the folder's beginning: "cd", "mc", "host" (HDD_BOOT while a "fakehost"
// module is resident), "mass"; anything else UNK_BOOT.
BootDevice findBootDevice(const char* folder);
// Sets bootFolder and bootDevice.
void setupBootContext(int argc, char** argv);
