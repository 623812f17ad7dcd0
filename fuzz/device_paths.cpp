// libFuzzer target: any bytes as a device path, split and resolved as every service does; a path
// that resolves must stay in its device's folder. The launcher's path forms (the hard-disk split,
// the USB form, the "mc:" search) and the loader stage's limits take the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_console.h"
#include "launcher/launch_paths.h"
#include "loader/loader_limits.h"
#include "platform/base/console_state.h"
#include "platform/session/console.h"
#include "platform/storage/host_paths.h"
#include "start/device_files.h"
#include "start/partitions.h"

namespace {

int anyFileExists(const char* path) {
  return path[0] == 'm' && path[2] == '1' ? 0 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool opened = [] {
    if (openConsole(fuzzConsoleFolder()) != 0) std::abort();
    consoleState.mountedPartition[0] = "APPS";
    consoleState.mountedPartition[1] = "DATA";
    return true;
  }();
  (void)opened;
  std::string path(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  DevicePath resolved;
  if (resolveDevicePathUngated(path.c_str(), &resolved) == 0) {
    const std::string& root = resolved.deviceRoot;
    const std::string& host = resolved.hostPath;
    if (host.compare(0, root.size(), root) != 0 || (host.size() > root.size() && host[root.size()] != '/'))
      __builtin_trap();
  }
  findPathDevice(path.c_str());

  char partition[LAUNCH_PARTITION_SIZE];
  char target[LAUNCH_TARGET_SIZE];
  if (splitHddPath(path.c_str(), nullptr, partition, sizeof partition, target, sizeof target) == 0) {
    if (std::strncmp(partition, "hdd0:", 5) != 0 || std::strncmp(target, "pfs0:", 5) != 0) __builtin_trap();
    fitsLoaderArgs(target, partition);
  }
  formatMassTarget(path.c_str(), target, sizeof target);
  for (int pathSize : {LAUNCH_TARGET_SIZE, 8, 1}) {
    if (searchCardPath(path.c_str(), target, pathSize, anyFileExists) == 0 &&
        strnlen(target, static_cast<size_t>(pathSize)) == static_cast<size_t>(pathSize))
      __builtin_trap();
  }
  return 0;
}
