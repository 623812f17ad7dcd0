// Files and folders of a browser path as each device's service reaches them: memory cards through
// the file I/O service (files) and the memory-card service (folders, removal), the hard disk
// through the extended file I/O service on a mounted unit, USB through the file I/O service, the
// disc read-only. The file operations and the save archives share this one table of services.
#pragma once

#include "browser/device_table.h"
#include "browser/file_entry.h"
#include "platform/memcard.h"
#include "start/partitions.h"

// Where a file or folder is for its service: the browser path itself, or on the hard disk the
// partition and its path on a unit ("pfs0:/DIR/NAME", the digit set once the partition is mounted).
struct ServicePath {
  DeviceFamily family;
  char path[UNIT_PATH_SIZE];              // the service's path; a folder ends with "/"
  char partition[PARTITION_DEVICE_SIZE];  // "hdd0:PART" on the hard disk, else empty
};

// The service path of folder + name, with "/" appended for a folder (name may be empty: the folder
// itself). 0, or -1 when the path does not fit or a hard-disk path names no partition.
int makeServicePath(const char* folder, const char* name, bool asFolder, ServicePath* out);
// Mounts the hard-disk partition through the browser's mount records (mountPartition) and puts the
// unit into the path. 0 (nothing to do off the hard disk), or -1 when the partition cannot be mounted.
int mountServicePath(ServicePath* path);
// Puts a unit (0 or 1) into a hard-disk service path.
void setServiceUnit(ServicePath* path, int unit);

// An open file and the service it was opened through.
struct ServiceFile {
  int fd;
  bool extended;  // the hard disk's extended file I/O service
};

// Opens the file (a mounted path on the hard disk) with FIO_O_* flags: a handle, or negative.
int openServiceFile(const ServicePath& path, int flags, ServiceFile* file);
int readServiceFile(const ServiceFile& file, void* buffer, int size);
int writeServiceFile(const ServiceFile& file, const void* buffer, int size);
int seekServiceFile(const ServiceFile& file, int offset, int origin);
int closeServiceFile(const ServiceFile& file);
// The file's size, the position left at its start; negative when it cannot be taken.
int readServiceFileSize(const ServiceFile& file);
// Copies size bytes from in to out, each from its position, in bounded steps: the bytes copied,
// fewer when the source ended early or the destination failed.
u32 copyServiceFileData(const ServiceFile& in, const ServiceFile& out, u32 size);

// Removes a file: the memory-card service's delete, the extended service's remove, or the file I/O
// remove on USB; 0 on devices without removal. The service's result.
int removeServiceFile(const ServicePath& path);
// Creates a folder; -17 when it exists (the memory card's "exists" included). 0 on devices where
// nothing is created.
int makeServiceFolder(const ServicePath& path);
// Removes an empty folder; 0 on devices without removal.
int removeServiceFolder(const ServicePath& path);

// A memory-card file or folder (a card service path, "mc0:/DIR/NAME", a folder's "/" at the end
// allowed) as the card lists it: its times (on the console's clock) and attribute word. 0 or negative.
int readCardEntryInfo(const char* path, McDirEntry* entry);
// Sets the parts of such an entry that flags (MC_SET_*) choose: 0 or negative.
int writeCardEntryInfo(const char* path, const McDirEntry& entry, unsigned flags);
// The times and attribute word of one card entry given to another (a copy between cards): 0 or negative.
int copyCardEntryInfo(const char* source, const char* destination);
// The same for every entry of a card folder (a folder path ending in "/") onto the entries of the
// same names in another, the source listed once: 0 or negative.
int copyCardFolderInfo(const char* sourceFolder, const char* destinationFolder);

// Memory-card requests are bracketed by waits: waitCardIdle before issuing one (a free-space request
// may be in flight), then finishCardRequest with what issuing returned: the request's result.
void waitCardIdle();
int finishCardRequest(int issued);

// The devices' changes, one for each writable row of the device table.
extern const DeviceChanges CARD_CHANGES;
extern const DeviceChanges HDD_CHANGES;
extern const DeviceChanges USB_CHANGES;
