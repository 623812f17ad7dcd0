// Import psu: a .psu file unpacked into its save folder on the memory card the user chooses.
#include <cstdio>
#include <cstring>

#include "browser/file_ops.h"
#include "browser/save_archive.h"
#include "browser/save_screens.h"
#include "browser/service_files.h"
#include "config/messages.h"
#include "display/dialogs.h"
#include "display/gs.h"
#include "display/screen.h"
#include "platform/fileio.h"

namespace {

constexpr int OPEN_WRITE = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;
constexpr const char* CARD_PREFIXES[] = {"mc0:/", "mc1:/"};

PsuContents archive;  // one import at a time; too big for the stack

// "Overwrite?" for a save folder that exists on the card.
bool confirmOverwrite(const char* prefix, const char* folder) {
  dimListArea();
  gsSwapBuffers();
  dimListArea();
  char question[PSU_NAME_SIZE + MSG_SLOT_SIZE + 16];
  std::snprintf(question, sizeof question, "%s%s/\n%s", prefix, folder, msgText(MSG_OVERWRITE));
  return confirmDialog(question) == 1;
}

// One entry's bytes into its file in the save folder (an empty file for an empty entry). The import
// is one card operation, so a failure part-way takes back every file written, and the card's file
// is replaced whole or not at all.
int writeEntry(const ServiceFile& in, const char* saveFolder, int index) {
  const PsuRecord& record = archive.entries[index];
  char name[PSU_NAME_SIZE + 1] = {};
  std::memcpy(name, record.name, PSU_NAME_SIZE);
  ServicePath path;
  if (makeServicePath(saveFolder, name, false, &path) < 0) return IMPORT_CREATE;
  int start = static_cast<int>(archive.dataStart[index]);
  if (seekServiceFile(in, start, FIO_SEEK_SET) != start) return IMPORT_WRITE;
  ServiceFile out;
  if (openServiceFile(path, OPEN_WRITE, &out) < 0) return IMPORT_CREATE;
  u32 copied = copyServiceFileData(in, out, record.size);
  int closed = closeServiceFile(out);
  return copied != record.size || closed < 0 ? IMPORT_WRITE : 0;
}

// Unpacks the archive into the save folder on the card: the card, or an ImportResult.
int writeSave(const char* folderPath, const FileEntry& entry, int card) {
  const char* prefix = CARD_PREFIXES[card];
  int made = makeFolder(prefix, archive.folder);
  if (made == FIO_ERR_EXIST) {
    if (!confirmOverwrite(prefix, archive.folder)) return IMPORT_NOT_OVERWRITTEN;
  } else if (made < 0) {
    return IMPORT_FOLDER;
  }
  char saveFolder[16 + PSU_NAME_SIZE];
  std::snprintf(saveFolder, sizeof saveFolder, "%s%s/", prefix, archive.folder);

  ServicePath source;
  if (makeServicePath(folderPath, entry.name, false, &source) < 0) return IMPORT_REOPEN;
  const bool hdd = source.family == FAMILY_HDD;
  ServiceFile in;
  if (mountServicePath(&source) < 0 || openServiceFile(source, FIO_O_RDONLY, &in) < 0)
    return hdd ? IMPORT_OPEN : IMPORT_REOPEN;
  dimListArea();
  int result = card;
  for (int i = 0; i < archive.count && result >= 0; ++i) {
    drawArchiveProgress(i, archive.count);
    // Folder records ("." and "..") carry nothing to write.
    if ((archive.entries[i].mode & PSU_MODE_FOLDER_BIT) != 0) continue;
    int written = writeEntry(in, saveFolder, i);
    if (written < 0) result = written;
  }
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
  int card = runImportScreen(pathLine, archive.title, archive.entries, archive.count);
  if (card < 0) return IMPORT_CANCELLED;

  // The whole save is one card operation: after a failure or a crash the card holds the old save
  // (or none) whole, never part of the new one.
  beginCardOperation();
  result = writeSave(folderPath, entry, card);
  if (endCardOperation(result >= 0) < 0 && result >= 0) result = IMPORT_WRITE;
  return result;
}
