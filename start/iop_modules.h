// The I/O processor's modules as start-up needs them: the presence test, the reset, the module
// loader patches and the ROM modules. The stored module groups and their loaders are in
// start/module_groups.h.
#pragma once

#include "platform/types.h"

// 1 once resetIop has run.
extern int iopWasReset;

// The identifier (not 0) of the first resident module whose name begins with name, or 0.
int moduleLoaded(const char* name);
// n rounds of 16777216 empty loop steps on the console.
void spinDelay(int n);
// Reboots the IOP with "rom0:UDNL rom0:EELOADCNF" and binds the EE side to it again.
void resetIop();
// The two module-loader patches, applied once per run.
void enableModuleLoadFromMemory();
// sio2man, mcman, mcserv and padman from rom0:, each only when it is not resident.
void loadRomModules();
