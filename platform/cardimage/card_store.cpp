// Pages with their ECC, the two-level FAT, directory entries, and writing a change through to the
// host file in a safe order.
#include "platform/cardimage/card_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/crash_points.h"
#include "platform/base/host_basics.h"
#include "platform/byte_order.h"

namespace {

enum PageCheck : u8 { PAGE_UNCHECKED = 0, PAGE_GOOD = 1, PAGE_FAILED = 2 };

// Column parity: bits 0-2 are the parities of the bit groups 0x55, 0x33, 0x0F and bits 4-6 those of
// their complements 0xAA, 0xCC, 0xF0 (bit 3 stays clear).
constexpr std::array<u8, 256> makeEccColumns() {
  std::array<u8, 256> columns{};
  constexpr u8 groups[7] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
  for (int byte = 0; byte < 256; ++byte) {
    auto parityOf = [](int value) {
      int parity = 0;
      for (; value != 0; value >>= 1) parity ^= value & 1;
      return parity;
    };
    u8 mask = 0;
    for (int group = 0; group < 7; ++group) mask |= static_cast<u8>(parityOf(byte & groups[group]) << group);
    columns[byte] = mask;
  }
  return columns;
}

constexpr std::array<u8, 256> ECC_COLUMNS = makeEccColumns();

u8* findRawPage(CardImage* image, u32 page) {
  if (page >= image->geometry.pageCount) return nullptr;
  return image->raw.data() + static_cast<size_t>(page) * image->geometry.rawPageBytes;
}

void forgetChanges(CardImage* image) {
  for (const CardPageChange& change : image->changes) image->changeSlots[change.page] = -1;
  image->changes.clear();
}

}  // namespace

// The pages before a failing one are written.
u32 writeCardPages(CardImage* image, u32 page, u32 count, const u8* bytes) {
  u32 allowed = count;
  CardFault& fault = image->fault;
  if (fault.failAtPage != 0) {
    u64 first = fault.pagesWritten + 1;
    if (fault.persistent && first > fault.failAtPage) {
      allowed = 0;
    } else if (fault.failAtPage >= first && fault.failAtPage < first + count) {
      allowed = static_cast<u32>(fault.failAtPage - first);
    }
  }
  u32 rawBytes = image->geometry.rawPageBytes;
  u32 done = 0;
  if (image->hostFd >= 0) {
    size_t want = static_cast<size_t>(allowed) * rawBytes;
    image->unflushed = true;
    size_t written = want > 0 ? static_cast<size_t>(writeHostAt(image->hostFd, bytes, want,
                                                                static_cast<off_t>(page) * rawBytes))
                              : 0;
    done = static_cast<u32>(written / rawBytes);
  } else {
    done = allowed;
  }
  fault.pagesWritten += done == count ? count : done + 1;  // the failing page counts as written to
  if (count > 0) image->operation.wrote = true;
  return done;
}

