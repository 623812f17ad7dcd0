// The save archives of other memory-card tools, read from their whole bytes. Each reader checks the
// whole archive before anything is written and fills one SaveRecord with source SAVE_SOURCE_BUFFER:
// the folder and its files with their attribute words and times, and their bytes in record->data
// (unpacked, or copied out of the archive). Numbers are little-endian; a time is the card's 8 bytes
// (unused, second, minute, hour, day, month, u16 year, Japan time).
//
//   .max  Action Replay Max: "Ps2PowerSave", u32 CRC-32 of the file with this field zero, folder
//         name (32), title (32), u32 compressed length + 4, u32 files, u32 unpacked length; then
//         the LZARI stream. Unpacked, each file is u32 size, name (32), its bytes, padded with zeros
//         so that the next file starts 8 bytes short of a multiple of 16. No times.
//   .cbs  CodeBreaker: "CFU\0", u32, u32 header length, u32 unpacked length, u32 body length (or
//         the whole file's), folder name (32), created, modified, u32, u32, u32 folder attributes,
//         u32 x3, title; then the body, enciphered with RC4 and compressed with zlib. Unpacked, each
//         file is created, modified, u32 size, u16 attributes, u16, u32, u32, name (32), its bytes.
//   .sps, .xps  SharkPort and X-Port: u32 13, "SharkPortSave", u32 kind, three strings (u32 length
//         and bytes: folder, date, comment), u32 length; then records of u16 record length (at
//         least 98), name (64), u32 size (the folder: its entries with "." and ".."), 8 bytes,
//         u16 attributes (high byte first), 2 bytes, created, modified, the rest of the record; the
//         folder's first, then each file's, followed by its bytes. A checksum ends the file.
//   .psv  the PS3's export: "\0VSP", u32 0, signature (40, not checked), 8 bytes, u32, u32 kind
//         (2 a PS2 save, 1 a PS1 save); a PS2 save goes on with u32 x9, u32 files, the folder's
//         entry, then each file's entry and u32 offset of its bytes in the file. An entry is
//         created, modified, u32 size, u32 attributes, name (32).
#pragma once

#include <cstddef>

#include "browser/save_archive.h"
#include "browser/save_record.h"
#include "platform/types.h"

enum SaveFormat : int {
  SAVE_FORMAT_UNKNOWN = -1,  // no magic, and a first record that is no folder's
  SAVE_FORMAT_PSU = 0,       // no magic: read as a .psu (a file shorter than a record too)
  SAVE_FORMAT_MAX,
  SAVE_FORMAT_CBS,
  SAVE_FORMAT_SPS,  // SharkPort and X-Port write the same layout
  SAVE_FORMAT_PSV,
};

// Files a save may hold: a card folder of PSU_ENTRY_MAX entries less "." and "..".
constexpr int ARCHIVE_FILE_MAX = PSU_ENTRY_MAX - 2;
// The largest archive and the largest unpacked save read: far above what a card holds.
constexpr u32 ARCHIVE_SIZE_MAX = 32u << 20;
// A .max file's attribute word (the archive keeps none): read, write, execute, a file.
constexpr u16 MAX_FILE_ATTR = 0x8417;

// The format of an archive from its first bytes (as many as there are, up to a .psu record's 512).
SaveFormat findSaveFormat(const u8* head, size_t size);

// The readers, each a SaveBytesReader (browser/save_record.h). 0, or IMPORT_TOO_SHORT (shorter than
// its header), IMPORT_RECORD_PAST_END (a record or header cut short), IMPORT_DATA_PAST_END (a file's
// bytes past the end), IMPORT_BAD_ARCHIVE (a name no card folder can take, a subfolder, counts or
// lengths that do not add up), IMPORT_BAD_COMPRESSION (.max: a CRC that does not match, a stream
// that does not decode; .cbs: a zlib stream that is damaged or of another length),
// IMPORT_TOO_BIG, IMPORT_PS1_SAVE (.psv) or IMPORT_UNKNOWN_FORMAT (.psv of another kind).
int readMaxSave(const u8* bytes, u32 length, SaveRecord* record);
int readCbsSave(const u8* bytes, u32 length, SaveRecord* record);
int readSpsSave(const u8* bytes, u32 length, SaveRecord* record);
int readPsvSave(const u8* bytes, u32 length, SaveRecord* record);

// The reader of a format read from its whole bytes; nullptr for .psu (read from its file) and for
// SAVE_FORMAT_UNKNOWN.
SaveBytesReader findSaveBytesReader(SaveFormat format);

struct ServiceFile;
// Reads the open archive file into record, whatever its format (Import psu takes any file): a .psu
// through readPsuSave, the others read whole and through their reader. 0, or an ImportResult:
// IMPORT_UNKNOWN_FORMAT, IMPORT_TOO_BIG (over ARCHIVE_SIZE_MAX), IMPORT_OPEN (not read whole) or
// the reader's.
int readSaveFile(const ServiceFile& file, SaveRecord* record);
