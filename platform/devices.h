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

// A kind is the device name without its unit number: "mc" holds mc0: and mc1:.
enum DeviceKind {
  DEVICE_KIND_NONE = 0,
  DEVICE_KIND_CARD,   // mc
  DEVICE_KIND_HDD,    // hdd
  DEVICE_KIND_PFS,    // pfs
  DEVICE_KIND_DISC,   // cdfs
  DEVICE_KIND_CDROM,  // cdrom
  DEVICE_KIND_USB,    // mass
  DEVICE_KIND_HOST,   // host
  DEVICE_KIND_ROM,    // rom
};

// The device a path starts with ("mc1:..." -> DEVICE_MC1; "mass0:" and "host0:" name mass: and
// host:), DEVICE_NONE when it names none.
DeviceId findPathDevice(const char* path);
// Whether a path starts with the kind's name: "mc" also covers the "mc:" search over both cards.
bool isDeviceKindPath(const char* path, DeviceKind kind);
// The longest entry name, in bytes, the device takes for a new entry.
size_t findDeviceNameMax(DeviceId device);
