/*
 * Routes file and folder work to whichever service reaches the device, so callers handle one path
 * type and one handle type. A ServicePath is built first, and a hard-disk one is then mounted to
 * get its unit digit before it is opened, removed or created. Reads, writes and seeks follow the
 * flag stored when the file was opened, while removal and folder creation go through a table of
 * functions chosen by device family. Each memory-card request waits for the previous one before it
 * is issued, then waits for its own result.
 */
#include "browser/service_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/fileio.h"
#include "platform/memcard.h"
#include "platform/xio.h"

namespace {

constexpr int HDD_PERMISSIONS = 0x1FF;
// One step of a copy: bounded, so that a large file never needs its size in memory or a
// single 32-bit request.
constexpr u32 COPY_STEP_BYTES = 64u << 20;
// The memory-card service's paths drop the "mcN:" prefix.
constexpr int CARD_PREFIX_LENGTH = 4;

// The port is the digit at index 2, so "mc1:/SAVE" gives 1. Both callers check the path's length
// first.
int cardPort(const ServicePath& path) {
  return path.path[2] - '0';
}

// A file or an empty folder deleted through the card service (it deletes both alike).
int deleteCardEntry(const ServicePath& path) {
  if (std::strlen(path.path) < CARD_PREFIX_LENGTH) return -1;
  waitCardIdle();
  return finishCardRequest(requestCardDelete(cardPort(path), 0, path.path + CARD_PREFIX_LENGTH));
}

// The card's port and the path the card service takes ("/DIR/NAME", without a folder's last "/")
// of a card service path; false when it names no entry.
bool makeCardRequestPath(const char* path, int* port, char* out, size_t outSize) {
  size_t length = std::strlen(path);
  // Five characters or fewer is at most a bare root such as "mc0:/", which names no entry.
  if (length <= CARD_PREFIX_LENGTH + 1 || !isDeviceKindPath(path, DEVICE_KIND_CARD)) return false;
  if (path[length - 1] == '/') --length;
  // For "mc1:/SAVE/" the length has dropped from 10 to 9 and rest is 5, so out receives "/SAVE"
  // and the port is 1.
  size_t rest = length - CARD_PREFIX_LENGTH;
  if (rest + 1 > outSize) return false;
  std::memcpy(out, path + CARD_PREFIX_LENGTH, rest);
  out[rest] = '\0';
  *port = path[2] - '0';
  return true;
}

}  // namespace

int makeServicePath(const char* folder, const char* name, bool asFolder, ServicePath* out) {
  out->family = findDeviceRow(folder).family;
  out->path[0] = '\0';
  out->partition[0] = '\0';
  if (out->family == FAMILY_HDD) {
    // splitHddPath takes the name as a FileEntry, so a temporary one is filled. A name that would
    // be cut is refused, since the shortened one could match another entry.
    FileEntry entry{};
    int length = std::snprintf(entry.name, sizeof entry.name, "%s", name);
    if (length < 0 || length >= static_cast<int>(sizeof entry.name)) return -1;
    entry.attributes = asFolder ? ATTR_FOLDER : ATTR_FILE;
    return splitHddPath(folder, name[0] != '\0' ? &entry : nullptr, out->partition, sizeof out->partition,
                        out->path, sizeof out->path);
  }
  // No separator is put between folder and name, so folder must already end in "/": "mc0:/" and
  // "SAVE" give "mc0:/SAVE/" for a folder. With an empty name no "/" is added, because the folder
  // brings its own.
  int length = std::snprintf(out->path, sizeof out->path, asFolder && name[0] != '\0' ? "%s%s/" : "%s%s",
                             folder, name);
  if (length < 0 || length >= static_cast<int>(sizeof out->path)) {
    // A cut-off path could name a different entry, so it is cleared before failing.
    out->path[0] = '\0';
    return -1;
  }
  return 0;
}

int mountServicePath(ServicePath* path) {
  if (path->family != FAMILY_HDD) return 0;
  int unit = mountPartition(path->partition);
  if (unit < 0) return -1;
  setServiceUnit(path, unit);
  return 0;
}

// The digit is at index 3 of "pfs0:/DIR", so unit 1 makes it "pfs1:/DIR". Other devices' paths
// have different text there and must not be passed in; mountServicePath filters them out by
// family.
void setServiceUnit(ServicePath* path, int unit) {
  path->path[3] = static_cast<char>('0' + unit);
}

