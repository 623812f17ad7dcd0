// ELF reading shared by the IOP's ELF loading service and the loader stage, and the EE's main memory.
#include "platform/elf.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/host_basics.h"
#include "platform/byte_order.h"
#include "platform/fileio.h"
#include "platform/iop/elf_native.h"
#include "platform/printable.h"
#include "platform/video/window.h"

namespace {

// Mapped on first use, its pages provided as they are touched; the loader stage is the only program
// that loads anything into it.
u8* eeMemory = nullptr;

// Folds a kseg0/kseg1 address onto physical memory; false when [address, address+size) leaves it.
bool mapEeRange(u32 address, u32 size, u32* physical) {
  if (address >= 0x80000000u && address < 0xC0000000u) address &= 0x1FFFFFFFu;
  if (address > EE_MEMORY_SIZE || size > EE_MEMORY_SIZE - address) return false;
  if (eeMemory == nullptr) eeMemory = mapZeroedMemory(EE_MEMORY_SIZE);
  *physical = address;
  return true;
}

// Reads exactly size bytes at offset.
bool readElfBytes(const ElfSource& source, u32 offset, void* buffer, int size) {
  if (offset > 0x7FFFFFFFu || source.seek(source.context, static_cast<int>(offset), FIO_SEEK_SET) < 0)
    return false;
  u8* out = static_cast<u8*>(buffer);
  while (size > 0) {
    int got = source.read(source.context, out, size);
    if (got <= 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

// A segment fits when its memory lies in program memory and its file bytes in the file.
bool isSegmentLoadable(const ElfSegment& segment, u32 fileSize) {
  u32 span = segment.memorySize > segment.fileSize ? segment.memorySize : segment.fileSize;
  u32 physical = 0;
  if (!mapEeRange(segment.address, span, &physical) || physical < EE_PROGRAM_MEMORY) return false;
  return segment.fileOffset <= fileSize && segment.fileSize <= fileSize - segment.fileOffset;
}

// Copies one segment's file bytes through a bounded buffer, then zeroes the rest of its memory size.
bool loadElfSegment(const ElfSource& source, const ElfSegment& segment) {
  if (segment.fileSize > 0 &&
      source.seek(source.context, static_cast<int>(segment.fileOffset), FIO_SEEK_SET) < 0) {
    return false;
  }
  u8 chunk[16384];
  u32 done = 0;
  while (done < segment.fileSize) {
    u32 want = segment.fileSize - done < sizeof chunk ? segment.fileSize - done : sizeof chunk;
    int got = source.read(source.context, chunk, static_cast<int>(want));
    if (got <= 0) return false;
    if (writeEeMemory(segment.address + done, chunk, static_cast<u32>(got)) < 0) return false;
    done += static_cast<u32>(got);
  }
  if (segment.memorySize > segment.fileSize) {
    return fillEeMemory(segment.address + segment.fileSize, 0, segment.memorySize - segment.fileSize) == 0;
  }
  return true;
}

}  // namespace

ElfHeader decodeElfHeader(const u8* bytes) {
  ElfHeader header;
  header.magic = readLe32(bytes);
  header.type = readLe16(bytes + 16);
  header.machine = readLe16(bytes + 18);
  header.entry = readLe32(bytes + 24);
  header.programHeaderOffset = readLe32(bytes + 28);
  header.programHeaderSize = readLe16(bytes + 42);
  header.programHeaderCount = readLe16(bytes + 44);
  return header;
}

ElfSegment decodeElfSegment(const u8* bytes) {
  ElfSegment segment;
  segment.type = readLe32(bytes);
  segment.fileOffset = readLe32(bytes + 4);
  segment.address = readLe32(bytes + 8);
  segment.fileSize = readLe32(bytes + 16);
  segment.memorySize = readLe32(bytes + 20);
  return segment;
}

namespace {

constexpr u8 ELF_CLASS_64 = 2;
constexpr u16 ELF_MACHINE_X86_64 = 62;
constexpr int ELF64_HEADER_SIZE = 64;
constexpr int ELF64_PROGRAM_HEADER_SIZE = 56;

// The program-header table as loadable segments. A console program's table has the 32-bit layout;
// a program of the host's own kind (64-bit x86-64) has the 64-bit one, whose values must fit the
// emulated memory.
bool readElfSegments(const ElfSource& source, u32 tableOffset, u32 count, u32 entrySize, bool wide,
                     std::vector<ElfSegment>* segments, std::vector<u8>* rawTable) {
  u32 minimum = wide ? ELF64_PROGRAM_HEADER_SIZE : ELF_PROGRAM_HEADER_SIZE;
  if (count > 0 && entrySize < minimum) return false;
  // The table must lie in the file; its size is then bounded by the file's.
  int fileSize = source.seek(source.context, 0, FIO_SEEK_END);
  u64 tableSize = static_cast<u64>(count) * entrySize;
  if (fileSize < 0 || tableOffset > static_cast<u32>(fileSize) ||
      tableSize > static_cast<u32>(fileSize) - tableOffset) {
    return false;
  }
  std::vector<u8>& table = *rawTable;
  table.assign(static_cast<size_t>(count) * entrySize, 0);
  if (!table.empty() && !readElfBytes(source, tableOffset, table.data(), static_cast<int>(table.size()))) {
    return false;
  }
  for (u32 i = 0; i < count; ++i) {
    const u8* bytes = table.data() + static_cast<size_t>(i) * entrySize;
    if (!wide) {
      segments->push_back(decodeElfSegment(bytes));
      continue;
    }
    u64 offset = readLe64(bytes + 8), address = readLe64(bytes + 16);
    u64 fileSize = readLe64(bytes + 32), memorySize = readLe64(bytes + 40);
    u32 type = readLe32(bytes);
    if (type == ELF_SEGMENT_LOAD && (offset > 0xFFFFFFFFu || address > 0xFFFFFFFFu ||
                                     fileSize > 0xFFFFFFFFu || memorySize > 0xFFFFFFFFu)) {
      return false;
    }
    segments->push_back(ElfSegment{type, static_cast<u32>(offset), static_cast<u32>(address),
                                   static_cast<u32>(fileSize), static_cast<u32>(memorySize)});
  }
  return true;
}

}  // namespace

NativeElfImage nativeElfImage;
bool consoleProgramLoaded = false;

int loadElfSegments(const ElfSource& source, u32* entry) {
  nativeElfImage = NativeElfImage{};
  consoleProgramLoaded = false;
  u8 headerBytes[ELF64_HEADER_SIZE];
  if (!readElfBytes(source, 0, headerBytes, ELF_HEADER_SIZE)) return FIO_ERR_IO;
  ElfHeader header = decodeElfHeader(headerBytes);
  if (header.magic != ELF_MAGIC) return FIO_ERR_INVAL;
  bool wide = headerBytes[4] == ELF_CLASS_64 && header.machine == ELF_MACHINE_X86_64;
  u64 entryPoint = header.entry;
  u32 tableOffset = header.programHeaderOffset, count = header.programHeaderCount;
  u32 entrySize = header.programHeaderSize;
  if (wide) {
    if (!readElfBytes(source, 0, headerBytes, ELF64_HEADER_SIZE)) return FIO_ERR_IO;
    entryPoint = readLe64(headerBytes + 24);
    u64 wideOffset = readLe64(headerBytes + 32);
    if (entryPoint > 0xFFFFFFFFu || wideOffset > 0xFFFFFFFFu) return FIO_ERR_INVAL;
    tableOffset = static_cast<u32>(wideOffset);
    entrySize = readLe16(headerBytes + 54);
    count = readLe16(headerBytes + 56);
  }
  // The whole table is read and every segment checked before any is written, so a damaged file
  // leaves memory as it was.
  std::vector<ElfSegment> segments;
  std::vector<u8> table;
  if (!readElfSegments(source, tableOffset, count, entrySize, wide, &segments, &table)) return FIO_ERR_INVAL;
  int fileSize = source.seek(source.context, 0, FIO_SEEK_END);
  if (fileSize < 0) return FIO_ERR_IO;
  for (const ElfSegment& segment : segments) {
    if (segment.type == ELF_SEGMENT_LOAD && !isSegmentLoadable(segment, static_cast<u32>(fileSize))) {
      return FIO_ERR_INVAL;
    }
  }
  for (const ElfSegment& segment : segments) {
    if (segment.type == ELF_SEGMENT_LOAD && !loadElfSegment(source, segment)) return FIO_ERR_IO;
  }
  consoleProgramLoaded = isConsoleElf(headerBytes);
  if (wide) {
    nativeElfImage.loaded = true;
    nativeElfImage.entry = static_cast<u32>(entryPoint);
    nativeElfImage.segments = std::move(segments);
    nativeElfImage.header.assign(headerBytes, headerBytes + ELF64_HEADER_SIZE);
    nativeElfImage.tableOffset = tableOffset;
    nativeElfImage.table = std::move(table);
  }
  *entry = static_cast<u32>(entryPoint);
  return 0;
}

int writeEeMemory(u32 address, const void* data, u32 size) {
  u32 physical = 0;
  if (!mapEeRange(address, size, &physical)) return FIO_ERR_INVAL;
  if (size > 0) std::memcpy(eeMemory + physical, data, size);
  return 0;
}

int fillEeMemory(u32 address, u8 value, u32 size) {
  u32 physical = 0;
  if (!mapEeRange(address, size, &physical)) return FIO_ERR_INVAL;
  if (size > 0) std::memset(eeMemory + physical, value, size);
  return 0;
}

int readEeMemory(u32 address, void* data, u32 size) {
  u32 physical = 0;
  if (!mapEeRange(address, size, &physical)) return FIO_ERR_INVAL;
  if (size > 0) std::memcpy(data, eeMemory + physical, size);
  return 0;
}

namespace {

constexpr u32 MIPS_SEGMENT_REGINFO = 0x70000000;

int seekFileSource(void* context, int offset, int origin) {
  return seekFile(*static_cast<int*>(context), offset, origin);
}
int readFileSource(void* context, void* buffer, int size) {
  return readFile(*static_cast<int*>(context), buffer, size);
}

// A console program's global pointer is its register-information record's gp value (offset 20).
u32 readGlobalPointer(const ElfSource& source) {
  u8 headerBytes[ELF_HEADER_SIZE];
  if (!readElfBytes(source, 0, headerBytes, ELF_HEADER_SIZE)) return 0;
  ElfHeader header = decodeElfHeader(headerBytes);
  if (header.programHeaderSize < ELF_PROGRAM_HEADER_SIZE) return 0;
  for (u16 i = 0; i < header.programHeaderCount; ++i) {
    u8 segmentBytes[ELF_PROGRAM_HEADER_SIZE];
    u32 offset = header.programHeaderOffset + static_cast<u32>(i) * header.programHeaderSize;
    if (!readElfBytes(source, offset, segmentBytes, ELF_PROGRAM_HEADER_SIZE)) return 0;
    ElfSegment segment = decodeElfSegment(segmentBytes);
    if (segment.type != MIPS_SEGMENT_REGINFO || segment.fileSize < 24) continue;
    u8 reginfo[24];
    if (!readElfBytes(source, segment.fileOffset, reginfo, sizeof reginfo)) return 0;
    return readLe32(reginfo + 20);
  }
  return 0;
}

}  // namespace

std::string makeLoadFailureText(const char* path, const char* what) {
  return makePrintable(path) + " " + what;
}

int loadElfProgram(const char* path, u32* entry, u32* gp) {
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) {
    // The loader stage then says "failed" and ends; a windowed run says why in the window.
    if (std::strcmp(path, "rom0:OSDSYS") == 0)
      noteHostFailure(
          "rom0:OSDSYS (PS2Browser) is the console's own browser in its ROM, which this host does not have");
    else
      noteHostFailure(makeLoadFailureText(path, "cannot be opened"));
    return fd;
  }
  ElfSource source{&fd, seekFileSource, readFileSource};
  u32 loadedEntry = 0;
  int result = loadElfSegments(source, &loadedEntry);
  u32 globalPointer = result == 0 && !nativeElfImage.loaded ? readGlobalPointer(source) : 0;
  int closed = closeFile(fd);
  if (result < 0) {
    noteHostFailure(makeLoadFailureText(path, "is no program the console can load"));
    return result;
  }
  if (closed < 0) return closed;
  *entry = loadedEntry;
  *gp = globalPointer;
  return 0;
}
