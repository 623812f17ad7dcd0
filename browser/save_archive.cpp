#include "browser/save_archive.h"

#include <cstdio>
#include <cstring>

#include "browser/save_title.h"
#include "browser/service_files.h"
#include "platform/byte_order.h"
#include "platform/fileio.h"

namespace {

constexpr int RECORD_MODE_OFFSET = 0;
constexpr int RECORD_SIZE_OFFSET = 4;
constexpr int RECORD_NAME_OFFSET = 64;

// The characters a title may not bring into a file name.
constexpr const char* UNSAFE_FILE_NAME_CHARS = "\"*,/:;<>?\\|";

bool readRecordAt(const ServiceFile& file, u32 position, PsuRecord* record) {
  u8 bytes[PSU_RECORD_SIZE];
  if (seekServiceFile(file, static_cast<int>(position), FIO_SEEK_SET) != static_cast<int>(position))
    return false;
  if (readServiceFile(file, bytes, sizeof bytes) != PSU_RECORD_SIZE) return false;
  decodePsuRecord(bytes, record);
  return true;
}

bool isIconSys(const PsuRecord& record) {
  return strnlen(record.name, PSU_NAME_SIZE) == 8 && std::memcmp(record.name, "icon.sys", 8) == 0;
}

void readArchiveTitle(const ServiceFile& file, u32 dataStart, char* title) {
  char raw[SAVE_TITLE_SIZE] = {};
  int position = static_cast<int>(dataStart + ICON_SYS_TITLE_OFFSET);
  if (seekServiceFile(file, position, FIO_SEEK_SET) != position) return;
  if (readServiceFile(file, raw, ICON_SYS_TITLE_BYTES) < 0) return;
  raw[ICON_SYS_TITLE_BYTES] = '\0';
  std::memset(title, 0, SAVE_TITLE_SIZE);
  convertTitle(raw, title);
}

int readArchive(const ServiceFile& file, PsuContents* contents) {
  int length = findServiceFileSize(file);
  if (length < 0) return IMPORT_OPEN;
  const u64 fileLength = static_cast<u64>(length);
  if (fileLength < PSU_RECORD_SIZE) return IMPORT_TOO_SHORT;
  PsuRecord first;
  if (!readRecordAt(file, 0, &first)) return IMPORT_OPEN;
  if (!isPlainCardName(first.name) || first.size > static_cast<u32>(PSU_ENTRY_MAX)) return IMPORT_BAD_ARCHIVE;
  std::memcpy(contents->folder, first.name, PSU_NAME_SIZE);
  contents->folder[PSU_NAME_SIZE] = '\0';
  contents->count = static_cast<int>(first.size);
  u64 position = PSU_RECORD_SIZE;
  for (int i = 0; i < contents->count; ++i) {
    if (position + PSU_RECORD_SIZE > fileLength) return IMPORT_RECORD_PAST_END;
    PsuRecord& record = contents->entries[i];
    if (!readRecordAt(file, static_cast<u32>(position), &record)) return IMPORT_RECORD_PAST_END;
    // Folder records ("." and "..") are never written; every other name becomes a file on the card.
    if ((record.mode & PSU_MODE_FOLDER_BIT) == 0 && !isPlainCardName(record.name)) return IMPORT_BAD_ARCHIVE;
    u64 dataStart = position + PSU_RECORD_SIZE;
    if (dataStart + record.size > fileLength) return IMPORT_DATA_PAST_END;
    contents->dataStart[i] = static_cast<u32>(dataStart);
    if (isIconSys(record) && record.size >= static_cast<u32>(ICON_SYS_MIN_SIZE))
      readArchiveTitle(file, contents->dataStart[i], contents->title);
    position = dataStart + (record.size > 0 ? findPsuDataLength(record.size) : 0);
  }
  return 0;
}

}  // namespace

void encodePsuRecord(const PsuRecord& record, u8 out[PSU_RECORD_SIZE]) {
  std::memset(out, 0, PSU_RECORD_SIZE);
  writeLe16(out + RECORD_MODE_OFFSET, record.mode);
  writeLe32(out + RECORD_SIZE_OFFSET, record.size);
  std::memcpy(out + RECORD_NAME_OFFSET, record.name, PSU_NAME_SIZE);
}

void decodePsuRecord(const u8 in[PSU_RECORD_SIZE], PsuRecord* record) {
  record->mode = readLe16(in + RECORD_MODE_OFFSET);
  record->size = readLe32(in + RECORD_SIZE_OFFSET);
  std::memcpy(record->name, in + RECORD_NAME_OFFSET, PSU_NAME_SIZE);
}

u32 findPsuDataLength(u32 size) {
  return static_cast<u32>((static_cast<u64>(size) + PSU_DATA_ALIGN - 1) / PSU_DATA_ALIGN * PSU_DATA_ALIGN);
}

bool isPlainCardName(const char name[PSU_NAME_SIZE]) {
  // A name of all 32 bytes is not terminated in the record: it is those 32 bytes.
  size_t length = strnlen(name, PSU_NAME_SIZE);
  if (length == 0) return false;
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
  for (size_t i = 0; i < length; ++i) {
    u8 byte = static_cast<u8>(name[i]);
    if (byte == '/' || byte == '\\' || byte == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

int readSaveArchive(const char* folderPath, const FileEntry& entry, PsuContents* contents) {
  contents->folder[0] = '\0';
  contents->count = 0;
  std::memset(contents->title, 0, sizeof contents->title);
  ServicePath path;
  if (makeServicePath(folderPath, entry.name, false, &path) < 0 || mountServicePath(&path) < 0)
    return IMPORT_OPEN;
  ServiceFile file;
  if (openServiceFile(path, FIO_O_RDONLY, &file) < 0) return IMPORT_OPEN;
  int result = readArchive(file, contents);
  closeServiceFile(file);
  if (result < 0) contents->count = 0;
  return result;
}

void sanitizeFileName(const char* title, char* out) {
  std::snprintf(out, SAVE_TITLE_SIZE, "%s", title);
  for (char* c = out; *c != '\0'; ++c)
    if (std::strchr(UNSAFE_FILE_NAME_CHARS, *c) != nullptr) *c = '_';
}
