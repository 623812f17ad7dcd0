// The handle tables of the file services.
#include "platform/storage/open_handles.h"

#include <unistd.h>

#include "platform/storage/card_backend.h"
#include "platform/storage/device_table.h"

OpenFile openFiles[FIO_HANDLE_COUNT];
OpenXioFolder openXioFolders[XIO_FOLDER_HANDLE_COUNT];

int closeOpenFile(const OpenFile& file) {
  // hostFd is the backend's own handle here, so it goes back to that backend with the unit number;
  // ::close would take it for a host descriptor.
  if (file.backend != nullptr) return file.backend->closeFile(findDeviceInfo(file.device).unit, file.hostFd);
  return ::close(file.hostFd) == 0 ? 0 : FIO_ERR_IO;
}

void closeHandlesOnUnit(DeviceId unit) {
  for (OpenFile& file : openFiles) {
    if (!file.used || (unit != DEVICE_NONE && file.device != unit)) continue;
    // The result is dropped: one failed close must not keep the later handles open.
    closeOpenFile(file);
    file = OpenFile();
  }
  for (OpenXioFolder& folder : openXioFolders) {
    if (unit == DEVICE_NONE || folder.device == unit) folder = OpenXioFolder();
  }
}
