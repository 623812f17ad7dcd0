// A native program for the hand-over tests. Started with "start TARGET PARTITION" it plays the
// launcher: loads the hard-disk group and hands over to the loader stage. Started any other way it
// is the target and reports what it finds: its arguments, its boot context, the host redirection
// and whether host: reaches its own file.
#include <cstdio>
#include <cstring>

#include "display/screen.h"
#include "launcher/start_loader.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "start/boot.h"
#include "start/iop_modules.h"
#include "start/module_groups.h"

namespace {

void findFakehostFolder(char* folder, int size) {
  folder[0] = '\0';
  IopModuleInfo info;
  for (int index = 0; readResidentModule(index, &info) == 0; ++index) {
    if (std::strncmp(info.name, "fakehost", 8) != 0) continue;
    int length = readResidentModuleArgs(index, nullptr, 0);
    if (length > 0) length = readResidentModuleArgs(index, folder, size - 1);
    folder[length < 0 ? 0 : (length < size - 1 ? length : size - 1)] = '\0';
  }
}

}  // namespace

int probeMain(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[0], "start") == 0) {
    enableModuleLoadFromMemory();
    loadRomModules();
    setupScreen(0);
    loadHddSupport();
    startLoaderStage(argv[1], argv[2]);
  }
  setupBootContext(argc, argv);
  char folder[256];
  findFakehostFolder(folder, sizeof folder);
  bool hostReachesSelf = false;
  if (argc == 1 && std::strncmp(argv[0], "host:", 5) == 0) {
    int fd = openFile(argv[0], FIO_O_RDONLY);
    hostReachesSelf = fd >= 0;
    if (fd >= 0) closeFile(fd);
  }
  std::printf("probe argc=%d argv0=%s bootDevice=%d bootFolder=%s fakehost=%s hostself=%d\n", argc,
              argc > 0 ? argv[0] : "", static_cast<int>(bootDevice), bootFolder, folder,
              hostReachesSelf ? 1 : 0);
  return 0;
}
