#include "browser/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/file_browser.h"
#include "browser/save_title.h"
#include "config/settings.h"
#include "platform/devices.h"
#include "platform/disc.h"
#include "platform/fileio.h"
#include "platform/host_only.h"
#include "platform/memcard.h"
#include "platform/usbmass.h"
#include "platform/xio.h"
#include "start/elf_file.h"
#include "start/module_groups.h"
#include "start/partitions.h"

int showTitles;
int freeSpaceKnown;
u32 freeSpaceBytes;

namespace {

constexpr const char* MISC_FOLDER[] = {"MISC"};
constexpr const char* MISC_FUNCTIONS[] = {"FileBrowser", "PS2Browser", "PS2Disc", "PS2Net", "INFO", "CONFIG"};
constexpr const char* PARENT_FOLDER[] = {".."};

// The USB driver takes the folder in a buffer of this size; the disc service answers at most
// DISC_RECORD_LIMIT records.
constexpr int USB_PATH_BUFFER = 1024;
constexpr int DISC_RECORD_LIMIT = 2048;
constexpr int DISC_READ_MODE = 3;

// Request tables of the memory-card and disc services. Listings never run inside one another, so
// one table each serves every listing.
McDirEntry cardTable[DEVICE_LIST_LIMIT];
DiscDirRecord discRecords[DISC_RECORD_LIMIT];

// Fills an entry with a name of at most maxLength bytes (the device's field may lack a terminator).
void setEntry(FileEntry* entry, const char* name, size_t maxLength, u16 attributes) {
  std::memset(entry, 0, sizeof *entry);
  size_t length = std::min(strnlen(name, maxLength), static_cast<size_t>(ENTRY_NAME_SIZE - 1));
  std::memcpy(entry->name, name, length);
  entry->attributes = attributes;
}

bool isDotFolder(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

int listFixed(const char* const* names, int count, u16 attributes, FileEntry* list) {
  for (int i = 0; i < count; ++i) setEntry(&list[i], names[i], ENTRY_NAME_SIZE, attributes);
  return count;
}

bool passesFilter(const FileEntry& entry, const char* filter) {
  if (isFolderEntry(entry)) return true;
  const char* dot = std::strrchr(entry.name, '.');
  if (dot == nullptr) return false;
  const char* extension = dot + 1;
  size_t length = std::strlen(filter);
  if (std::strlen(extension) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char a = extension[i], b = filter[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// A file (never a folder) whose extension is "ELF" in any case.
bool hasElfExtension(const FileEntry& entry) {
  return passesFilter(entry, "ELF");
}

// The save titles of the last memory-card folder listed on each card that held folders (so that
// opening a save and coming back keeps them), for listing it again without reading every icon.sys.
// They hold while the storage change count stays where it was: nothing was written through any
// file service and no card was swapped since. A folder is matched by name and modification time.
// (On the host a card folder can also be changed behind a running console's back: that is seen once
// the count moves.)
constexpr int CARD_NAME_SIZE = sizeof(McDirEntry::name) + 1;

struct CachedTitle {
  char name[CARD_NAME_SIZE];
  ConsoleTime time;
  bool titled;
  char title[SAVE_TITLE_SIZE];
};

struct TitleCache {
  bool valid;
  u32 changeCount;
  char path[BROWSER_PATH_SIZE];
  int count;
  CachedTitle titles[DEVICE_LIST_LIMIT];  // in name order
};

TitleCache titleCaches[2];

bool isSameTime(const ConsoleTime& a, const ConsoleTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}

// The cache of the card the folder is on, null for other devices.
TitleCache* findTitleCache(const ParsedPath& folder) {
  if (folder.device->family != FAMILY_CARD || folder.unit < 0 || folder.unit > 1) return nullptr;
  return &titleCaches[folder.unit];
}

const CachedTitle* findCachedTitle(const TitleCache& cache, const FileEntry& entry) {
  if (std::strlen(entry.name) >= CARD_NAME_SIZE) return nullptr;
  const CachedTitle* end = cache.titles + cache.count;
  const CachedTitle* found = std::lower_bound(
      cache.titles, end, entry.name,
      [](const CachedTitle& title, const char* name) { return std::strcmp(title.name, name) < 0; });
  if (found == end || std::strcmp(found->name, entry.name) != 0 || !isSameTime(found->time, entry.time))
    return nullptr;
  return found;
}

// Keeps the titles of the folders of a classified listing, unless it holds no folder.
void storeTitles(TitleCache* cache, const char* path, u32 changeCount, const FileEntry* list, int count) {
  int kept = 0;
  for (int i = 1; i < count && kept < DEVICE_LIST_LIMIT; ++i) {
    const FileEntry& entry = list[i];
    if (!isFolderEntry(entry) || std::strlen(entry.name) >= CARD_NAME_SIZE) continue;
    CachedTitle& title = cache->titles[kept++];
    std::memset(&title, 0, sizeof title);
    std::memcpy(title.name, entry.name, std::strlen(entry.name));
    title.time = entry.time;
    title.titled = entry.kind == KIND_SAVE;
    std::memcpy(title.title, entry.title, sizeof title.title);
  }
  if (kept == 0) return;
  std::sort(cache->titles, cache->titles + kept,
            [](const CachedTitle& a, const CachedTitle& b) { return std::strcmp(a.name, b.name) < 0; });
  cache->valid = true;
  cache->changeCount = changeCount;
  std::snprintf(cache->path, sizeof cache->path, "%s", path);
  cache->count = kept;
}

// The order sortEntries finds, as places in the part of the list it sorts.
u16 sortOrder[ENTRY_CAPACITY];
static_assert(ENTRY_CAPACITY <= 65536);

// The folders of one listing whose titles are read, and what was read.
int titleEntries[ENTRY_CAPACITY];
char rawTitles[ENTRY_CAPACITY][SAVE_TITLE_SIZE];
int titleResults[ENTRY_CAPACITY];

// Titles and kinds of entries 1 .. count-1 of a device folder listing.
void classifyEntries(const ParsedPath& folder, FileEntry* list, int count) {
  const Settings& settings = *currentSettings;
  const DeviceRow& device = *folder.device;
  const char* path = folder.path;
  bool onHardDisk = device.extended;
  bool readTitles =
      device.titles != TITLES_NEVER && (device.titles != TITLES_BY_SETTING || settings.ps2save_check);
  bool testElf = !device.testsElfBySetting || settings.elf_check;
  char partition[PARTITION_DEVICE_SIZE] = "";
  if (onHardDisk) (void)splitHddPath(path, nullptr, partition, sizeof partition, nullptr, 0);
  TitleCache* cache = findTitleCache(folder);
  u32 changeCount = findStorageChangeCount();
  bool cached = cache != nullptr && cache->valid && cache->changeCount == changeCount &&
                std::strcmp(cache->path, path) == 0;
  // Titles known from the listing before are taken as they are; the others are read together.
  count = std::min(count, ENTRY_CAPACITY);
  int unread = 0;
  for (int i = 1; i < count; ++i) {
    FileEntry& entry = list[i];
    std::memset(entry.title, 0, sizeof entry.title);
    entry.kind = isFolderEntry(entry) ? KIND_FOLDER : KIND_FILE;
    if (!isFolderEntry(entry)) continue;
    const CachedTitle* known = cached ? findCachedTitle(*cache, entry) : nullptr;
    if (known != nullptr) {
      if (known->titled) entry.kind = KIND_SAVE;
      std::memcpy(entry.title, known->title, sizeof entry.title);
    } else if (readTitles) {
      titleEntries[unread++] = i;
    }
  }
  readSaveTitles(path, list, titleEntries, unread, rawTitles, titleResults);
  for (int k = 0; k < unread; ++k) {
    if (titleResults[k] != 0) continue;
    FileEntry& entry = list[titleEntries[k]];
    entry.kind = KIND_SAVE;
    convertTitle(rawTitles[k], entry.title);
  }
  for (int i = 1; i < count && testElf; ++i) {
    FileEntry& entry = list[i];
    if (entry.kind != KIND_FILE) continue;
    char file[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE];
    int length = std::snprintf(file, sizeof file, "%s%s", path, entry.name);
    if (length < 0 || length >= static_cast<int>(sizeof file)) continue;
    const ParsedPath placed = placeOnSameDevice(folder, file);
    if (placed.device->family != FAMILY_NONE && checkElfFileOn(placed.path, placed.device->extended) >= 0)
      entry.kind = KIND_ELF;
    if (onHardDisk) {
      // The ELF test unmounted "pfs0:": the record is stale, and the folder's partition goes back.
      forgetMount(0);
      if (partition[0] != '\0') (void)mountPartition(partition);
    }
  }
  if (cache != nullptr) storeTitles(cache, path, changeCount, list, count);
}

}  // namespace

int listMemoryCardFolder(const ParsedPath& folder, FileEntry* entries, int capacity) {
  const char* path = folder.path;
  if (std::strlen(path) < 4) return 0;
  int port = path[2] - '0';
  char pattern[BROWSER_PATH_SIZE + 1];
  std::snprintf(pattern, sizeof pattern, "%s*", path + 4);
  int unused;
  (void)waitCardRequest(MC_WAIT_BLOCK, &unused);  // a free-space request may still be in flight
  if (requestCardFolder(port, 0, pattern, 0, DEVICE_LIST_LIMIT, cardTable) < 0) return 0;
  int found = 0;
  if (waitCardRequest(MC_WAIT_BLOCK, &found) != 1 || found < 0) return 0;
  found = std::min(found, DEVICE_LIST_LIMIT);
  int count = 0;
  for (int i = 0; i < found && count < capacity; ++i) {
    const McDirEntry& card = cardTable[i];
    bool folder = (card.attrFile & MC_ATTR_FOLDER) != 0;
    FileEntry* entry = &entries[count];
    setEntry(entry, card.name, sizeof card.name, folder ? ATTR_FOLDER : ATTR_FILE);
    if (folder && isDotFolder(entry->name)) continue;
    entry->time = card.modified;
    entry->size = card.fileSize;
    ++count;
  }
  return count;
}

int listHardDiskFolder(const ParsedPath& folder, FileEntry* entries, int capacity) {
  const char* path = folder.path;
  if (hddPartitionCount == 0) {
    loadHddSupport();
    (void)listPartitions();  // a failure leaves the table empty; the next listing tries again
  }
  int limit = std::min(capacity, DEVICE_LIST_LIMIT);
  if (isDeviceTop(folder)) {
    int count = std::min(hddPartitionCount, limit);
    for (int i = 0; i < count; ++i)
      setEntry(&entries[i], hddPartitionNames[i], HDD_PARTITION_NAME_SIZE, ATTR_FOLDER);
    return count;
  }
  char partition[PARTITION_DEVICE_SIZE];
  char unitPath[UNIT_PATH_SIZE];
  if (splitHddPath(path, nullptr, partition, sizeof partition, unitPath, sizeof unitPath) < 0) return 0;
  int unit = mountPartition(partition);
  if (unit < 0) return 0;
  unitPath[3] = static_cast<char>('0' + unit);
  int fd = openXioFolder(unitPath);
  if (fd < 0) return 0;
  int count = 0;
  XioDirEntry dir;
  while (count < limit && readXioFolder(fd, &dir) > 0) {
    FileEntry* entry = &entries[count];
    setEntry(entry, dir.name, sizeof dir.name, static_cast<u16>(dir.stat.mode & 0xFFFF));
    if (isFolderEntry(*entry) && isDotFolder(entry->name)) continue;
    entry->size = dir.stat.size;
    entry->time = dir.stat.mtime;
    ++count;
  }
  closeXioFolder(fd);
  return count;
}

int listUsbFolder(const ParsedPath& folder, FileEntry* entries, int capacity) {
  loadUsbModules();
  const char* path = folder.path;
  char driverPath[USB_PATH_BUFFER];
  int length =
      std::snprintf(driverPath, sizeof driverPath, "%s", path + std::min<size_t>(std::strlen(path), 5));
  if (length < 0 || length >= static_cast<int>(sizeof driverPath)) return 0;  // a cut path is another folder
  UsbEntryRecord record;
  int count = 0;
  for (int more = readUsbFirstEntry(driverPath, &record); more > 0 && count < capacity;
       more = readUsbNextEntry(&record)) {
    bool isFolder = (record.attr & USB_ATTR_FOLDER) != 0;
    FileEntry* entry = &entries[count];
    setEntry(entry, record.name, sizeof record.name, isFolder ? ATTR_FOLDER : ATTR_FILE);
    if (isFolder && isDotFolder(entry->name)) continue;
    // The driver reports neither sizes nor seconds.
    entry->time.day = record.day;
    entry->time.month = record.month;
    entry->time.year = static_cast<u16>(record.yearLow | record.yearHigh << 8);
    entry->time.hour = record.hour;
    entry->time.minute = record.minute;
    ++count;
  }
  return count;
}

int listDiscFolder(const ParsedPath& folder, FileEntry* entries, int capacity) {
  loadCdModules();
  (void)flushDiscCache();
  const char* path = folder.path;
  const char* discPath = path + std::min<size_t>(std::strlen(path), 5);
  int found = readDiscFolder(discPath, nullptr, DISC_READ_MODE, DISC_RECORD_LIMIT, discRecords);
  found = std::min(found, DISC_RECORD_LIMIT);
  int count = 0;
  for (int i = 0; i < found && count < capacity; ++i) {
    const DiscDirRecord& record = discRecords[i];
    bool isFolder = (record.fileProperties & DISC_PROPERTY_FOLDER) != 0;
    FileEntry* entry = &entries[count];
    setEntry(entry, record.name, sizeof record.name, isFolder ? ATTR_FOLDER : ATTR_FILE);
    if (isFolder && isDotFolder(entry->name)) continue;
    entry->size = record.fileSize;
    ++count;
  }
  return count;
}

int listDeviceFolder(const ParsedPath& folder, FileEntry* entries, int capacity) {
  return folder.device->list != nullptr ? folder.device->list(folder, entries, capacity) : 0;
}

int listDeviceFolder(const char* path, FileEntry* entries, int capacity) {
  return listDeviceFolder(parseBrowserPath(path), entries, capacity);
}

int listFolder(const char* path, const char* filter, FileEntry* list, int mode, ListingProblem* problem) {
  if (problem != nullptr) problem->text[0] = '\0';
  if (path[0] == '\0') {
    int count = 0;
    for (int i = 0; i < DEVICE_ROW_COUNT; ++i)
      for (const char* const* name = DEVICE_ROWS[i].rootNames; *name != nullptr; ++name)
        count += listFixed(name, 1, ATTR_FOLDER, list + count);
    if (mode == BROWSER_PICK_ELF) count += listFixed(MISC_FOLDER, 1, ATTR_FOLDER, list + count);
    freeSpaceKnown = 0;
    return count;
  }
  if (std::strcmp(path, "MISC/") == 0) {
    listFixed(PARENT_FOLDER, 1, ATTR_FOLDER, list);
    return 1 + listFixed(MISC_FUNCTIONS, 6, ATTR_FILE, list + 1);
  }
  ParsedPath folder = parseBrowserPath(path);
  listFixed(PARENT_FOLDER, 1, ATTR_FOLDER, list);
  int count = 1 + listDeviceFolder(folder, list + 1, ENTRY_CAPACITY - 1);
  if (problem != nullptr && folder.device->family == FAMILY_CARD && (folder.unit == 0 || folder.unit == 1))
    readCardProblem(folder.unit, problem->text, sizeof problem->text);
  else if (problem != nullptr && folder.device->family == FAMILY_DISC)
    readDiscProblem(problem->text, sizeof problem->text);
  if (std::strcmp(filter, "*") != 0) {
    int kept = 1;
    for (int i = 1; i < count; ++i)
      if (passesFilter(list[i], filter)) {
        if (kept != i) list[kept] = list[i];
        ++kept;
      }
    count = kept;
  }
  classifyEntries(folder, list, count);
  if (isVolumeList(folder))
    freeSpaceKnown = 0;
  else if (count > 1)
    sortEntries(list, 1, count - 1);
  return count;
}

int compareEntries(const FileEntry& a, const FileEntry& b) {
  bool aFolder = isFolderEntry(a), bFolder = isFolderEntry(b);
  if (aFolder != bFolder) return aFolder ? -1 : 1;
  if (!aFolder) {
    bool aElf = hasElfExtension(a), bElf = hasElfExtension(b);
    if (aElf != bElf) return aElf ? -1 : 1;
  } else if (showTitles) {
    bool aTitled = a.title[0] != '\0', bTitled = b.title[0] != '\0';
    if (aTitled != bTitled) return aTitled ? -1 : 1;
    if (aTitled) {
      const u8* x = reinterpret_cast<const u8*>(a.title);
      const u8* y = reinterpret_cast<const u8*>(b.title);
      for (size_t i = 0; i < sizeof a.title; ++i) {
        if (x[i] != y[i]) return x[i] - y[i];
        if (x[i] == 0) break;
      }
      return 0;
    }
  }
  const u8* x = reinterpret_cast<const u8*>(a.name);
  const u8* y = reinterpret_cast<const u8*>(b.name);
  for (size_t i = 0; i < sizeof a.name; ++i) {
    int p = x[i] >= 'a' && x[i] <= 'z' ? x[i] - 'a' + 'A' : x[i];
    int q = y[i] >= 'a' && y[i] <= 'z' ? y[i] - 'a' + 'A' : y[i];
    if (p != q) return p - q;
    if (p == 0) break;
  }
  return 0;
}

void sortEntries(FileEntry* list, int first, int last) {
  if (first >= last) return;
  // The places are sorted, then every entry is moved once to its place: an entry is a few hundred
  // bytes, too many to swap at every step of the sort. An introsort rather than a plain quicksort:
  // a card lists its folders in name order, which would make a first-entry pivot quadratic.
  FileEntry* entries = list + first;
  int count = std::min(last - first + 1, ENTRY_CAPACITY);
  for (int i = 0; i < count; ++i) sortOrder[i] = static_cast<u16>(i);
  std::sort(sortOrder, sortOrder + count,
            [entries](u16 a, u16 b) { return compareEntries(entries[a], entries[b]) < 0; });
  // Each cycle of the order: the first entry held aside, the others moved up one step each.
  for (int i = 0; i < count; ++i) {
    if (sortOrder[i] == i) continue;
    FileEntry held = entries[i];
    int to = i;
    while (sortOrder[to] != i) {
      int from = sortOrder[to];
      entries[to] = entries[from];
      sortOrder[to] = static_cast<u16>(to);
      to = from;
    }
    entries[to] = held;
    sortOrder[to] = static_cast<u16>(to);
  }
}
