// Host file facts shared by the device listings, and the whole-file read.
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
#include "platform/storage/host_queue.h"

namespace {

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

void statFolderEntries(int dirFd, const char* const* names, size_t count, struct statx* facts, int* results) {
  constexpr unsigned MASK = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
  BatchQueue* queue = findBatchQueue(count);
  int values[QUEUE_ENTRIES];
  for (size_t first = 0; first < count; first += QUEUE_ENTRIES) {
    unsigned part = static_cast<unsigned>(std::min<size_t>(QUEUE_ENTRIES, count - first));
    if (queue != nullptr) {
      runCalls(
          queue, part, values, [](unsigned) { return true; },
          [&](io_uring_sqe* sqe, unsigned k) {
            io_uring_prep_statx(sqe, dirFd, names[first + k], 0, MASK, &facts[first + k]);
          });
    }
    for (unsigned k = 0; k < part; ++k) {
      size_t i = first + k;
      results[i] = queue != nullptr ? values[k] : CALL_NOT_MADE;
      if (isUnqueuedResult(results[i]))
        results[i] = ::statx(dirFd, names[i], 0, MASK, &facts[i]) == 0 ? 0 : -errno;
    }
  }
}
