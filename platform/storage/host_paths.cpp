// Device paths onto the console folder, never leaving the device's folder.
#include "platform/storage/host_paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/iop_state.h"
#include "platform/storage/disc_tray.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/memcard.h"

namespace {

constexpr size_t DEVICE_PATH_MAX = 4096;
constexpr size_t NAME_MAX_BYTES = 255;  // what the host's folders hold

// Splits the part after the device name into names. "\" separates like "/"; on the disc a ";N"
// version suffix is dropped. False for "..", control bytes or over-long names.
bool splitDeviceNames(const char* rest, bool disc, std::vector<std::string>* names) {
  std::string current;
  auto finish = [&]() {
    if (disc) {
      size_t semicolon = current.rfind(';');
      if (semicolon != std::string::npos && semicolon + 1 < current.size() &&
          current.find_first_not_of("0123456789", semicolon + 1) == std::string::npos) {
        current.resize(semicolon);
      }
    }
    if (current.empty() || current == ".") {
      current.clear();
      return true;
    }
    if (current == ".." || current.size() > NAME_MAX_BYTES) return false;
    names->push_back(current);
    current.clear();
    return true;
  };
  for (const char* c = rest; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == '/' || byte == '\\') {
      if (!finish()) return false;
    } else {
      current += *c;
    }
  }
  return finish();
}

bool isInside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

std::string findRealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

// On the FAT and ISO 9660 devices names match without regard to case.
std::string findNameIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string joinHostPath(const std::string& folder, const std::string& name) {
  return folder + (folder == "/" ? "" : "/") + name;
}

// Walks the names down from the (real) root, following each symbolic link only while it stays
// inside the root. Names past the first missing one are appended as they are.
int walkInsideRoot(const std::string& realRoot, const std::vector<std::string>& names, bool ignoreCase,
                   std::string* hostPath) {
  std::string current = realRoot;
  bool missing = false;
  for (const std::string& given : names) {
    std::string name = given;
    std::string next = joinHostPath(current, name);
    struct stat info;
    bool found = !missing && ::lstat(next.c_str(), &info) == 0;
    if (!missing && !found && ignoreCase) {
      std::string other = findNameIgnoringCase(current, name);
      if (!other.empty()) {
        next = joinHostPath(current, other);
        found = ::lstat(next.c_str(), &info) == 0;
      }
    }
    if (found) {
      if (S_ISLNK(info.st_mode)) {
        std::string target = findRealPath(next);
        if (target.empty() || !isInside(target, realRoot)) return FIO_ERR_NOENT;
        next = target;
      }
    } else {
      missing = true;
    }
    current = next;
  }
  *hostPath = current;
  return 0;
}

// The real paths of the device folders met so far, for the console folder they belong to. An entry
// is only a guess: it is used when the whole path beneath it is found with no link on the way
// (which also shows the folder is still there), and made again otherwise.
struct RealRoot {
  std::string root;
  std::string realRoot;
};
std::string realRootsConsole;
std::vector<RealRoot> realRoots;
constexpr size_t REAL_ROOTS_MAX = 16;

RealRoot* findKnownRealRoot(const std::string& root) {
  if (realRootsConsole != consoleState.folder) {
    realRoots.clear();
    realRootsConsole = consoleState.folder;
  }
  for (RealRoot& entry : realRoots) {
    if (entry.root == root) return &entry;
  }
  return nullptr;
}

void rememberRealRoot(const std::string& root, const std::string& realRoot) {
  if (RealRoot* entry = findKnownRealRoot(root)) {
    entry->realRoot = realRoot;
    return;
  }
  if (realRoots.size() == REAL_ROOTS_MAX) realRoots.clear();
  realRoots.push_back({root, realRoot});
}

// unchecked: the common case is taken on trust, for a caller whose next host call refuses every
// link on the way itself and asks again, checked, when that call fails.
int resolveWithin(const std::string& root, const std::vector<std::string>& names, bool ignoreCase,
                  bool unchecked, DevicePath* resolved) {
  resolved->rest.clear();
  for (const std::string& name : names) resolved->rest += (resolved->rest.empty() ? "" : "/") + name;
  // The common case: every name is there as given and none is a link, checked in one call. Only a
  // device folder reached without a link is taken from memory: one reached through a link may point
  // elsewhere by now, and is resolved again below.
  if (const RealRoot* known = findKnownRealRoot(root);
      known != nullptr && known->realRoot == root && !names.empty()) {
    std::string hostPath = joinHostPath(known->realRoot, resolved->rest);
    if (unchecked || isLinkFreeHostPath(hostPath)) {
      resolved->deviceRoot = known->realRoot;
      resolved->hostPath = std::move(hostPath);
      return 0;
    }
  }
  std::string realRoot = findRealPath(root);
  if (realRoot.empty()) return FIO_ERR_NOENT;  // the device's folder is missing: nothing in the slot
  rememberRealRoot(root, realRoot);
  resolved->deviceRoot = realRoot;
  return walkInsideRoot(realRoot, names, ignoreCase, &resolved->hostPath);
}

