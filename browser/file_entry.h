// One entry of a folder listing and the fixed sizes of the browser's path and entry texts. Every
// listing, the browser screen and the file operations share this record.
#pragma once

#include "platform/types.h"

// A browser path: up to 1039 characters and the terminator. The forms in use:
//   ""                      the root: the device list
//   "MISC/"                 the built-in functions (offered at the root in ELF-pick mode)
//   "mc0:/", "mc1:/DIR/"    a memory-card folder; the digit is the card port
//   "hdd0:/"                the list of hard-disk partitions
//   "hdd0:/PART/DIR/"       a folder inside partition PART
//   "cdfs:/DIR/"            a folder on the disc
//   "mass:/DIR/"            a folder on the USB mass-storage device
// Every non-root path ends with "/". A file is the path followed by its name, a sub-folder the path
// followed by its name and "/".
constexpr int BROWSER_PATH_SIZE = 1040;

// Entries of one listing, ".." included (index 0 of every device folder listing).
constexpr int ENTRY_CAPACITY = 2048;

constexpr int ENTRY_NAME_SIZE = 257;  // up to 256 characters and the terminator
constexpr int SAVE_TITLE_SIZE = 65;   // the 64 title bytes of icon.sys and a terminator

// FileEntry.attributes: one of these bits. Hard-disk entries carry the file system's whole mode
// word (the same two bits plus permission bits), so test the bit, never compare the word.
constexpr u16 ATTR_FOLDER = 0x1000;
constexpr u16 ATTR_FILE = 0x2000;

// FileEntry.kind: what the entry is, which also selects its colour mark on the browser screen.
enum EntryKind : s32 {
  KIND_NONE = 0,    // the device list, "..", the built-in functions
  KIND_FOLDER = 1,  // a folder without a save title
  KIND_FILE = 2,    // a file that is not an executable
  KIND_SAVE = 3,    // a folder with a save title
  KIND_ELF = 4,     // a file that passes the ELF test
};

struct FileEntry {
  ConsoleTime time;             // modification time; all zero where the device reports none
  u32 size;                     // bytes; 0 for folders and where the device does not report it
  u16 attributes;               // ATTR_FOLDER or ATTR_FILE (hard disk: the whole mode word)
  char title[SAVE_TITLE_SIZE];  // the converted save title, empty when there is none
  char name[ENTRY_NAME_SIZE];   // as the device gives it
  s32 kind;                     // EntryKind
};

inline bool isFolderEntry(const FileEntry& entry) {
  return (entry.attributes & ATTR_FOLDER) != 0;
}
