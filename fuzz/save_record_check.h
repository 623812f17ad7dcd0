// What every archive reader promises of the record it fills from any bytes (fuzz/save_*.cpp): a
// refusal leaves nothing to write; a record read has plain names, a count in range and every
// file's bytes inside its data.
#pragma once

#include <cstring>

#include "browser/save_formats.h"

inline bool isFuzzPlainName(const char* name) {
  size_t length = strnlen(name, SAVE_NAME_SIZE + 1);
  if (length == 0 || length > SAVE_NAME_SIZE) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

inline void checkFuzzRecord(int result, const SaveRecord& record) {
  if (result > 0) __builtin_trap();
  if (result < 0) {
    if (record.count != 0 || !record.data.empty()) __builtin_trap();
    return;
  }
  if (record.source != SAVE_SOURCE_BUFFER || !isFuzzPlainName(record.folder)) __builtin_trap();
  if (record.count < 0 || record.count > ARCHIVE_FILE_MAX) __builtin_trap();
  if (record.title[SAVE_TITLE_SIZE - 1] != '\0') __builtin_trap();
  for (int i = 0; i < record.count; ++i) {
    const SaveEntry& entry = record.entries[i];
    if (!isFuzzPlainName(entry.name)) __builtin_trap();
    if (static_cast<u64>(entry.dataOffset) + entry.size > record.data.size()) __builtin_trap();
  }
}