int resolvePath(const char* path, bool gated, bool unchecked, int depth, DevicePath* resolved);

// host: under the host-redirection module: its argument (a device path, not NUL-terminated) is the base.
int resolveRedirectedHost(const std::vector<std::string>& names, bool gated, int depth,
                          DevicePath* resolved) {
  const ResidentModule* module = findResidentModule(IOP_MODULE_FAKEHOST);
  std::string base(module->args.begin(), module->args.end());
  size_t nul = base.find('\0');
  if (nul != std::string::npos) base.resize(nul);
  DevicePath baseFolder;
  DeviceId baseDevice = findPathDevice(base.c_str());
  if (baseDevice == DEVICE_HOST || baseDevice == DEVICE_NONE) return FIO_ERR_NODEV;
  int result = resolvePath(base.c_str(), gated, false, depth + 1, &baseFolder);
  if (result < 0) return result;
  DeviceId device = resolved->device;
  result = resolveWithin(baseFolder.hostPath, names, false, false, resolved);
  resolved->device = device;
  resolved->readOnly = baseFolder.readOnly;
  return result;
}

int resolvePath(const char* path, bool gated, bool unchecked, int depth, DevicePath* resolved) {
  *resolved = DevicePath();
  if (path == nullptr || depth > 1 || std::strlen(path) > DEVICE_PATH_MAX) return FIO_ERR_NOENT;
  if (!consoleState.open) return FIO_ERR_NODEV;
  DeviceId device;
  const char* rest = skipDevicePrefix(path, &device);
  if (rest == nullptr) return FIO_ERR_NODEV;
  resolved->device = device;
  if (gated && !isDeviceReady(device)) return FIO_ERR_NODEV;
  const DeviceInfo& info = findDeviceInfo(device);
  std::vector<std::string> names;
  if (!splitDeviceNames(rest, info.names == DEVICE_NAMES_ISO, &names)) return FIO_ERR_NOENT;

  if (info.kind == DEVICE_KIND_CARD && !probeCardImagePath(info.unit).empty()) {
    // A card image: the names are the card's own, looked up by its backend; no host folder is involved.
    for (const std::string& name : names) resolved->rest += (resolved->rest.empty() ? "" : "/") + name;
    return 0;
  }
  if (isDiscImageDevice(device)) {
    // A disc image: the names are the disc's own, looked up in the image.
    for (const std::string& name : names) resolved->rest += (resolved->rest.empty() ? "" : "/") + name;
    return 0;
  }
  std::string root = consoleState.folder + "/" + info.folder;
  if (info.kind == DEVICE_KIND_HDD && names.size() > 1) return FIO_ERR_NOENT;  // "hdd0:" or "hdd0:PARTITION"
  if (info.kind == DEVICE_KIND_PFS) {
    const std::string& partition = consoleState.mountedPartition[info.unit];
    if (partition.empty()) return FIO_ERR_NODEV;
    root += "/" + partition;
    resolved->readOnly = consoleState.mountedReadOnly[info.unit];
  }
  if (device == DEVICE_HOST && isIopServiceReady(IOP_SERVICE_HOST_REDIRECT)) {
    return resolveRedirectedHost(names, gated, depth, resolved);
  }
  int result = resolveWithin(root, names, info.names != DEVICE_NAMES_EXACT, unchecked, resolved);
  resolved->device = device;
  return result;
}

}  // namespace

int resolveDevicePath(const char* path, DevicePath* resolved) {
  return resolvePath(path, true, false, 0, resolved);
}

int resolveDevicePathUngated(const char* path, DevicePath* resolved) {
  return resolvePath(path, false, false, 0, resolved);
}

int resolveTrustedPath(const char* path, DevicePath* resolved) {
  return resolvePath(path, true, true, 0, resolved);
}

int resolveDevicePath(const char* path, std::string* hostPath) {
  DevicePath resolved;
  int result = resolveDevicePath(path, &resolved);
  if (result < 0) return result;
  *hostPath = resolved.hostPath;
  return 0;
}

std::string probeCardImagePath(int port) {
  if (port < 0 || port >= MC_PORT_COUNT) return {};
  if (!hostOptions.cardImage[port].empty()) return hostOptions.cardImage[port];
  std::string path = consoleState.folder + "/" + findDeviceFolderName(findCardDevice(port)) + ".ps2";
  // A folder, FIFO or device of that name is meant as an image too, and is reported as what it is.
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) ? path : std::string();
}