// The code of a chunk: the parities of the column groups of every byte (the groups' parities add up
// byte by byte, so they are those of all the bytes folded into one), and two line parities that fold
// in the index, and its complement, of every byte of odd parity. Both line parities come from the
// index bits: bits 0-2 (the byte's place in an 8-byte word) from the folded word's byte parities,
// bits 3-6 (the word's place) from the parities of the words whose place has that bit.
void computeChunkEcc(const u8* chunk, u8* ecc) {
  static_assert(CARD_ECC_CHUNK == 16 * 8);
  u64 all = 0;
  u64 byPlace[4] = {0, 0, 0, 0};  // the words whose place has bit 0, 1, 2, 3, folded
  for (u32 word = 0; word < 16; ++word) {
    const u64 value = readLe64(chunk + word * 8);
    all ^= value;
    byPlace[0] ^= value & (0 - static_cast<u64>(word & 1));
    byPlace[1] ^= value & (0 - static_cast<u64>(word >> 1 & 1));
    byPlace[2] ^= value & (0 - static_cast<u64>(word >> 2 & 1));
    byPlace[3] ^= value & (0 - static_cast<u64>(word >> 3 & 1));
  }
  u64 byteParities = all ^ (all >> 4);
  byteParities ^= byteParities >> 2;
  byteParities ^= byteParities >> 1;  // bit 8i: the parity of byte i
  constexpr u64 PLACE_BIT_MASKS[3] = {0x0100010001000100ull, 0x0101000001010000ull, 0x0101010100000000ull};
  u8 indexes = 0;  // the indexes of the odd bytes folded together
  for (u32 bit = 0; bit < 3; ++bit)
    indexes |= static_cast<u8>((std::popcount(byteParities & PLACE_BIT_MASKS[bit]) & 1) << bit);
  for (u32 bit = 0; bit < 4; ++bit) indexes |= static_cast<u8>((std::popcount(byPlace[bit]) & 1) << (bit + 3));
  u64 folded = all ^ (all >> 32);
  folded ^= folded >> 16;
  folded ^= folded >> 8;
  const bool oddCount = (std::popcount(all) & 1) != 0;
  ecc[0] = static_cast<u8>(0x77 ^ ECC_COLUMNS[folded & 0xFF]);
  ecc[1] = static_cast<u8>((oddCount ? 0 : 0x7F) ^ indexes);
  ecc[2] = static_cast<u8>(0x7F ^ indexes);
}

bool checkPageEcc(u8* rawPage, u32 pageBytes) {
  u8* spare = rawPage + pageBytes;
  for (u32 chunk = 0; chunk * CARD_ECC_CHUNK < pageBytes; ++chunk) {
    u8* data = rawPage + chunk * CARD_ECC_CHUNK;
    u8* stored = spare + chunk * 3;
    u8 computed[3];
    computeChunkEcc(data, computed);
    if (std::memcmp(computed, stored, 3) == 0) continue;
    u32 columnDiff = (computed[0] ^ stored[0]) & 0x77;
    u32 evenDiff = (computed[1] ^ stored[1]) & 0x7F;
    u32 oddDiff = (computed[2] ^ stored[2]) & 0x7F;
    u32 lineCheck = evenDiff ^ oddDiff;
    u32 columnCheck = (columnDiff >> 4) ^ (columnDiff & 0x07);
    if (lineCheck == 0x7F && columnCheck == 0x07) {
      data[oddDiff] ^= static_cast<u8>(1u << (columnDiff >> 4));  // one flipped data bit
    } else if ((columnDiff == 0 && evenDiff == 0 && oddDiff == 0) ||
               std::popcount(lineCheck) + std::popcount(columnCheck) == 1) {
      std::memcpy(stored, computed, 3);  // one flipped bit in the code itself
    } else {
      return false;
    }
  }
  return true;
}

void writePageEcc(u8* rawPage, u32 pageBytes, u32 spareBytes) {
  if (spareBytes == 0) return;
  u8* spare = rawPage + pageBytes;
  std::memset(spare, 0, spareBytes);
  for (u32 chunk = 0; chunk * CARD_ECC_CHUNK < pageBytes; ++chunk)
    computeChunkEcc(rawPage + chunk * CARD_ECC_CHUNK, spare + chunk * 3);
}

const u8* readCardPage(CardImage* image, u32 page) {
  u8* raw = findRawPage(image, page);
  if (raw == nullptr) return nullptr;
  if (!image->geometry.ecc) return raw;
  u8& check = image->pageChecks[page];
  if (check == PAGE_UNCHECKED) check = checkPageEcc(raw, image->geometry.pageBytes) ? PAGE_GOOD : PAGE_FAILED;
  return check == PAGE_GOOD ? raw : nullptr;
}

