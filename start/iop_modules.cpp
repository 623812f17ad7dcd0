// The I/O processor's modules: presence test, reset, loader patches and ROM modules.
#include "start/iop_modules.h"

#include <cstring>

#include "platform/iop.h"
#include "platform/kernel.h"

int iopWasReset = 0;

namespace {

int moduleLoadFromMemoryEnabled = 0;

struct RomModule {
  const char* name;
  const char* path;
};

// Serial first: the memory-card and pad managers sit on it.
constexpr RomModule ROM_MODULES[] = {
    {"sio2man", "rom0:SIO2MAN"},
    {"mcman", "rom0:MCMAN"},
    {"mcserv", "rom0:MCSERV"},
    {"padman", "rom0:PADMAN"},
};

}  // namespace

int moduleLoaded(const char* name) {
  size_t length = std::strlen(name);
  IopModuleInfo info;
  for (int index = 0; readResidentModule(index, &info) == 0; ++index) {
    info.name[sizeof info.name - 1] = '\0';
    if (std::strncmp(info.name, name, length) == 0) return info.id;
  }
  return 0;
}

void spinDelay(int n) {
  spinWait(n);
}

void resetIop() {
  iopWasReset = 1;
  rebootIop("rom0:UDNL rom0:EELOADCNF");
  while (syncIop() != 0) {
  }
  // Every binding the EE held went with the old IOP.
  endRemoteCalls();
  initRemoteCalls();
  flushCaches();
}

void enableModuleLoadFromMemory() {
  if (moduleLoadFromMemoryEnabled) return;
  moduleLoadFromMemoryEnabled = 1;
  patchModuleLoadFromMemory();
  patchModuleLoaderCheck();
}

void loadRomModules() {
  for (const RomModule& module : ROM_MODULES) {
    if (moduleLoaded(module.name) == 0) loadModuleFile(module.path, 0, nullptr);
  }
}
