// The IOP's resident modules and the services they make work (isIopServiceReady, platform/iop.h).
#include "platform/base/iop_state.h"

#include <cstring>

namespace {

// The modules of a freshly booted IOP that the system may ask for: the file I/O service with the ROM
// and disc drivers (rom0:, cdrom0:, host:).
constexpr const char* IOP_BASE_MODULES[] = {"System_Memory_Manager", "Module_Manager", "IO/File_Manager",
                                            "rom0_driver",           "cdvd_driver",    "FILEIO_service",
                                            "LoadModuleByEE"};

// Each service with the modules it needs, all of them; a service may need another's modules as well.
// Two names on one line are alternatives (either module will do).
struct ServiceModules {
  IopService service;
  IopService needs;  // IOP_SERVICE_BASE: nothing more
  const char* modules[4][2];
};

constexpr ServiceModules SERVICE_MODULES[] = {
    {IOP_SERVICE_BASE, IOP_SERVICE_BASE, {}},
    {IOP_SERVICE_EXTENDED_FILE_IO,
     IOP_SERVICE_BASE,
     {{IOP_MODULE_FILE_MANAGER}, {IOP_MODULE_FILE_MANAGER_RPC}}},
    {IOP_SERVICE_MEMORY_CARD,
     IOP_SERVICE_BASE,
     {{IOP_MODULE_SIO2MAN}, {IOP_MODULE_MCMAN}, {IOP_MODULE_MCSERV}}},
    {IOP_SERVICE_PAD, IOP_SERVICE_BASE, {{IOP_MODULE_SIO2MAN}, {IOP_MODULE_PADMAN}}},
    {IOP_SERVICE_HARD_DISK,
     IOP_SERVICE_EXTENDED_FILE_IO,
     {{IOP_MODULE_DEV9}, {IOP_MODULE_ATAD}, {IOP_MODULE_HDD}, {IOP_MODULE_PFS}}},
    {IOP_SERVICE_USB_MASS, IOP_SERVICE_BASE, {{IOP_MODULE_USBD, IOP_MODULE_USBD_ELF}, {IOP_MODULE_USB_MASS}}},
    {IOP_SERVICE_DISC, IOP_SERVICE_BASE, {{IOP_MODULE_CDFS}}},
    {IOP_SERVICE_NETWORK, IOP_SERVICE_BASE, {{IOP_MODULE_TCPIP}, {IOP_MODULE_SMAP}}},
    {IOP_SERVICE_HOST_REDIRECT, IOP_SERVICE_BASE, {{IOP_MODULE_FAKEHOST}}},
};

}  // namespace

int registerIopModule(const std::string& name, int argLength, const char* args) {
  ResidentModule module;
  module.id = consoleState.nextModuleId++;
  module.name = name.substr(0, IOP_MODULE_NAME_MAX);
  if (argLength > 0) module.args.assign(args, args + argLength);
  consoleState.modules.push_back(module);
  return module.id;
}

void registerBootModules() {
  consoleState.modules.clear();
  consoleState.nextModuleId = 1;
  for (const char* name : IOP_BASE_MODULES) registerIopModule(name, 0, nullptr);
}

const ResidentModule* findResidentModule(const char* name) {
  size_t length = std::strlen(name);
  for (const ResidentModule& module : consoleState.modules) {
    if (module.name.compare(0, length, name) == 0) return &module;
  }
  return nullptr;
}

bool isModuleResident(const char* name) {
  return findResidentModule(name) != nullptr;
}

bool isIopServiceReady(IopService service) {
  for (const ServiceModules& entry : SERVICE_MODULES) {
    if (entry.service != service) continue;
    for (const auto& choice : entry.modules) {
      if (choice[0] != nullptr && !isModuleResident(choice[0]) &&
          (choice[1] == nullptr || !isModuleResident(choice[1]))) {
        return false;
      }
    }
    return entry.needs == IOP_SERVICE_BASE || isIopServiceReady(entry.needs);
  }
  return false;
}