u8* changeCardPage(CardImage* image, u32 page, CardWriteOrder order) {
  u8* raw = findRawPage(image, page);
  if (raw == nullptr) return nullptr;
  if (image->changeSlots[page] >= 0) return raw;
  CardPageChange change;
  change.page = page;
  change.order = order;
  if (order != CARD_WRITE_NEW_DATA) {
    if (readCardPage(image, page) == nullptr) return nullptr;
    change.old.assign(raw, raw + image->geometry.rawPageBytes);
  } else if (isPageJournalNeeded(*image, page)) {
    change.old.assign(raw, raw + image->geometry.rawPageBytes);  // a cluster the operation freed
  }
  image->changeSlots[page] = static_cast<s32>(image->changes.size());
  image->changes.push_back(std::move(change));
  return raw;
}

void discardCardChanges(CardImage* image) {
  for (CardPageChange& change : image->changes) {
    u8* raw = findRawPage(image, change.page);
    if (!change.old.empty()) std::memcpy(raw, change.old.data(), change.old.size());
    if (image->geometry.ecc) {
      if (change.old.empty()) writePageEcc(raw, image->geometry.pageBytes, image->geometry.spareBytes);
      image->pageChecks[change.page] = PAGE_GOOD;
    }
  }
  forgetChanges(image);
  image->allocCursor = 0;
  ++image->generation;
}

namespace {

int writeChangesThrough(CardImage* image) {
  // Another program (an emulator) changed or replaced the image since we read it: writing our copy's
  // pages over it would undo its changes.
  if (image->hostFd >= 0 && hasCardImageChanged(*image)) {
    discardCardChanges(image);
    image->state = CARD_STATE_READ_ONLY;
    image->problem = "the card image was changed by another program; the card must be opened again";
    return FIO_ERR_IO;
  }
  std::vector<CardPageChange>& changes = image->changes;
  std::stable_sort(changes.begin(), changes.end(), [](const CardPageChange& a, const CardPageChange& b) {
    return a.order != b.order ? a.order < b.order : a.page < b.page;
  });
  // The pages' bytes from before go to the journal before any of them is written over.
  if (journalCardChanges(image) < 0) {
    discardCardChanges(image);
    return FIO_ERR_IO;
  }
  const CardGeometry& geometry = image->geometry;
  for (CardPageChange& change : changes) {
    writePageEcc(findRawPage(image, change.page), geometry.pageBytes, geometry.spareBytes);
    if (geometry.ecc) image->pageChecks[change.page] = PAGE_GOOD;
  }
  bool failed = false;
  for (size_t i = 0; i < changes.size() && !failed;) {
    // A run of neighbouring pages of one kind goes in one write.
    size_t end = i + 1;
    while (end < changes.size() && changes[end].order == changes[i].order &&
           changes[end].page == changes[end - 1].page + 1)
      ++end;
    u32 count = static_cast<u32>(end - i);
    u32 done = writeCardPages(image, changes[i].page, count, findRawPage(image, changes[i].page));
    // The page that failed may be half written: it is put back too.
    for (u32 k = 0; k < std::min(done + 1, count); ++k) changes[i + k].written = true;
    failed = done < count;
    i = end;
  }
  if (failed) {
    // Put back what reached the host, newest first, then memory.
    bool undone = true;
    for (size_t i = changes.size(); i-- > 0;) {
      CardPageChange& change = changes[i];
      if (!change.written || change.old.empty()) continue;
      if (writeCardPages(image, change.page, 1, change.old.data()) != 1) undone = false;
    }
    discardCardChanges(image);
    if (!undone) {
      image->operation.broken = true;  // the journal can still take the operation back
      image->state = CARD_STATE_READ_ONLY;
      image->problem =
          "a write to the card image failed and could not be undone; the card must be opened again";
    }
    noteCardImageWritten(image);
    return FIO_ERR_IO;
  }
  forgetChanges(image);
  noteCardImageWritten(image);
  return 0;
}

}  // namespace

int commitCardChanges(CardImage* image) {
  if (image->operation.depth > 0) return writeChangesThrough(image);
  // A change outside any operation is an operation of its own.
  beginCardImageOperation(image);
  int result = writeChangesThrough(image);
  int ended = endCardImageOperation(image, result == 0);
  return result < 0 ? result : ended;
}

