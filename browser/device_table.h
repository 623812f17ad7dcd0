// The browser's devices, one row each: the prefix that places a path on it, its entries in the
// device list, how its folders are listed, the longest name it takes, the R1 menu items it refuses,
// its detail column, how save titles are read, whether it is reached through the extended file
// I/O service and which modules it needs. A browser path is placed on its row once (parseBrowserPath);
// the listing, the menu, the file operations, the launcher and the picks pass the ParsedPath along.
// A new device is one row here and the functions its row names.
#pragma once

#include "browser/file_entry.h"
#include "platform/devices.h"

enum DeviceFamily : int {
  FAMILY_NONE = 0,  // no file service: the root, "MISC/", "host:" and the like
  FAMILY_CARD = 1,  // "mc0:", "mc1:"
  FAMILY_HDD = 2,   // "hdd0:/PART/"
  FAMILY_USB = 3,   // "mass:"
  FAMILY_DISC = 4,  // "cdfs:"
};

// The times the device keeps, as the date column shows them.
enum DeviceTimes : int {
  TIMES_FULL = 0,        // "2024/05/01 12:30:45"
  TIMES_NO_SECONDS = 1,  // "2024/05/01 12:30:--"
  TIMES_NONE = 2,        // "----/--/-- --:--:--"
};

// How the save titles of a folder's sub-folders are read.
enum TitleReading : int {
  TITLES_NEVER = 0,
  TITLES_TOGETHER = 1,    // every icon.sys of the folder in one batch through the file I/O service
  TITLES_ONE_BY_ONE = 2,  // each through the extended file I/O service on a mounted partition
  TITLES_BY_SETTING = 3,  // together, while the ps2save_check setting asks for them (the disc)
};

struct ParsedPath;
struct ServicePath;

// How the browser's file service changes a device (service_files.cpp): deletes a file, makes a
// folder (-17 when it exists), removes an empty folder; 0 or negative.
struct DeviceChanges {
  int (*removeFile)(const ServicePath& path);
  int (*makeFolder)(const ServicePath& path);
  int (*removeFolder)(const ServicePath& path);
};

struct DeviceRow {
  DeviceFamily family;
  const char* match;         // the prefix that places a path on the device ("mc" also covers "mc:")
  const char* rootNames[3];  // its entries in the device list, null-ended
  DeviceId device;           // the console's device whose name limit new entries keep to
  // Lists a folder (without "..") into at most capacity entries: the count written. Loads the
  // modules it needs first.
  int (*list)(const ParsedPath& folder, FileEntry* entries, int capacity);
  u32 refusedItems;  // the R1 menu items (bits of FileMenuItem) the device never offers
  // Its top folder lists volumes ("hdd0:/": the partitions), in the device's order, with no detail
  // column, no R1 menu and no free-space figure.
  bool topListsVolumes;
  bool knowsSizes;  // the listing reports file sizes
  DeviceTimes times;
  TitleReading titles;
  bool testsElfBySetting;        // ELF files are told apart only while the elf_check setting asks
  bool readOnly;                 // nothing is written there: no folder of it is picked as a target
  bool extended;                 // reached through the extended file I/O service on a mounted unit
  void (*loadModules)();         // the module group the device needs, or null
  const DeviceChanges* changes;  // how files and folders are changed there; null: never
};

// A browser path placed on its device: the row, the whole path and what follows the row's prefix.
// Valid while the text it points into is unchanged.
struct ParsedPath {
  const DeviceRow* device;  // never null: the row of FAMILY_NONE for the root, "MISC/" and the like
  const char* path;
  const char* rest;  // from the "/" after the device's ":" on ("/DIR/" for "mc0:/DIR/"); path itself
                     // on FAMILY_NONE
  int unit;          // the card port on a memory card ("mc0:", "mc1:"), else -1
};

// The rows in device-list order, then the row of FAMILY_NONE.
extern const DeviceRow DEVICE_ROWS[];
extern const int DEVICE_ROW_COUNT;

// The row a path is on (the FAMILY_NONE row when none).
const DeviceRow& findDeviceRow(const char* path);
// The path placed on its row.
ParsedPath parseBrowserPath(const char* path);
// Another path on the same device as place (a file or folder below it), without placing it again.
ParsedPath placeOnSameDevice(const ParsedPath& place, const char* path);

// The longest name, in bytes, a new entry takes on the device: the console's limit for it.
int findNameLimit(const DeviceRow& device);
// Whether the path is the device's top folder ("mc0:/", "hdd0:/").
bool isDeviceTop(const ParsedPath& place);
// Whether the folder lists the device's volumes (DeviceRow::topListsVolumes).
bool isVolumeList(const ParsedPath& place);
// Whether the device offers the R1 menu item in the place's folder.
bool isMenuItemAllowed(const ParsedPath& place, int item);
