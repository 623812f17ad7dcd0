/*
 * Reads the hard disk's partition names into a table, splits browser paths into the two names a
 * mount needs, and tracks what is mounted on each unit. The "hdd0:PART" text from splitHddPath is
 * what mountPartition looks up and mountPartitionOnUnit records. Records are compared as plain
 * text, so a partition must be spelled the same way each time to be found again. The row in
 * pfsMountRecord is the unit number, and an empty row means no mount is held there.
 */
#include "start/partitions.h"

#include <cstdio>
#include <cstring>

#include "platform/devices.h"
#include "platform/xio.h"

char hddPartitionNames[HDD_PARTITION_MAX][HDD_PARTITION_NAME_SIZE];
int hddPartitionCount;
char pfsMountRecord[PFS_UNIT_COUNT][PARTITION_DEVICE_SIZE];

namespace {

const char* const UNIT_NAMES[PFS_UNIT_COUNT] = {"pfs0:", "pfs1:"};

// Partitions the browser does not show: the system's own ("__" names other than "__boot") and
// the game images of the HD loader ("PP.HDL.").
bool isHiddenPartition(const char* name) {
  if (std::strncmp(name, "PP.HDL.", 7) == 0) return true;
  return std::strncmp(name, "__", 2) == 0 && std::strcmp(name, "__boot") != 0;
}

}  // namespace

int listPartitions() {
  // Reset before the open, so a failed open leaves the count at 0, which reads as not listed yet.
  hddPartitionCount = 0;
  int fd = openXioFolder("hdd0:");
  if (fd < 0) return fd;
  XioDirEntry entry;
  // The count is tested first, so a full table ends the loop without another read. A read error
  // ends it like the end of the folder, and the names so far are kept.
  while (hddPartitionCount < HDD_PARTITION_MAX && readXioFolder(fd, &entry) > 0) {
    if ((entry.stat.attr & XIO_ATTR_SUBPARTITION) != 0 || entry.stat.mode == 0) continue;
    size_t length = strnlen(entry.name, sizeof entry.name);
    // A name that fills the whole field has no terminator: it could only be shown cut, and a cut
    // name would mount another partition.
    if (length >= static_cast<size_t>(HDD_PARTITION_NAME_SIZE) || isHiddenPartition(entry.name)) continue;
    std::memcpy(hddPartitionNames[hddPartitionCount], entry.name, length);
    hddPartitionNames[hddPartitionCount][length] = '\0';
    ++hddPartitionCount;
  }
  closeXioFolder(fd);
  return 0;
}

int splitHddPath(const char* path, const FileEntry* entry, char* partition, int partitionSize, char* unitPath,
                 int unitPathSize) {
  if (partition != nullptr) partition[0] = '\0';
  if (unitPath != nullptr) unitPath[0] = '\0';
  if (!isDeviceKindPath(path, DEVICE_KIND_HDD)) return -1;
  char whole[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 1];
  int length = entry == nullptr        ? std::snprintf(whole, sizeof whole, "%s", path)
               : isFolderEntry(*entry) ? std::snprintf(whole, sizeof whole, "%s%s/", path, entry->name)
                                       : std::snprintf(whole, sizeof whole, "%s%s", path, entry->name);
  // At least the 6 characters of "hdd0:/" must be there, or the search from whole + 6 would start
  // past the terminator.
  if (length < 0 || length >= static_cast<int>(sizeof whole) || length < 6) return -1;
  const char* slash = std::strchr(whole + 6, '/');
  if (slash == nullptr) return -1;
  // For "hdd0:/P/APPS/" the slash is at index 7, so the length is 1 and the outputs are "hdd0:P"
  // and "pfs0:/APPS/".
  int nameLength = static_cast<int>(slash - (whole + 6));
  if (partition != nullptr) {
    int written = std::snprintf(partition, partitionSize, "hdd0:%.*s", nameLength, whole + 6);
    if (written < 0 || written >= partitionSize) {
      partition[0] = '\0';
      return -1;
    }
  }
  if (unitPath != nullptr) {
    int written = std::snprintf(unitPath, unitPathSize, "pfs0:%s", slash);
    if (written < 0 || written >= unitPathSize) {
      unitPath[0] = '\0';
      if (partition != nullptr) partition[0] = '\0';
      return -1;
    }
  }
  return 0;
}

int findMountedUnit(const char* partition) {
  for (int unit = 0; unit < PFS_UNIT_COUNT; ++unit)
    if (std::strcmp(partition, pfsMountRecord[unit]) == 0 && partition[0] != '\0') return unit;
  return -1;
}

int mountPartitionOnUnit(const char* partition, int unit) {
  (void)unmountUnit(UNIT_NAMES[unit]);  // nothing may be mounted there yet
  // Emptied before the mount, so a failure cannot leave the old partition recorded on a unit
  // already unmounted.
  pfsMountRecord[unit][0] = '\0';
  if (mountUnit(UNIT_NAMES[unit], partition, XIO_MOUNT_READWRITE) < 0) return -1;
  std::snprintf(pfsMountRecord[unit], sizeof pfsMountRecord[unit], "%s", partition);
  return 0;
}

int mountPartition(const char* partition) {
  int unit = findMountedUnit(partition);
  // Unit 1 is only reused here; a new mount goes to unit 0 and displaces what it held.
  if (unit >= 0) return unit;
  return mountPartitionOnUnit(partition, 0) < 0 ? -1 : 0;
}

void forgetMount(int unit) {
  pfsMountRecord[unit][0] = '\0';
}

void releaseMounts() {
  for (int unit = 0; unit < PFS_UNIT_COUNT; ++unit) {
    if (pfsMountRecord[unit][0] == '\0') continue;
    (void)unmountUnit(UNIT_NAMES[unit]);  // the record goes either way: the unit is not ours now
    pfsMountRecord[unit][0] = '\0';
  }
}
