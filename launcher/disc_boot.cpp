#include "launcher/disc_boot.h"

#include "platform/kernel.h"
#include "start/device_files.h"

namespace {

constexpr char SYSTEM_CNF_PATH[] = "cdrom0:\\SYSTEM.CNF;1";
// Gives the drive a moment after the disc-ready wait before SYSTEM.CNF is opened.
constexpr int SYSTEM_CNF_SETTLE_ROUNDS = 65536;

}  // namespace

int bootDisc(char* dest, int destSize) {
  if (destSize > 0) dest[0] = '\0';
  spinWait(SYSTEM_CNF_SETTLE_ROUNDS);
  int size = 0;
  u8* text = readDeviceFile(SYSTEM_CNF_PATH, &size);
  if (text == nullptr) return 0;
  int found = findBootPath(reinterpret_cast<const char*>(text), dest, destSize);
  delete[] text;
  return found;
}
