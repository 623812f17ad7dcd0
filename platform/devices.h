// The console's devices as paths name them ("mc0:/BOOT/BOOT.ELF"), and the facts the system needs
// of them. One table stands behind these calls.
#pragma once

#include <cstddef>

enum DeviceId {
  DEVICE_NONE = 0,
  DEVICE_MC0,
  DEVICE_MC1,
  DEVICE_HDD0,
  DEVICE_PFS0,
  DEVICE_PFS1,
  DEVICE_CDFS,
  DEVICE_CDROM0,
  DEVICE_MASS,
  DEVICE_HOST,
  DEVICE_ROM0,
  DEVICE_COUNT
};

// A family is the device name without its unit number: "mc" holds mc0: and mc1:.
enum DeviceFamily {
  DEVICE_FAMILY_NONE = 0,
  DEVICE_FAMILY_CARD,   // mc
  DEVICE_FAMILY_HDD,    // hdd
  DEVICE_FAMILY_PFS,    // pfs
  DEVICE_FAMILY_DISC,   // cdfs
  DEVICE_FAMILY_CDROM,  // cdrom
  DEVICE_FAMILY_USB,    // mass
  DEVICE_FAMILY_HOST,   // host
  DEVICE_FAMILY_ROM,    // rom
};

// The device a path starts with ("mc1:..." -> DEVICE_MC1; "mass0:" and "host0:" name mass: and
// host:), DEVICE_NONE when it names none.
DeviceId findPathDevice(const char* path);
// Whether a path starts with the family's name: "mc" also covers the "mc:" search over both cards.
bool isFamilyPath(const char* path, DeviceFamily family);
// The longest entry name, in bytes, the device takes for a new entry.
size_t findDeviceNameMax(DeviceId device);