int openServiceFile(const ServicePath& path, int flags, ServiceFile* file) {
  // The service is remembered with the handle because a handle has meaning only to the service
  // that issued it.
  file->extended = path.family == FAMILY_HDD;
  file->fd = file->extended ? openXioFile(path.path, flags, HDD_PERMISSIONS) : openFile(path.path, flags);
  return file->fd;
}

int readServiceFile(const ServiceFile& file, void* buffer, int size) {
  return file.extended ? readXioFile(file.fd, buffer, size) : readFile(file.fd, buffer, size);
}

int writeServiceFile(const ServiceFile& file, const void* buffer, int size) {
  return file.extended ? writeXioFile(file.fd, buffer, size) : writeFile(file.fd, buffer, size);
}

int seekServiceFile(const ServiceFile& file, int offset, int origin) {
  return file.extended ? seekXioFile(file.fd, offset, origin) : seekFile(file.fd, offset, origin);
}

int closeServiceFile(const ServiceFile& file) {
  return file.extended ? closeXioFile(file.fd) : closeFile(file.fd);
}

int readServiceFileSize(const ServiceFile& file) {
  // The position reached at the end is the size. Any earlier position is lost, and a rewind that
  // lands anywhere but 0 counts as a failure.
  int size = seekServiceFile(file, 0, FIO_SEEK_END);
  if (size < 0) return size;
  int start = seekServiceFile(file, 0, FIO_SEEK_SET);
  return start == 0 ? size : (start < 0 ? start : -1);
}

// 150 MiB goes in steps of 64, 64 and 22 MiB. If the second step moves only 10 MiB, the loop stops
// and 74 MiB is returned. Error codes are dropped, so a caller detects failure by comparing the
// result with size.
u32 copyServiceFileData(const ServiceFile& in, const ServiceFile& out, u32 size) {
  u32 done = 0;
  while (done < size) {
    int step = static_cast<int>(std::min(size - done, COPY_STEP_BYTES));
    int copied = copyFileData(in.fd, out.fd, step);
    if (copied <= 0) break;
    done += static_cast<u32>(copied);
    if (copied < step) break;  // the source ended, or the destination failed
  }
  return done;
}

// The earlier request's result is thrown away, so code that needs it must collect it before
// calling this.
void waitCardIdle() {
  int unused;
  (void)waitCardRequest(MC_WAIT_BLOCK, &unused);  // no request pending is fine
}

int finishCardRequest(int issued) {
  // A request that was refused leaves nothing to wait for, so its error is passed straight on.
  if (issued < 0) return issued;
  int result = 0;
  if (waitCardRequest(MC_WAIT_BLOCK, &result) != 1) return -1;
  return result;
}

int readCardEntryInfo(const char* path, McDirEntry* entry) {
  char cardPath[UNIT_PATH_SIZE];
  int port = 0;
  if (!makeCardRequestPath(path, &port, cardPath, sizeof cardPath)) return -1;
  waitCardIdle();
  // The entry's own path is a pattern that matches it alone (a card name holds no wildcard).
  return finishCardRequest(requestCardFolder(port, 0, cardPath, 0, 1, entry)) == 1 ? 0 : -1;
}

int writeCardEntryInfo(const char* path, const McDirEntry& entry, unsigned flags) {
  char cardPath[UNIT_PATH_SIZE];
  int port = 0;
  if (!makeCardRequestPath(path, &port, cardPath, sizeof cardPath)) return -1;
  waitCardIdle();
  // The service's own code is returned unchanged because copyCardFolderInfo tells MC_ERR_NOT_FOUND
  // from other failures.
  return finishCardRequest(requestCardSetInfo(port, 0, cardPath, &entry, flags));
}

int copyCardEntryInfo(const char* source, const char* destination) {
  McDirEntry entry;
  if (readCardEntryInfo(source, &entry) < 0) return -1;
  return writeCardEntryInfo(destination, entry, MC_SET_CREATED | MC_SET_MODIFIED | MC_SET_ATTR);
}

