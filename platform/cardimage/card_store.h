// Internal to platform/cardimage/: pages, ECC, the FAT, directory entries and the write-through of
// changes, shared by the image, file and format code.
#pragma once

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/cardimage/card_image.h"

constexpr u32 CARD_ENTRY_BYTES = 512;
constexpr u32 CARD_ENTRY_NAME_OFFSET = 0x40;  // 32 bytes, zero-filled
constexpr u32 CARD_FAT_TAKEN = 0x80000000;
constexpr u32 CARD_FAT_END = 0xFFFFFFFF;  // taken, last of its chain
constexpr u32 CARD_FAT_NEXT_MASK = 0x7FFFFFFF;
constexpr u32 CARD_CHAIN_NONE = 0xFFFFFFFF;  // first cluster of an empty file
constexpr u32 CARD_ECC_CHUNK = 128;
constexpr char CARD_MAGIC[] = "Sony PS2 Memory Card Format ";
constexpr size_t CARD_MAGIC_BYTES = 28;
constexpr size_t CARD_SUPERBLOCK_BYTES = 0x154;

// The order pages of one change reach the host: clusters nobody refers to yet first, then the FAT
// entries that take them, then the entries that refer to them, then the owning folder's own entry,
// and clusters given back last, once nothing refers to them.
enum CardWriteOrder {
  CARD_WRITE_NEW_DATA = 0,
  CARD_WRITE_DATA = 1,
  CARD_WRITE_FAT_TAKE = 2,
  CARD_WRITE_ENTRY = 3,
  CARD_WRITE_OWNER = 4,
  CARD_WRITE_FAT_FREE = 5,
};

// ECC: three bytes for each 128-byte chunk of a page.
void computeChunkEcc(const u8* chunk, u8* ecc);
// Checks a raw page (data then spare) and corrects a single flipped bit in place; false when the
// page cannot be corrected.
bool checkPageEcc(u8* rawPage, u32 pageBytes);
void writePageEcc(u8* rawPage, u32 pageBytes, u32 spareBytes);

// A page's data, ECC checked (and corrected in memory); nullptr when it is outside the card or its
// ECC fails.
const u8* readCardPage(CardImage* image, u32 page);
// A page's data for changing within the pending change; nullptr when it cannot be read. A page of a
// new cluster (CARD_WRITE_NEW_DATA) is not read: the caller fills it.
u8* changeCardPage(CardImage* image, u32 page, CardWriteOrder order);
// Writes the pending change through to the host in order; on a refused write undoes it (on the host
// and in memory) and returns FIO_ERR_IO.
int commitCardChanges(CardImage* image);
// Forgets the pending change, putting memory back as it was.
void discardCardChanges(CardImage* image);
// Flushes the host file (after a whole operation).
void syncCardImage(CardImage* image);
// The same, telling whether the flush worked: 0 or FIO_ERR_IO.
int flushCardImage(CardImage* image);
// Writes count raw pages from page on to the host file, under the injected fault; the pages written.
u32 writeCardPages(CardImage* image, u32 page, u32 count, const u8* bytes);

// What the operation under way did with an allocatable cluster: a cluster free when the operation
// began holds nothing to keep, so its pages are not journaled, unless the operation freed it.
enum CardClusterUse : u8 {
  CARD_CLUSTER_UNTOUCHED = 0,
  CARD_CLUSTER_FRESH = 1,  // taken by the operation while it was free since it began
  CARD_CLUSTER_FREED = 2,  // freed by the operation: its old bytes may still be needed
};

// The rollback journal (card_journal.cpp).
// Whether a page's bytes must be journaled before it is first overwritten in the operation under way.
bool isPageJournalNeeded(const CardImage& image, u32 page);
// Appends the pages of the pending change not yet journaled to the journal and flushes it (making
// the journal first), before any of them is written: 0 or FIO_ERR_IO.
int journalCardChanges(CardImage* image);
void noteClusterTaken(CardImage* image, u32 cluster);
void noteClusterFreed(CardImage* image, u32 cluster);
// Plays back a journal left beside the image into image->raw and, when writable, into the file,
// then removes it. False when it could not be played back into the file (the card must stay read-only).
bool replayCardJournal(CardImage* image, bool writable);
// Ends the operation still under way when the image is closed.
void closeCardOperation(CardImage* image);
// Notes the host file's state after opening it or after our own write, so that it is not taken for
// another program's.
void noteCardImageWritten(CardImage* image);

// Card cluster of an allocatable cluster.
inline u32 findCardCluster(const CardImage& image, u32 allocCluster) {
  return image.geometry.allocOffset + allocCluster;
}
inline u32 findClusterPage(const CardImage& image, u32 allocCluster) {
  return findCardCluster(image, allocCluster) * image.geometry.pagesPerCluster;
}

// FAT entry of an allocatable cluster: false when unreadable or outside the FAT.
bool readFatEntry(CardImage* image, u32 cluster, u32* value);
bool writeFatEntry(CardImage* image, u32 cluster, u32 value, CardWriteOrder order);
// The next cluster of a chain: 1 and *next, 0 at its end, negative when the chain is broken (a free
// cluster in it, or one outside the card).
int findNextCluster(CardImage* image, u32 cluster, u32* next);
// A chain's clusters, at most limit of them; FIO_ERR_IO when it is broken or shorter than want.
int collectChain(CardImage* image, u32 first, u32 want, std::vector<u32>* chain);
// Takes a free cluster (marked as a chain's end, within the pending change); false when the card is full.
bool takeFreeCluster(CardImage* image, u32* cluster);
int countFreeClusters(CardImage* image);

void decodeCardEntry(const u8* bytes, CardEntry* entry);
// A whole new entry (dirEntry: in a "." entry, the folder's index in its parent).
void encodeCardEntry(const CardEntry& entry, u32 dirEntry, u8* bytes);
// Changes mode, length, times, first cluster and attribute of a stored entry, keeping the rest.
void patchCardEntry(const CardEntry& entry, u8* bytes);
// The card's time for a host time (seconds since the epoch): Japan time, as the console keeps it.
ConsoleTime makeCardTime(s64 seconds);
// The host time (seconds since the epoch) of a card's time.
s64 findCardSeconds(const ConsoleTime& time);
ConsoleTime findCardNow(const CardImage& image);

// Reads the superblock and FAT pointers of image->raw and checks the file system: sets state,
// geometry and problem.
void inspectCardImage(CardImage* image);
