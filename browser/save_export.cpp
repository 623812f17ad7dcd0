// Export psu: a memory-card save folder packed into one .psu file in the export folder.
#include <cstdio>
#include <cstring>

#include "browser/listing.h"
#include "browser/partitions.h"
#include "browser/save_archive.h"
#include "browser/save_record.h"
#include "browser/save_screens.h"
#include "browser/service_files.h"
#include "config/settings.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/devices.h"
#include "platform/fileio.h"
#include "platform/xio.h"
#include "start/module_groups.h"

namespace {

constexpr int OPEN_WRITE = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;
// A card takes names of 32 bytes: the file name before ".psu" is cut to 28.
constexpr int CARD_NAME_CUT_FROM = 29;
constexpr int CARD_NAME_CUT_TO = 28;

SaveRecord listedSave;  // one export at a time; too big for the stack
// "." and "..": written as the console makes them, with the folder's times, before the files.
constexpr int DOT_RECORDS = 2;
constexpr const char* DOT_NAMES[DOT_RECORDS] = {".", ".."};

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

// Off the memory cards an archive is written under a scratch name beside the target and put in
// place once whole: an earlier archive of the same name stays until then. (On a card the export is
// one card operation, which keeps the old archive just as well.)
constexpr const char* SCRATCH_SUFFIX = ".new";
constexpr int SCRATCH_TRIES = 10;

struct ExportTarget {
  ServicePath path;     // the archive's own name
  ServicePath written;  // what is written: the archive itself, or its scratch name
  ServiceFile file;
  bool hdd;
};

// A name beside the target that nothing holds yet: "NAME.new", "NAME.new1", ... 0, or -1.
int chooseScratchPath(const char* targetFolder, const char* fileName, ServicePath* scratch) {
  for (int attempt = 0; attempt < SCRATCH_TRIES; ++attempt) {
    char name[ENTRY_NAME_SIZE + 16];
    char number[4] = "";
    if (attempt > 0) std::snprintf(number, sizeof number, "%d", attempt % 10);
    int length = std::snprintf(name, sizeof name, "%s%s%s", fileName, SCRATCH_SUFFIX, number);
    if (length < 0 || length >= static_cast<int>(sizeof name)) return -1;
    if (makeServicePath(targetFolder, name, false, scratch) < 0 || mountServicePath(scratch) < 0) return -1;
    ServiceFile probe;
    if (openServiceFile(*scratch, FIO_O_RDONLY, &probe) < 0) return 0;
    closeServiceFile(probe);
  }
  return -1;
}

int createTarget(const char* targetFolder, const char* fileName, ExportTarget* target) {
  if (isDeviceKindPath(targetFolder, DEVICE_KIND_DISC) || isDeviceKindPath(targetFolder, DEVICE_KIND_CDROM))
    return EXPORT_ON_DISC;
  const int family = findDeviceFamily(targetFolder);
  target->hdd = family == FAMILY_HDD;
  const int createFailure = target->hdd ? EXPORT_CREATE_HDD : EXPORT_CREATE;
  // The target device's drivers, as a launch loads them: an export folder on USB or the hard disk
  // may be the first use of that device since start-up.
  if (family == FAMILY_USB) loadUsbModules();
  if (target->hdd && hddPartitionCount == 0) {
    loadHddSupport();
    (void)listPartitions();
  }
  if (makeServicePath(targetFolder, fileName, false, &target->path) < 0) return createFailure;
  if (mountServicePath(&target->path) < 0) return EXPORT_NO_PARTITION;
  target->written = target->path;
  if (family != FAMILY_CARD && chooseScratchPath(targetFolder, fileName, &target->written) < 0)
    return createFailure;
  if (openServiceFile(target->written, OPEN_WRITE, &target->file) < 0) return createFailure;
  return 0;
}

// Puts a whole scratch archive in the target's place: 0 or negative.
int replaceTarget(const ExportTarget& target) {
  if (std::strcmp(target.written.path, target.path.path) == 0) return 0;
  // The hard disk's rename never replaces an entry: the old archive goes first there.
  if (target.hdd) {
    (void)removeServiceFile(target.path);
    return renameXioEntry(target.written.path, target.path.path);
  }
  return renameFile(target.written.path, target.path.path);
}

bool writeRecord(const ServiceFile& file, const PsuRecord& record) {
  u8 bytes[PSU_RECORD_SIZE];
  encodePsuRecord(record, bytes);
  return writeServiceFile(file, bytes, PSU_RECORD_SIZE) == PSU_RECORD_SIZE;
}

PsuRecord makeRecord(u16 mode, u32 size, const ConsoleTime& created, const ConsoleTime& modified,
                     const char* name) {
  PsuRecord record{mode, size, created, modified, {}};
  std::memcpy(record.name, name, strnlen(name, PSU_NAME_SIZE));
  return record;
}

bool writeZeros(const ServiceFile& file, u32 count) {
  static const u8 zeros[PSU_DATA_ALIGN] = {};
  return count == 0 || writeServiceFile(file, zeros, static_cast<int>(count)) == static_cast<int>(count);
}

// One file's bytes and their padding after its record.
int writeEntryData(const ExportTarget& target, const char* source, const SaveEntry& entry) {
  ServicePath path;
  char folder[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 2];
  std::snprintf(folder, sizeof folder, "%s/", source);
  if (makeServicePath(folder, entry.name, false, &path) < 0) return EXPORT_SOURCE_OPEN;
  ServiceFile in;
  if (openServiceFile(path, FIO_O_RDONLY, &in) < 0) return EXPORT_SOURCE_OPEN;
  const int writeFailure = target.hdd ? EXPORT_DATA_HDD : EXPORT_DATA;
  u32 copied = copyServiceFileData(in, target.file, entry.size);
  int result = 0;
  if (copied != entry.size) {
    // Short: either the source holds less than the card listed, or the target took less.
    int sourceSize = seekServiceFile(in, 0, FIO_SEEK_END);
    result = sourceSize >= 0 && static_cast<u32>(sourceSize) < entry.size ? EXPORT_SOURCE_READ : writeFailure;
  } else if (!writeZeros(target.file, findPsuDataLength(entry.size) - entry.size)) {
    result = writeFailure;
  }
  closeServiceFile(in);
  return result;
}

// The folder's record, "." and "..", then each file's record and bytes; times as the card keeps them.
int writeArchive(const ExportTarget& target, const char* source, const FileEntry& folder,
                 const SaveRecord& save) {
  const int total = save.count + DOT_RECORDS;
  PsuRecord first = makeRecord(save.attr, static_cast<u32>(total), save.created, save.modified, folder.name);
  if (!writeRecord(target.file, first)) return target.hdd ? EXPORT_FIRST_RECORD_HDD : EXPORT_FIRST_RECORD;
  const int recordFailure = target.hdd ? EXPORT_RECORD_HDD : EXPORT_RECORD;
  dimListArea();
  for (int i = 0; i < DOT_RECORDS; ++i) {
    drawArchiveProgress(i, total);
    if (!writeRecord(target.file, makeRecord(PSU_MODE_FOLDER, 0, save.created, save.modified, DOT_NAMES[i])))
      return recordFailure;
  }
  for (int i = 0; i < save.count; ++i) {
    drawArchiveProgress(i + DOT_RECORDS, total);
    const SaveEntry& entry = save.entries[i];
    if (!writeRecord(target.file,
                     makeRecord(entry.attr, entry.size, entry.created, entry.modified, entry.name)))
      return recordFailure;
    if (entry.size == 0) continue;
    int result = writeEntryData(target, source, entry);
    if (result < 0) return result;
  }
  return 0;
}

// A failed export leaves no partial archive behind (on a card the operation takes it back).
void removeTarget(const ExportTarget& target) {
  if (target.written.family == FAMILY_CARD) return;
  if (target.written.family == FAMILY_NONE)
    (void)removeFile(target.written.path);
  else
    (void)removeServiceFile(target.written);
}

}  // namespace

