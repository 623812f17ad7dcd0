// The file I/O service: files on every device folder through one fixed table of open handles.
#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/session/host_state.h"

namespace {

struct OpenFile {
  bool used = false;
  int hostFd = -1;
  DeviceId device = DEVICE_NONE;
  bool writable = false;
};

OpenFile openFiles[FIO_HANDLE_COUNT];

bool isReadOnlyDevice(DeviceId device) {
  return device == DEVICE_CDFS || device == DEVICE_CDROM0 || device == DEVICE_ROM0;
}

bool isCard(DeviceId device) {
  return device == DEVICE_MC0 || device == DEVICE_MC1;
}

OpenFile* findOpenFile(int fd) {
  if (fd < 0 || fd >= FIO_HANDLE_COUNT || !openFiles[fd].used) return nullptr;
  return &openFiles[fd];
}

// Resolves a path that is about to be changed: not on a read-only device or unit, not a device's
// own folder, and on a memory card with a name the card can hold.
int resolveChangedPath(const char* path, DevicePath* resolved) {
  int result = resolveDevicePath(path, resolved);
  if (result < 0) return result;
  if (isReadOnlyDevice(resolved->device)) return FIO_ERR_ACCESS;
  if (resolved->readOnly) return FIO_ERR_ROFS;
  if (resolved->device == DEVICE_HDD0 || resolved->rest.empty()) return FIO_ERR_ACCESS;
  if (isCard(resolved->device)) {
    size_t slash = resolved->rest.rfind('/');
    size_t nameLength =
        slash == std::string::npos ? resolved->rest.size() : resolved->rest.size() - slash - 1;
    if (nameLength > MC_NAME_MAX) return FIO_ERR_NAMETOOLONG;
  }
  return 0;
}

// How many of count bytes at the file's position fit on the card: growing a file takes whole
// clusters from the free ones.
u64 findCardAllowance(const OpenFile& file, u64 count) {
  struct stat info;
  if (::fstat(file.hostFd, &info) != 0) return 0;
  off_t position = ::lseek(file.hostFd, 0, SEEK_CUR);
  if (position < 0) return 0;
  u64 size = static_cast<u64>(info.st_size);
  u64 allocated = (size + MC_CLUSTER_BYTES - 1) / MC_CLUSTER_BYTES * MC_CLUSTER_BYTES;
  u64 end = static_cast<u64>(position) + count;
  if (end <= allocated) return count;
  int port = file.device == DEVICE_MC0 ? 0 : 1;
  u64 room = allocated + static_cast<u64>(std::max(0, findCardFreeClusters(port))) * MC_CLUSTER_BYTES;
  return room > static_cast<u64>(position) ? std::min(count, room - static_cast<u64>(position)) : 0;
}

}  // namespace

void closeHandlesOnUnit(DeviceId unit) {
  for (OpenFile& file : openFiles) {
    if (!file.used || (unit != DEVICE_NONE && file.device != unit)) continue;
    ::close(file.hostFd);
    file = OpenFile();
  }
  closeXioFolderHandles(unit);
}

void closeAllHandles() {
  closeHandlesOnUnit(DEVICE_NONE);
}

int openFile(const char* path, int flags) {
  int access = flags & FIO_O_RDWR;
  if (access == 0) return FIO_ERR_INVAL;
  bool writing = access != FIO_O_RDONLY || (flags & (FIO_O_CREAT | FIO_O_TRUNC | FIO_O_APPEND)) != 0;
  int hostFlags = O_CLOEXEC | O_NOCTTY;
  hostFlags |= access == FIO_O_RDONLY ? O_RDONLY : access == FIO_O_WRONLY ? O_WRONLY : O_RDWR;
  if (flags & FIO_O_APPEND) hostFlags |= O_APPEND;
  if (flags & FIO_O_CREAT) hostFlags |= O_CREAT;
  if (flags & FIO_O_TRUNC) hostFlags |= O_TRUNC;
  int slot = 0;
  while (slot < FIO_HANDLE_COUNT && openFiles[slot].used) ++slot;
  // Opened without waiting (a FIFO in place of a file would block), and only a regular file is kept.
  DevicePath resolved;
  int hostFd;
  if (writing) {  // nothing is created or cut short unless the file can be kept open
    int result = resolveChangedPath(path, &resolved);
    if (result < 0) return result;
    if (resolved.device == DEVICE_HDD0) return FIO_ERR_INVAL;
    if (slot == FIO_HANDLE_COUNT) return FIO_ERR_MFILE;
    hostFd = openResolved(resolved, hostFlags | O_NONBLOCK, 0666);
  } else {
    hostFd = openDevicePath(path, hostFlags | O_NONBLOCK, 0666, &resolved);
  }
  if (hostFd < 0) return hostFd;
  // A handle only read keeps the non-blocking flag, which reads of a regular file do not heed: one
  // call less for every file opened to be read.
  struct stat info;
  int result = resolved.device == DEVICE_HDD0 ? FIO_ERR_INVAL  // a partition is a block device, not a file
               : slot == FIO_HANDLE_COUNT     ? FIO_ERR_MFILE
               : ::fstat(hostFd, &info) != 0 || !S_ISREG(info.st_mode) ||
                       (writing && ::fcntl(hostFd, F_SETFL, hostFlags & O_APPEND) != 0)
                   ? FIO_ERR_ISDIR
                   : 0;
  if (result < 0) {
    ::close(hostFd);
    return result;
  }
  openFiles[slot] = OpenFile{true, hostFd, resolved.device, access != FIO_O_RDONLY};
  return slot;
}

