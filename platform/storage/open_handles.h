// Internal to platform/: the handle tables of the file services (open files of the file I/O
// service, open folders of the extended one), and their closing when a unit goes away. Below the
// services and the card slots, so that any of them may close the handles on a unit.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/devices.h"
#include "platform/fileio.h"
#include "platform/xio.h"

struct CardBackend;

struct OpenFile {
  bool used = false;
  int hostFd = -1;  // a host descriptor, or the card backend's handle on a card
  DeviceId device = DEVICE_NONE;
  bool writable = false;
  // The card backend that opened it (null: a host file). Kept with the handle: the slot may be
  // served otherwise by the time the file is read or closed.
  const CardBackend* backend = nullptr;
};

constexpr int XIO_FOLDER_HANDLE_COUNT = 16;

struct OpenXioFolder {
  bool used = false;
  DeviceId device = DEVICE_NONE;
  std::vector<XioDirEntry> entries;
  size_t next = 0;
};

extern OpenFile openFiles[FIO_HANDLE_COUNT];
extern OpenXioFolder openXioFolders[XIO_FOLDER_HANDLE_COUNT];

// Closes a file's descriptor or card handle: 0 or negative.
int closeOpenFile(const OpenFile& file);
// Closes every open file and folder on a unit (it was unmounted, or its card went); DEVICE_NONE
// closes every handle (the console was opened again, the IOP rebooted).
void closeHandlesOnUnit(DeviceId unit);
