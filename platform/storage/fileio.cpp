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
#include "platform/storage/disc_tray.h"
#include "platform/storage/card_backend.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/host_files.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/open_handles.h"
#include "platform/storage/write_rules.h"

namespace {

// Chunk sizes are passed to the read and write calls as int, so this has to stay within int range.
constexpr int FIO_COPY_CHUNK = 64 * 1024;

bool isCard(DeviceId device) {
  return findDeviceInfo(device).kind == DEVICE_KIND_CARD;
}

int findCardPort(DeviceId device) {
  return findDeviceInfo(device).unit;
}

// Every call that takes a handle looks it up here first. A number outside the table and a free
// slot both give null, which the callers report as FIO_ERR_BADF. The pointer leads into the table
// itself, so closeFile can clear the slot through it.
OpenFile* findOpenFile(int fd) {
  if (fd < 0 || fd >= FIO_HANDLE_COUNT || !openFiles[fd].used) return nullptr;
  return &openFiles[fd];
}

// Resolves a path that is about to be changed and checks the change against the write rules.
int resolveChangedPath(const char* path, WriteRules rules, DevicePath* resolved) {
  int result = resolveDevicePath(path, resolved);
  // A path that does not resolve returns its own error, since the rules can only judge a resolved
  // path.
  return result < 0 ? result : admitDeviceChange(*resolved, rules);
}

int writeOpenFile(const OpenFile& file, const void* buffer, int size) {
  if (file.backend == nullptr) return writeHostFile(file.hostFd, buffer, size);
  // A backend's error becomes 0 here because the callers turn the count into a u64, where a
  // negative number would be booked as an enormous write.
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
    // With 150000 bytes allowed the chunks are 65536, 65536 and 18928, so the last read never
    // takes more than the destination may receive.
    int chunk = static_cast<int>(std::min<u64>(buffer.size(), allowed - done));
    int count = readOpenFile(in, buffer.data(), chunk);
    // A read error is returned only when nothing was copied yet. After that the bytes already
    // written are the result, and they still have to be noted for the device.
    if (count < 0) {
      if (done == 0) return count;
      break;
    }
    if (count == 0) break;
    int written = writeOpenFile(out, buffer.data(), count);
    // Counts what reached the destination, not what was read: a short write means it takes no
    // more, and the copy ends there.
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
  // Unlike the host's open flags, zero is not read-only here: a caller has to ask for reading,
  // writing or both.
  if (access == 0) return FIO_ERR_INVAL;
  bool writing = isOpenForWriting(flags);
  // Takes the lowest free slot. A full table leaves slot equal to FIO_HANDLE_COUNT, which is
  // reported only after the path resolves, so a bad path gives its own error first.
  int slot = 0;
  while (slot < FIO_HANDLE_COUNT && openFiles[slot].used) ++slot;
  DeviceId device = findPathDevice(path);
  // A null backend means a plain host file. The disc image test comes second and overrides this
  // choice.
  const CardBackend* backend = isCard(device) ? &selectCardBackend(findCardPort(device)) : nullptr;
  if (isDiscImageDevice(device)) backend = &findDiscImageBackend();
  auto openResolvedFile = [&](const DevicePath& resolved) {
    if (resolved.device == DEVICE_HDD0) return FIO_ERR_INVAL;  // a partition is a block device, not a file
    if (slot == FIO_HANDLE_COUNT) return FIO_ERR_MFILE;
    return backend != nullptr ? backend->openFile(findCardPort(device), resolved, flags)
                              : openHostFile(resolved, flags);
  };
  DevicePath resolved;
  int hostFd = -1;
  // A failure here is not final: the full resolution below runs again from the path, and its
  // result is the one the caller gets. Writes skip this attempt so that they always pass the write
  // rules.
  if (!writing && resolveTrustedPath(path, &resolved) == 0) hostFd = openResolvedFile(resolved);
  if (hostFd < 0) {  // a write, or a read the common case did not serve: resolved and checked in full
    int result =
        writing ? resolveChangedPath(path, WRITE_RULES_OPEN, &resolved) : resolveDevicePath(path, &resolved);
    if (result < 0) return result;
    hostFd = openResolvedFile(resolved);
  }
  if (hostFd < 0) return hostFd;
  // The backend is kept with the handle, so later reads, writes and seeks go to the one that
  // opened the file instead of choosing again. With a backend, hostFd is that backend's own handle
  // and means nothing to the host calls.
  openFiles[slot] = OpenFile{true, hostFd, resolved.device, access != FIO_O_RDONLY, backend};
  return slot;
}

int closeFile(int fd) {
  OpenFile* file = findOpenFile(fd);
  if (file == nullptr) return FIO_ERR_BADF;
  // The slot is cleared whatever this returns, so a failed close still ends the handle, and the
  // next openFile may give out the same number.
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
  // A request for 1000 bytes with an allowance of 300 is passed on as 300, so a full device shows
  // up as a short count. The result never exceeds size, which keeps the cast to int below in
  // range.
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
  // The kernel copies need a real host descriptor on both sides.
  if (in->backend != nullptr || out->backend != nullptr) return copyThroughBuffer(*in, *out, allowed);
  u64 done = 0;
  // The kernel's copy first (it may share the blocks); sendfile where it refuses the pair of files.
  bool useRange = true;
  while (done < allowed) {
    size_t chunk = static_cast<size_t>(allowed - done);
    // The null offsets make both calls use and advance the files' own positions, so a copy
    // continues where earlier reads and writes stopped. Note that sendfile takes the output first.
    ssize_t count = useRange ? ::copy_file_range(in->hostFd, nullptr, out->hostFd, nullptr, chunk, 0)
                             : ::sendfile(out->hostFd, in->hostFd, nullptr, chunk);
    if (count < 0 && errno == EINTR) continue;
    // The switch happens only before the first byte and only once; an error from sendfile ends the
    // loop.
    if (count < 0 && useRange && done == 0 &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      useRange = false;
      continue;
    }
    // Zero is the end of the input. An error also stops here, with the bytes copied so far as the
    // result.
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
    // A card backend gets the port and the path within the card, while the host helper below takes
    // the whole resolved path.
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
  // The type is checked first so that a folder is refused with FIO_ERR_ISDIR; removeFolder is the
  // call for those.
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
  // Both paths are resolved and admitted before anything changes. The target has its own rules
  // because a file already there may be replaced.
  result = resolveChangedPath(newPath, WRITE_RULES_REPLACE, &to);
  if (result < 0) return result;
  // The card rename takes a single port, so a move from one card to the other cannot be expressed
  // and is refused.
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
  // False also covers a path that cannot be resolved or examined, so it does not prove that two
  // entries differ.
  if (resolveDevicePath(pathA, &first) < 0 || resolveDevicePath(pathB, &second) < 0) return false;
  if (first.device != second.device) return false;
  // Makes "save/" and "save" compare equal; a path of slashes alone becomes empty.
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
  // Inode numbers are unique only within one file system, so the device number has to match too.
  // Two names linked to the same file count as one entry.
  return firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}
