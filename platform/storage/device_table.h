// Internal to platform/: every device of the emulated console in one table: its path prefixes, its
// folder in the console folder, its name rules, the service whose modules make it work, whether it
// may be written.
#pragma once

#include <cstddef>

#include "platform/devices.h"
#include "platform/iop.h"

enum DeviceNames {
  DEVICE_NAMES_EXACT = 0,  // names match as given
  DEVICE_NAMES_FAT,        // names match without regard to case
  DEVICE_NAMES_ISO,        // the same, and a ";N" version suffix is dropped
};

struct DeviceInfo {
  DeviceId id;
  const char* prefix;  // "mc0:"
  const char* alias;   // another prefix for the same device ("mass0:"), or null
  DeviceKind kind;
  const char* kindName;  // "mc"
  int unit;              // the card port or the partition unit (0 or 1)
  const char* folder;    // in the console folder; devices that share one share the write counter
  size_t nameMax;        // bytes of a new entry's name
  DeviceNames names;
  bool readOnly;
  IopService service;  // the service whose modules make the device work
};

// The device's entry; DEVICE_NONE and out-of-range ids give an entry with no prefix or folder.
const DeviceInfo& findDeviceInfo(DeviceId device);
// The device a path starts with and the rest after its prefix; null (and DEVICE_NONE) when none.
const char* skipDevicePrefix(const char* path, DeviceId* device);
// The device's folder name inside the console folder ("mc0", "cdrom", ...), used by the settings keys.
const char* findDeviceFolderName(DeviceId device);
// The device whose write counter and fault keys a device uses: the first with the same folder.
DeviceId findCountingDevice(DeviceId device);
// The device of a card port (0 or 1) or of a partition unit (0 or 1).
DeviceId findCardDevice(int port);
DeviceId findUnitDevice(int unit);
// Whether the device works now: the console is open and its modules are resident.
bool isDeviceReady(DeviceId device);
