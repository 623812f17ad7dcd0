#include "launcher/disc_boot.h"

#include <new>

#include "platform/fileio.h"
#include "platform/kernel.h"

namespace {

constexpr char SYSTEM_CNF_PATH[] = "cdrom0:\\SYSTEM.CNF;1";
// Gives the drive a moment after the disc-ready wait before SYSTEM.CNF is opened.
constexpr int SYSTEM_CNF_SETTLE_ROUNDS = 65536;

// Reads a whole open file into a new NUL-terminated buffer; null when it cannot be read.
char* readWholeFile(int fd) {
  int size = seekFile(fd, 0, FIO_SEEK_END);
  if (size < 0 || seekFile(fd, 0, FIO_SEEK_SET) < 0) return nullptr;
  char* text = new (std::nothrow) char[static_cast<size_t>(size) + 1];
  if (text == nullptr) return nullptr;
  int total = 0;
  while (total < size) {
    int got = readFile(fd, text + total, size - total);
    if (got < 0) {
      delete[] text;
      return nullptr;
    }
    if (got == 0) break;
    total += got;
  }
  text[total] = '\0';
  return text;
}

}  // namespace

int bootDisc(char* dest, int destSize) {
  if (destSize > 0) dest[0] = '\0';
  spinWait(SYSTEM_CNF_SETTLE_ROUNDS);
  int fd = openFile(SYSTEM_CNF_PATH, FIO_O_RDONLY);
  if (fd < 0) return 0;
  char* text = readWholeFile(fd);
  closeFile(fd);
  if (text == nullptr) return 0;
  int found = findBootPath(text, dest, destSize);
  delete[] text;
  return found;
}
