// readFileParts, the file service's call for the same part of many files of one folder (the titles
// of a card's saves): one path through the kernel's submission queue (host_queue.h) for the files of
// a host folder, and one fallback, one file at a time through the file service's own calls, for
// whatever that path does not read (a card image, a name only the checked resolution finds, a
// kernel without the queue).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/host_basics.h"
#include "platform/fileio.h"
#include "platform/storage/device_table.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/host_queue.h"

namespace {

constexpr int PART_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// Reads on from done bytes until size bytes are in or the file ends: bytes read, or a negative result.
int readPartRest(int fd, char* part, int size, u64 offset, int done) {
  while (done < size) {
    ssize_t count =
        ::pread(fd, part + done, static_cast<size_t>(size - done), static_cast<off_t>(offset) + done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return done > 0 ? done : convertHostError(errno);
    if (count == 0) break;
    done += static_cast<int>(count);
  }
  return done;
}

// Keeps a descriptor only when it holds a regular file; a negative result otherwise (and it is closed).
int keepRegularFile(int fd) {
  struct stat info;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return FIO_ERR_ISDIR;
  }
  return fd;
}

// The parts of files [begin, end) beneath the folder dirFd through the queue, QUEUE_ENTRIES at a time:
// the opens in one call, the types of the files opened in one call, the reads in one call, the closes
// in one call. A file the queue did not open keeps CALL_NOT_MADE; for a file it opened, what the
// queue did not finish (a type, a short read, a close) is finished one call at a time.
void readPartsQueued(BatchQueue* queue, int dirFd, const char* const* relatives, size_t begin, size_t end,
                     u64 offset, int size, char* parts, int* results) {
  open_how how{};
  how.flags = PART_OPEN_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fds[QUEUE_ENTRIES];
  int values[QUEUE_ENTRIES];
  struct statx types[QUEUE_ENTRIES];
  auto opened = [&fds](unsigned k) { return fds[k] >= 0; };
  for (size_t first = begin; first < end; first += QUEUE_ENTRIES) {
    unsigned count = static_cast<unsigned>(std::min<size_t>(QUEUE_ENTRIES, end - first));
    runCalls(
        queue, count, values, [](unsigned) { return true; },
        [&](io_uring_sqe* sqe, unsigned k) {
          io_uring_prep_openat2(sqe, dirFd, relatives[first + k], &how);
        });
    for (unsigned k = 0; k < count; ++k) {
      fds[k] = values[k];
      if (isUnqueuedResult(fds[k])) {
        fds[k] = CALL_NOT_MADE;  // the fallback reads this one
      } else if (fds[k] < 0) {
        fds[k] = convertHostError(-fds[k]);
      }
    }
    // Only a regular file is read: the type is asked of the open descriptor.
    runCalls(queue, count, values, opened, [&](io_uring_sqe* sqe, unsigned k) {
      io_uring_prep_statx(sqe, fds[k], "", AT_EMPTY_PATH, STATX_TYPE, &types[k]);
    });
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] >= 0 && !isUnqueuedResult(values[k])) {
        if (values[k] != 0 || !S_ISREG(types[k].stx_mode)) {
          ::close(fds[k]);
          fds[k] = FIO_ERR_ISDIR;
        }
      } else if (fds[k] >= 0) {
        fds[k] = keepRegularFile(fds[k]);
      }
      results[first + k] = std::min(fds[k], 0);
    }
    runCalls(queue, count, values, opened, [&](io_uring_sqe* sqe, unsigned k) {
      io_uring_prep_read(sqe, fds[k], parts + (first + k) * static_cast<size_t>(size),
                         static_cast<unsigned>(size), offset);
    });
    // A short, refused or unmade read is finished (or told) the common way.
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] >= 0)
        results[first + k] = readPartRest(fds[k], parts + (first + k) * static_cast<size_t>(size), size,
                                          offset, std::clamp(values[k], 0, size));
    }
    runCalls(queue, count, values, opened,
             [&](io_uring_sqe* sqe, unsigned k) { io_uring_prep_close(sqe, fds[k]); });
    // A close the queue did not take is made here; one it took is never made twice (its number may
    // belong to another file by now), even when its completion was lost with the queue.
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] >= 0 && values[k] == CALL_NOT_MADE) ::close(fds[k]);
    }
  }
}

