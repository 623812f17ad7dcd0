#include "start/elf_file.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/elf.h"
#include "platform/fileio.h"
#include "platform/xio.h"
#include "start/partitions.h"

namespace {

constexpr int ELF_FILE_MODE = 0777;

// Devices whose files are read through the file I/O service for the test.
constexpr const char* FILE_SERVICE_DEVICES[] = {"mc", "mass", "cdfs"};

bool beginsWith(const char* path, const char* prefix) {
  return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

bool isFileServicePath(const char* path) {
  for (const char* device : FILE_SERVICE_DEVICES)
    if (beginsWith(path, device)) return true;
  return false;
}

// Reads the ELF header of a hard-disk file through "pfs0:". Bytes read, or -1.
int readHddHeader(const char* path, u8* header) {
  char partition[PARTITION_DEVICE_SIZE];
  char file[UNIT_PATH_SIZE];
  if (splitHddPath(path, nullptr, partition, sizeof partition, file, sizeof file) < 0) return -1;
  // A partition the browser left on "pfs0:" gives way, else a busy unit would have the file read
  // from that partition. The mount's result is no verdict: the open below tells whether the file
  // can be read.
  (void)unmountUnit("pfs0:");
  (void)mountUnit("pfs0:", partition, XIO_MOUNT_READONLY);
  int got = -1;
  int fd = openXioFile(file, FIO_O_RDONLY, ELF_FILE_MODE);
  if (fd >= 0) {
    int size = seekXioFile(fd, 0, FIO_SEEK_END);
    if (size > 0 && seekXioFile(fd, 0, FIO_SEEK_SET) == 0) got = readXioFile(fd, header, ELF_HEADER_SIZE);
    closeXioFile(fd);
  }
  unmountUnit("pfs0:");
  return got;
}

int readFileHeader(const char* path, u8* header) {
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) return -1;
  int got = -1;
  int size = seekFile(fd, 0, FIO_SEEK_END);
  if (size > 0 && seekFile(fd, 0, FIO_SEEK_SET) == 0) got = readFile(fd, header, ELF_HEADER_SIZE);
  closeFile(fd);
  return got;
}

}  // namespace

int checkElfHeader(const u8* header, int size) {
  if (size < ELF_TYPE_OFFSET + 2) return -1;
  return readLe32(header) == ELF_MAGIC && readLe16(header + ELF_TYPE_OFFSET) == ELF_TYPE_EXECUTABLE ? 1 : -1;
}

int checkElfFileOn(const char* path, bool hardDisk) {
  u8 header[ELF_HEADER_SIZE] = {};
  int got = hardDisk ? readHddHeader(path, header) : readFileHeader(path, header);
  return checkElfHeader(header, got);
}

int isElfFile(const char* path) {
  if (beginsWith(path, "hdd0")) return checkElfFileOn(path, true);
  if (isFileServicePath(path)) return checkElfFileOn(path, false);
  return 0;
}
