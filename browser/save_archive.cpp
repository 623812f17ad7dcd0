/*
 * Reads save archives into a SaveRecord and translates PSU records to and from their bytes.
 * readSaveArchive builds and mounts the path, opens the file, leaves the reading to readSaveFile
 * and closes it whatever the result. readPsuSave walks a PSU archive: the first record names the
 * folder and counts the records after it, each followed by its data padded to whole blocks. It
 * keeps the size and offset of each file rather than its contents, apart from the title taken from
 * icon.sys.
 */
#include "browser/save_archive.h"

#include <cstdio>
#include <cstring>

#include "browser/save_formats.h"
#include "browser/save_title.h"
#include "browser/service_files.h"
#include "platform/byte_order.h"
#include "platform/fileio.h"

namespace {

constexpr int RECORD_MODE_OFFSET = 0;
constexpr int RECORD_SIZE_OFFSET = 4;
constexpr int RECORD_CREATED_OFFSET = 8;
constexpr int RECORD_MODIFIED_OFFSET = 24;
constexpr int RECORD_NAME_OFFSET = 64;

// The characters a title may not bring into a file name.
constexpr const char* UNSAFE_FILE_NAME_CHARS = "\"*,/:;<>?\\|";

bool readRecordAt(const ServiceFile& file, u32 position, PsuRecord* record) {
  u8 bytes[PSU_RECORD_SIZE];
  // Seeks from the start for each record, because reading a title in between moves the file
  // position.
  if (seekServiceFile(file, static_cast<int>(position), FIO_SEEK_SET) != static_cast<int>(position))
    return false;
  if (readServiceFile(file, bytes, sizeof bytes) != PSU_RECORD_SIZE) return false;
  decodePsuRecord(bytes, record);
  return true;
}

bool isIconSys(const char* name) {
  return std::strcmp(name, "icon.sys") == 0;
}

// The title of an icon.sys whose bytes begin at dataStart: only its first bytes are read.
void readArchiveTitle(const ServiceFile& file, u32 dataStart, SaveRecord* record) {
  u8 head[ICON_SYS_MIN_SIZE];
  int position = static_cast<int>(dataStart);
  // A failed seek or a short read only leaves the title unread; the archive is still accepted.
  if (seekServiceFile(file, position, FIO_SEEK_SET) != position) return;
  if (readServiceFile(file, head, sizeof head) != static_cast<int>(sizeof head)) return;
  readSaveRecordTitle(head, sizeof head, record);
}

}  // namespace

int readPsuSave(const ServiceFile& file, SaveRecord* record) {
  clearSaveRecord(record);
  record->source = SAVE_SOURCE_FILE;
  int length = readServiceFileSize(file);
  if (length < 0) return IMPORT_OPEN;
  const u64 fileLength = static_cast<u64>(length);
  if (fileLength < PSU_RECORD_SIZE) return IMPORT_TOO_SHORT;
  PsuRecord first;
  if (!readRecordAt(file, 0, &first)) return IMPORT_OPEN;
  // In the first record, size is a number of records, not of bytes. Limiting it here keeps the
  // loop from filling more than PSU_ENTRY_MAX entries.
  if (!isPlainSaveName(first.name) || first.size > static_cast<u32>(PSU_ENTRY_MAX)) return IMPORT_BAD_ARCHIVE;
  std::memcpy(record->folder, first.name, PSU_NAME_SIZE);
  record->folder[SAVE_NAME_SIZE] = '\0';
  record->attr = first.mode;
  record->created = first.created;
  record->modified = first.modified;
  u64 position = PSU_RECORD_SIZE;
  int result = 0;
  for (u32 i = 0; i < first.size && result == 0; ++i) {
    PsuRecord entry;
    if (position + PSU_RECORD_SIZE > fileLength || !readRecordAt(file, static_cast<u32>(position), &entry)) {
      result = IMPORT_RECORD_PAST_END;
      break;
    }
    const bool folder = (entry.mode & PSU_MODE_FOLDER_BIT) != 0;
    // Folder records ("." and "..") carry nothing to write; every other name becomes a file on the card.
    if (!folder && !isPlainSaveName(entry.name)) {
      result = IMPORT_BAD_ARCHIVE;
      break;
    }
    u64 dataStart = position + PSU_RECORD_SIZE;
    // The sum is taken in 64 bits: in 32, data starting at 1024 with a size of 4294967295 would
    // wrap to 1023 and seem to fit.
    if (dataStart + entry.size > fileLength) {
      result = IMPORT_DATA_PAST_END;
      break;
    }
    // Moves on before folder records are skipped, so their data is passed over too. The padding is
    // not tested against the end of the file, so a last file without its full padding is still
    // accepted.
    position = dataStart + (entry.size > 0 ? findPsuDataLength(entry.size) : 0);
    if (folder) continue;
    SaveEntry& saved = record->entries[record->count++];  // at most PSU_ENTRY_MAX <= SAVE_ENTRY_MAX
    std::memcpy(saved.name, entry.name, PSU_NAME_SIZE);
    saved.name[SAVE_NAME_SIZE] = '\0';
    saved.attr = entry.mode;
    saved.size = entry.size;
    saved.created = entry.created;
    saved.modified = entry.modified;
    saved.dataOffset = static_cast<u32>(dataStart);
    // A shorter icon.sys is kept as a file but not read for a title, since the read would run on
    // past its data.
    if (isIconSys(saved.name) && saved.size >= static_cast<u32>(ICON_SYS_MIN_SIZE))
      readArchiveTitle(file, saved.dataOffset, record);
  }
  // Drops the entries gathered before the failure, so the caller is not left with half a save.
  if (result < 0) clearSaveRecord(record);
  return result;
}

