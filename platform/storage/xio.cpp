// The extended file I/O service: the partition list of "hdd0:", the units pfs0:/pfs1:, folder reads
// with mode words, rename and the free-space device controls. Files go through the file I/O table.
#include "platform/xio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/storage/host_files.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/open_handles.h"
#include "platform/storage/write_rules.h"

namespace {

// The partition file system's zones; a partition without an hdd.NAME.size_mb setting holds 1 GiB.
constexpr u64 XIO_ZONE_BYTES = 8192;
constexpr u64 XIO_ENTRIES_PER_ZONE = XIO_ZONE_BYTES / 512;
constexpr long long XIO_PARTITION_DEFAULT_MB = 1024;
constexpr u32 XIO_PERMISSION_BITS = 0777;

bool isServiceResident() {
  return consoleState.open && isIopServiceReady(IOP_SERVICE_EXTENDED_FILE_IO);
}

// "pfs0:" -> 0, "pfs1:" -> 1 (the unit's name alone), -1 for anything else.
int findUnitIndex(const char* unit) {
  // The device alone is not enough: a path such as "pfs0:/dir" also starts with a unit's name, so
  // the text must equal the prefix exactly.
  DeviceId device = findPathDevice(unit);
  const DeviceInfo& info = findDeviceInfo(device);
  if (info.kind != DEVICE_KIND_PFS || std::strcmp(unit, info.prefix) != 0) return -1;
  return info.unit;
}

XioDirEntry makeEntry(const std::string& name, u32 mode, u32 attr, u64 size, s64 mtime) {
  XioDirEntry entry{};
  entry.stat.mode = mode;
  entry.stat.attr = attr;
  // The size is split into two 32-bit halves: 5 GiB is 0x140000000, so size is 0x40000000 and
  // hisize is 1.
  entry.stat.size = static_cast<u32>(size);
  entry.stat.hisize = static_cast<u32>(size >> 32);
  entry.stat.mtime = makeConsoleTime(mtime);
  entry.stat.ctime = entry.stat.mtime;
  entry.stat.atime = entry.stat.mtime;
  std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
  return entry;
}

// Gives 0 when the entry cannot be read. The caller still lists it, with its type bits and no
// permissions.
u32 findHostPermissions(const std::string& hostPath) {
  struct stat info;
  return ::stat(hostPath.c_str(), &info) == 0 ? static_cast<u32>(info.st_mode) & XIO_PERMISSION_BITS : 0;
}

u32 findResolvedPermissions(const DevicePath& resolved) {
  struct stat info;
  return statResolved(resolved, &info) == 0 ? static_cast<u32>(info.st_mode) & XIO_PERMISSION_BITS : 0;
}

// "hdd0:": each folder of hdd0/ is a partition. console.ini gives what a folder cannot:
// hdd.NAME.attr (1 = a sub-partition) and hdd.NAME.mode (0 = an unused slot).
void listPartitions(const DevicePath& resolved, std::vector<XioDirEntry>* entries) {
  std::vector<HostEntry> found;
  listResolvedFolder(resolved, &found);
  for (const HostEntry& partition : found) {
    // Plain files beside the partitions are skipped, and so are names that leave no room for the
    // terminator, which makeEntry would cut.
    if (!partition.folder || partition.name.size() >= sizeof(XioDirEntry::name)) continue;
    std::string key = "hdd." + partition.name + ".";
    // Without a setting a partition shows as a folder with mode 0777; the host folder's own
    // permissions are not used, unlike in listFolder.
    u32 mode = static_cast<u32>(readConsoleNumber(key + "mode", XIO_MODE_FOLDER | XIO_PERMISSION_BITS));
    u32 attr = static_cast<u32>(readConsoleNumber(key + "attr", 0));
    entries->push_back(makeEntry(partition.name, mode, attr, 0, partition.mtime));
  }
}

void listFolder(const DevicePath& resolved, std::vector<XioDirEntry>* entries) {
  std::vector<HostEntry> found;
  listResolvedFolder(resolved, &found);
  HostEntry self;
  statResolvedEntry(resolved, &self);
  u32 folderMode = XIO_MODE_FOLDER | findResolvedPermissions(resolved);
  entries->push_back(makeEntry(".", folderMode, 0, 0, self.mtime));
  // The parent is not looked up: ".." repeats the mode and time of the folder itself.
  entries->push_back(makeEntry("..", folderMode, 0, 0, self.mtime));
  for (const HostEntry& entry : found) {
    if (entry.name.size() >= sizeof(XioDirEntry::name)) continue;
    std::string hostPath = resolved.hostPath + "/" + entry.name;
    u32 mode = (entry.folder ? XIO_MODE_FOLDER : XIO_MODE_FILE) | findHostPermissions(hostPath);
    entries->push_back(makeEntry(entry.name, mode, 0, entry.size, entry.mtime));
  }
}

// Readers and closers both come through here. The range is tested before the table is indexed, and
// a slot already closed gives null, so closing twice ends in FIO_ERR_BADF.
OpenXioFolder* findOpenFolder(int fd) {
  if (fd < 0 || fd >= XIO_FOLDER_HANDLE_COUNT || !openXioFolders[fd].used) return nullptr;
  return &openXioFolders[fd];
}

}  // namespace

