// Import psu: a save archive unpacked into its save folder on the memory card the user chooses.
#include <cstdio>

#include "browser/save_archive.h"
#include "browser/save_record.h"
#include "browser/save_screens.h"
#include "browser/service_files.h"
#include "platform/fileio.h"

namespace {

SaveRecord archive;  // one import at a time; too big for the stack

// Writes the save onto the card, its bytes read again from the archive file where they stay there:
// the card, or an ImportResult.
int writeSave(const char* folderPath, const FileEntry& entry, int card) {
  if (archive.source != SAVE_SOURCE_FILE) return writeCardSave(archive, nullptr, card);
  ServicePath source;
  if (makeServicePath(folderPath, entry.name, false, &source) < 0) return IMPORT_REOPEN;
  const bool hdd = source.family == FAMILY_HDD;
  ServiceFile in;
  if (mountServicePath(&source) < 0 || openServiceFile(source, FIO_O_RDONLY, &in) < 0)
    return hdd ? IMPORT_OPEN : IMPORT_REOPEN;
  int result = writeCardSave(archive, &in, card);
  closeServiceFile(in);
  return result;
}

}  // namespace

int importSave(const char* folderPath, const FileEntry& entry) {
  if (isFolderEntry(entry)) return IMPORT_NOT_FILE;
  int result = readSaveArchive(folderPath, entry, &archive);
  if (result < 0) return result;

  char pathLine[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE];
  std::snprintf(pathLine, sizeof pathLine, "%s%s", folderPath, entry.name);
  int card = runImportScreen(pathLine, archive);
  if (card < 0) return IMPORT_CANCELLED;

  // The whole save is one card operation: after a failure or a crash the card holds the old save
  // (or none) whole, never part of the new one.
  beginCardOperation();
  result = writeSave(folderPath, entry, card);
  if (endCardOperation(result >= 0) < 0 && result >= 0) result = IMPORT_WRITE;
  return result;
}
