// Export psu: a memory-card save folder packed into one .psu file in the export folder.
#include <cstdio>
#include <cstring>

#include "browser/listing.h"
#include "browser/partitions.h"
#include "browser/save_archive.h"
#include "browser/save_screens.h"
#include "browser/service_files.h"
#include "config/settings.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/devices.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "start/module_groups.h"

namespace {

constexpr int OPEN_WRITE = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;
// A card takes names of 32 bytes: the file name before ".psu" is cut to 28.
constexpr int CARD_NAME_CUT_FROM = 29;
constexpr int CARD_NAME_CUT_TO = 28;
constexpr int CARD_PREFIX_LENGTH = 4;

McDirEntry cardEntries[PSU_EXPORT_MAX];
PsuRecord listedRecords[PSU_EXPORT_MAX];

// The folder's entries as the card lists them; the first is always written as ".". The count, or
// negative when the card cannot list the folder.
int listSaveFolder(const char* source) {
  waitCardIdle();
  char pattern[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 4];
  int length = std::snprintf(pattern, sizeof pattern, "%s/*", source + CARD_PREFIX_LENGTH);
  if (length < 0 || length >= static_cast<int>(sizeof pattern)) return -1;
  int count =
      finishCardRequest(requestCardFolder(source[2] - '0', 0, pattern, 0, PSU_EXPORT_MAX, cardEntries));
  if (count < 0) return count;
  if (count > PSU_EXPORT_MAX) count = PSU_EXPORT_MAX;
  for (int i = 0; i < count; ++i) {
    PsuRecord& record = listedRecords[i];
    record.mode = cardEntries[i].attrFile;
    record.size = cardEntries[i].fileSize;
    std::memcpy(record.name, cardEntries[i].name, PSU_NAME_SIZE);
  }
  if (count > 0) {
    listedRecords[0].mode = PSU_MODE_FOLDER;
    listedRecords[0].size = 0;
    std::memset(listedRecords[0].name, 0, PSU_NAME_SIZE);
    listedRecords[0].name[0] = '.';
  }
  return count;
}

// The file name: the folder's name, or its sanitised title; on a card cut so that ".psu" fits.
void chooseFileName(const char* targetFolder, const FileEntry& entry, bool byTitle, char* out, int outSize) {
  char name[ENTRY_NAME_SIZE];
  if (byTitle && entry.title[0] != '\0') {
    char sanitized[SAVE_TITLE_SIZE];
    sanitizeFileName(entry.title, sanitized);
    std::snprintf(name, sizeof name, "%s", sanitized);
  } else {
    std::snprintf(name, sizeof name, "%s", entry.name);
  }
  if (isDeviceKindPath(targetFolder, DEVICE_KIND_CARD) &&
      std::strlen(name) >= static_cast<size_t>(CARD_NAME_CUT_FROM)) {
    int cut =
        isLeadByte(static_cast<u8>(name[CARD_NAME_CUT_TO - 1])) ? CARD_NAME_CUT_TO - 1 : CARD_NAME_CUT_TO;
    name[cut] = '\0';
  }
  std::snprintf(out, outSize, "%s.psu", name);
}

struct ExportTarget {
  ServicePath path;
  ServiceFile file;
  bool hdd;
};

int createTarget(const char* targetFolder, const char* fileName, ExportTarget* target) {
  if (isDeviceKindPath(targetFolder, DEVICE_KIND_DISC) || isDeviceKindPath(targetFolder, DEVICE_KIND_CDROM))
    return EXPORT_ON_DISC;
  target->hdd = findDeviceFamily(targetFolder) == FAMILY_HDD;
  if (makeServicePath(targetFolder, fileName, false, &target->path) < 0)
    return target->hdd ? EXPORT_CREATE_HDD : EXPORT_CREATE;
  if (target->hdd) {
    if (hddPartitionCount == 0) {
      loadHddSupport();
      (void)listPartitions();
    }
    if (mountServicePath(&target->path) < 0) return EXPORT_NO_PARTITION;
    (void)removeServiceFile(target->path);  // none there is fine
  }
  if (openServiceFile(target->path, OPEN_WRITE, &target->file) < 0)
    return target->hdd ? EXPORT_CREATE_HDD : EXPORT_CREATE;
  return 0;
}

bool writeRecord(const ServiceFile& file, const PsuRecord& record) {
  u8 bytes[PSU_RECORD_SIZE];
  encodePsuRecord(record, bytes);
  return writeServiceFile(file, bytes, PSU_RECORD_SIZE) == PSU_RECORD_SIZE;
}

bool writeZeros(const ServiceFile& file, u32 count) {
  static const u8 zeros[PSU_DATA_ALIGN] = {};
  return count == 0 || writeServiceFile(file, zeros, static_cast<int>(count)) == static_cast<int>(count);
}

// One file's bytes and their padding after its record.
int writeEntryData(const ExportTarget& target, const char* source, const PsuRecord& record) {
  char name[PSU_NAME_SIZE + 1] = {};
  std::memcpy(name, record.name, PSU_NAME_SIZE);
  ServicePath path;
  char folder[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 2];
  std::snprintf(folder, sizeof folder, "%s/", source);
  if (makeServicePath(folder, name, false, &path) < 0) return EXPORT_SOURCE_OPEN;
  ServiceFile in;
  if (openServiceFile(path, FIO_O_RDONLY, &in) < 0) return EXPORT_SOURCE_OPEN;
  const int writeFailure = target.hdd ? EXPORT_DATA_HDD : EXPORT_DATA;
  u32 copied = copyServiceFileData(in, target.file, record.size);
  int result = 0;
  if (copied != record.size) {
    // Short: either the source holds less than the card listed, or the target took less.
    int sourceSize = seekServiceFile(in, 0, FIO_SEEK_END);
    result =
        sourceSize >= 0 && static_cast<u32>(sourceSize) < record.size ? EXPORT_SOURCE_READ : writeFailure;
  } else if (!writeZeros(target.file, findPsuDataLength(record.size) - record.size)) {
    result = writeFailure;
  }
  closeServiceFile(in);
  return result;
}

int writeArchive(const ExportTarget& target, const char* source, const FileEntry& entry, int count) {
  PsuRecord first{PSU_MODE_FOLDER, static_cast<u32>(count), {}};
  std::memcpy(first.name, entry.name, strnlen(entry.name, PSU_NAME_SIZE));
  if (!writeRecord(target.file, first)) return target.hdd ? EXPORT_FIRST_RECORD_HDD : EXPORT_FIRST_RECORD;
  dimListArea();
  for (int i = 0; i < count; ++i) {
    drawArchiveProgress(i, count);
    const PsuRecord& record = listedRecords[i];
    if (!writeRecord(target.file, record)) return target.hdd ? EXPORT_RECORD_HDD : EXPORT_RECORD;
    if (record.size == 0) continue;
    int result = writeEntryData(target, source, record);
    if (result < 0) return result;
  }
  return 0;
}

// A failed export leaves no partial archive behind.
void removeTarget(const ExportTarget& target) {
  if (target.path.family == FAMILY_NONE)
    (void)removeFile(target.path.path);
  else
    (void)removeServiceFile(target.path);
}

}  // namespace

