#include "browser/save_title.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "browser/device_table.h"
#include "platform/devices.h"
#include "platform/fileio.h"
#include "platform/xio.h"
#include "start/partitions.h"

namespace {

constexpr u8 NO_REPLACEMENT = 0xFF;
using ConversionTable = std::array<u8, 256>;

struct Replacement {
  u8 second;
  u8 ascii;
};

// Second bytes after the lead 0x81 (full-width punctuation) and their ASCII bytes. 0x4C, 0x8B and
// 0x8E become the single bytes 0xB4 and 0xB0, which the fonts draw as accents and degree marks.
constexpr Replacement LEAD_81[] = {
    {0x40, 0x20}, {0x41, 0x2C}, {0x42, 0x2E}, {0x43, 0x2C}, {0x44, 0x2E}, {0x46, 0x3A}, {0x47, 0x3B},
    {0x48, 0x3F}, {0x49, 0x21}, {0x4C, 0xB4}, {0x4D, 0x60}, {0x4F, 0x5E}, {0x51, 0x5F}, {0x5A, 0x30},
    {0x5C, 0x2D}, {0x5D, 0x2D}, {0x65, 0x27}, {0x66, 0x27}, {0x67, 0x22}, {0x68, 0x22}, {0x69, 0x28},
    {0x6A, 0x29}, {0x6D, 0x5B}, {0x6E, 0x5D}, {0x6F, 0x7B}, {0x7B, 0x2B}, {0x7C, 0x2D}, {0x7E, 0x2A},
    {0x80, 0x2F}, {0x81, 0x3D}, {0x83, 0x3C}, {0x84, 0x3E}, {0x8B, 0xB0}, {0x8E, 0xB0}, {0x90, 0x24},
    {0x93, 0x25}, {0x94, 0x23}, {0x95, 0x26}, {0x96, 0x2A}, {0x97, 0x40}, {0xC8, 0x26}, {0xC9, 0x7C},
    {0xCA, 0x21},
};

constexpr ConversionTable makeTable81() {
  ConversionTable table{};
  for (u8& b : table) b = NO_REPLACEMENT;
  for (const Replacement& r : LEAD_81) table[r.second] = r.ascii;
  return table;
}

// After the lead 0x82: full-width digits 0x4F-0x58, capitals 0x60-0x79, small letters 0x81-0x9A.
constexpr ConversionTable makeTable82() {
  ConversionTable table{};
  for (u8& b : table) b = NO_REPLACEMENT;
  for (int i = 0; i < 10; ++i) table[0x4F + i] = static_cast<u8>('0' + i);
  for (int i = 0; i < 26; ++i) {
    table[0x60 + i] = static_cast<u8>('A' + i);
    table[0x81 + i] = static_cast<u8>('a' + i);
  }
  return table;
}

constexpr ConversionTable TABLE_81 = makeTable81();
constexpr ConversionTable TABLE_82 = makeTable82();

static_assert(ICON_SYS_TITLE_OFFSET + ICON_SYS_TITLE_BYTES + 1 == ICON_SYS_MIN_SIZE);
static_assert(SAVE_TITLE_SIZE == ICON_SYS_TITLE_BYTES + 1);

// A title buffer after reading the title and the byte after it, whose presence shows the file is
// long enough: 0 and the title terminated, or -1 and the buffer cleared when fewer bytes came.
int keepTitleBytes(int bytesRead, char* title) {
  if (bytesRead != SAVE_TITLE_SIZE) std::memset(title, 0, SAVE_TITLE_SIZE);
  title[ICON_SYS_TITLE_BYTES] = '\0';
  return bytesRead == SAVE_TITLE_SIZE ? 0 : -1;
}

// Takes the title out of an icon.sys just opened through the extended file service.
int readTitleBytes(int fd, char* out) {
  if (seekXioFile(fd, ICON_SYS_TITLE_OFFSET, FIO_SEEK_SET) != ICON_SYS_TITLE_OFFSET)
    return keepTitleBytes(-1, out);
  return keepTitleBytes(readXioFile(fd, out, SAVE_TITLE_SIZE), out);
}

// The titles of the save folders names[0 .. count-1] of a folder on a card, USB or the disc, read
// together through the file service: titles + k * SAVE_TITLE_SIZE and results[k], 0 or -1.
void readTitlesTogether(const char* folderPath, const char* const* names, int count, char* titles,
                        int* results) {
  readFileParts(folderPath, names, count, "/icon.sys", ICON_SYS_TITLE_OFFSET, SAVE_TITLE_SIZE, titles,
                results);
  for (int k = 0; k < count; ++k) results[k] = keepTitleBytes(results[k], titles + k * SAVE_TITLE_SIZE);
}

// Whether the unit folder holds a regular file named exactly "icon.sys" (a sub-folder of that
// name is no title).
bool hasIconSysFile(const char* unitFolder) {
  int fd = openXioFolder(unitFolder);
  if (fd < 0) return false;
  XioDirEntry entry;
  bool found = false;
  while (!found && readXioFolder(fd, &entry) > 0)
    found = (entry.stat.mode & XIO_MODE_FILE) != 0 && strnlen(entry.name, sizeof entry.name) == 8 &&
            std::strcmp(entry.name, "icon.sys") == 0;
  closeXioFolder(fd);
  return found;
}

int readHardDiskTitle(const char* folderPath, const FileEntry& entry, char* out) {
  char partition[PARTITION_DEVICE_SIZE];
  char unitPath[UNIT_PATH_SIZE + 8];
  if (splitHddPath(folderPath, &entry, partition, sizeof partition, unitPath, UNIT_PATH_SIZE) < 0) return -1;
  int unit = mountPartition(partition);
  if (unit < 0) return -1;
  unitPath[3] = static_cast<char>('0' + unit);
  if (!hasIconSysFile(unitPath)) return -1;
  std::strcat(unitPath, "icon.sys");  // room for it kept above
  int fd = openXioFile(unitPath, FIO_O_RDONLY, 0x1FF);
  if (fd < 0) return -1;
  int result = readTitleBytes(fd, out);
  closeXioFile(fd);
  return result;
}

}  // namespace

