// libFuzzer target: any bytes as the hand-over text a previous program image left, in an in-memory
// file named by KELP_HANDOVER as the launcher and the loader stage leave it; the console is then
// opened with it and the state it took over is read back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_console.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "platform/storage/host_paths.h"
#include "platform/iop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("kelp-fuzz-handover", 0);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  setenv("KELP_HANDOVER", ("fd:" + std::to_string(fd)).c_str(), 1);
  openConsole(fuzzConsoleFolder());
  // What the hand-over may set of the host is put back: no window, no pad script.
  hostOptions = HostOptions();
  hostOptions.headless = true;
  loadPadScript("", nullptr);
  IopModuleInfo info;
  char args[64];
  for (int i = 0; readResidentModule(i, &info) == 0; ++i) readResidentModuleArgs(i, args, sizeof args);
  DevicePath resolved;
  resolveDevicePathUngated("pfs0:/x", &resolved);
  resolveDevicePathUngated("pfs1:x", &resolved);
  // openConsole closed the in-memory file, as the next image does.
  unsetenv("KELP_HANDOVER");
  return 0;
}
