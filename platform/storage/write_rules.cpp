// The rules every change to a device passes, in one order.
#include "platform/storage/write_rules.h"

#include <sys/stat.h>

#include "platform/base/console_state.h"
#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "platform/storage/card_backend.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/host_files.h"

namespace {

bool doesEntryExist(const DevicePath& resolved) {
  if (resolved.rest.empty()) return true;  // the device's own folder
  const DeviceInfo& info = findDeviceInfo(resolved.device);
  if (info.kind == DEVICE_KIND_CARD) {
    CardListing entry;
    return selectCardBackend(info.unit).statEntry(info.unit, resolved.rest, &entry) == 0;
  }
  struct stat status;
  return statResolved(resolved, &status) == 0;
}

size_t findLastNameLength(const std::string& rest) {
  size_t slash = rest.rfind('/');
  return slash == std::string::npos ? rest.size() : rest.size() - slash - 1;
}

}  // namespace

int admitDeviceChange(const DevicePath& resolved, WriteRules rules) {
  const DeviceInfo& info = findDeviceInfo(resolved.device);
  if (rules.existence != WRITE_EXISTING_OR_NOT) {
    bool exists = doesEntryExist(resolved);
    if (rules.existence == WRITE_NEW && exists) return FIO_ERR_EXIST;
    if (rules.existence == WRITE_EXISTING && !exists) return FIO_ERR_NOENT;
  }
  if (info.readOnly) return FIO_ERR_ACCESS;
  if (resolved.readOnly) return FIO_ERR_ROFS;
  if (info.kind == DEVICE_KIND_HDD || resolved.rest.empty()) return FIO_ERR_ACCESS;
  if (findLastNameLength(resolved.rest) > info.nameMax) return FIO_ERR_NAMETOOLONG;
  if (info.kind == DEVICE_KIND_CARD && rules.existence != WRITE_EXISTING) {
    // Both kinds of card give new entries only the names a card can hold (an existing one keeps its own).
    int named = checkCardEntryName(resolved.rest.substr(resolved.rest.rfind('/') + 1));
    if (named < 0 && (rules.existence == WRITE_NEW || !doesEntryExist(resolved))) return named;
  }
  if (rules.takesRoom) {
    if (info.kind == DEVICE_KIND_CARD && countCardFreeClusters(info.unit) < 1) return FIO_ERR_NOSPC;
    if (findWriteAllowance(resolved.device) == 0) return FIO_ERR_NOSPC;
  }
  noteStorageChange();  // every change to a device passes here: what listings keep is stale now
  return 0;
}
