// Memory-card images: the 8 MiB files emulators and PC save tools keep a PlayStation 2 memory card in,
// read and written as the card's own file system.
//
// The image is the card's raw pages in order, each page followed by its spare area when the image
// carries ECC (16,384 pages of 512 + 16 bytes: 8,650,752 bytes; without ECC 8,388,608 bytes). Page 0
// holds the superblock, which decides the geometry: page size, pages a cluster, clusters on the card,
// where the allocatable clusters start and end, and the clusters of the two-level FAT.
//
// A FAT entry with its top bit clear is a free cluster; with it set, the low 31 bits name the next
// cluster of the chain, 0x7FFFFFFF ending it. A folder is a chain of 512-byte entries; its first two are
// "." (in a subfolder: where the folder's own entry lies in its parent) and "..". The root's "." entry
// doubles as the root's own entry and holds its entry count.
//
// The whole image is held in memory; every change is written through to the host file at once,
// page by page, in an order that keeps the card sound between any two writes as far as the format
// allows (new data, then the FAT entries that take the clusters, then the directory entry, and frees
// last). A write the host refuses undoes the whole change, on the file and in memory.
//
// An image is outside input. Its superblock is checked when it is opened, then its FAT and every
// folder and file chain; a card that does not check out is served read-only (or not at all, when
// the superblock itself is unusable), and any read of a damaged chain or a page whose ECC cannot be
// corrected fails with FIO_ERR_IO instead of returning wrong bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/types.h"

// Results are the file service's (FIO_ERR_*), and so are open flags (FIO_O_*) and seek origins.

// Mode word of a directory entry (the attribute word the card service lists).
constexpr u16 CARD_MODE_READ = 0x0001;
constexpr u16 CARD_MODE_WRITE = 0x0002;
constexpr u16 CARD_MODE_EXECUTE = 0x0004;
constexpr u16 CARD_MODE_FILE = 0x0010;
constexpr u16 CARD_MODE_FOLDER = 0x0020;
constexpr u16 CARD_MODE_HIDDEN = 0x2000;
constexpr u16 CARD_MODE_EXISTS = 0x8000;
// The words the console gives the folders and files it makes.
constexpr u16 CARD_MODE_NEW_FOLDER = 0x8427;
constexpr u16 CARD_MODE_NEW_FILE = 0x8497;

constexpr size_t CARD_NAME_MAX = 32;
// Whether a name can be a card entry's, on an image and on a folder card alike: 1 to CARD_NAME_MAX
// bytes, none of them a control byte, DEL, '?' or '*' (the card service's wildcards). 0, or
// FIO_ERR_NAMETOOLONG / FIO_ERR_INVAL.
int checkCardEntryName(const std::string& name);
constexpr int CARD_FILE_COUNT = 32;  // open files a card at once
constexpr int CARD_TYPE_PS2 = 2;

// Standard image sizes.
constexpr u64 CARD_IMAGE_BYTES_ECC = 8650752;
constexpr u64 CARD_IMAGE_BYTES_PLAIN = 8388608;

enum CardState {
  CARD_STATE_NONE = 0,     // nothing loaded, or the file could not be read
  CARD_STATE_NOT_CARD,     // not a card image: a size no card geometry gives
  CARD_STATE_UNFORMATTED,  // a card's size, but no file system (a new card)
  CARD_STATE_DAMAGED,      // a superblock that cannot be used: nothing is served
  CARD_STATE_READ_ONLY,    // readable, but its FAT or folders did not check out (or a write was lost)
  CARD_STATE_READY,
};

// One directory entry. Times are the card's own (Japan time), as stored.
struct CardEntry {
  u16 mode = 0;
  u32 length = 0;  // bytes of a file; entries of a folder (with "." and "..")
  ConsoleTime created{};
  ConsoleTime modified{};
  u32 cluster = 0;  // first cluster, relative to the allocatable area
  u32 attr = 0;
  char name[CARD_NAME_MAX + 1] = {};
};

struct CardGeometry {
  u32 pageBytes = 0;
  u32 pagesPerCluster = 0;
  u32 pagesPerBlock = 0;
  u32 clustersPerCard = 0;
  u32 allocOffset = 0;  // card cluster of allocatable cluster 0
  u32 allocEnd = 0;     // allocatable clusters
  u32 backupBlock1 = 0;
  u32 backupBlock2 = 0;
  u32 indirectClusters[32] = {};
  u32 badBlocks[32] = {};
  u8 cardType = 0;
  u8 cardFlags = 0;
  bool ecc = false;
  // Derived.
  u32 spareBytes = 0;  // 0 without ECC
  u32 rawPageBytes = 0;
  u32 clusterBytes = 0;
  u32 entriesPerCluster = 0;  // FAT entries (4 bytes) a cluster
  u32 pageCount = 0;
  u32 allocLimit = 0;  // clusters that may be handed out: below the backup blocks and allocEnd
};

