// Save titles: a console save is a folder holding "icon.sys", whose 64 bytes at offset 192 are the
// save's title in Shift-JIS, NUL-padded. A file shorter than 257 bytes has no title.
#pragma once

#include "browser/file_entry.h"

constexpr int ICON_SYS_TITLE_OFFSET = 192;
constexpr int ICON_SYS_TITLE_BYTES = 64;
constexpr int ICON_SYS_MIN_SIZE = 257;

// Reads the raw title of the save folder entry inside folderPath into out (SAVE_TITLE_SIZE bytes,
// terminated at index 64). 0, or -1 for a file entry, the root, "hdd0:/", a folder without an
// "icon.sys" file or one too short to hold a title. Only the 64 title bytes and the byte after them
// (which shows the file is long enough) are read. On the hard disk the partition is mounted through
// mountPartition.
int readSaveTitle(const char* folderPath, const FileEntry& entry, char* out);
// readSaveTitle for many folder entries of one listing at once: the entries list[indexes[k]] for k
// below count, their titles into titles[k] and 0 or -1 into results[k]. A folder's saves are read
// together where the device allows.
void readSaveTitles(const char* folderPath, const FileEntry* list, const int* indexes, int count,
                    char (*titles)[SAVE_TITLE_SIZE], int* results);

// Converts a raw title for display: the full-width space, punctuation, digits and Latin letters of
// Shift-JIS become their ASCII bytes; every other pair (kanji, kana) is kept as it is; a lead byte
// with no second byte before the terminator is dropped. Reads at most SAVE_TITLE_SIZE - 1 bytes of
// in; out (SAVE_TITLE_SIZE bytes) is zeroed by the caller and never receives more than in holds.
void convertTitle(const char* in, char* out);
