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

#include "platform/base/console_state.h"
#include "platform/fileio.h"
#include "platform/storage/host_batch.h"

namespace {

constexpr u64 UNLIMITED_BYTES = ~0ULL;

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

void noteBytesWritten(DeviceId device, u64 count) {
  consoleState.bytesWritten[findCountingDevice(device)] += count;
  noteStorageChange();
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

int openHostFile(const DevicePath& resolved, int flags) {
  int access = flags & FIO_O_RDWR;
  int hostFlags = O_CLOEXEC | O_NOCTTY;
  hostFlags |= access == FIO_O_RDONLY ? O_RDONLY : access == FIO_O_WRONLY ? O_WRONLY : O_RDWR;
  if (flags & FIO_O_APPEND) hostFlags |= O_APPEND;
  if (flags & FIO_O_CREAT) hostFlags |= O_CREAT;
  if (flags & FIO_O_TRUNC) hostFlags |= O_TRUNC;
  bool writing = isOpenForWriting(flags);
  // Opened without waiting (a FIFO in place of a file would block), and only a regular file is kept.
  // A file only read keeps the non-blocking flag, which reads of a regular file do not heed: one
  // call less for every file opened to be read.
  int hostFd = openResolved(resolved, hostFlags | O_NONBLOCK, 0666);
  if (hostFd < 0) return hostFd;
  struct stat info;
  if (::fstat(hostFd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (writing && ::fcntl(hostFd, F_SETFL, hostFlags & O_APPEND) != 0)) {
    ::close(hostFd);
    return FIO_ERR_ISDIR;
  }
  return hostFd;
}

bool isOpenForWriting(int flags) {
  return (flags & FIO_O_RDWR) != FIO_O_RDONLY || (flags & (FIO_O_CREAT | FIO_O_TRUNC | FIO_O_APPEND)) != 0;
}

int renameHostFile(const DevicePath& from, const DevicePath& to) {
  struct stat info;
  int result = statResolved(from, &info);
  if (result < 0) return result;
  if (!S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  if (statResolved(to, &info) == 0 && !S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  return renameResolved(from, to, true);
}

int readHostFile(int hostFd, void* buffer, int size) {
  char* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < size) {
    ssize_t count = ::read(hostFd, bytes + done, static_cast<size_t>(size - done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return done > 0 ? done : FIO_ERR_IO;
    if (count == 0) break;
    done += static_cast<int>(count);
  }
  return done;
}

int writeHostFile(int hostFd, const void* buffer, int size) {
  const char* bytes = static_cast<const char*>(buffer);
  int done = 0;
  while (done < size) {
    ssize_t count = ::write(hostFd, bytes + done, static_cast<size_t>(size - done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    done += static_cast<int>(count);
  }
  return done;
}

int seekHostFile(int hostFd, int offset, int origin) {
  int whence = origin == FIO_SEEK_SET   ? SEEK_SET
               : origin == FIO_SEEK_CUR ? SEEK_CUR
               : origin == FIO_SEEK_END ? SEEK_END
                                        : -1;
  if (whence < 0) return FIO_ERR_INVAL;
  off_t position = ::lseek(hostFd, offset, whence);
  if (position < 0) return FIO_ERR_INVAL;
  if (position > INT_MAX) return FIO_ERR_INVAL;  // the service's positions are 32-bit
  return static_cast<int>(position);
}
