// Internal to platform/: the host's files as the storage services use them (host_files.cpp,
// host_writes.cpp): listings and entry facts, the whole-file read, host descriptors of resolved
// paths, and the write counters behind the fault keys of console.ini.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/base/host_basics.h"
#include "platform/devices.h"
#include "platform/storage/host_paths.h"
#include "platform/types.h"

// How many more bytes the device accepts under the write_limit / full faults (no limit: a large number).
u64 findWriteAllowance(DeviceId device);
void noteBytesWritten(DeviceId device, u64 count);

// Host-side file facts shared by the listings.
struct HostEntry {
  std::string name;
  bool folder = false;
  u64 size = 0;
  s64 mtime = 0;  // seconds since the epoch
};
// The entries of a host folder (without "." and ".."), sorted by name; false when it is no folder.
// The resolved forms open the folder beneath its device folder (platform/storage/host_paths.h) and
// list a link that ends outside the device as an empty file with the link's own time: its path
// cannot be opened, and nothing of what it names is shown.
bool listHostFolder(const std::string& hostPath, std::vector<HostEntry>* entries);
bool listResolvedFolder(const DevicePath& resolved, std::vector<HostEntry>* entries);
bool statHostPath(const std::string& hostPath, HostEntry* entry);
bool statResolvedEntry(const DevicePath& resolved, HostEntry* entry);
// The facts of each of count entries of the folder dirFd as stat gives them (a final link followed):
// facts[i], with results[i] 0 or a negative errno value. The calls go through the submission queue
// where there is one (host_queue.h).
void statFolderEntries(int dirFd, const char* const* names, size_t count, struct statx* facts, int* results);
// A device's listing of a folder: its entries, after "." and ".." (dated as the folder itself) when
// withDots; false when the path is no folder.
bool listDeviceFolder(const DevicePath& resolved, bool withDots, std::vector<HostEntry>* entries);

// The room a folder's files and folders take, in units of unitBytes; a folder's entry list takes a
// unit per entriesPerUnit entries. Links are not followed: a link takes its entry and nothing more.
u64 countUsedUnits(const std::string& hostPath, u64 unitBytes, u64 entriesPerUnit);

// The whole of a resolved file into bytes, opened beneath its device folder; false when it cannot be
// opened or read, is no regular file (a FIFO, a device) or holds more than limit bytes.
bool readResolvedFile(const DevicePath& resolved, std::vector<u8>* bytes, size_t limit);

// Host files of a resolved path, as the file service uses them for every device: a regular file
// opened beneath its device folder with FIO_O_* flags (a host descriptor or a negative result), and
// reads, writes and seeks that go on until done or failed.
int openHostFile(const DevicePath& resolved, int flags);
// Whether FIO_O_* flags open a file to change it (write access, or created, cut short or appended to).
bool isOpenForWriting(int flags);
// A regular file renamed beneath its device folder, over a regular file of the new name if any.
int renameHostFile(const DevicePath& from, const DevicePath& to);
int readHostFile(int hostFd, void* buffer, int size);
int writeHostFile(int hostFd, const void* buffer, int size);
int seekHostFile(int hostFd, int offset, int origin);
