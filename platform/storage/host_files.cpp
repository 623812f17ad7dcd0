// Host file facts shared by the device listings, and the write faults console.ini can inject.
#include "platform/storage/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/fileio.h"
#include "platform/session/host_state.h"
#include "platform/storage/host_batch.h"

namespace {

constexpr u64 UNLIMITED_BYTES = ~0ULL;

u32 storageChanges;

constexpr int FOLDER_DEPTH_MAX = 64;  // deeper folders are not counted

// The room taken beneath the open folder dirFd (closed here). Links are not followed: a link takes
// its entry's room and nothing of what it names, so one to "/" or to its own folder costs no walk.
u64 countUsedUnitsBelow(int dirFd, u64 unitBytes, u64 entriesPerUnit, int depth) {
  DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
  if (dir == nullptr) {
    if (dirFd >= 0) ::close(dirFd);
    return 0;
  }
  u64 entries = 0;
  u64 used = 0;
  while (dirent* found = ::readdir(dir)) {
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    ++entries;
    struct stat info;
    if (::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth < FOLDER_DEPTH_MAX)
        used += countUsedUnitsBelow(
            ::openat(::dirfd(dir), found->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), unitBytes,
            entriesPerUnit, depth + 1);
    } else if (S_ISREG(info.st_mode)) {
      used += (static_cast<u64>(info.st_size) + unitBytes - 1) / unitBytes;
    }
  }
  ::closedir(dir);
  // A folder's own entries, "." and ".." among them, take room as well.
  return used + (entries + 2 + entriesPerUnit - 1) / entriesPerUnit;
}

// An entry from a host file's mode, size and modification time (a folder has no size).
HostEntry makeHostEntry(std::string name, u32 mode, u64 size, s64 mtime) {
  bool folder = S_ISDIR(mode);
  return HostEntry{std::move(name), folder, folder ? 0 : size, mtime};
}

void fillHostEntry(const std::string& name, const struct stat& info, HostEntry* entry) {
  *entry = makeHostEntry(name, info.st_mode, static_cast<u64>(info.st_size), static_cast<s64>(info.st_mtime));
}

enum LinkEnd {
  LINK_END_NONE = 0,  // dangling, or a loop
  LINK_END_INSIDE,
  LINK_END_OUTSIDE,
};

// Where the link at hostPath ends: beneath the device folder deviceRoot (a path without links) or
// elsewhere.
LinkEnd findLinkEnd(const std::string& hostPath, const std::string& deviceRoot) {
  char target[PATH_MAX];
  if (::realpath(hostPath.c_str(), target) == nullptr) return LINK_END_NONE;
  std::string found = target;
  bool inside = deviceRoot == "/" || found == deviceRoot ||
                (found.size() > deviceRoot.size() && found.compare(0, deviceRoot.size(), deviceRoot) == 0 &&
                 found[deviceRoot.size()] == '/');
  return inside ? LINK_END_INSIDE : LINK_END_OUTSIDE;
}

// The entries of an open folder (the handle is closed), sorted by name; false without a handle.
// With a device folder, the folder's host path is folderPath and a link that ends outside the device
// is listed as an empty file with the link's own time: it cannot be opened, and nothing of what it
// names is shown.
bool listFolderHandle(int fd, std::vector<HostEntry>* entries, const std::string* deviceRoot = nullptr,
                      const std::string& folderPath = std::string()) {
  entries->clear();
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  std::vector<HostEntry> leaving;  // links that leave the device
  while (dirent* found = ::readdir(dir)) {
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    struct stat info;
    if (deviceRoot != nullptr && found->d_type != DT_DIR && found->d_type != DT_REG &&
        ::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      LinkEnd end = findLinkEnd(folderPath + "/" + found->d_name, *deviceRoot);
      if (end == LINK_END_NONE) continue;
      if (end == LINK_END_OUTSIDE) {
        leaving.push_back(HostEntry{found->d_name, false, 0, static_cast<s64>(info.st_mtime)});
        continue;
      }
    }
    names.emplace_back(found->d_name);
  }
  // The facts of every entry, asked for together. A dangling link or an entry that vanished
  // meanwhile is not listed.
  std::vector<const char*> pointers(names.size());
  for (size_t i = 0; i < names.size(); ++i) pointers[i] = names[i].c_str();
  std::vector<struct statx> facts(names.size());
  std::vector<int> results(names.size());
  statFolderEntries(::dirfd(dir), pointers.data(), names.size(), facts.data(), results.data());
  ::closedir(dir);
  entries->reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (results[i] != 0) continue;
    entries->push_back(makeHostEntry(std::move(names[i]), facts[i].stx_mode, facts[i].stx_size,
                                     static_cast<s64>(facts[i].stx_mtime.tv_sec)));
  }
  entries->insert(entries->end(), leaving.begin(), leaving.end());
  std::sort(entries->begin(), entries->end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

u8* mapZeroedMemory(size_t bytes) {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::fprintf(stderr, "kelp: no memory for %zu bytes of emulated memory\n", bytes);
    std::abort();
  }
  return static_cast<u8*>(memory);
}

void clearMappedMemory(u8* memory, size_t bytes) {
  // Private anonymous pages read as zeros again once dropped.
  if (::madvise(memory, bytes, MADV_DONTNEED) != 0) std::memset(memory, 0, bytes);
}

