// A save folder on a memory card read into a save record (what Export psu packs) and a save record
// written onto a card (what every import unpacks).
#include <cstdio>
#include <cstring>

#include "browser/dialogs.h"
#include "browser/file_ops.h"
#include "browser/save_archive.h"
#include "browser/save_record.h"
#include "browser/save_screens.h"
#include "browser/service_files.h"
#include "config/messages.h"
#include "display/gs.h"
#include "display/screen.h"
#include "platform/fileio.h"
#include "platform/memcard.h"

namespace {

// Moves a save between a memory card and a SaveRecord, in both directions. Reading fills the
// record with the folder's details and a list of its files, but leaves their bytes on the card for
// the exporter to open by name. Writing creates the folder, then for each file copies the bytes
// from an open archive or from the record's buffer, closes it and sets its attributes and times,
// and does the folder itself at the end. The two directions share only the time conversion and the
// card's path form.
constexpr int OPEN_WRITE = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;
constexpr const char* CARD_PREFIXES[] = {"mc0:/", "mc1:/"};
// The device part without its slash: "mc1:/SAVE" cut here leaves "/SAVE", the form the listing
// request takes.
constexpr int CARD_PREFIX_LENGTH = 4;
// "." and "..": shown and counted in the progress before the files, as the archives list them.
constexpr int DOT_ENTRIES = 2;
constexpr int WRITE_STEP_BYTES = 1 << 20;
constexpr int SAVE_FOLDER_SIZE = 16 + SAVE_NAME_SIZE;

// Overwritten by each readCardSave, so two listings must not overlap.
McDirEntry listed[PSU_EXPORT_MAX];

bool isDotName(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// "Overwrite?" for a save folder that exists on the card.
bool confirmOverwrite(const char* prefix, const char* folder) {
  // Dimmed before and after the swap, so that both display buffers hold the dimmed list behind the
  // question.
  dimListArea();
  gsSwapBuffers();
  dimListArea();
  char question[SAVE_NAME_SIZE + MSG_SLOT_SIZE + 16];
  std::snprintf(question, sizeof question, "%s%s/\n%s", prefix, folder, msgText(MSG_OVERWRITE));
  return confirmDialog(question) == 1;
}

// The bytes of one entry from the record's source into an open card file: true when all were written.
bool writeEntryBytes(const SaveRecord& record, const SaveEntry& entry, const ServiceFile* archive,
                     const ServiceFile& out) {
  // The archive must still be open here, since such a record holds only offsets into it.
  if (record.source == SAVE_SOURCE_FILE) {
    if (archive == nullptr) return false;
    int start = static_cast<int>(entry.dataOffset);
    if (seekServiceFile(*archive, start, FIO_SEEK_SET) != start) return false;
    return copyServiceFileData(*archive, out, entry.size) == entry.size;
  }
  // Added in 64 bits so that the sum cannot wrap: offset 0xFFFFFFF0 with size 0x20 would give 0x10
  // in 32 bits and pass the check.
  if (record.source != SAVE_SOURCE_BUFFER ||
      static_cast<u64>(entry.dataOffset) + entry.size > record.data.size())
    return false;
  const u8* bytes = record.data.data() + entry.dataOffset;
  // A file of 2.5 MiB goes out as 1, 1 and 0.5 MiB; an empty one skips the loop and counts as
  // written.
  for (u32 done = 0; done < entry.size;) {
    int step = static_cast<int>(entry.size - done < static_cast<u32>(WRITE_STEP_BYTES) ? entry.size - done
                                                                                       : WRITE_STEP_BYTES);
    if (writeServiceFile(out, bytes + done, step) != step) return false;
    done += static_cast<u32>(step);
  }
  return true;
}

// One file of the save, written whole (an empty file for an empty entry).
int writeEntry(const SaveRecord& record, const SaveEntry& entry, const ServiceFile* archive,
               const char* saveFolder) {
  ServicePath path;
  if (makeServicePath(saveFolder, entry.name, false, &path) < 0) return IMPORT_CREATE;
  ServiceFile out;
  if (openServiceFile(path, OPEN_WRITE, &out) < 0) return IMPORT_CREATE;
  bool written = writeEntryBytes(record, entry, archive, out);
  // Closed even after a failed write, and a failing close counts as a failed write too.
  int closed = closeServiceFile(out);
  return written && closed >= 0 ? 0 : IMPORT_WRITE;
}

// The attribute word and times the record knows, set on the card's entry: 0 or IMPORT_WRITE.
int setEntryInfo(const char* path, u16 attr, const ConsoleTime& created, const ConsoleTime& modified) {
  McDirEntry info{};
  // Gathers a flag for each known field, so that the zeros left in info are never applied to the
  // card.
  unsigned flags = 0;
  if (attr & SAVE_ATTR_EXISTS) {
    info.attrFile = attr;
    flags |= MC_SET_ATTR;
  }
  if (isSaveTimeKnown(created)) {
    info.created = convertCardTimeToConsole(created);
    flags |= MC_SET_CREATED;
  }
  if (isSaveTimeKnown(modified)) {
    info.modified = convertCardTimeToConsole(modified);
    flags |= MC_SET_MODIFIED;
  }
  if (flags == 0) return 0;
  return writeCardEntryInfo(path, info, flags) < 0 ? IMPORT_WRITE : 0;
}

}  // namespace

// Returns 0 or -1. After a failure the record may be partly filled, so callers must not use it.
int readCardSave(const char* source, SaveRecord* record) {
  clearSaveRecord(record);
  record->source = SAVE_SOURCE_CARD;
  // Refuses a bare card root: "mc0:/" has 5 characters, and a folder name needs at least one more.
  if (std::strlen(source) <= static_cast<size_t>(CARD_PREFIX_LENGTH + 1)) return -1;
  const char* slash = std::strrchr(source, '/');
  if (slash == nullptr || std::strlen(slash + 1) > static_cast<size_t>(SAVE_NAME_SIZE)) return -1;
  std::snprintf(record->folder, sizeof record->folder, "%s", slash + 1);
  McDirEntry own;
  if (readCardEntryInfo(source, &own) < 0) return -1;
  record->attr = own.attrFile;
  record->created = convertConsoleTimeToCard(own.created);
  record->modified = convertConsoleTimeToCard(own.modified);

  waitCardIdle();
  char pattern[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 4];
  int length = std::snprintf(pattern, sizeof pattern, "%s/*", source + CARD_PREFIX_LENGTH);
  if (length < 0 || length >= static_cast<int>(sizeof pattern)) return -1;
  int count = finishCardRequest(requestCardFolder(source[2] - '0', 0, pattern, 0, PSU_EXPORT_MAX, listed));
  if (count < 0) return -1;
  for (int i = 0; i < count && i < PSU_EXPORT_MAX && record->count < SAVE_ENTRY_MAX; ++i) {
    const McDirEntry& found = listed[i];
    // The slot is filled before the entry is judged; a skipped one does not raise count, so the
    // next entry overwrites it.
    SaveEntry& entry = record->entries[record->count];
    std::memcpy(entry.name, found.name, SAVE_NAME_SIZE);
    // A card name that takes all its bytes has no terminator of its own.
    entry.name[SAVE_NAME_SIZE] = '\0';
    if (isDotName(entry.name) || (found.attrFile & SAVE_ATTR_FOLDER_BIT) != 0) continue;
    entry.attr = found.attrFile;
    entry.size = found.fileSize;
    entry.created = convertConsoleTimeToCard(found.created);
    entry.modified = convertConsoleTimeToCard(found.modified);
    entry.dataOffset = 0;
    ++record->count;
  }
  return 0;
}

// Success returns the card number, 0 or 1, so callers must test for a negative result, not for
// zero.
int writeCardSave(const SaveRecord& record, const ServiceFile* archive, int card) {
  if (card < 0 || card > 1) return IMPORT_FOLDER;
  const char* prefix = CARD_PREFIXES[card];
  int made = makeFolder(prefix, record.folder);
  // Tested before the general failure, so that an existing folder leads to the question. After a
  // yes, files of the same name are truncated and rewritten, while others in the folder stay.
  if (made == FIO_ERR_EXIST) {
    if (!confirmOverwrite(prefix, record.folder)) return IMPORT_NOT_OVERWRITTEN;
  } else if (made < 0) {
    return IMPORT_FOLDER;
  }
  char saveFolder[SAVE_FOLDER_SIZE];
  std::snprintf(saveFolder, sizeof saveFolder, "%s%s/", prefix, record.folder);
  dimListArea();
  // Three files give a total of 5: the dot entries take steps 0 and 1, the files 2 to 4.
  const int shown = record.count + DOT_ENTRIES;
  for (int i = 0; i < DOT_ENTRIES; ++i) drawArchiveProgress(i, shown);
  for (int i = 0; i < record.count; ++i) {
    drawArchiveProgress(i + DOT_ENTRIES, shown);
    const SaveEntry& entry = record.entries[i];
    if (entry.attr & SAVE_ATTR_FOLDER_BIT) continue;  // no sub-folders in a save
    int result = writeEntry(record, entry, archive, saveFolder);
    if (result < 0) return result;
    char path[SAVE_FOLDER_SIZE + SAVE_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s%s", saveFolder, entry.name);
    // Must follow writeEntry, which creates and closes the file: writing later would change the
    // modification time set here.
    result = setEntryInfo(path, entry.attr, entry.created, entry.modified);
    if (result < 0) return result;
  }
  // The folder's own last: writing its files changes its modification time.
  int result = setEntryInfo(saveFolder, record.attr, record.created, record.modified);
  return result < 0 ? result : card;
}