int mountUnit(const char* unit, const char* blockDevice, int flag) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  int index = findUnitIndex(unit);
  if (index < 0 || (flag != XIO_MOUNT_READWRITE && flag != XIO_MOUNT_READONLY)) return FIO_ERR_INVAL;
  // An empty name marks a unit as free. A mounted one has to be unmounted first, which also closes
  // the handles opened on it.
  if (!consoleState.mountedPartition[index].empty()) return FIO_ERR_BUSY;
  if (findPathDevice(blockDevice) != DEVICE_HDD0) return FIO_ERR_NODEV;
  DevicePath resolved;
  int result = resolveDevicePath(blockDevice, &resolved);
  if (result < 0) return result;
  HostEntry partition;
  // "hdd0:" alone has an empty rest and is refused: stored as the mounted name, it would read as
  // "nothing mounted".
  if (resolved.rest.empty() || !statResolvedEntry(resolved, &partition) || !partition.folder) {
    return FIO_ERR_NOENT;
  }
  consoleState.mountedPartition[index] = resolved.rest;
  consoleState.mountedReadOnly[index] = flag == XIO_MOUNT_READONLY;
  return 0;
}

int unmountUnit(const char* unit) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  int index = findUnitIndex(unit);
  if (index < 0) return FIO_ERR_INVAL;
  if (consoleState.mountedPartition[index].empty()) return FIO_ERR_NODEV;
  consoleState.mountedPartition[index].clear();
  consoleState.mountedReadOnly[index] = false;
  // Handles are matched by the device kept in them, so clearing the mount first does no harm. They
  // must not outlive it, as a later mount on this unit would have the same device id.
  closeHandlesOnUnit(findUnitDevice(index));
  return 0;
}

int openXioFolder(const char* path) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  DevicePath resolved;
  int result = resolveDevicePath(path, &resolved);
  if (result < 0) return result;
  HostEntry folder;
  if (!statResolvedEntry(resolved, &folder)) return FIO_ERR_NOENT;
  // On hdd0: only the partition list itself can be opened. What a partition holds is read through
  // the unit it is mounted on.
  if (!folder.folder || (resolved.device == DEVICE_HDD0 && !resolved.rest.empty())) return FIO_ERR_NOTDIR;
  // The lowest free slot becomes the handle, so a closed handle's number is soon given out again.
  int slot = 0;
  while (slot < XIO_FOLDER_HANDLE_COUNT && openXioFolders[slot].used) ++slot;
  if (slot == XIO_FOLDER_HANDLE_COUNT) return FIO_ERR_MFILE;
  OpenXioFolder& open = openXioFolders[slot];
  open = OpenXioFolder();
  open.used = true;
  open.device = resolved.device;
  // The whole listing is taken now and kept in the handle. Reads then walk this copy, so entries
  // made or removed later do not show until the folder is opened again.
  if (resolved.device == DEVICE_HDD0) {
    listPartitions(resolved, &open.entries);
  } else {
    listFolder(resolved, &open.entries);
  }
  return slot;
}

