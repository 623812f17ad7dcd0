// The USB mass-storage driver's listing calls ("mass:").
#pragma once

#include "platform/types.h"

constexpr u8 USB_ATTR_FOLDER = 0x10;

// One entry as the driver reports it.
struct UsbEntryRecord {
  u8 attr;
  char name[128];
  u8 day;
  u8 month;
  u8 yearLow;
  u8 yearHigh;
  u8 hour;
  u8 minute;
  u8 padding;
};
static_assert(sizeof(UsbEntryRecord) == 136);

// 0 once the service answers, IOP_BIND_NOT_READY while its modules are not resident yet, negative when
// the bind request fails.
int bindUsbMassService();
// Function 1: the first entry of a folder (path without "mass:"); above 0 while an entry is given.
int readUsbFirstEntry(const char* path, UsbEntryRecord* entry);
// Function 2: the next entry of the same folder.
int readUsbNextEntry(UsbEntryRecord* entry);
