// Internal to platform/: the state of the emulated console shared by its services (the console
// folder and its settings, the IOP's resident modules, the mounted units, device write counters).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/storage/host_paths.h"
#include "platform/types.h"

struct ResidentModule {
  int id = 0;
  std::string name;
  std::vector<char> args;  // the argument block as given (texts each ended by NUL)
};

struct ConsoleState {
  bool open = false;
  std::string folder;                           // the console folder, without a trailing '/'
  std::map<std::string, std::string> settings;  // console.ini
  u8 regionByte = 0;                            // byte 4 of rom0/ROMVER, 0 without one
  std::vector<ResidentModule> modules;
  int nextModuleId = 1;
  bool syncFlag = false;
  std::string mountedPartition[2];  // partition folder name mounted on pfs0: / pfs1:, empty when none
  bool mountedReadOnly[2] = {false, false};
  u64 bytesWritten[DEVICE_COUNT] = {};       // per device, for the write_limit fault
  std::set<std::string> badNumbersReported;  // console.ini keys whose value is no number
};

extern ConsoleState consoleState;

// A console.ini value as a number; fallback when absent or not a number.
long long readConsoleNumber(const std::string& key, long long fallback);

// The modules a freshly booted IOP holds, and the prefix test the system uses for presence.
void bootIopModules();
bool isModuleResident(const char* name);
const ResidentModule* findResidentModule(const char* name);

// Called on an IOP reboot: services forget their bindings, units are unmounted.
void forgetIopBindings();
// Closes every open handle on a unit (it was unmounted) and every handle at all (console reopened).
// DEVICE_NONE closes every handle.
void closeHandlesOnUnit(DeviceId unit);
void closeAllHandles();
void closeXioFolderHandles(DeviceId unit);
void resetDiscState();
void resetCardState();
void resetUsbState();

// How many more bytes the device accepts under the write_limit / full faults (no limit: a large number).
u64 findWriteAllowance(DeviceId device);
void noteBytesWritten(DeviceId device, u64 count);
// Counts a change to what a device holds, or a card that may have been swapped (findStorageChangeCount).
void noteStorageChange();

// The pad script's position as a text, for the hand-over, and its restoration in the next image
// (applied when the script is loaded).
std::string findPadScriptPosition();
void restorePadScriptPosition(const std::string& position);

// Memory cards: clusters of 1024 bytes; the free count is computed from the files on the card.
constexpr int MC_CLUSTER_BYTES = 1024;
int findCardFreeClusters(int port);
// Memory-card names hold at most 32 bytes.
constexpr size_t MC_NAME_MAX = 32;

// Host-side file facts shared by the listings.
struct HostEntry {
  std::string name;
  bool folder = false;
  u64 size = 0;
  s64 mtime = 0;  // seconds since the epoch
};
// The entries of a host folder (without "." and ".."), sorted by name; false when it is no folder.
// The resolved forms open the folder beneath its device folder (platform/storage/host_paths.h).
bool listHostFolder(const std::string& hostPath, std::vector<HostEntry>* entries);
bool listResolvedFolder(const DevicePath& resolved, std::vector<HostEntry>* entries);
bool statHostPath(const std::string& hostPath, HostEntry* entry);
bool statResolvedEntry(const DevicePath& resolved, HostEntry* entry);
// A device's listing of a folder: its entries, after "." and ".." (dated as the folder itself) when
// withDots; false when the path is no folder.
bool listDeviceFolder(const DevicePath& resolved, bool withDots, std::vector<HostEntry>* entries);

// The room a folder's files and folders take, in units of unitBytes; a folder's entry list takes a
// unit per entriesPerUnit entries.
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
