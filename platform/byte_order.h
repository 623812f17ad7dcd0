// Little-endian fields of console file formats (ELF headers, module files, card images, save
// archives), read and written byte by byte.
#pragma once

#include "platform/types.h"

inline u16 readLe16(const u8* bytes) {
  return static_cast<u16>(bytes[0] | (bytes[1] << 8));
}

inline u32 readLe32(const u8* bytes) {
  return static_cast<u32>(bytes[0]) | (static_cast<u32>(bytes[1]) << 8) | (static_cast<u32>(bytes[2]) << 16) |
         (static_cast<u32>(bytes[3]) << 24);
}

inline u64 readLe64(const u8* bytes) {
  return static_cast<u64>(readLe32(bytes)) | (static_cast<u64>(readLe32(bytes + 4)) << 32);
}

inline void writeLe16(u8* bytes, u16 value) {
  bytes[0] = static_cast<u8>(value);
  bytes[1] = static_cast<u8>(value >> 8);
}

inline void writeLe32(u8* bytes, u32 value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(value >> (8 * i));
}

// A time as memory cards and save archives store it: a byte unused, then second, minute, hour, day,
// month and the year in two bytes.
inline void writeCardTime(u8* bytes, const ConsoleTime& time) {
  bytes[0] = 0;
  bytes[1] = time.second;
  bytes[2] = time.minute;
  bytes[3] = time.hour;
  bytes[4] = time.day;
  bytes[5] = time.month;
  writeLe16(bytes + 6, time.year);
}

inline ConsoleTime readCardTime(const u8* bytes) {
  return ConsoleTime{0, bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], readLe16(bytes + 6)};
}