void encodePsuRecord(const PsuRecord& record, u8 out[PSU_RECORD_SIZE]) {
  std::memset(out, 0, PSU_RECORD_SIZE);
  writeLe16(out + RECORD_MODE_OFFSET, record.mode);
  writeLe32(out + RECORD_SIZE_OFFSET, record.size);
  writeCardTime(out + RECORD_CREATED_OFFSET, record.created);
  writeCardTime(out + RECORD_MODIFIED_OFFSET, record.modified);
  std::memcpy(out + RECORD_NAME_OFFSET, record.name, PSU_NAME_SIZE);
}

void decodePsuRecord(const u8 in[PSU_RECORD_SIZE], PsuRecord* record) {
  record->mode = readLe16(in + RECORD_MODE_OFFSET);
  record->size = readLe32(in + RECORD_SIZE_OFFSET);
  record->created = readCardTime(in + RECORD_CREATED_OFFSET);
  record->modified = readCardTime(in + RECORD_MODIFIED_OFFSET);
  std::memcpy(record->name, in + RECORD_NAME_OFFSET, PSU_NAME_SIZE);
}

u32 findPsuDataLength(u32 size) {
  // Rounds up to whole blocks: 0 stays 0, sizes from 1 to PSU_DATA_ALIGN give one block, and one
  // byte more gives two.
  return static_cast<u32>((static_cast<u64>(size) + PSU_DATA_ALIGN - 1) / PSU_DATA_ALIGN * PSU_DATA_ALIGN);
}

int readSaveArchive(const char* folderPath, const FileEntry& entry, SaveRecord* record) {
  clearSaveRecord(record);
  ServicePath path;
  if (makeServicePath(folderPath, entry.name, false, &path) < 0 || mountServicePath(&path) < 0)
    return IMPORT_OPEN;
  ServiceFile file;
  if (openServiceFile(path, FIO_O_RDONLY, &file) < 0) return IMPORT_OPEN;
  int result = readSaveFile(file, record);
  closeServiceFile(file);
  return result;
}

void sanitizeFileName(const char* title, char* out) {
  // out must hold SAVE_TITLE_SIZE bytes; a longer title is cut. Each unsafe character is then
  // replaced by one underscore, so "A/B: C" becomes "A_B_ C".
  std::snprintf(out, SAVE_TITLE_SIZE, "%s", title);
  for (char* c = out; *c != '\0'; ++c)
    if (std::strchr(UNSAFE_FILE_NAME_CHARS, *c) != nullptr) *c = '_';
}
