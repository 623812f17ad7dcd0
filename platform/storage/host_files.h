// Internal to platform/: the host's files as the storage services use them (host_files.cpp):
// listings and entry facts, the whole-file read, the write counters behind the fault keys of
// console.ini, the change count, host errors and times as the console gives them, and the large
// zero-filled memories of the emulated processors.
#pragma once

#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/storage/host_paths.h"
#include "platform/types.h"

// How many more bytes the device accepts under the write_limit / full faults (no limit: a large number).
u64 findWriteAllowance(DeviceId device);
void noteBytesWritten(DeviceId device, u64 count);
// Counts a change to what a device holds, or a card that may have been swapped (findStorageChangeCount).
void noteStorageChange();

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
// A device's listing of a folder: its entries, after "." and ".." (dated as the folder itself) when
// withDots; false when the path is no folder.
bool listDeviceFolder(const DevicePath& resolved, bool withDots, std::vector<HostEntry>* entries);

// The room a folder's files and folders take, in units of unitBytes; a folder's entry list takes a
// unit per entriesPerUnit entries. Links are not followed: a link takes its entry and nothing more.
u64 countUsedUnits(const std::string& hostPath, u64 unitBytes, u64 entriesPerUnit);

// The whole of a resolved file into bytes, opened beneath its device folder; false when it cannot be
// opened or read, is no regular file (a FIFO, a device) or holds more than limit bytes.
bool readResolvedFile(const DevicePath& resolved, std::vector<u8>* bytes, size_t limit);

// Large emulated memories (GS local memory, EE main memory): zero-filled pages that the host only
// provides when first touched, so a program pays for the parts it uses. Mapping failure ends the
// program with a message, as running out of memory would.
u8* mapZeroedMemory(size_t bytes);
// Back to all zeros, the pages given back to the host until touched again.
void clearMappedMemory(u8* memory, size_t bytes);

// A host errno value as the file services' negative result.
int convertHostError(int error);

// Local calendar time of a host time stamp.
struct CalendarTime {
  int second, minute, hour, day, month, year;
};
CalendarTime findCalendarTime(s64 mtime);

// The time record the memory-card and partition services share.
ConsoleTime makeConsoleTime(s64 mtime);
// The host time stamp of a local calendar time (the other way).
s64 findConsoleSeconds(const ConsoleTime& time);
