// Whole files on the console's devices, over the file I/O service.
#include "start/device_files.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/fileio.h"

u8* readDeviceFile(const char* path, int* size) {
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) return nullptr;
  int length = seekFile(fd, 0, FIO_SEEK_END);
  if (length < 0 || seekFile(fd, 0, FIO_SEEK_SET) != 0) {
    closeFile(fd);
    return nullptr;
  }
  u8* data = new (std::nothrow) u8[static_cast<size_t>(length) + 1];
  if (data == nullptr) {
    closeFile(fd);
    return nullptr;
  }
  // A failed read is no empty file: a caller must not take a file it could not read for one that
  // holds nothing. A file that shrank meanwhile ends at its new end.
  int total = 0;
  while (total < length) {
    int got = readFile(fd, data + total, length - total);
    if (got < 0) {
      closeFile(fd);
      delete[] data;
      return nullptr;
    }
    if (got == 0) break;
    total += got;
  }
  closeFile(fd);
  data[total] = '\0';
  *size = total;
  return data;
}

int writeDeviceFile(const char* path, const void* data, int size) {
  char newPath[1100];
  int length = std::snprintf(newPath, sizeof newPath, "%s%s", path, DEVICE_FILE_NEW_SUFFIX);
  if (length < 0 || length >= static_cast<int>(sizeof newPath) || size < 0) return -1;
  // On a memory card the new file, the rename and the removal are one operation: a crash at any
  // point leaves the old file or the new one, never only the new file under its scratch name.
  beginCardOperation();
  int fd = openFile(newPath, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (fd < 0) {
    endCardOperation(false);
    return -1;
  }
  // A short write is a full card or a failing device: the new file is not whole.
  int written = size > 0 ? writeFile(fd, data, size) : 0;
  int closed = closeFile(fd);
  if (written != size || closed < 0 || renameFile(newPath, path) < 0) {
    removeFile(newPath);
    endCardOperation(false);
    return -2;
  }
  return endCardOperation(true) < 0 ? -2 : 0;
}

int searchCardPath(const char* name, char* path, int pathSize, int (*exists)(const char* path)) {
  int length = std::strncmp(name, "mc:", 3) == 0 ? std::snprintf(path, pathSize, "mc0:%s", name + 3)
                                                 : std::snprintf(path, pathSize, "%s", name);
  if (length < 0 || length >= pathSize) {
    if (pathSize > 0) path[0] = '\0';
    return -1;
  }
  if (std::strncmp(name, "mc:", 3) != 0) return 0;
  if (exists(path) >= 0) return 0;
  path[2] = '1';
  if (exists(path) >= 0) return 0;
  path[0] = '\0';
  return -1;
}
