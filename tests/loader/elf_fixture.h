// Small ELF files for the loader tests: a 32-bit little-endian header, its program-header table right
// behind it, and each segment's bytes behind that.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tests/common/le_bytes.h"

struct FixtureSegment {
  u32 type = 1;
  u32 address = 0x100000;
  std::string bytes;   // the file bytes
  u32 memorySize = 0;  // 0: the file size
};

// machine 8 is MIPS; type 2 an executable.
inline std::string makeElfFile(u32 entry, const std::vector<FixtureSegment>& segments, u16 type = 2,
                               u16 machine = 8) {
  std::string file(52 + 32 * segments.size(), '\0');
  std::memcpy(file.data(),
              "\x7F"
              "ELF\x01\x01\x01",
              7);
  putLe(&file, 16, type, 2);
  putLe(&file, 18, machine, 2);
  putLe(&file, 20, 1, 4);
  putLe(&file, 24, entry, 4);
  putLe(&file, 28, 52, 4);
  putLe(&file, 40, 52, 2);
  putLe(&file, 42, 32, 2);
  putLe(&file, 44, static_cast<u32>(segments.size()), 2);
  for (size_t i = 0; i < segments.size(); ++i) {
    const FixtureSegment& segment = segments[i];
    size_t header = 52 + 32 * i;
    u32 size = static_cast<u32>(segment.bytes.size());
    putLe(&file, header, segment.type, 4);
    putLe(&file, header + 4, static_cast<u32>(file.size()), 4);
    putLe(&file, header + 8, segment.address, 4);
    putLe(&file, header + 16, size, 4);
    putLe(&file, header + 20, segment.memorySize != 0 ? segment.memorySize : size, 4);
    file += segment.bytes;
  }
  return file;
}