void syncCardImage(CardImage* image) {
  (void)flushCardImage(image);
}

int flushCardImage(CardImage* image) {
  if (image->hostFd < 0) return 0;
  if (!image->syncWrites) {
    passCrashPoint();
    return 0;
  }
  if (flushHostFile(image->hostFd) != 0) return FIO_ERR_IO;
  image->unflushed = false;
  return 0;
}

namespace {

// The page and byte offset of an allocatable cluster's FAT entry; false outside the FAT.
bool findFatPlace(const CardImage& image, u32 cluster, u32* page, u32* offset) {
  const CardGeometry& geometry = image.geometry;
  if (cluster >= geometry.allocEnd) return false;
  u32 fatCluster = cluster / geometry.entriesPerCluster;
  if (fatCluster >= image.fatClusters.size()) return false;
  u32 byteOffset = (cluster % geometry.entriesPerCluster) * 4;
  *page = image.fatClusters[fatCluster] * geometry.pagesPerCluster + byteOffset / geometry.pageBytes;
  *offset = byteOffset % geometry.pageBytes;
  return true;
}

}  // namespace

bool readFatEntry(CardImage* image, u32 cluster, u32* value) {
  u32 page = 0, offset = 0;
  if (!findFatPlace(*image, cluster, &page, &offset)) return false;
  const u8* data = readCardPage(image, page);
  if (data == nullptr) return false;
  *value = readLe32(data + offset);
  return true;
}

bool writeFatEntry(CardImage* image, u32 cluster, u32 value, CardWriteOrder order) {
  u32 page = 0, offset = 0;
  if (!findFatPlace(*image, cluster, &page, &offset)) return false;
  u8* data = changeCardPage(image, page, order);
  if (data == nullptr) return false;
  writeLe32(data + offset, value);
  return true;
}

int findNextCluster(CardImage* image, u32 cluster, u32* next) {
  u32 value = 0;
  if (!readFatEntry(image, cluster, &value) || (value & CARD_FAT_TAKEN) == 0) return FIO_ERR_IO;
  if (value == CARD_FAT_END) return 0;
  value &= CARD_FAT_NEXT_MASK;
  if (value >= image->geometry.allocEnd) return FIO_ERR_IO;
  *next = value;
  return 1;
}

int collectChain(CardImage* image, u32 first, u32 want, std::vector<u32>* chain) {
  chain->clear();
  if (want == 0) return 0;
  // No chain is longer than the card: a longer one loops.
  if (want > image->geometry.allocEnd || first >= image->geometry.allocEnd) return FIO_ERR_IO;
  chain->reserve(want);
  u32 cluster = first;
  chain->push_back(cluster);
  while (chain->size() < want) {
    int result = findNextCluster(image, cluster, &cluster);
    if (result <= 0) return FIO_ERR_IO;
    chain->push_back(cluster);
  }
  return 0;
}

bool takeFreeCluster(CardImage* image, u32* cluster) {
  const CardGeometry& geometry = image->geometry;
  for (u32 candidate = image->allocCursor; candidate < geometry.allocLimit; ++candidate) {
    u32 value = 0;
    if (!readFatEntry(image, candidate, &value) || (value & CARD_FAT_TAKEN) != 0) continue;
    // Clusters in a block the card lists as bad are never handed out.
    u32 block = findCardCluster(*image, candidate) * geometry.pagesPerCluster / geometry.pagesPerBlock;
    if (std::find(std::begin(geometry.badBlocks), std::end(geometry.badBlocks), block) !=
        std::end(geometry.badBlocks))
      continue;
    noteClusterTaken(image, candidate);
    if (!writeFatEntry(image, candidate, CARD_FAT_END, CARD_WRITE_FAT_TAKE)) return false;
    image->allocCursor = candidate + 1;
    *cluster = candidate;
    return true;
  }
  image->allocCursor = geometry.allocLimit;
  return false;
}

