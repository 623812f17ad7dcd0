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
// The whole image is held in memory; each change is collected as pending page changes and written
// through to the host file in an order that keeps the image file alone a sound card between any two
// writes, as far as the format allows (new data, then the FAT entries that take the clusters, then
// the directory entry, and frees last), so that an emulator handed the file meanwhile reads a card.
// A write the host refuses undoes the whole change, on the file and in memory.
//
// Changes are grouped into operations (beginCardImageOperation): each change outside one is its own,
// a file opened for writing is one until it is closed, and a rename over a file is a single change.
// An operation is atomic across a crash or a power cut through a rollback journal beside the image
// ("<image>-journal", card_journal.cpp): before a page is first overwritten in an operation its old
// bytes are appended there with a checksum and flushed; pages of clusters free when the operation
// began are not journaled. Keeping the operation flushes the image, then removes the journal (the
// commit); taking it back writes the old pages back first. A journal found when the image is opened
// is played back before anything reads the card. Every host step passes a crash point
// (platform/base/crash_points.h), where tests stop a child process as a kill or a power cut.
//
// An image is outside input. Its superblock is checked when it is opened (one flipped bit corrected
// by its ECC first), then its FAT, every folder and file chain, the ECC of every page of the FAT and
// of each chain, and every entry name (a name the console could not address: empty, holding '/' or
// '\', twice in its folder, "." or ".." past a folder's first two entries). A card that does not
// check out is served read-only with the reason in problem (or not at all, when the superblock
// itself is unusable), and any read of a damaged chain or a page whose ECC cannot be corrected fails
// with FIO_ERR_IO instead of returning wrong bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/memcard.h"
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

// Whether a name can be a card entry's, on an image and on a folder card alike: 1 to MC_NAME_MAX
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
  char name[MC_NAME_MAX + 1] = {};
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
  bool operation = false;   // opened for writing: an operation of its own until closed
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

// A page's bytes (data and spare) from before the operation under way, as its journal holds them.
struct CardJournalPage {
  u32 page = 0;
  std::vector<u8> old;
};

// The operation under way on an image (card_journal.cpp).
struct CardOperation {
  int depth = 0;         // operations begun and not yet ended (nested ones count)
  bool kept = true;      // false once any end of it asked to take it back
  bool broken = false;   // a write failed and could not be undone: only taking back is left
  bool wrote = false;    // pages reached the image file since it began
  int journalFd = -1;    // the journal beside the image, -1 before its first record
  u64 journalBytes = 0;  // its header and records so far
  u32 salt = 0;          // ties the journal's records to its header
  std::vector<CardJournalPage> pages;
  std::vector<u8> journaled;  // each page: its bytes from before are journaled
  std::vector<u8> clusters;   // each allocatable cluster: CARD_CLUSTER_* (card_store.h)
};

struct CardImage {
  CardState state = CARD_STATE_NONE;
  std::string problem;  // what is wrong with the card, for the user; empty when nothing is
  std::string hostPath;
  int hostFd = -1;  // -1: an image held in memory only
  bool syncWrites = true;
  bool unflushed = false;  // pages written to the host file since it was last flushed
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
  CardOperation operation;
  // The host file as last read or written, to tell another program's change from ours.
  u64 hostDevice = 0;
  u64 hostInode = 0;
  s64 hostModifiedNs = 0;
  u64 hostSize = 0;
};

// Opens an image file: 0 with image->state telling what was found, or FIO_ERR_NOENT / FIO_ERR_IO
// when the file cannot be read. Read-only when the file cannot be opened for writing. A journal left
// beside it by an operation cut short is played back first, putting the card as it was before.
int openCardImage(const std::string& hostPath, CardImage* image);
// What a host file that is not a regular one is, for a message: "a folder", "a FIFO", "a device".
const char* describeHostKind(unsigned mode);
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

// Operations: the changes made between beginCardImageOperation and the matching end are one, all
// kept or all taken back, even across a crash or a power cut (the journal beside the image holds the
// pages they change as they were). Each change made outside one is an operation of its own, and a
// file opened for writing is one until it is closed. They nest; the outermost end keeps them (0, or
// negative when they could not be made durable and were taken back) or takes them back, and takes
// them back when any end inside it asked to.
void beginCardImageOperation(CardImage* image);
int endCardImageOperation(CardImage* image, bool keep);
// The journal file of an image.
std::string findCardJournalPath(const std::string& hostPath);

// Clusters still free for files (0 on a card that cannot be written).
int findImageFreeClusters(CardImage* image);
