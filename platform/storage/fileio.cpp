// The file I/O service: files on every device folder through one fixed table of open handles. A memory
// card's files go through the card slot's backend (a folder or a card image).
#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/storage/card_backend.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/host_batch.h"
#include "platform/storage/host_files.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/open_handles.h"
#include "platform/storage/write_rules.h"

namespace {

constexpr int FIO_COPY_CHUNK = 64 * 1024;

bool isCard(DeviceId device) {
  return findDeviceInfo(device).kind == DEVICE_KIND_CARD;
}

int findCardPort(DeviceId device) {
  return findDeviceInfo(device).unit;
}

OpenFile* findOpenFile(int fd) {
  if (fd < 0 || fd >= FIO_HANDLE_COUNT || !openFiles[fd].used) return nullptr;
  return &openFiles[fd];
}

// Resolves a path that is about to be changed and checks the change against the write rules.
int resolveChangedPath(const char* path, WriteRules rules, DevicePath* resolved) {
  int result = resolveDevicePath(path, resolved);
  return result < 0 ? result : checkWriteRules(*resolved, rules);
}

int writeOpenFile(const OpenFile& file, const void* buffer, int size) {
  if (file.backend == nullptr) return writeHostFile(file.hostFd, buffer, size);
  return std::max(0, file.backend->writeFile(findCardPort(file.device), file.hostFd, buffer, size));
}

int readOpenFile(const OpenFile& file, void* buffer, int size) {
  if (file.backend == nullptr) return readHostFile(file.hostFd, buffer, size);
  return file.backend->readFile(findCardPort(file.device), file.hostFd, buffer, size);
}

// A copy where either side is a card: through a buffer, as much as the destination takes.
int copyThroughBuffer(const OpenFile& in, const OpenFile& out, u64 allowed) {
  std::vector<char> buffer(FIO_COPY_CHUNK);
  u64 done = 0;
  while (done < allowed) {
    int chunk = static_cast<int>(std::min<u64>(buffer.size(), allowed - done));
    int count = readOpenFile(in, buffer.data(), chunk);
    if (count < 0) {
      if (done == 0) return count;
      break;
    }
    if (count == 0) break;
    int written = writeOpenFile(out, buffer.data(), count);
    done += static_cast<u64>(written);
    if (written < count) {
      noteBytesWritten(out.device, done);
      return static_cast<int>(done);
    }
  }
  noteBytesWritten(out.device, done);
  return static_cast<int>(done);
}

}  // namespace

int openFile(const char* path, int flags) {
  int access = flags & FIO_O_RDWR;
  if (access == 0) return FIO_ERR_INVAL;
  bool writing = isOpenForWriting(flags);
  int slot = 0;
  while (slot < FIO_HANDLE_COUNT && openFiles[slot].used) ++slot;
  DeviceId device = findPathDevice(path);
  const CardBackend* backend = isCard(device) ? &selectCardBackend(findCardPort(device)) : nullptr;
  auto openResolvedFile = [&](const DevicePath& resolved) {
    if (resolved.device == DEVICE_HDD0) return FIO_ERR_INVAL;  // a partition is a block device, not a file
    if (slot == FIO_HANDLE_COUNT) return FIO_ERR_MFILE;
    return backend != nullptr ? backend->openFile(findCardPort(device), resolved, flags)
                              : openHostFile(resolved, flags);
  };
  DevicePath resolved;
  int hostFd = -1;
  if (!writing && resolveTrustedPath(path, &resolved) == 0) hostFd = openResolvedFile(resolved);
  if (hostFd < 0) {  // a write, or a read the common case did not serve: resolved and checked in full
    int result =
        writing ? resolveChangedPath(path, WRITE_RULES_OPEN, &resolved) : resolveDevicePath(path, &resolved);
    if (result < 0) return result;
    hostFd = openResolvedFile(resolved);
  }
  if (hostFd < 0) return hostFd;
  openFiles[slot] = OpenFile{true, hostFd, resolved.device, access != FIO_O_RDONLY, backend};
  return slot;
}

int closeFile(int fd) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr) return FIO_ERR_BADF;
  int result = closeOpenFile(*file);
  *file = OpenFile();
  return result;
}

int readFile(int fd, void* buffer, int size) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr) return FIO_ERR_BADF;
  if (buffer == nullptr || size < 0) return FIO_ERR_INVAL;
  return readOpenFile(*file, buffer, size);
}

int writeFile(int fd, const void* buffer, int size) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr || !file->writable) return FIO_ERR_BADF;
  if (buffer == nullptr || size < 0) return FIO_ERR_INVAL;
  u64 allowed = std::min<u64>(static_cast<u64>(size), findWriteAllowance(file->device));
  int done = writeOpenFile(*file, buffer, static_cast<int>(allowed));
  noteBytesWritten(file->device, static_cast<u64>(done));
  return done;
}