int readSaveTitle(const char* folderPath, const FileEntry& entry, char* out) {
  if (!isFolderEntry(entry) || folderPath[0] == '\0' || std::strcmp(folderPath, "hdd0:/") == 0) return -1;
  if (findDeviceRow(folderPath).titles == TITLES_ONE_BY_ONE) return readHardDiskTitle(folderPath, entry, out);
  const char* name = entry.name;
  int result;
  readTitlesTogether(folderPath, &name, 1, out, &result);
  return result;
}

void readSaveTitles(const char* folderPath, const FileEntry* list, const int* indexes, int count,
                    char (*titles)[SAVE_TITLE_SIZE], int* results) {
  static const char* names[ENTRY_CAPACITY];
  bool together = folderPath[0] != '\0' && findDeviceRow(folderPath).titles != TITLES_ONE_BY_ONE;
  for (int first = 0; first < count; first += ENTRY_CAPACITY) {
    int chunk = std::min(count - first, ENTRY_CAPACITY);
    if (!together) {
      for (int k = first; k < first + chunk; ++k)
        results[k] = readSaveTitle(folderPath, list[indexes[k]], titles[k]);
      continue;
    }
    for (int k = 0; k < chunk; ++k) names[k] = list[indexes[first + k]].name;
    readTitlesTogether(folderPath, names, chunk, titles[first], results + first);
    for (int k = first; k < first + chunk; ++k) {
      if (!isFolderEntry(list[indexes[k]])) {
        std::memset(titles[k], 0, SAVE_TITLE_SIZE);
        results[k] = -1;
      }
    }
  }
}

void convertTitle(const char* in, char* out) {
  const u8* from = reinterpret_cast<const u8*>(in);
  int i = 0;
  int o = 0;
  while (i < SAVE_TITLE_SIZE - 1 && from[i] != 0) {
    u8 lead = from[i];
    if (lead < 0x80) {
      out[o++] = static_cast<char>(lead);
      ++i;
      continue;
    }
    // A lead byte without its second byte ends the title: half a character cannot be shown.
    if (i + 1 >= SAVE_TITLE_SIZE - 1 || from[i + 1] == 0) break;
    u8 second = from[i + 1];
    u8 ascii = lead == 0x81 ? TABLE_81[second] : lead == 0x82 ? TABLE_82[second] : NO_REPLACEMENT;
    if (ascii != NO_REPLACEMENT) {
      out[o++] = static_cast<char>(ascii);
    } else {
      out[o++] = static_cast<char>(lead);
      out[o++] = static_cast<char>(second);
    }
    i += 2;
  }
}