int copyCardFolderInfo(const char* sourceFolder, const char* destinationFolder) {
  char cardPath[UNIT_PATH_SIZE];
  int port = 0;
  if (!makeCardRequestPath(sourceFolder, &port, cardPath, sizeof cardPath - 2)) return -1;
  std::strcat(cardPath, "/*");
  std::unique_ptr<McDirEntry[]> entries(new (std::nothrow) McDirEntry[ENTRY_CAPACITY]);
  if (!entries) return -1;
  waitCardIdle();
  int count = finishCardRequest(requestCardFolder(port, 0, cardPath, 0, ENTRY_CAPACITY, entries.get()));
  if (count < 0) return -1;
  for (int i = 0; i < count; ++i) {
    // The extra zeroed byte terminates a name that fills its whole field.
    char name[sizeof entries[i].name + 1] = {};
    std::memcpy(name, entries[i].name, sizeof entries[i].name);
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    char destination[UNIT_PATH_SIZE + sizeof name];
    int length = std::snprintf(destination, sizeof destination, "%s%s", destinationFolder, name);
    if (length < 0 || length >= static_cast<int>(sizeof destination)) return -1;
    // An entry the card lists but the copy passed over (no entry of its name there) has nothing to keep.
    int written = writeCardEntryInfo(destination, entries[i], MC_SET_CREATED | MC_SET_MODIFIED | MC_SET_ATTR);
    // Any other error stops the loop, and entries already written keep their new information.
    if (written < 0 && written != MC_ERR_NOT_FOUND) return -1;
  }
  return 0;
}

namespace {

int removeCardFile(const ServicePath& path) {
  return deleteCardEntry(path);
}

int makeCardFolder(const ServicePath& path) {
  if (std::strlen(path.path) < CARD_PREFIX_LENGTH) return -1;
  waitCardIdle();
  int result = finishCardRequest(requestCardMakeFolder(cardPort(path), 0, path.path + CARD_PREFIX_LENGTH));
  // The card's own "exists" code is translated so that callers can test one value on every device.
  return result == MC_MKDIR_EXISTS ? FIO_ERR_EXIST : result;
}

int removeHddFile(const ServicePath& path) {
  return removeXioFile(path.path);
}

int makeHddFolder(const ServicePath& path) {
  return makeXioFolder(path.path, HDD_PERMISSIONS);
}

int removeHddFolder(const ServicePath& path) {
  return removeXioFolder(path.path);
}

int removeUsbFile(const ServicePath& path) {
  return removeFile(path.path);
}

int makeUsbFolder(const ServicePath& path) {
  return makeFolder(path.path);
}

// The driver removes folders through its numbered unit; a second unit is tried after the first.
int removeUsbFolder(const ServicePath& path) {
  char unitPath[UNIT_PATH_SIZE + 1];
  // Skipping 5 characters drops "mass:", so "mass:/DIR/" becomes "mass0:/DIR/", one character
  // longer; the buffer has one more byte for it.
  int length = std::snprintf(unitPath, sizeof unitPath, "mass0:%s", path.path + 5);
  if (length < 0 || length >= static_cast<int>(sizeof unitPath)) return -1;
  int result = removeFolder(unitPath);
  if (result < 0) {
    unitPath[4] = '1';
    result = removeFolder(unitPath);
  }
  return result;
}

// The changes of the path's device; null where nothing is written.
const DeviceChanges* findDeviceChanges(const ServicePath& path) {
  // The first row of the family decides, even if several rows share it.
  for (int i = 0; i < DEVICE_ROW_COUNT; ++i)
    if (DEVICE_ROWS[i].family == path.family) return DEVICE_ROWS[i].changes;
  return nullptr;
}

}  // namespace

// The functions are matched by position and share one signature, so the compiler would accept them
// in the wrong order.
const DeviceChanges CARD_CHANGES = {removeCardFile, makeCardFolder, removeCardFile};
const DeviceChanges HDD_CHANGES = {removeHddFile, makeHddFolder, removeHddFolder};
const DeviceChanges USB_CHANGES = {removeUsbFile, makeUsbFolder, removeUsbFolder};

// On the hard disk the path must have been through mountServicePath already: the functions behind
// this table use only path.path and mount nothing.
int removeServiceFile(const ServicePath& path) {
  const DeviceChanges* changes = findDeviceChanges(path);
  return changes != nullptr ? changes->removeFile(path) : 0;
}

int makeServiceFolder(const ServicePath& path) {
  const DeviceChanges* changes = findDeviceChanges(path);
  return changes != nullptr ? changes->makeFolder(path) : 0;
}

int removeServiceFolder(const ServicePath& path) {
  const DeviceChanges* changes = findDeviceChanges(path);
  return changes != nullptr ? changes->removeFolder(path) : 0;
}