int readXioFolder(int fd, XioDirEntry* entry) {
  OpenXioFolder* folder = findOpenFolder(fd);
  if (folder == nullptr) return FIO_ERR_BADF;
  if (entry == nullptr) return FIO_ERR_INVAL;
  // The end of the listing is 0, apart from the negative errors and from 1 for an entry delivered;
  // reading again at the end stays 0.
  if (folder->next >= folder->entries.size()) return 0;
  *entry = folder->entries[folder->next++];
  return 1;
}

int closeXioFolder(int fd) {
  OpenXioFolder* folder = findOpenFolder(fd);
  if (folder == nullptr) return FIO_ERR_BADF;
  *folder = OpenXioFolder();
  return 0;
}

int openXioFile(const char* path, int flags, int) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  return openFile(path, flags);
}

// Closing, reading, writing and seeking skip the residency check that opening makes, and pass the
// handle unchanged to the file I/O table.
int closeXioFile(int fd) {
  return closeFile(fd);
}
int readXioFile(int fd, void* buffer, int size) {
  return readFile(fd, buffer, size);
}
int writeXioFile(int fd, const void* buffer, int size) {
  return writeFile(fd, buffer, size);
}
int seekXioFile(int fd, int offset, int origin) {
  return seekFile(fd, offset, origin);
}

int makeXioFolder(const char* path, int) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  return makeFolder(path);
}

int removeXioFile(const char* path) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  return removeFile(path);
}

int removeXioFolder(const char* path) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  return removeFolder(path);
}

int renameXioEntry(const char* oldPath, const char* newPath) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  DevicePath from;
  DevicePath to;
  int result = resolveDevicePath(oldPath, &from);
  if (result >= 0) result = resolveDevicePath(newPath, &to);
  if (result < 0) return result;
  if (from.device != to.device) return FIO_ERR_INVAL;  // both on the same unit
  if (findDeviceInfo(from.device).kind != DEVICE_KIND_PFS) return FIO_ERR_NODEV;
  // The source is judged first, so a missing source gives FIO_ERR_NOENT even when the target
  // exists. Renaming an entry to its own name on a writable unit passes this check and then ends
  // in FIO_ERR_EXIST.
  result = admitDeviceChange(from, WRITE_RULES_RENAME_FROM);
  // Never replaces an entry that exists: a rename loses nothing.
  if (result >= 0) result = admitDeviceChange(to, WRITE_RULES_RENAME_TO_NEW);
  return result < 0 ? result : renameResolved(from, to, false);
}

int controlXioDevice(const char* device, int command) {
  if (!isServiceResident()) return FIO_ERR_NODEV;
  int index = findUnitIndex(device);
  if (index < 0) return FIO_ERR_INVAL;
  const std::string& partition = consoleState.mountedPartition[index];
  if (partition.empty()) return FIO_ERR_NODEV;
  if (command == XIO_DEVCTL_ZONE_SIZE) return static_cast<int>(XIO_ZONE_BYTES);
  if (command != XIO_DEVCTL_ZONE_FREE) return FIO_ERR_INVAL;
  // With no write allowance the partition reports itself full, whatever its size setting says.
  if (findWriteAllowance(DEVICE_HDD0) == 0) return 0;
  long long megabytes = readConsoleNumber("hdd." + partition + ".size_mb", XIO_PARTITION_DEFAULT_MB);
  // Multiplying before dividing keeps this exact: the default 1024 MB gives 131072 zones, and 1 MB
  // gives 128. A setting of zero or less gives no zones, where the cast alone would make a
  // negative one huge.
  u64 zones = megabytes > 0 ? static_cast<u64>(megabytes) * 1024 * 1024 / XIO_ZONE_BYTES : 0;
  std::string hostPath = consoleState.folder + "/" + findDeviceFolderName(DEVICE_HDD0) + "/" + partition;
  u64 used = countUsedUnits(hostPath, XIO_ZONE_BYTES, XIO_ENTRIES_PER_ZONE);
  // The host folder can hold more than the setting allows. With 128 zones and 200 used, an
  // unsigned subtraction would wrap to a huge number, so the answer is 0.
  u64 free = zones > used ? zones - used : 0;
  // Capped at the largest int, as a larger count could turn negative and be taken for an error
  // code.
  return static_cast<int>(std::min<u64>(free, 0x7FFFFFFF));
}
