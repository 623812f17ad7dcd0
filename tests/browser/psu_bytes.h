// .psu archives built byte by byte for the tests, with the fields other memory-card tools fill in
// (times, a cluster number) where a test wants them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/types.h"

struct PsuFixtureEntry {
  u16 mode;
  std::string name;  // up to 32 bytes, written NUL-padded
  std::string data;  // a file's bytes; its size field unless sizeField is set
  long long sizeField = -1;
};

inline void putLe(std::string* bytes, size_t at, u64 value, int width) {
  for (int i = 0; i < width; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// One 512-byte record; foreign fills bytes 8-15 and 24-31 with a time and 16-19 with a cluster.
inline std::string psuRecord(u16 mode, u32 size, const std::string& name, bool foreign = false) {
  std::string record(512, '\0');
  putLe(&record, 0, mode, 2);
  putLe(&record, 4, size, 4);
  if (foreign) {
    const char time[8] = {0, 12, 34, 5, 17, 3, static_cast<char>(0xD0), 0x07};  // 2000-03-17 05:34:12
    std::memcpy(&record[8], time, 8);
    putLe(&record, 16, 0x1234, 4);
    std::memcpy(&record[24], time, 8);
  }
  std::memcpy(&record[64], name.data(), name.size() < 32 ? name.size() : 32);
  return record;
}

// The folder record, "." and "..", then the entries with their data padded to 1024.
inline std::string psuArchive(const std::string& folder, const std::vector<PsuFixtureEntry>& entries,
                              bool foreign = false, long long countField = -1) {
  std::string bytes =
      psuRecord(0x8427, countField >= 0 ? static_cast<u32>(countField) : entries.size() + 2, folder, foreign);
  bytes += psuRecord(0x8427, 0, ".", foreign);
  bytes += psuRecord(0x8427, 0, "..", foreign);
  for (const PsuFixtureEntry& entry : entries) {
    u32 size = entry.sizeField >= 0 ? static_cast<u32>(entry.sizeField) : static_cast<u32>(entry.data.size());
    bytes += psuRecord(entry.mode, size, entry.name, foreign);
    bytes += entry.data;
    if (!entry.data.empty()) bytes += std::string((1024 - entry.data.size() % 1024) % 1024, '\0');
  }
  return bytes;
}
