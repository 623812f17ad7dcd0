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
};

// A time whose year is 0 is not known: the writer leaves the card's own time (the time of the
// write) in its place. Times are the card's, in Japan time, as consoles and PC tools keep them.
inline bool isSaveTimeKnown(const ConsoleTime& time) {
  return time.year != 0;
}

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