int exportSave(const char* folderPath, const FileEntry& entry) {
  if (!isFolderEntry(entry)) return EXPORT_NOT_FOLDER;
  char source[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE];
  int length = std::snprintf(source, sizeof source, "%s%s", folderPath, entry.name);
  if (length < 0 || length >= static_cast<int>(sizeof source) || findDeviceFamily(source) != FAMILY_CARD)
    return EXPORT_NOT_LISTED;
  // A folder the card cannot list is not packed into an archive that claims a count it lacks.
  int count = listSaveFolder(source);
  if (count < 0) return EXPORT_NOT_LISTED;

  char folderLine[sizeof source + 1];
  std::snprintf(folderLine, sizeof folderLine, "%s/", source);
  int naming = runExportScreen(folderLine, entry.title, listedRecords, count);
  if (naming < 0) return EXPORT_CANCELLED;

  const char* exportDir = currentSettings->export_dir;
  const char* targetFolder = exportDir[0] != '\0' ? exportDir : folderPath;
  char fileName[ENTRY_NAME_SIZE + 8];
  chooseFileName(targetFolder, entry, naming == 1, fileName, sizeof fileName);
  ExportTarget target;
  int result = createTarget(targetFolder, fileName, &target);
  if (result < 0) return result;
  result = writeArchive(target, source, entry, count);
  int closed = closeServiceFile(target.file);
  if (result == 0 && closed < 0) result = target.hdd ? EXPORT_DATA_HDD : EXPORT_DATA;
  if (result < 0) removeTarget(target);
  return result;
}
