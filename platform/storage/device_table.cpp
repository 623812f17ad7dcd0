// The devices of the emulated console.
#include "platform/storage/device_table.h"

#include <cstring>

#include "platform/base/console_state.h"
#include "platform/memcard.h"

namespace {

// The name limit for devices that set no tighter one of their own.
constexpr size_t HOST_NAME_MAX_BYTES = 255;

// Stands in for an id that is not in the table. Its kind name and folder are non-null so they can
// be compared as strings, and it is read-only with a name limit of 0.
constexpr DeviceInfo NO_DEVICE = {
    DEVICE_NONE,        nullptr, nullptr,         DEVICE_KIND_NONE, "", 0, "", 0,
    DEVICE_NAMES_EXACT, true,    IOP_SERVICE_BASE};

// clang-format off
constexpr DeviceInfo DEVICES[] = {
    // id           prefix     alias     kind                 name     unit folder   name max
    //   names               read-only service
    {DEVICE_MC0,    "mc0:",    nullptr,  DEVICE_KIND_CARD,  "mc",    0,   "mc0",   MC_NAME_MAX,
       DEVICE_NAMES_EXACT, false,    IOP_SERVICE_MEMORY_CARD},
    {DEVICE_MC1,    "mc1:",    nullptr,  DEVICE_KIND_CARD,  "mc",    1,   "mc1",   MC_NAME_MAX,
       DEVICE_NAMES_EXACT, false,    IOP_SERVICE_MEMORY_CARD},
    {DEVICE_HDD0,   "hdd0:",   nullptr,  DEVICE_KIND_HDD,   "hdd",   0,   "hdd0",  HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_EXACT, false,    IOP_SERVICE_HARD_DISK},
    {DEVICE_PFS0,   "pfs0:",   nullptr,  DEVICE_KIND_PFS,   "pfs",   0,   "hdd0",  HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_EXACT, false,    IOP_SERVICE_HARD_DISK},
    {DEVICE_PFS1,   "pfs1:",   nullptr,  DEVICE_KIND_PFS,   "pfs",   1,   "hdd0",  HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_EXACT, false,    IOP_SERVICE_HARD_DISK},
    {DEVICE_CDFS,   "cdfs:",   nullptr,  DEVICE_KIND_DISC,  "cdfs",  0,   "cdrom", HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_ISO,   true,     IOP_SERVICE_DISC},
    {DEVICE_CDROM0, "cdrom0:", nullptr,  DEVICE_KIND_CDROM, "cdrom", 0,   "cdrom", HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_ISO,   true,     IOP_SERVICE_BASE},
    // "mass0:" is the unit form the browser uses to remove folders; names fit the driver's 128-byte record.
    {DEVICE_MASS,   "mass:",   "mass0:", DEVICE_KIND_USB,   "mass",  0,   "mass",  128,
       DEVICE_NAMES_FAT,   false,    IOP_SERVICE_USB_MASS},
    {DEVICE_HOST,   "host:",   "host0:", DEVICE_KIND_HOST,  "host",  0,   "host",  HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_EXACT, false,    IOP_SERVICE_BASE},
    {DEVICE_ROM0,   "rom0:",   nullptr,  DEVICE_KIND_ROM,   "rom",   0,   "rom0",  HOST_NAME_MAX_BYTES,
       DEVICE_NAMES_EXACT, true,     IOP_SERVICE_BASE},
};
// clang-format on

bool startsWith(const char* text, const char* prefix) {
  // A null prefix matches nothing, which lets the table leave out an alias. The comparison is
  // case-sensitive.
  return prefix != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Returns a reference into constant tables, so callers may keep it.
const DeviceInfo& findDeviceInfo(DeviceId device) {
  for (const DeviceInfo& info : DEVICES) {
    if (info.id == device) return info;
  }
  return NO_DEVICE;
}

// Tries each entry's prefix, then its alias: "mass0:/a" fails "mass:" at the fifth character,
// matches the alias, and gives DEVICE_MASS with "/a". The result points into path, which must not
// be null here; findPathDevice does that check for its callers.
const char* skipDevicePrefix(const char* path, DeviceId* device) {
  for (const DeviceInfo& info : DEVICES) {
    for (const char* prefix : {info.prefix, info.alias}) {
      if (startsWith(path, prefix)) {
        *device = info.id;
        return path + std::strlen(prefix);
      }
    }
  }
  *device = DEVICE_NONE;
  return nullptr;
}

DeviceId findPathDevice(const char* path) {
  DeviceId device = DEVICE_NONE;
  if (path != nullptr) skipDevicePrefix(path, &device);
  return device;
}

// The first entry of the kind decides, which is enough because entries of one kind share a kind
// name. Neither unit nor colon is compared, so "mc5:" still counts as a card path although no
// device has that prefix.
bool isDeviceKindPath(const char* path, DeviceKind kind) {
  for (const DeviceInfo& info : DEVICES) {
    if (info.kind == kind) return path != nullptr && startsWith(path, info.kindName);
  }
  return false;
}

size_t findDeviceNameMax(DeviceId device) {
  return findDeviceInfo(device).nameMax;
}

const char* findDeviceFolderName(DeviceId device) {
  return findDeviceInfo(device).folder;
}

// The table's order matters here: DEVICE_PFS1 has folder "hdd0", whose first entry is DEVICE_HDD0,
// and DEVICE_CDROM0 leads to DEVICE_CDFS in the same way. When no folder matches, the id comes
// back unchanged.
DeviceId findCountingDevice(DeviceId device) {
  const char* folder = findDeviceFolderName(device);
  for (const DeviceInfo& info : DEVICES) {
    if (std::strcmp(info.folder, folder) == 0) return info.id;
  }
  return device;
}

// Any port other than 0 gives the second card, so callers check the range first.
DeviceId findCardDevice(int port) {
  return port == 0 ? DEVICE_MC0 : DEVICE_MC1;
}

DeviceId findUnitDevice(int unit) {
  return unit == 0 ? DEVICE_PFS0 : DEVICE_PFS1;
}

bool isDeviceReady(DeviceId device) {
  if (!consoleState.open || device <= DEVICE_NONE || device >= DEVICE_COUNT) return false;
  return isIopServiceReady(findDeviceInfo(device).service);
}