int countFreeClusters(CardImage* image) {
  if (image->state != CARD_STATE_READY) return 0;
  const CardGeometry& geometry = image->geometry;
  int free = 0;
  for (u32 cluster = 0; cluster < geometry.allocLimit; ++cluster) {
    u32 value = 0;
    if (!readFatEntry(image, cluster, &value) || (value & CARD_FAT_TAKEN) != 0) continue;
    u32 block = findCardCluster(*image, cluster) * geometry.pagesPerCluster / geometry.pagesPerBlock;
    if (std::find(std::begin(geometry.badBlocks), std::end(geometry.badBlocks), block) ==
        std::end(geometry.badBlocks))
      ++free;
  }
  return free;
}

void decodeCardEntry(const u8* bytes, CardEntry* entry) {
  entry->mode = readLe16(bytes);
  entry->length = readLe32(bytes + 0x04);
  entry->created = readCardTime(bytes + 0x08);
  entry->cluster = readLe32(bytes + 0x10);
  entry->modified = readCardTime(bytes + 0x18);
  entry->attr = readLe32(bytes + 0x20);
  std::memset(entry->name, 0, sizeof entry->name);
  std::memcpy(entry->name, bytes + CARD_ENTRY_NAME_OFFSET, MC_NAME_MAX);
}

void patchCardEntry(const CardEntry& entry, u8* bytes) {
  writeLe16(bytes, entry.mode);
  writeLe32(bytes + 0x04, entry.length);
  writeCardTime(bytes + 0x08, entry.created);
  writeLe32(bytes + 0x10, entry.cluster);
  writeCardTime(bytes + 0x18, entry.modified);
  writeLe32(bytes + 0x20, entry.attr);
}

void encodeCardEntry(const CardEntry& entry, u32 dirEntry, u8* bytes) {
  std::memset(bytes, 0, CARD_ENTRY_BYTES);
  patchCardEntry(entry, bytes);
  writeLe32(bytes + 0x14, dirEntry);
  std::memcpy(bytes + CARD_ENTRY_NAME_OFFSET, entry.name, strnlen(entry.name, MC_NAME_MAX));
}

ConsoleTime makeCardTime(s64 seconds) {
  std::time_t japan = static_cast<std::time_t>(seconds + 9 * 3600);
  std::tm fields{};
  ConsoleTime time{};
  if (::gmtime_r(&japan, &fields) == nullptr) return time;
  time.second = static_cast<u8>(fields.tm_sec);
  time.minute = static_cast<u8>(fields.tm_min);
  time.hour = static_cast<u8>(fields.tm_hour);
  time.day = static_cast<u8>(fields.tm_mday);
  time.month = static_cast<u8>(fields.tm_mon + 1);
  time.year = static_cast<u16>(fields.tm_year + 1900);
  return time;
}

s64 findCardSeconds(const ConsoleTime& time) {
  std::tm fields = makeTimeFields(time);
  return static_cast<s64>(::timegm(&fields)) - 9 * 3600;
}

ConsoleTime findCardNow(const CardImage& image) {
  return makeCardTime(image.fixedTime >= 0 ? image.fixedTime : static_cast<s64>(std::time(nullptr)));
}

void noteCardImageWritten(CardImage* image) {
  struct stat info;
  if (image->hostFd < 0 || ::fstat(image->hostFd, &info) != 0) return;
  image->hostDevice = info.st_dev;
  image->hostInode = info.st_ino;
  image->hostSize = static_cast<u64>(info.st_size);
  image->hostModifiedNs = static_cast<s64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool hasCardImageChanged(const CardImage& image) {
  struct stat info;
  if (image.hostPath.empty() || ::stat(image.hostPath.c_str(), &info) != 0) return true;
  s64 modified = static_cast<s64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return info.st_dev != image.hostDevice || info.st_ino != image.hostInode ||
         static_cast<u64>(info.st_size) != image.hostSize || modified != image.hostModifiedNs;
}
