// Save archives (.psu): a memory-card save folder packed into one file, as other memory-card tools
// write and read them. The file is a run of 512-byte records, each the card's directory entry of what
// follows, all numbers little-endian:
//   offset 0   u16  mode      the card's attribute word (0x8427 folder, 0x8497 file; 0x842F a
//                             copy-protected folder)
//          4   u32  size      first record: the entry records that follow; entry record: file size
//          8   8    created   the card's time (Japan time): a byte unused, second, minute, hour, day,
//          24  8    modified  month, u16 year
//          64  32   name      NUL-padded; not terminated when it takes all 32 bytes
// Everything else is reserved (other tools put a cluster number there; it is ignored here and
// written as zeros). The first record names the folder; entry records follow in the card's listing
// order, "." and ".." first, each file record followed by its bytes padded with zeros to a multiple
// of 1024 (nothing at all for an empty file).
#pragma once

#include "browser/file_entry.h"
#include "browser/save_record.h"
#include "platform/types.h"

constexpr int PSU_RECORD_SIZE = 512;
constexpr int PSU_NAME_SIZE = 32;
constexpr u32 PSU_DATA_ALIGN = 1024;
constexpr u16 PSU_MODE_FOLDER = 0x8427;
constexpr u16 PSU_MODE_FOLDER_BIT = 0x0020;
constexpr int PSU_ENTRY_MAX = 2048;   // entry records an import keeps
constexpr int PSU_EXPORT_MAX = 2046;  // entries an export lists

// exportSave results.
enum ExportResult : int {
  EXPORT_OK = 0,
  EXPORT_NOT_FOLDER = -1,
  EXPORT_CANCELLED = -201,
  EXPORT_NO_PARTITION = -301,  // the target's partition cannot be mounted
  EXPORT_ON_DISC = -302,
  EXPORT_CREATE_HDD = -303,
  EXPORT_CREATE = -304,
  EXPORT_FIRST_RECORD_HDD = -305,  // the first record not written whole
  EXPORT_FIRST_RECORD = -306,
  EXPORT_RECORD_HDD = -307,  // an entry record not written whole
  EXPORT_RECORD = -308,
  EXPORT_NO_MEMORY = -309,
  EXPORT_SOURCE_OPEN = -310,
  EXPORT_SOURCE_READ = -311,  // a source file not read whole
  EXPORT_DATA_HDD = -312,     // an entry's data not written whole
  EXPORT_DATA = -313,
  EXPORT_NOT_LISTED = -314,  // the save folder cannot be listed
};

// importSave results; 0 or 1 is the card written to.
enum ImportResult : int {
  IMPORT_NOT_FILE = -1,
  IMPORT_OPEN = -2,
  IMPORT_TOO_SHORT = -3,  // under 512 bytes
  IMPORT_RECORD_PAST_END = -4,
  IMPORT_DATA_PAST_END = -5,
  IMPORT_CANCELLED = -6,
  IMPORT_NOT_OVERWRITTEN = -7,
  IMPORT_FOLDER = -8,  // the save folder cannot be created
  IMPORT_REOPEN = -9,
  IMPORT_NO_MEMORY = -10,
  IMPORT_CREATE = -11,
  IMPORT_WRITE = -12,
  IMPORT_BAD_ARCHIVE = -13,  // a name or an entry count no card folder can take
  IMPORT_UNKNOWN_FORMAT = -14,   // none of the archive formats read (browser/save_formats.h)
  IMPORT_BAD_COMPRESSION = -15,  // a compressed or enciphered body that does not unpack whole
  IMPORT_PS1_SAVE = -16,         // a first console's save (in a .psv), which no PS2 card folder holds
  IMPORT_TOO_BIG = -17,          // an archive or its unpacked body larger than any card
};

// One record as read or written.
struct PsuRecord {
  u16 mode;
  u32 size;
  ConsoleTime created;
  ConsoleTime modified;
  char name[PSU_NAME_SIZE];  // as in the file: NUL-padded, possibly unterminated
};

void encodePsuRecord(const PsuRecord& record, u8 out[PSU_RECORD_SIZE]);
void decodePsuRecord(const u8 in[PSU_RECORD_SIZE], PsuRecord* record);
// The bytes a file of this size takes after its record: its size rounded up to 1024.
u32 findPsuDataLength(u32 size);

// Reads and checks the archive entry of folderPath into record: 0, or IMPORT_OPEN,
// IMPORT_TOO_SHORT, IMPORT_RECORD_PAST_END, IMPORT_DATA_PAST_END or IMPORT_BAD_ARCHIVE (a folder
// name or a file name that is not plain, or more than PSU_ENTRY_MAX entry records). Folder records
// ("." and "..") are no entries of the record.
int readSaveArchive(const char* folderPath, const FileEntry& entry, SaveRecord* record);

// Copies a title for a file name, each of " * , / : ; < > ? \ | replaced by "_". out holds
// SAVE_TITLE_SIZE bytes.
void sanitizeFileName(const char* title, char* out);

// Packs the save folder entry of folderPath (a memory-card folder) into a .psu file in export_dir,
// or in folderPath when that is empty, after showing its contents. 0 or an ExportResult; a partial
// file is removed.
int exportSave(const char* folderPath, const FileEntry& entry);

// Shows the contents of the .psu file entry of folderPath, lets the user choose a card and unpacks
// it into its save folder there: the card (0 or 1) or an ImportResult.
int importSave(const char* folderPath, const FileEntry& entry);
