/*
 * Places a browser path on a row of a constant table and answers questions about it from that row.
 * parseBrowserPath picks the row by prefix; placeOnSameDevice then finds the part after the colon
 * and the card port. The checks further down read only the row and that remainder, so they never
 * look at the prefix again.
 */
#include "browser/device_table.h"

#include <cstring>

#include "browser/file_menu.h"
#include "browser/listing.h"
#include "browser/service_files.h"
#include "start/module_groups.h"

namespace {

// One bit per menu item, so the item count must stay below 32.
constexpr u32 ALL_MENU_ITEMS = (1u << FILE_MENU_ITEM_COUNT) - 1;
// What a read-only device never offers.
constexpr u32 WRITING_ITEMS = menuBit(FILE_MENU_CUT) | menuBit(FILE_MENU_PASTE) | menuBit(FILE_MENU_DELETE) |
                              menuBit(FILE_MENU_RENAME) | menuBit(FILE_MENU_NEW_DIR) |
                              menuBit(FILE_MENU_EXPORT_PSU);

// Names where the console has no limit of its own: as long as an entry holds.
constexpr int NAME_LIMIT_UNBOUNDED = ENTRY_NAME_SIZE - 1;

}  // namespace

// clang-format off
const DeviceRow DEVICE_ROWS[] = {
    // family     match   device list         name limit of  listed by
    {FAMILY_CARD, "mc",   {"mc0:", "mc1:"},   DEVICE_MC0,    listMemoryCardFolder,
     // refused                                                volumes at the top  sizes  times
     menuBit(FILE_MENU_RENAME),                                false,              true,  TIMES_FULL,
     // titles           ELF by setting  read-only  extended  modules         changes
     TITLES_TOGETHER,    false,          false,     false,    nullptr,        &CARD_CHANGES},
    {FAMILY_HDD,  "hdd",  {"hdd0:"},          DEVICE_PFS0,   listHardDiskFolder,
     menuBit(FILE_MENU_EXPORT_PSU),                            true,               true,  TIMES_FULL,
     TITLES_ONE_BY_ONE,  false,          false,     true,     loadHddSupport, &HDD_CHANGES},
    {FAMILY_DISC, "cdfs", {"cdfs:"},          DEVICE_CDFS,   listDiscFolder,
     WRITING_ITEMS,                                            false,              true,  TIMES_NONE,
     TITLES_BY_SETTING,  true,           true,      false,    loadCdModules,  nullptr},
    {FAMILY_USB,  "mass", {"mass:"},          DEVICE_MASS,   listUsbFolder,
     menuBit(FILE_MENU_RENAME) | menuBit(FILE_MENU_EXPORT_PSU), false,             false, TIMES_NO_SECONDS,
     TITLES_TOGETHER,    false,          false,     false,    loadUsbModules, &USB_CHANGES},
    // The root, "MISC/" and every path of no device above: nothing listed, nothing offered.
    {FAMILY_NONE, "",     {},                 DEVICE_NONE,   nullptr,
     ALL_MENU_ITEMS,                                           false,              true,  TIMES_FULL,
     TITLES_NEVER,       false,          true,      false,    nullptr,        nullptr},
};
// clang-format on
const int DEVICE_ROW_COUNT = sizeof DEVICE_ROWS / sizeof DEVICE_ROWS[0];

// The first matching prefix wins. The loop stops short of the last row because its empty prefix
// would match every path; that row is the fallback and must stay last.
const DeviceRow& findDeviceRow(const char* path) {
  for (int i = 0; i < DEVICE_ROW_COUNT - 1; ++i) {
    const DeviceRow& row = DEVICE_ROWS[i];
    if (std::strncmp(path, row.match, std::strlen(row.match)) == 0) return row;
  }
  return DEVICE_ROWS[DEVICE_ROW_COUNT - 1];
}

// Takes the row from place without checking that path has its prefix. On the card row "mc1:/DIR/"
// gives rest "/DIR/" and unit 1, while "mc:/DIR/" gives the same rest and unit -1.
ParsedPath placeOnSameDevice(const ParsedPath& place, const char* path) {
  ParsedPath placed{place.device, path, path, -1};
  if (place.device->family == FAMILY_NONE) return placed;
  const char* colon = std::strchr(path, ':');
  // Without a colon the rest starts right after the prefix, so "mass" leaves an empty rest.
  placed.rest = colon != nullptr ? colon + 1 : path + std::strlen(place.device->match);
  if (place.device->family == FAMILY_CARD && path[2] >= '0' && path[2] <= '9' && path[3] == ':')
    placed.unit = path[2] - '0';
  return placed;
}

// The first value only carries the row over; rest and unit are worked out by placeOnSameDevice.
ParsedPath parseBrowserPath(const char* path) {
  ParsedPath none{&findDeviceRow(path), path, path, -1};
  return placeOnSameDevice(none, path);
}

int findNameLimit(const DeviceRow& device) {
  if (device.device == DEVICE_NONE) return NAME_LIMIT_UNBOUNDED;
  return static_cast<int>(findDeviceNameMax(device.device));
}

// Only a rest of exactly "/" counts, so "mc0:" without the slash is not a top folder. FAMILY_NONE
// is ruled out because its rest is the whole path.
bool isDeviceTop(const ParsedPath& place) {
  return place.device->family != FAMILY_NONE && std::strcmp(place.rest, "/") == 0;
}

bool isVolumeList(const ParsedPath& place) {
  return place.device->topListsVolumes && isDeviceTop(place);
}

// The range test comes first because item becomes a shift count. A volume list refuses every item,
// whatever the row's refusedItems says.
bool isMenuItemAllowed(const ParsedPath& place, int item) {
  if (item < 0 || item >= FILE_MENU_ITEM_COUNT || isVolumeList(place)) return false;
  return (place.device->refusedItems & menuBit(item)) == 0;
}
