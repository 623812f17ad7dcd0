// Internal to platform/: the rules every change to a device passes, for every service that makes
// one (the file services, the extended file service, the memory-card service), checked in one order:
// whether the entry exists, read-only devices and units, the name's length (and on a card, the
// bytes a new entry's name may hold), free space, injected faults. The first rule broken decides the
// result.
#pragma once

#include "platform/storage/host_paths.h"

enum WriteExistence {
  WRITE_EXISTING_OR_NOT = 0,  // opening for write, a rename's target that may be replaced
  WRITE_NEW,                  // must not exist yet (FIO_ERR_EXIST)
  WRITE_EXISTING,             // must exist (FIO_ERR_NOENT): removal, a rename's source
};

struct WriteRules {
  WriteExistence existence;
  bool takesRoom;  // makes an entry that takes room now (a folder); file data is limited as it is written
};

constexpr WriteRules WRITE_RULES_OPEN = {WRITE_EXISTING_OR_NOT, false};
constexpr WriteRules WRITE_RULES_MAKE_FOLDER = {WRITE_NEW, true};
constexpr WriteRules WRITE_RULES_REMOVE = {WRITE_EXISTING, false};
constexpr WriteRules WRITE_RULES_RENAME_FROM = {WRITE_EXISTING, false};
constexpr WriteRules WRITE_RULES_REPLACE = {WRITE_EXISTING_OR_NOT, false};
constexpr WriteRules WRITE_RULES_RENAME_TO_NEW = {WRITE_NEW, false};
constexpr WriteRules WRITE_RULES_SET_INFO = {WRITE_EXISTING, false};

// Admits a change: 0 when it may go ahead, and then counted as a change (findStorageChangeCount),
// else nothing is counted and the result is the file-service
// result of the first rule broken: FIO_ERR_EXIST / FIO_ERR_NOENT, FIO_ERR_ACCESS (a read-only device, a
// device's own folder, the partition list) / FIO_ERR_ROFS (a unit mounted read-only), FIO_ERR_NAMETOOLONG,
// FIO_ERR_INVAL (a card name with a control byte, DEL, '?' or '*'), FIO_ERR_NOSPC.
int admitDeviceChange(const DevicePath& resolved, WriteRules rules);