bool statHostPath(const std::string& hostPath, HostEntry* entry) {
  struct stat info;
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  size_t slash = hostPath.rfind('/');
  fillHostEntry(slash == std::string::npos ? hostPath : hostPath.substr(slash + 1), info, entry);
  return true;
}

bool statResolvedEntry(const DevicePath& resolved, HostEntry* entry) {
  struct stat info;
  if (statResolved(resolved, &info) < 0) return false;
  size_t slash = resolved.hostPath.rfind('/');
  fillHostEntry(slash == std::string::npos ? resolved.hostPath : resolved.hostPath.substr(slash + 1), info,
                entry);
  return true;
}

bool listDeviceFolder(const DevicePath& resolved, bool withDots, std::vector<HostEntry>* entries) {
  struct stat info;
  if (statResolved(resolved, &info) < 0 || !S_ISDIR(info.st_mode) || !listResolvedFolder(resolved, entries)) {
    return false;
  }
  if (withDots) {
    s64 mtime = static_cast<s64>(info.st_mtime);
    entries->insert(entries->begin(), HostEntry{"..", true, 0, mtime});
    entries->insert(entries->begin(), HostEntry{".", true, 0, mtime});
  }
  return true;
}

bool listHostFolder(const std::string& hostPath, std::vector<HostEntry>* entries) {
  return listFolderHandle(::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), entries);
}

bool listResolvedFolder(const DevicePath& resolved, std::vector<HostEntry>* entries) {
  int fd = openResolved(resolved, O_RDONLY | O_DIRECTORY, 0);
  return listFolderHandle(fd < 0 ? -1 : fd, entries, &resolved.deviceRoot, resolved.hostPath);
}

CalendarTime findCalendarTime(s64 mtime) {
  std::time_t seconds = static_cast<std::time_t>(mtime);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return CalendarTime{0, 0, 0, 1, 1, 1970};
  return CalendarTime{local.tm_sec,  local.tm_min,     local.tm_hour,
                      local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

// fault.<folder>.full=1: the device takes no byte; fault.<folder>.write_limit=N: it takes N bytes in
// all from the moment the console is opened, then fails every write.
u64 findWriteAllowance(DeviceId device) {
  device = findCountingDevice(device);
  std::string prefix = std::string("fault.") + findDeviceFolderName(device) + ".";
  if (readConsoleNumber(prefix + "full", 0) != 0) return 0;
  long long limit = readConsoleNumber(prefix + "write_limit", -1);
  if (limit < 0) return UNLIMITED_BYTES;
  u64 written = consoleState.bytesWritten[device];
  return static_cast<u64>(limit) > written ? static_cast<u64>(limit) - written : 0;
}

ConsoleTime makeConsoleTime(s64 mtime) {
  CalendarTime time = findCalendarTime(mtime);
  return ConsoleTime{0,
                     static_cast<u8>(time.second),
                     static_cast<u8>(time.minute),
                     static_cast<u8>(time.hour),
                     static_cast<u8>(time.day),
                     static_cast<u8>(time.month),
                     static_cast<u16>(time.year)};
}

s64 findConsoleSeconds(const ConsoleTime& time) {
  std::tm local{};
  local.tm_sec = time.second;
  local.tm_min = time.minute;
  local.tm_hour = time.hour;
  local.tm_mday = time.day;
  local.tm_mon = time.month - 1;
  local.tm_year = time.year - 1900;
  local.tm_isdst = -1;  // as the date has it
  return static_cast<s64>(::mktime(&local));
}

void noteBytesWritten(DeviceId device, u64 count) {
  consoleState.bytesWritten[findCountingDevice(device)] += count;
  noteStorageChange();
}

void noteStorageChange() {
  ++storageChanges;
}

u32 findStorageChangeCount() {
  return storageChanges;
}

int convertHostError(int error) {
  switch (error) {
    case ENOENT:
      return FIO_ERR_NOENT;
    case EEXIST:
      return FIO_ERR_EXIST;
    case ENOTDIR:
      return FIO_ERR_NOTDIR;
    case EISDIR:
      return FIO_ERR_ISDIR;
    case ENOTEMPTY:
      return FIO_ERR_NOTEMPTY;
    case EACCES:
    case EPERM:
      return FIO_ERR_ACCESS;
    case ENOSPC:
      return FIO_ERR_NOSPC;
    case ENAMETOOLONG:
      return FIO_ERR_NAMETOOLONG;
    case EROFS:
      return FIO_ERR_ROFS;
    case EINVAL:
      return FIO_ERR_INVAL;
    case EBUSY:
      return FIO_ERR_BUSY;
    default:
      return FIO_ERR_IO;
  }
}

u64 countUsedUnits(const std::string& hostPath, u64 unitBytes, u64 entriesPerUnit) {
  return countUsedUnitsBelow(::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), unitBytes,
                             entriesPerUnit, 0);
}

bool readResolvedFile(const DevicePath& resolved, std::vector<u8>* bytes, size_t limit) {
  bytes->clear();
  // Opened without waiting (a FIFO would block), and read only when it is a regular file.
  int fd = openResolved(resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<u64>(info.st_size) <= limit;
  u8 buffer[8192];
  while (ok) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) ok = false;
    if (count <= 0) break;
    bytes->insert(bytes->end(), buffer, buffer + count);
    ok = bytes->size() <= limit;  // a file that grows while it is read
  }
  ::close(fd);
  if (!ok) bytes->clear();
  return ok;
}
