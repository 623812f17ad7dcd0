// The loader's ELF reading on arbitrary file contents: header, program-header table and segments
// (32-bit console programs and 64-bit host programs) must never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/elf.h"
#include "platform/fileio.h"

namespace {

struct MemoryFile {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int seekMemory(void* context, int offset, int origin) {
  MemoryFile* file = static_cast<MemoryFile*>(context);
  long long base = origin == FIO_SEEK_SET   ? 0
                   : origin == FIO_SEEK_CUR ? static_cast<long long>(file->position)
                                            : static_cast<long long>(file->size);
  long long target = base + offset;
  if (target < 0) return FIO_ERR_INVAL;
  file->position = static_cast<size_t>(target);
  return static_cast<int>(target);
}

int readMemory(void* context, void* buffer, int size) {
  MemoryFile* file = static_cast<MemoryFile*>(context);
  if (size < 0) return FIO_ERR_INVAL;
  if (file->position >= file->size) return 0;
  size_t count = file->size - file->position;
  if (count > static_cast<size_t>(size)) count = static_cast<size_t>(size);
  std::memcpy(buffer, file->data + file->position, count);
  file->position += count;
  return static_cast<int>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  MemoryFile file{data, size, 0};
  ElfSource source{&file, seekMemory, readMemory};
  u32 entry = 0;
  loadElfSegments(source, &entry);
  return 0;
}