// Where a directory entry lies: its page and its byte offset there.
struct CardEntryPlace {
  u32 page = 0;
  u32 offset = 0;
};

struct CardFile {
  bool used = false;
  bool readable = false;
  bool writable = false;
  bool append = false;
  bool wrote = false;
  CardEntryPlace place;
  u32 position = 0;
  // The last cluster reached and its index in the chain, so that reading on is not a walk from the start.
  u32 chainFirst = 0;
  u32 chainIndex = 0;
  u32 chainCluster = 0;
  u32 chainGeneration = 0;  // a cache from before a chain was freed is void
};

// A pending page of a change; old holds the page's bytes before the change where undo needs them.
struct CardPageChange {
  u32 page = 0;
  int order = 0;  // CARD_WRITE_* order of writing
  bool written = false;
  std::vector<u8> old;
};

// Fault injection for tests: the Nth page written (counted from 1 since the image was opened) fails,
// and with persistent every page written after it fails too (a card pulled out).
struct CardFault {
  u64 failAtPage = 0;
  bool persistent = false;
  u64 pagesWritten = 0;
};

struct CardImage {
  CardState state = CARD_STATE_NONE;
  std::string problem;  // what is wrong with the card, for the user; empty when nothing is
  std::string hostPath;
  int hostFd = -1;  // -1: an image held in memory only
  bool syncWrites = true;
  CardGeometry geometry;
  std::vector<u8> raw;           // the image as on the host
  std::vector<u8> pageChecks;    // ECC state of each page: unchecked, good, failed
  std::vector<u32> fatClusters;  // card cluster of each FAT cluster
  u32 allocCursor = 0;
  u32 generation = 0;
  s64 fixedTime = -1;  // tests: the time new entries get (seconds since the epoch); -1: the clock
  CardFile files[CARD_FILE_COUNT];
  std::vector<CardPageChange> changes;
  std::vector<s32> changeSlots;  // index into changes of each page, -1 when unchanged
  CardFault fault;
  // The host file as last read or written, to tell another program's change from ours.
  u64 hostDevice = 0;
  u64 hostInode = 0;
  s64 hostModifiedNs = 0;
  u64 hostSize = 0;
};

// Opens an image file: 0 with image->state telling what was found, or FIO_ERR_NOENT / FIO_ERR_IO
// when the file cannot be read. Read-only when the file cannot be opened for writing.
int openCardImage(const std::string& hostPath, CardImage* image);
// An image held in memory (nothing is written to the host).
void loadCardImage(std::vector<u8> bytes, CardImage* image);
void closeCardImage(CardImage* image);
// Whether the host file is no longer the one last read or written (another program changed it, or
// it was replaced or removed). Such an image is no longer written to: it must be opened again.
bool hasCardImageChanged(const CardImage& image);

// A new, empty card of the standard geometry (with or without ECC) in memory; time stamps from now
// (seconds since the epoch).
void formatCardBytes(bool withEcc, s64 now, std::vector<u8>* raw);
// The same layout on a card of the given clusters (a multiple of 8, at least 64): small cards for tests.
void formatCardClusters(bool withEcc, s64 now, u32 clusters, std::vector<u8>* raw);
// Writes a new image file; FIO_ERR_EXIST when the file exists (a card is never formatted over).
int formatCardImage(const std::string& hostPath, bool withEcc);

// Paths are '/'-separated from the card's root, a leading '/' optional; ".." is refused.
int listImageFolder(CardImage* image, const char* path, std::vector<CardEntry>* entries);
int statImagePath(CardImage* image, const char* path, CardEntry* entry);
// 0, or FIO_ERR_EXIST when the name is taken.
int makeImageFolder(CardImage* image, const char* path);
// A file, or a folder holding nothing but "." and "..".
int deleteImageEntry(CardImage* image, const char* path);
// Sets the mode bits (but not the kind), the times and the attribute of an entry, as a restored
// archive wants them.
int setImageEntryInfo(CardImage* image, const char* path, const CardEntry& info);

// Gives a file another name in the same folder; a file already under that name is replaced.
int renameImageEntry(CardImage* image, const char* from, const char* to);

// Open files: a handle 0..CARD_FILE_COUNT-1 or a negative result.
int openImageFile(CardImage* image, const char* path, int flags);
int closeImageFile(CardImage* image, int handle);
// Bytes read; 0 at the end of the file.
int readImageFile(CardImage* image, int handle, void* buffer, int size);
// Bytes written: fewer than asked when the card filled up. A write the host refused is undone whole
// and gives FIO_ERR_IO.
int writeImageFile(CardImage* image, int handle, const void* buffer, int size);
int seekImageFile(CardImage* image, int handle, int offset, int origin);

// Clusters still free for files (0 on a card that cannot be written).
int findImageFreeClusters(CardImage* image);
