// Internal to platform/: the IOP's resident modules, as every room asks for them (which services
// work), and as the IOP room and the console's opening change them.
#pragma once

#include <string>

#include "platform/base/console_state.h"
#include "platform/iop.h"

// Registers a resident module (its name cut to IOP_MODULE_NAME_MAX bytes); its id.
int registerIopModule(const std::string& name, int argLength, const char* args);
// The modules a freshly booted IOP holds, in place of every module resident before.
void registerBootModules();
// The prefix test the system uses for presence ("hdd" finds "hdd_driver"); null when none matches.
const ResidentModule* findResidentModule(const char* name);
bool isModuleResident(const char* name);
