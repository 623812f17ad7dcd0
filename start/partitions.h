// Hard-disk partitions: the partition table behind "hdd0:/", the split of a browser path into a
// partition and a path on a file-system unit, and the two mount records that let every browser
// operation reuse a mount of "pfs0:" or "pfs1:" instead of mounting again.
#pragma once

#include "browser/file_entry.h"

constexpr int HDD_PARTITION_MAX = 100;        // names kept; a 101st partition is not shown
constexpr int HDD_PARTITION_NAME_SIZE = 256;  // up to 255 characters and the terminator
// "hdd0:" and a partition name.
constexpr int PARTITION_DEVICE_SIZE = 5 + HDD_PARTITION_NAME_SIZE;
// "pfs0:" and the rest of a browser path with an entry name and "/" appended.
constexpr int UNIT_PATH_SIZE = 5 + BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 1;

constexpr int PFS_UNIT_COUNT = 2;

// The partitions "hdd0:/" shows, in the disk's order: filled once by listPartitions and kept for
// the program's lifetime; hddPartitionCount 0 means not listed yet.
extern char hddPartitionNames[HDD_PARTITION_MAX][HDD_PARTITION_NAME_SIZE];
extern int hddPartitionCount;

// The partition device ("hdd0:PART") the browser holds mounted on "pfs0:" [0] and "pfs1:" [1];
// empty when it holds none there.
extern char pfsMountRecord[PFS_UNIT_COUNT][PARTITION_DEVICE_SIZE];

// Lists the partitions of "hdd0:" into the table, leaving out sub-partitions, unused slots, names
// beginning "PP.HDL." and names beginning "__" other than "__boot". Needs the hard-disk modules
// (loadHddSupport). The directory open's result when it fails, else 0.
int listPartitions();

// Splits a hard-disk browser path, with the entry's name (and "/" for a folder) appended when
// entry is given, into the partition device "hdd0:PART" and the unit path "pfs0:/rest". Either
// output may be null. 0, or -1 when the path does not begin "hdd", has no "/" after the partition
// name (the bare "hdd0:/"), or a part does not fit its buffer; on -1 the outputs are empty.
// The caller puts the unit mountPartition gives into unitPath[3].
int splitHddPath(const char* path, const FileEntry* entry, char* partition, int partitionSize, char* unitPath,
                 int unitPathSize);

// Makes sure the partition is mounted: 0 or 1 when a mount record already holds it on that unit;
// otherwise "pfs0:" is unmounted (recorded or not), the partition mounted there read-write and
// recorded, and 0 returned. -1 when the mount fails (record 0 is then empty).
int mountPartition(const char* partition);

// The unit whose mount record holds the partition, or -1.
int findMountedUnit(const char* partition);
// Mounts the partition on the given unit, unmounting what the browser held there first, and records
// it. 0, or -1 when the mount fails (the unit's record is then empty).
int mountPartitionOnUnit(const char* partition, int unit);

// Empties a unit's mount record without unmounting: after someone else (the ELF test, the font
// test) unmounted the unit, or on entry to the browser, when the records are stale.
void forgetMount(int unit);

// Unmounts every unit whose record is not empty and empties the record: on every way out of the
// browser and at the end of a paste.
void releaseMounts();
