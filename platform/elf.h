// ELF executables as the console loads them: the 32-bit little-endian header fields the loaders use,
// the EE's main memory that programs are loaded into, and the IOP's ELF loading service.
#pragma once

#include "platform/byte_order.h"
#include "platform/types.h"

constexpr u32 ELF_MAGIC = 0x464C457F;  // 0x7F 'E' 'L' 'F' read as a little-endian word
constexpr int ELF_HEADER_SIZE = 52;
constexpr int ELF_PROGRAM_HEADER_SIZE = 32;
constexpr u16 ELF_TYPE_EXECUTABLE = 2;
constexpr u32 ELF_SEGMENT_LOAD = 1;
constexpr u8 ELF_CLASS_32 = 1;     // identification byte 4
constexpr u8 ELF_DATA_LITTLE = 1;  // identification byte 5
constexpr u16 ELF_MACHINE_MIPS = 8;

// The fields of a 32-bit ELF header that the loaders read (offsets 0, 16, 18, 24, 28, 42, 44).
struct ElfHeader {
  u32 magic;
  u16 type;
  u16 machine;
  u32 entry;
  u32 programHeaderOffset;
  u16 programHeaderSize;
  u16 programHeaderCount;
};

// One program header (32 bytes: type, file offset, virtual address, file size, memory size at 0, 4, 8,
// 16 and 20).
struct ElfSegment {
  u32 type;
  u32 fileOffset;
  u32 address;
  u32 fileSize;
  u32 memorySize;
};

// Reads the fields of a 52-byte header / a 32-byte program header, little-endian, field by field.
ElfHeader decodeElfHeader(const u8* bytes);
ElfSegment decodeElfSegment(const u8* bytes);

// Whether the first 20 bytes of an ELF header name the console's kind: 32-bit, little-endian, MIPS.
inline bool isConsoleElf(const u8* bytes) {
  return bytes[4] == ELF_CLASS_32 && bytes[5] == ELF_DATA_LITTLE && readLe16(bytes + 18) == ELF_MACHINE_MIPS;
}

// Where an ELF file's bytes come from: positioned reads through the device's own calls.
struct ElfSource {
  void* context;
  // The new position, or negative.
  int (*seek)(void* context, int offset, int origin);
  // Bytes read (fewer at the end of the file), or negative.
  int (*read)(void* context, void* buffer, int size);
};

// Reads the header and every loadable segment (type 1) of an ELF file into EE memory: file bytes at
// the segment's address, zeros for the rest of its memory size. The header must start with the ELF
// magic, else nothing is written. Every segment must lie in program memory (from 0x100000 to the
// end of the 32 MiB) and be wholly in the file, else nothing is written. 0 and *entry, or negative.
int loadElfSegments(const ElfSource& source, u32* entry);

// The EE's 32 MiB of main memory, addressed from 0 (kseg0/kseg1 addresses are folded onto it).
constexpr u32 EE_MEMORY_SIZE = 0x2000000;
// The lowest address a started program may occupy: below it lie the kernel and the loader stage.
constexpr u32 EE_PROGRAM_MEMORY = 0x100000;

// Each gives 0, or negative when the range leaves EE memory.
int writeEeMemory(u32 address, const void* data, u32 size);
int fillEeMemory(u32 address, u8 value, u32 size);
int readEeMemory(u32 address, void* data, u32 size);

// The IOP's ELF loading service: loads every section of the ELF file at a device path into EE memory
// and reports its entry point and global pointer. 0, or negative when the file is missing or is not
// a loadable ELF file.
int loadElfProgram(const char* path, u32* entry, u32* gp);