// One file's part through the file service's own calls.
int readFilePart(const std::string& path, int offset, int size, char* part) {
  int fd = openFile(path.c_str(), FIO_O_RDONLY);
  if (fd < 0) return fd;
  int result = seekFile(fd, offset, FIO_SEEK_SET);
  if (result == offset) {
    result = readFile(fd, part, size);
  } else if (result >= 0) {
    result = FIO_ERR_IO;
  }
  closeFile(fd);
  return result;
}

// Whether the path can be opened beneath its folder as it stands: names without "." or "..", no
// empty name, no control byte (the checked resolution refuses them, or means another file by them).
bool isPlainRelativePath(const std::string& path) {
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end == start || (end - start == 1 && path[start] == '.') ||
        (end - start == 2 && path.compare(start, 2, "..") == 0)) {
      return false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return std::none_of(path.begin(), path.end(), [](char c) { return static_cast<u8>(c) < 0x20; });
}

// The device folder of a path, opened (O_PATH) beneath its device: a host descriptor, or -1 where it
// is no host folder (a card image, a missing or refused folder).
int openHostFolder(const char* folder, DevicePath* resolved) {
  int fd = -1;
  if (resolveTrustedPath(folder, resolved) == 0 && !resolved->hostPath.empty())
    fd = openResolved(*resolved, O_PATH | O_DIRECTORY, 0);
  if (fd < 0 && resolveDevicePath(folder, resolved) == 0 && !resolved->hostPath.empty())
    fd = openResolved(*resolved, O_PATH | O_DIRECTORY, 0);
  return fd;
}

}  // namespace

void readFileParts(const char* folder, const char* const* names, int count, const char* suffix, int offset,
                   int size, char* parts, int* results) {
  if (count <= 0) return;
  size = std::max(0, size);
  std::vector<std::string> relatives(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) relatives[i] = std::string(names[i]) + suffix;
  std::vector<bool> inTurn(static_cast<size_t>(count), true);
  // The queue's path: a folder of host files, whose files are opened beneath it together.
  std::vector<const char*> plain;
  std::vector<int> indexes;
  for (int i = 0; i < count; ++i) {
    if (!isPlainRelativePath(relatives[i])) continue;
    plain.push_back(relatives[i].c_str());
    indexes.push_back(i);
  }
  BatchQueue* queue = offset >= 0 ? findBatchQueue(plain.size()) : nullptr;
  DevicePath resolved;
  int dirFd = queue != nullptr ? openHostFolder(folder, &resolved) : -1;
  if (dirFd >= 0) {
    std::vector<int> found(plain.size());
    std::vector<char> read(plain.size() * static_cast<size_t>(size));
    readPartsQueued(queue, dirFd, plain.data(), 0, plain.size(), static_cast<u64>(offset), size, read.data(),
                    found.data());
    ::close(dirFd);
    bool exactNames = findDeviceInfo(resolved.device).names == DEVICE_NAMES_EXACT;
    for (size_t k = 0; k < plain.size(); ++k) {
      int i = indexes[k];
      int result = found[k];
      // A name in another case or a link inside the device is the checked resolution's to find.
      if (result == CALL_NOT_MADE ||
          (result < 0 && result != FIO_ERR_ISDIR && !(result == FIO_ERR_NOENT && exactNames)))
        continue;
      results[i] = result;
      if (result > 0) std::memcpy(parts + static_cast<size_t>(i) * size, read.data() + k * size, result);
      inTurn[i] = false;
    }
  }
  // The fallback: one file at a time through the file service.
  for (int i = 0; i < count; ++i) {
    if (inTurn[i])
      results[i] = readFilePart(folder + relatives[i], offset, size, parts + static_cast<size_t>(i) * size);
  }
}
