// Host descriptors of resolved paths as the file services use them, and the write counters behind
// the fault keys of console.ini.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/base/console_state.h"
#include "platform/fileio.h"
#include "platform/storage/host_files.h"

namespace {

constexpr u64 UNLIMITED_BYTES = ~0ULL;

}  // namespace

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
