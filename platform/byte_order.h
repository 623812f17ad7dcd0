// Little-endian fields of console file formats (ELF headers, module files), read byte by byte.
#pragma once

#include "platform/types.h"

inline u16 readLe16(const u8* bytes) { return static_cast<u16>(bytes[0] | (bytes[1] << 8)); }

inline u32 readLe32(const u8* bytes) {
  return static_cast<u32>(bytes[0]) | (static_cast<u32>(bytes[1]) << 8) | (static_cast<u32>(bytes[2]) << 16) |
         (static_cast<u32>(bytes[3]) << 24);
}
