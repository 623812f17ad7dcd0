// Folder listings: the device list at the root, the built-in functions under "MISC/", and every
// device's folders read through its service, normalised into FileEntry records, filtered by
// extension, titled, classified and sorted.
#pragma once

#include "browser/device_table.h"
#include "browser/file_entry.h"

// The most entries one device request asks for: a list holds ENTRY_CAPACITY with "..", and the
// memory-card service and the hard-disk listing stop here.
constexpr int DEVICE_LIST_LIMIT = 2046;

// Whether the browser shows save titles instead of folder names; titled saves then sort first, by
// title. Switched by the browser screen; read by compareEntries.
extern int showTitles;

// The browser's free-space figure: freeSpaceKnown 0 until a figure was taken; listing the root or
// "hdd0:/" clears it, and so do the operations that change what a device holds.
extern int freeSpaceKnown;
extern u32 freeSpaceBytes;

// Lists the folder at path (a browser path) into list (ENTRY_CAPACITY entries); the entry count.
// The root gives the devices' entries in the device list ("MISC" after them in mode 1,
// BROWSER_PICK_ELF); "MISC/" gives
// ".." and the six built-in functions; any other path ".." followed by the device's entries, kept
// by filter ("*" keeps everything; any other text keeps folders and the files whose extension
// equals it, ignoring case), titled and classified, and sorted after ".." ("hdd0:/" keeps the
// disk's order). A folder that cannot be listed gives ".." alone.
// problem, when given, gets why the folder's device cannot be used as it should (a card image that
// does not check out), for the top line; an empty text when nothing is wrong.
struct ListingProblem {
  char text[BROWSER_PATH_SIZE];
};
int listFolder(const char* path, const char* filter, FileEntry* list, int mode,
               ListingProblem* problem = nullptr);

// The device entries of a folder, without "..", into at most capacity entries; the count written.
// Lists through the folder's device row (nothing off the devices).
int listDeviceFolder(const ParsedPath& folder, FileEntry* entries, int capacity);
int listDeviceFolder(const char* path, FileEntry* entries, int capacity);
// The rows' listings (DeviceRow::list).
int listMemoryCardFolder(const ParsedPath& folder, FileEntry* entries, int capacity);
// Loads the hard-disk modules and the partition table on first use; "hdd0:/" lists the partitions.
int listHardDiskFolder(const ParsedPath& folder, FileEntry* entries, int capacity);
int listUsbFolder(const ParsedPath& folder, FileEntry* entries, int capacity);
int listDiscFolder(const ParsedPath& folder, FileEntry* entries, int capacity);

// Sort order: folders before files; among files, extension "ELF" (any case) first; among folders,
// while titles show, titled ones first and ordered by title bytes; otherwise by name with a-z
// folded to A-Z. Negative, zero or positive as a sorts before, with or after b.
int compareEntries(const FileEntry& a, const FileEntry& b);
// Sorts list[first .. last] (inclusive) by compareEntries; equal entries keep no defined order.
void sortEntries(FileEntry* list, int first, int last);
