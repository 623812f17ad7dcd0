// Host calls on resolved device paths, made beneath the device's folder in the call itself. The
// resolution has already replaced every symbolic link that stays inside the folder by its target,
// so the host path holds no link: one found at the time of the call was swapped in after the check
// and is refused, as a path leaving the device is, like a missing file. A host path that names no
// link and climbs no ".." lies beneath its device folder as written, so where the kernel refuses
// every link on the way the file is opened by that path in one call.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/console_state.h"
#include "platform/base/host_basics.h"
#include "platform/fileio.h"
#include "platform/storage/host_files.h"
#include "platform/storage/test_hooks.h"

bool beneathByComponents = false;

// The host path relative to the device folder: "." for the folder itself, empty when it lies
// elsewhere (a resolution that was not made).
std::string findRelativePath(const std::string& root, const std::string& hostPath) {
  if (hostPath == root) return ".";
  if (root == "/") return hostPath.size() > 1 && hostPath[0] == '/' ? hostPath.substr(1) : std::string();
  if (hostPath.size() > root.size() + 1 && hostPath.compare(0, root.size(), root) == 0 &&
      hostPath[root.size()] == '/') {
    return hostPath.substr(root.size() + 1);
  }
  return {};
}

// A refused link is a missing file to the caller; anything else keeps its meaning.
int convertBeneathError(int error) {
  return error == ELOOP || error == EXDEV ? FIO_ERR_NOENT : convertHostError(error);
}

namespace {

// Opens relative beneath the folder dirFd, one component at a time, following no link.
int openByComponents(int dirFd, const std::string& relative, int flags, mode_t mode) {
  HostFd current(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) return -1;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    std::string name = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash == std::string::npos) return ::openat(current.fd, name.c_str(), flags | O_NOFOLLOW, mode);
    HostFd next(::openat(current.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return -1;
    std::swap(current.fd, next.fd);
    start = slash + 1;
  }
}

// Whether a name of the '/'-separated path is "..".
bool hasParentName(const std::string& path) {
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

// The kernel's own resolution of path (from dirFd) refusing every link; -1 with errno ENOSYS where
// the kernel has no such call.
int openWithoutLinks(int dirFd, const char* path, int flags, mode_t mode, u64 resolve) {
  if (beneathByComponents) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<u64>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = resolve | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  if (fd < 0 && errno == EPERM) errno = ENOSYS;  // a sandbox that forbids the call
  return static_cast<int>(fd);
}

// The kernel's own resolution beneath a folder, refusing every link; the component walk where the
// kernel has no such call.
int openBeneathFolder(int dirFd, const std::string& relative, int flags, mode_t mode) {
  int fd = openWithoutLinks(dirFd, relative.c_str(), flags | O_NOFOLLOW, mode, RESOLVE_BENEATH);
  if (fd >= 0 || errno != ENOSYS) return fd;
  return openByComponents(dirFd, relative, flags, mode);
}

int openRoot(const DevicePath& resolved, std::string* relative) {
  *relative = findRelativePath(resolved.deviceRoot, resolved.hostPath);
  if (resolved.deviceRoot.empty() || relative->empty()) {
    errno = ENOENT;
    return -1;
  }
  return ::open(resolved.deviceRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder that holds the path's last name, opened beneath the device folder, and that name.
int openParent(const DevicePath& resolved, std::string* name) {
  std::string relative;
  HostFd root(openRoot(resolved, &relative));
  if (root.fd < 0) return convertBeneathError(errno);
  if (relative == ".") return FIO_ERR_ACCESS;  // the device's own folder is not changed
  size_t slash = relative.rfind('/');
  *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  int fd = slash == std::string::npos
               ? ::fcntl(root.fd, F_DUPFD_CLOEXEC, 0)
               : openBeneathFolder(root.fd, relative.substr(0, slash), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  return fd >= 0 ? fd : convertBeneathError(errno);
}

}  // namespace

int openBeneath(int dirFd, const char* relative, int hostFlags) {
  return openBeneathFolder(dirFd, relative, hostFlags | O_CLOEXEC, 0);
}

bool isLinkFreeHostPath(const std::string& hostPath) {
  HostFd fd(openWithoutLinks(AT_FDCWD, hostPath.c_str(), O_PATH | O_CLOEXEC, 0, 0));
  return fd.fd >= 0;
}

int openResolved(const DevicePath& resolved, int hostFlags, int mode) {
  std::string relative = findRelativePath(resolved.deviceRoot, resolved.hostPath);
  if (!resolved.deviceRoot.empty() && !relative.empty() && !hasParentName(relative)) {
    int fd = openWithoutLinks(AT_FDCWD, resolved.hostPath.c_str(), hostFlags | O_CLOEXEC | O_NOFOLLOW,
                              static_cast<mode_t>(mode), 0);
    if (fd >= 0) return fd;
    // A link on the way: one inside the device is refused below; one above it (a console folder
    // reached through a link) is the host's own and followed as before.
    if (errno != ENOSYS && errno != ELOOP) return convertBeneathError(errno);
  }
  HostFd root(openRoot(resolved, &relative));
  if (root.fd < 0) return convertBeneathError(errno);
  int fd = openBeneathFolder(root.fd, relative, hostFlags | O_CLOEXEC, static_cast<mode_t>(mode));
  return fd >= 0 ? fd : convertBeneathError(errno);
}

int statResolved(const DevicePath& resolved, struct stat* info) {
  HostFd fd(openResolved(resolved, O_PATH, 0));
  if (fd.fd < 0) return fd.fd;
  if (::fstat(fd.fd, info) != 0) return convertHostError(errno);
  return S_ISLNK(info->st_mode) ? FIO_ERR_NOENT : 0;
}

int makeResolvedFolder(const DevicePath& resolved) {
  std::string name;
  HostFd parent(openParent(resolved, &name));
  if (parent.fd < 0) return parent.fd;
  return ::mkdirat(parent.fd, name.c_str(), 0777) == 0 ? 0 : convertHostError(errno);
}

int removeResolved(const DevicePath& resolved, bool folder) {
  std::string name;
  HostFd parent(openParent(resolved, &name));
  if (parent.fd < 0) return parent.fd;
  return ::unlinkat(parent.fd, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : convertHostError(errno);
}

int renameResolved(const DevicePath& from, const DevicePath& to, bool replace) {
  std::string fromName;
  std::string toName;
  HostFd fromParent(openParent(from, &fromName));
  if (fromParent.fd < 0) return fromParent.fd;
  HostFd toParent(openParent(to, &toName));
  if (toParent.fd < 0) return toParent.fd;
  unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  return ::renameat2(fromParent.fd, fromName.c_str(), toParent.fd, toName.c_str(), flags) == 0
             ? 0
             : convertHostError(errno);
}
