// A save folder apart from any archive format: what a reader takes out of a .psu (or another
// tool's archive) and what the writer puts onto a memory card, with everything the card keeps of
// a save besides its bytes (attribute words and times of the folder and of each file).
//
// One reader per format fills a SaveRecord and checks it whole before anything is written: every
// name plain (isPlainSaveName), every entry's bytes inside its source. The contents screen, the
// card choice and the writer then work on the record alone.
#pragma once

#include <vector>

#include "browser/file_entry.h"
#include "platform/types.h"

constexpr int SAVE_NAME_SIZE = 32;        // a card name: up to 32 bytes, not terminated when it takes all 32
constexpr int SAVE_ENTRY_MAX = 2048;      // files a record holds
constexpr u16 SAVE_ATTR_FOLDER = 0x8427;  // a folder's attribute word when the source gives none
constexpr u16 SAVE_ATTR_FILE = 0x8497;    // a file's attribute word when the source gives none

// Where the entries' bytes are.
enum SaveSource : int {
  SAVE_SOURCE_FILE = 0,    // at dataOffset of the archive file itself (.psu: stored, not packed)
  SAVE_SOURCE_BUFFER = 1,  // at dataOffset of SaveRecord.data (formats that must be unpacked first)
  SAVE_SOURCE_CARD = 2,    // the card file of the entry's name in the save folder (what an export reads)
};

// A time whose year is 0 is not known: the writer leaves the card's own time (the time of the
// write) in its place. Times are the card's, in Japan time, as consoles and PC tools keep them.
inline bool isSaveTimeKnown(const ConsoleTime& time) {
  return time.year != 0;
}
// An attribute word without its "exists" bit (0x8000) is not known: the card's own stays.
constexpr u16 SAVE_ATTR_EXISTS = 0x8000;
constexpr u16 SAVE_ATTR_FOLDER_BIT = 0x0020;

// One file of the save ("." and ".." are not entries).
struct SaveEntry {
  char name[SAVE_NAME_SIZE + 1];  // NUL-terminated plain card name
  u16 attr;                       // the card's attribute word
  u32 size;
  ConsoleTime created, modified;
  u32 dataOffset;  // where its bytes begin in the record's source
};

struct SaveRecord {
  char folder[SAVE_NAME_SIZE + 1];  // NUL-terminated plain card name
  u16 attr;                         // the folder's attribute word (0x842F: copy-protected)
  ConsoleTime created, modified;
  int count;  // entries in use
  SaveEntry entries[SAVE_ENTRY_MAX];
  SaveSource source;
  std::vector<u8> data;         // SAVE_SOURCE_BUFFER: the unpacked bytes; empty otherwise
  char title[SAVE_TITLE_SIZE];  // the converted title of its icon.sys, empty without one
};

// Empties a record: no folder, no entries, unknown times, source SAVE_SOURCE_FILE, no data.
void clearSaveRecord(SaveRecord* record);

// A name as a card folder or file may take it from an archive: its bytes up to a NUL or all 32 of
// them, not empty, not "." or "..", without "/", "\", ":" or a control byte.
bool isPlainSaveName(const char name[SAVE_NAME_SIZE]);

// Sets record->title from the bytes of an icon.sys of size bytes (nothing when it is too short to
// hold a title).
void readSaveRecordTitle(const u8* iconSys, u32 size, SaveRecord* record);

// A format's reader over an archive's whole bytes (the formats that pack their data): fills record
// with source SAVE_SOURCE_BUFFER (the unpacked bytes in record->data), or returns an ImportResult
// (browser/save_archive.h) and leaves nothing that the writer could take. 0 on success.
using SaveBytesReader = int (*)(const u8* bytes, u32 length, SaveRecord* record);

struct ServiceFile;
// The .psu reader: its records read from the open archive file, source SAVE_SOURCE_FILE (entries'
// bytes stay in the file at dataOffset). 0 or an ImportResult.
int readPsuSave(const ServiceFile& file, SaveRecord* record);

// A save folder on a memory card (source: "mc0:/NAME", without the last "/") as a record of source
// SAVE_SOURCE_CARD: its files in the card's listing order (sub-folders are no part of a save and are
// left out), their attribute words, sizes and times, and the folder's own. 0, or -1 when the card
// cannot list it; more than SAVE_ENTRY_MAX files are cut to that many.
int readCardSave(const char* source, SaveRecord* record);

// The one writer of a save onto a memory card (0 or 1): the save folder made (a folder that exists
// asks "Overwrite?" first), each file written whole, then the attribute words and times of the files
// and of the folder as the record has them (a time or a word not known stays the card's own). The
// entries' bytes come from archive (SAVE_SOURCE_FILE; opened by the caller) or record.data. The
// caller brackets it in one card operation. The card, or an ImportResult: IMPORT_NOT_OVERWRITTEN,
// IMPORT_FOLDER, IMPORT_CREATE, IMPORT_WRITE.
int writeCardSave(const SaveRecord& record, const ServiceFile* archive, int card);
