// The USB mass-storage driver's listing calls over console/mass/.
#include "platform/usbmass.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/iop.h"
#include "platform/storage/host_files.h"
#include "platform/storage/services.h"

namespace {

constexpr u8 USB_ATTR_FILE = 0x20;  // FAT's archive bit, as the driver reports plain files

struct UsbListing {
  bool serviceBound = false;
  std::vector<UsbEntryRecord> entries;
  size_t next = 0;
};

UsbListing usbListing;

UsbEntryRecord makeUsbEntry(const HostEntry& entry) {
  UsbEntryRecord record{};
  record.attr = entry.folder ? USB_ATTR_FOLDER : USB_ATTR_FILE;
  // Cannot cut a name short, because readUsbFirstEntry passes on only names that fit with their
  // terminator.
  std::snprintf(record.name, sizeof record.name, "%s", entry.name.c_str());
  CalendarTime time = convertToCalendarTime(entry.mtime);
  record.day = static_cast<u8>(time.day);
  record.month = static_cast<u8>(time.month);
  // The year is split over two bytes: 2024 is 0x7E8, so yearLow is 0xE8 and yearHigh is 7.
  record.yearLow = static_cast<u8>(time.year & 0xFF);
  record.yearHigh = static_cast<u8>(time.year >> 8);
  record.hour = static_cast<u8>(time.hour);
  record.minute = static_cast<u8>(time.minute);
  return record;
}

int deliverNextEntry(UsbEntryRecord* entry) {
  if (usbListing.next >= usbListing.entries.size()) return 0;
  *entry = usbListing.entries[usbListing.next++];
  return 1;
}

}  // namespace

void resetUsbState() {
  // This clears serviceBound too, so both read calls return -1 until bindUsbMassService succeeds
  // again.
  usbListing = UsbListing();
}

int bindUsbMassService() {
  if (!consoleState.open) return -1;
  if (!isIopServiceReady(IOP_SERVICE_USB_MASS)) return IOP_BIND_NOT_READY;
  usbListing.serviceBound = true;
  return 0;
}

int readUsbFirstEntry(const char* path, UsbEntryRecord* entry) {
  // The old listing goes before the arguments are checked. After a failed call, readUsbNextEntry
  // then finds nothing left to deliver, not the rest of an earlier folder.
  usbListing.entries.clear();
  usbListing.next = 0;
  if (!usbListing.serviceBound || path == nullptr || entry == nullptr) return -1;
  std::string full = std::string(findDeviceInfo(DEVICE_MASS).prefix) + path;
  DevicePath resolved;
  if (resolveDevicePath(full.c_str(), &resolved) < 0) return -1;
  // A FAT sub-folder starts with "." and ".."; the root has neither.
  std::vector<HostEntry> found;
  if (!listDeviceFolder(resolved, !resolved.rest.empty(), &found)) return -1;
  for (const HostEntry& item : found) {
    // A name that fills the whole field is left out, since a shortened one would no longer name
    // the entry.
    if (item.name.size() < sizeof(UsbEntryRecord::name)) usbListing.entries.push_back(makeUsbEntry(item));
  }
  // The first entry comes from the same cursor that readUsbNextEntry moves on, so an empty folder
  // gives 0 here.
  return deliverNextEntry(entry);
}

int readUsbNextEntry(UsbEntryRecord* entry) {
  if (!usbListing.serviceBound || entry == nullptr) return -1;
  return deliverNextEntry(entry);
}
