// The I/O processor: the remote-call layer, reset, resident modules and module loading.
// A device or service works only while the modules that provide it are resident.
#pragma once

#include "platform/types.h"

struct IopModuleInfo {
  int id;          // not 0
  char name[61];   // up to 60 bytes of the module's name
};

void initRemoteCalls();
void endRemoteCalls();
// Reboots the IOP with the given argument ("rom0:UDNL rom0:EELOADCNF"); every module goes and the
// base devices (rom0:, cdrom0:, host:) come back.
int rebootIop(const char* argument);
// Reads the IOP's synchronisation flag and acknowledges it: 1 while it is set, then 0.
int syncIop();
// The two module-loader patches: loading a module image from EE memory, and the loader check.
int patchModuleLoadFromMemory();
int patchModuleLoaderCheck();

// Resident modules in load order: 0 and *info filled, or -1 past the end.
int readResidentModule(int index, IopModuleInfo* info);

// A module file on a device (an IOP relocatable ELF); the module id (0 or more) or negative.
int loadModuleFile(const char* path, int argLength, const char* args);
// A module image from EE memory; the module id or negative; *moduleResult gets its start result.
int loadModuleImage(const void* image, int size, int argLength, const char* args, int* moduleResult);
