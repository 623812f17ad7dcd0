/*
 * Resets a save record, tests names that come out of archives and takes the title from icon.sys
 * bytes. An icon.sys that is too short leaves the title as it was, so the record has to be cleared
 * first.
 */
#include "browser/save_record.h"

#include <cstring>

#include "browser/save_title.h"

void clearSaveRecord(SaveRecord* record) {
  std::memset(record->folder, 0, sizeof record->folder);
  record->attr = 0;
  record->created = ConsoleTime{};
  record->modified = ConsoleTime{};
  // The entries keep their old contents; the count alone says they are unused.
  record->count = 0;
  record->source = SAVE_SOURCE_FILE;
  record->data.clear();
  std::memset(record->title, 0, sizeof record->title);
}

bool isPlainSaveName(const char name[SAVE_NAME_SIZE]) {
  // A name of all 32 bytes is not terminated in an archive: it is those 32 bytes.
  size_t length = strnlen(name, SAVE_NAME_SIZE);
  if (length == 0) return false;
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
  for (size_t i = 0; i < length; ++i) {
    // Unsigned, because where char is signed a byte such as 0x82 would be negative and fail the
    // test against 0x20.
    u8 byte = static_cast<u8>(name[i]);
    if (byte == '/' || byte == '\\' || byte == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

void readSaveRecordTitle(const u8* iconSys, u32 size, SaveRecord* record) {
  if (size < static_cast<u32>(ICON_SYS_MIN_SIZE)) return;
  char raw[SAVE_TITLE_SIZE] = {};
  std::memcpy(raw, iconSys + ICON_SYS_TITLE_OFFSET, ICON_SYS_TITLE_BYTES);
  std::memset(record->title, 0, sizeof record->title);
  convertTitle(raw, record->title);
}