int exportSave(const char* folderPath, const FileEntry& entry) {
  if (!isFolderEntry(entry)) return EXPORT_NOT_FOLDER;
  char source[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE];
  int length = std::snprintf(source, sizeof source, "%s%s", folderPath, entry.name);
  if (length < 0 || length >= static_cast<int>(sizeof source) || findDeviceFamily(source) != FAMILY_CARD)
    return EXPORT_NOT_LISTED;
  // A folder the card cannot list is not packed into an archive that claims a count it lacks.
  if (readCardSave(source, &listedSave) < 0) return EXPORT_NOT_LISTED;

  char folderLine[sizeof source + 1];
  std::snprintf(folderLine, sizeof folderLine, "%s/", source);
  int naming = runExportScreen(folderLine, entry.title, listedSave);
  if (naming < 0) return EXPORT_CANCELLED;

  const char* exportDir = currentSettings->export_dir;
  const char* targetFolder = exportDir[0] != '\0' ? exportDir : folderPath;
  char fileName[ENTRY_NAME_SIZE + 8];
  chooseFileName(targetFolder, entry, naming == 1, fileName, sizeof fileName);
  ExportTarget target;
  beginCardOperation();
  int result = createTarget(targetFolder, fileName, &target);
  if (result < 0) {
    endCardOperation(false);
    return result;
  }
  const int writeFailure = target.hdd ? EXPORT_DATA_HDD : EXPORT_DATA;
  result = writeArchive(target, source, entry, listedSave);
  int closed = closeServiceFile(target.file);
  if (result == 0 && (closed < 0 || replaceTarget(target) < 0)) result = writeFailure;
  if (result < 0) removeTarget(target);
  if (endCardOperation(result == 0) < 0 && result == 0) result = writeFailure;
  return result;
}