int closeFile(int fd) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr) return FIO_ERR_BADF;
  int result = ::close(file->hostFd) == 0 ? 0 : FIO_ERR_IO;
  *file = OpenFile();
  return result;
}

int readFile(int fd, void* buffer, int size) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr) return FIO_ERR_BADF;
  if (buffer == nullptr || size < 0) return FIO_ERR_INVAL;
  char* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < size) {
    ssize_t count = ::read(file->hostFd, bytes + done, static_cast<size_t>(size - done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return done > 0 ? done : FIO_ERR_IO;
    if (count == 0) break;
    done += static_cast<int>(count);
  }
  return done;
}

int writeFile(int fd, const void* buffer, int size) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr || !file->writable) return FIO_ERR_BADF;
  if (buffer == nullptr || size < 0) return FIO_ERR_INVAL;
  u64 allowed = std::min<u64>(static_cast<u64>(size), findWriteAllowance(file->device));
  if (isCard(file->device)) allowed = findCardAllowance(*file, allowed);
  const char* bytes = static_cast<const char*>(buffer);
  int done = 0;
  while (static_cast<u64>(done) < allowed) {
    ssize_t count = ::write(file->hostFd, bytes + done, static_cast<size_t>(allowed - done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    done += static_cast<int>(count);
  }
  noteBytesWritten(file->device, static_cast<u64>(done));
  return done;
}

int copyFileData(int inFd, int outFd, int size) {
  OpenFile* in = findOpenFile(inFd);
  OpenFile* out = findOpenFile(outFd);
  if (in == nullptr || out == nullptr || !out->writable) return FIO_ERR_BADF;
  if (size < 0) return FIO_ERR_INVAL;
  u64 allowed = std::min<u64>(static_cast<u64>(size), findWriteAllowance(out->device));
  if (isCard(out->device)) allowed = findCardAllowance(*out, allowed);
  u64 done = 0;
  // The kernel's copy first (it may share the blocks); sendfile where it refuses the pair of files.
  bool useRange = true;
  while (done < allowed) {
    size_t chunk = static_cast<size_t>(allowed - done);
    ssize_t count = useRange ? ::copy_file_range(in->hostFd, nullptr, out->hostFd, nullptr, chunk, 0)
                             : ::sendfile(out->hostFd, in->hostFd, nullptr, chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && useRange && done == 0 &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      useRange = false;
      continue;
    }
    if (count <= 0) break;
    done += static_cast<u64>(count);
  }
  noteBytesWritten(out->device, done);
  return static_cast<int>(done);
}

int seekFile(int fd, int offset, int origin) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr) return FIO_ERR_BADF;
  int whence = origin == FIO_SEEK_SET   ? SEEK_SET
               : origin == FIO_SEEK_CUR ? SEEK_CUR
               : origin == FIO_SEEK_END ? SEEK_END
                                        : -1;
  if (whence < 0) return FIO_ERR_INVAL;
  off_t position = ::lseek(file->hostFd, offset, whence);
  if (position < 0) return FIO_ERR_INVAL;
  if (position > INT_MAX) return FIO_ERR_INVAL;  // the service's positions are 32-bit
  return static_cast<int>(position);
}

int makeFolder(const char* path) {
  DevicePath resolved;
  int result = resolveChangedPath(path, &resolved);
  if (result < 0) return result;
  if (isCard(resolved.device) && findCardFreeClusters(resolved.device == DEVICE_MC0 ? 0 : 1) < 1) {
    return FIO_ERR_NOSPC;
  }
  if (findWriteAllowance(resolved.device) == 0) return FIO_ERR_NOSPC;
  return makeResolvedFolder(resolved);
}

int removeFile(const char* path) {
  DevicePath resolved;
  int result = resolveChangedPath(path, &resolved);
  if (result < 0) return result;
  struct stat info;
  if (statResolved(resolved, &info) != 0) return FIO_ERR_NOENT;
  if (S_ISDIR(info.st_mode)) return FIO_ERR_ISDIR;
  return removeResolved(resolved, false);
}

int removeFolder(const char* path) {
  DevicePath resolved;
  int result = resolveChangedPath(path, &resolved);
  if (result < 0) return result;
  return removeResolved(resolved, true);
}

int renameFile(const char* oldPath, const char* newPath) {
  DevicePath from;
  DevicePath to;
  int result = resolveChangedPath(oldPath, &from);
  if (result < 0) return result;
  result = resolveChangedPath(newPath, &to);
  if (result < 0) return result;
  if (from.device != to.device) return FIO_ERR_INVAL;
  struct stat info;
  if (::lstat(from.hostPath.c_str(), &info) != 0) return FIO_ERR_NOENT;
  if (!S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  if (::lstat(to.hostPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  noteStorageChange();
  return ::rename(from.hostPath.c_str(), to.hostPath.c_str()) == 0 ? 0 : convertHostError(errno);
}