int copyFileData(int inFd, int outFd, int size) {
  OpenFile* in = findOpenFile(inFd);
  OpenFile* out = findOpenFile(outFd);
  if (in == nullptr || out == nullptr || !out->writable) return FIO_ERR_BADF;
  if (size < 0) return FIO_ERR_INVAL;
  u64 allowed = std::min<u64>(static_cast<u64>(size), findWriteAllowance(out->device));
  if (in->backend != nullptr || out->backend != nullptr) return copyThroughBuffer(*in, *out, allowed);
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
  if (file->backend == nullptr) return seekHostFile(file->hostFd, offset, origin);
  return file->backend->seekFile(findCardPort(file->device), file->hostFd, offset, origin);
}

int makeFolder(const char* path) {
  DevicePath resolved;
  int result = resolveChangedPath(path, WRITE_RULES_MAKE_FOLDER, &resolved);
  if (result < 0) return result;
  if (isCard(resolved.device)) {
    int port = findCardPort(resolved.device);
    return selectCardBackend(port).makeFolder(port, resolved.rest);
  }
  return makeResolvedFolder(resolved);
}

int removeFile(const char* path) {
  DevicePath resolved;
  int result = resolveChangedPath(path, WRITE_RULES_REMOVE, &resolved);
  if (result < 0) return result;
  if (isCard(resolved.device)) {
    int port = findCardPort(resolved.device);
    return selectCardBackend(port).removeEntry(port, resolved.rest, false);
  }
  struct stat info;
  if (statResolved(resolved, &info) != 0) return FIO_ERR_NOENT;
  if (S_ISDIR(info.st_mode)) return FIO_ERR_ISDIR;
  return removeResolved(resolved, false);
}

int removeFolder(const char* path) {
  DevicePath resolved;
  int result = resolveChangedPath(path, WRITE_RULES_REMOVE, &resolved);
  if (result < 0) return result;
  if (isCard(resolved.device)) {
    int port = findCardPort(resolved.device);
    return selectCardBackend(port).removeEntry(port, resolved.rest, true);
  }
  return removeResolved(resolved, true);
}

int renameFile(const char* oldPath, const char* newPath) {
  DevicePath from;
  DevicePath to;
  int result = resolveChangedPath(oldPath, WRITE_RULES_RENAME_FROM, &from);
  if (result < 0) return result;
  result = resolveChangedPath(newPath, WRITE_RULES_REPLACE, &to);
  if (result < 0) return result;
  if (from.device != to.device) return FIO_ERR_INVAL;
  if (isCard(from.device)) {
    int port = findCardPort(from.device);
    return selectCardBackend(port).renameFile(port, from.rest, to.rest);
  }
  return renameHostFile(from, to);
}

bool isSameEntry(const char* pathA, const char* pathB) {
  DevicePath first;
  DevicePath second;
  if (resolveDevicePath(pathA, &first) < 0 || resolveDevicePath(pathB, &second) < 0) return false;
  if (first.device != second.device) return false;
  auto trimmed = [](std::string rest) {
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    return rest;
  };
  // A card image has no links: one path, one entry.
  if (isCard(first.device) && !probeCardImagePath(findCardPort(first.device)).empty())
    return trimmed(first.rest) == trimmed(second.rest);
  struct stat firstInfo;
  struct stat secondInfo;
  if (statResolved(first, &firstInfo) < 0 || statResolved(second, &secondInfo) < 0) return false;
  return firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}

namespace {

// One file's part through the service's own calls.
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
  // The common case: a folder of host files, whose files are opened beneath it together.
  DevicePath resolved;
  int dirFd = offset >= 0 ? openHostFolder(folder, &resolved) : -1;
  if (dirFd >= 0) {
    std::vector<const char*> plain;
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) {
      if (!isPlainRelativePath(relatives[i])) continue;
      plain.push_back(relatives[i].c_str());
      indexes.push_back(i);
    }
    std::vector<int> found(plain.size());
    std::vector<char> read(plain.size() * static_cast<size_t>(size));
    readPartsBeneath(dirFd, plain.data(), plain.size(), static_cast<u64>(offset), size, read.data(),
                     found.data());
    ::close(dirFd);
    bool exactNames = findDeviceInfo(resolved.device).names == DEVICE_NAMES_EXACT;
    for (size_t k = 0; k < plain.size(); ++k) {
      int i = indexes[k];
      int result = found[k];
      // A name in another case or a link inside the device is the checked resolution's to find.
      if (result < 0 && result != FIO_ERR_ISDIR && !(result == FIO_ERR_NOENT && exactNames)) continue;
      results[i] = result;
      if (result > 0) std::memcpy(parts + static_cast<size_t>(i) * size, read.data() + k * size, result);
      inTurn[i] = false;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (inTurn[i])
      results[i] = readFilePart(folder + relatives[i], offset, size, parts + static_cast<size_t>(i) * size);
  }
}
