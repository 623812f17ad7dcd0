// The rollback journal of a card image: an operation's changes kept or taken back whole, across a
// crash or a power cut.
//
// Before a page is first overwritten in an operation, its bytes (data and spare) are appended to the
// journal beside the image ("<image>-journal"), and the journal is flushed before the page write is
// issued (the folder too, when the journal was just made). Pages of clusters that were free when the
// operation began are not journaled: taking the operation back frees them again. Keeping the
// operation flushes the image, then removes the journal: the removal is the commit. Taking it back
// writes the journaled pages back, flushes, then removes the journal. A journal found when an image is
// opened is played back the same way. Each record carries a checksum: a record torn by a power cut
// is the last one, and the pages it holds were never written over.
//
// The journal's layout: a header of JOURNAL_HEADER_BYTES (magic, the image's raw page size, pages
// and bytes, a salt, the header's checksum), then records of the page number, the checksum of the
// salt, page number and bytes, and the page's raw bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/base/crash_points.h"
#include "platform/byte_order.h"
#include "platform/cardimage/card_image.h"
#include "platform/cardimage/card_store.h"

namespace {

constexpr char JOURNAL_MAGIC[8] = {'K', 'e', 'l', 'p', 'J', 'r', 'n', '1'};
constexpr u32 JOURNAL_HEADER_BYTES = 32;
constexpr u32 JOURNAL_RECORD_HEAD = 8;
constexpr u64 JOURNAL_MAX_BYTES = 1ull << 31;
constexpr u32 JOURNAL_FAT_AHEAD = 64;

constexpr std::array<u32, 256> makeCrcTable() {
  std::array<u32, 256> table{};
  for (u32 i = 0; i < 256; ++i) {
    u32 value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<u32, 256> CRC_TABLE = makeCrcTable();

u32 addCrc(u32 crc, const u8* bytes, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

u32 findRecordCrc(u32 salt, u32 page, const u8* bytes, size_t size) {
  u8 head[8];
  writeLe32(head, salt);
  writeLe32(head + 4, page);
  return addCrc(addCrc(0, head, sizeof head), bytes, size);
}

bool isOperationOpen(const CardImage& image) {
  return image.operation.depth > 0;
}

std::string findFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder's entries (the journal made or removed) durable. False when the host refused.
bool syncHostFolder(const CardImage& image) {
  passCrashPoint();
  if (!image.syncWrites) return true;
  int fd = ::open(findFolderOf(image.hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

int flushJournal(const CardImage& image) {
  if (!image.syncWrites) {
    passCrashPoint();
    return 0;
  }
  return flushHostFile(image.operation.journalFd) == 0 ? 0 : FIO_ERR_IO;
}

// Removes the journal (the step that ends an operation) and makes the removal durable. False when
// the journal is still there: the next opening plays it back.
bool removeJournal(CardImage* image) {
  CardOperation& operation = image->operation;
  if (operation.journalFd >= 0) {
    ::close(operation.journalFd);
    operation.journalFd = -1;
  }
  passCrashPoint();
  if (::unlink(findCardJournalPath(image->hostPath).c_str()) != 0 && errno != ENOENT) return false;
  // A removal not yet durable when the power goes brings the journal back: the operation is then
  // taken back whole, which an operation not yet reported as kept allows.
  (void)syncHostFolder(*image);
  return true;
}

void forgetOperation(CardImage* image) {
  CardOperation& operation = image->operation;
  operation.depth = 0;
  operation.kept = true;
  operation.broken = false;
  operation.wrote = false;
  operation.journalBytes = 0;
  operation.pages.clear();
  operation.journaled.clear();
  operation.clusters.clear();
}

// Writes the journaled pages back, in memory and on the host, newest first. False when a write failed.
bool restorePages(CardImage* image) {
  discardCardChanges(image);
  CardOperation& operation = image->operation;
  bool restored = true;
  for (size_t i = operation.pages.size(); i-- > 0;) {
    const CardJournalPage& saved = operation.pages[i];
    u8* raw = image->raw.data() + static_cast<size_t>(saved.page) * image->geometry.rawPageBytes;
    std::memcpy(raw, saved.old.data(), saved.old.size());
    if (image->geometry.ecc) image->pageChecks[saved.page] = 0;  // checked again when next read
    if (image->hostFd >= 0 && operation.wrote && writeCardPages(image, saved.page, 1, raw) != 1)
      restored = false;
  }
  image->allocCursor = 0;
  ++image->generation;
  return restored;
}

// Takes the operation back. 0, or FIO_ERR_IO when the image file could not be put back (the
// journal then stays, for the next opening to play back).
int takeOperationBack(CardImage* image) {
  CardOperation& operation = image->operation;
  discardCardChanges(image);
  if (operation.pages.empty() && operation.journalFd < 0) return 0;  // nothing was changed
  if (image->hostFd >= 0 && hasCardImageChanged(*image)) {
    // Another program wrote the image since: writing our old pages over it would undo its change.
    discardCardChanges(image);
    (void)removeJournal(image);  // its pages are no longer the ones to put back
    image->state = CARD_STATE_READ_ONLY;
    image->problem = "the card image was changed by another program; the card must be opened again";
    return FIO_ERR_IO;
  }
  bool restored = restorePages(image);
  if (restored && operation.wrote) restored = flushCardImage(image) == 0;
  if (image->hostFd >= 0) noteCardImageWritten(image);
  if (!restored) {
    if (operation.journalFd >= 0) ::close(operation.journalFd);
    operation.journalFd = -1;
    image->state = CARD_STATE_READ_ONLY;
    image->problem =
        "a write to the card image failed and could not be taken back; the card must be opened again";
    return FIO_ERR_IO;
  }
  // A journal that stays is played back at the next opening, to the same pages.
  if (operation.journalFd >= 0) (void)removeJournal(image);
  return 0;
}

// Keeps the operation: the image flushed, then the journal removed. FIO_ERR_IO when either failed;
// the operation is then taken back (at the latest when the image is next opened).
int keepOperation(CardImage* image) {
  CardOperation& operation = image->operation;
  bool kept = !operation.wrote || flushCardImage(image) == 0;
  if (kept && operation.journalFd >= 0) kept = removeJournal(image);
  if (kept) return 0;
  (void)takeOperationBack(image);  // fails too, or not: the result is the same to the caller
  return FIO_ERR_IO;
}

u32 makeSalt() {
  static u32 counter = 0;
  u64 now = static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<u32>(now ^ (now >> 32)) ^ (static_cast<u32>(::getpid()) << 16) ^ ++counter * 2654435761u;
}

}  // namespace

std::string findCardJournalPath(const std::string& hostPath) {
  return hostPath + "-journal";
}

void beginCardImageOperation(CardImage* image) {
  CardOperation& operation = image->operation;
  if (operation.depth++ > 0) return;
  operation.kept = true;
  operation.broken = false;
  operation.wrote = false;
  operation.pages.clear();
  operation.journaled.assign(image->geometry.pageCount, 0);
  operation.clusters.assign(image->geometry.allocEnd, CARD_CLUSTER_UNTOUCHED);
}

int endCardImageOperation(CardImage* image, bool keep) {
  CardOperation& operation = image->operation;
  if (operation.depth == 0) return 0;
  operation.kept = operation.kept && keep;
  if (--operation.depth > 0) return 0;
  int result = operation.kept && !operation.broken ? keepOperation(image) : takeOperationBack(image);
  if (result == 0 && operation.broken && operation.kept) result = FIO_ERR_IO;  // taken back, not kept
  forgetOperation(image);
  return result;
}

void closeCardOperation(CardImage* image) {
  CardOperation& operation = image->operation;
  for (CardFile& file : image->files) file.operation = false;
  if (operation.depth == 0) return;
  operation.depth = 1;
  (void)endCardImageOperation(image, true);
}

bool isPageJournalNeeded(const CardImage& image, u32 page) {
  const CardOperation& operation = image.operation;
  if (!isOperationOpen(image) || page >= operation.journaled.size() || operation.journaled[page])
    return false;
  const CardGeometry& geometry = image.geometry;
  u32 cluster = page / geometry.pagesPerCluster;
  if (cluster < geometry.allocOffset || cluster - geometry.allocOffset >= operation.clusters.size())
    return true;
  return operation.clusters[cluster - geometry.allocOffset] != CARD_CLUSTER_FRESH;
}

void noteClusterTaken(CardImage* image, u32 cluster) {
  CardOperation& operation = image->operation;
  if (isOperationOpen(*image) && cluster < operation.clusters.size() &&
      operation.clusters[cluster] == CARD_CLUSTER_UNTOUCHED)
    operation.clusters[cluster] = CARD_CLUSTER_FRESH;
}

void noteClusterFreed(CardImage* image, u32 cluster) {
  CardOperation& operation = image->operation;
  if (isOperationOpen(*image) && cluster < operation.clusters.size() &&
      operation.clusters[cluster] == CARD_CLUSTER_UNTOUCHED)
    operation.clusters[cluster] = CARD_CLUSTER_FREED;
}

int journalCardChanges(CardImage* image) {
  CardOperation& operation = image->operation;
  if (!isOperationOpen(*image)) return 0;
  const CardGeometry& geometry = image->geometry;
  size_t firstNew = operation.pages.size();
  bool journalingFat = false;
  for (const CardPageChange& change : image->changes) {
    if (change.old.empty() || !isPageJournalNeeded(*image, change.page)) continue;
    operation.journaled[change.page] = 1;
    operation.pages.push_back({change.page, change.old});
    journalingFat = journalingFat || change.order == CARD_WRITE_FAT_TAKE || change.order == CARD_WRITE_FAT_FREE;
  }
  if (operation.pages.size() == firstNew || image->hostFd < 0) return 0;
  // A change to the FAT journals the FAT pages after the first one it changes too, up to
  // JOURNAL_FAT_AHEAD of them (the whole FAT of an 8 MB card): the FAT pages the operation's later
  // changes take, a file growing cluster by cluster, are then in the journal already, and the
  // operation flushes its journal once rather than at each of them. A page journaled but never
  // changed is played back to the bytes it holds.
  if (journalingFat) {
    const u32 pagesPerCluster = image->geometry.pagesPerCluster;
    const u32 rawPageBytes = image->geometry.rawPageBytes;
    const u32 fatPages = static_cast<u32>(image->fatClusters.size()) * pagesPerCluster;
    // The page of the index-th FAT page, or the page count when the FAT names no page of the card.
    auto findFatPage = [&](u32 index) {
      u64 page = static_cast<u64>(image->fatClusters[index / pagesPerCluster]) * pagesPerCluster +
                 index % pagesPerCluster;
      return page < image->geometry.pageCount ? static_cast<u32>(page) : image->geometry.pageCount;
    };
    auto isChanged = [&](u32 page) {
      return page < image->geometry.pageCount && image->changeSlots[page] >= 0;
    };
    u32 first = 0;
    while (first < fatPages && !isChanged(findFatPage(first))) ++first;
    for (u32 index = first; index < fatPages && index - first < JOURNAL_FAT_AHEAD; ++index) {
      const u32 page = findFatPage(index);
      if (page >= image->geometry.pageCount || isChanged(page) || !isPageJournalNeeded(*image, page))
        continue;
      const u8* raw = image->raw.data() + static_cast<size_t>(page) * rawPageBytes;
      operation.journaled[page] = 1;
      operation.pages.push_back({page, std::vector<u8>(raw, raw + rawPageBytes)});
    }
  }

  std::vector<u8> bytes;
  bool making = operation.journalFd < 0;
  if (making) {
    operation.salt = makeSalt();
    bytes.resize(JOURNAL_HEADER_BYTES);
    std::memcpy(bytes.data(), JOURNAL_MAGIC, sizeof JOURNAL_MAGIC);
    writeLe32(bytes.data() + 8, geometry.rawPageBytes);
    writeLe32(bytes.data() + 12, geometry.pageCount);
    u64 size = image->raw.size();
    writeLe32(bytes.data() + 16, static_cast<u32>(size));
    writeLe32(bytes.data() + 20, static_cast<u32>(size >> 32));
    writeLe32(bytes.data() + 24, operation.salt);
    writeLe32(bytes.data() + 28, addCrc(0, bytes.data(), 28));
  }
  size_t recordBytes = JOURNAL_RECORD_HEAD + geometry.rawPageBytes;
  size_t at = bytes.size();
  bytes.resize(at + (operation.pages.size() - firstNew) * recordBytes);
  for (size_t i = firstNew; i < operation.pages.size(); ++i, at += recordBytes) {
    const CardJournalPage& saved = operation.pages[i];
    writeLe32(bytes.data() + at, saved.page);
    writeLe32(bytes.data() + at + 4,
              findRecordCrc(operation.salt, saved.page, saved.old.data(), saved.old.size()));
    std::memcpy(bytes.data() + at + JOURNAL_RECORD_HEAD, saved.old.data(), saved.old.size());
  }

  bool done = true;
  if (making) {
    passCrashPoint();
    std::string path = findCardJournalPath(image->hostPath);
    ::unlink(path.c_str());  // an old journal was played back when the image was opened
    operation.journalFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    operation.journalBytes = 0;
    done = operation.journalFd >= 0;
  }
  done = done &&
         writeWholeHostAt(operation.journalFd, bytes.data(), bytes.size(),
                          static_cast<long long>(operation.journalBytes)) &&
         flushJournal(*image) == 0;
  if (done && making) done = syncHostFolder(*image);
  if (!done && making && operation.journalFd >= 0) {
    // A journal not made whole is made anew by the next change (no page was written after it).
    ::close(operation.journalFd);
    operation.journalFd = -1;
    ::unlink(findCardJournalPath(image->hostPath).c_str());
  }
  if (!done) {
    // Nothing of the change is written: these pages are journaled again by the next change of them.
    for (size_t i = firstNew; i < operation.pages.size(); ++i)
      operation.journaled[operation.pages[i].page] = 0;
    operation.pages.resize(firstNew);
    return FIO_ERR_IO;
  }
  operation.journalBytes += bytes.size();
  return 0;
}

bool replayCardJournal(CardImage* image, bool writable) {
  std::string path = findCardJournalPath(image->hostPath);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat info;
  std::vector<u8> bytes;
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular && static_cast<u64>(info.st_size) <= JOURNAL_MAX_BYTES) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      done += static_cast<size_t>(count);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (!regular) return true;  // not a journal of ours: left alone

  // Only a whole header for this image counts; a header torn by a power cut means nothing was written.
  u32 rawPageBytes = 0, pageCount = 0, salt = 0;
  u64 size = 0;
  bool headerOk = bytes.size() >= JOURNAL_HEADER_BYTES &&
                  std::memcmp(bytes.data(), JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) == 0 &&
                  readLe32(bytes.data() + 28) == addCrc(0, bytes.data(), 28);
  if (headerOk) {
    rawPageBytes = readLe32(bytes.data() + 8);
    pageCount = readLe32(bytes.data() + 12);
    size = readLe32(bytes.data() + 16) | static_cast<u64>(readLe32(bytes.data() + 20)) << 32;
    salt = readLe32(bytes.data() + 24);
    headerOk =
        rawPageBytes > 0 && size == image->raw.size() && static_cast<u64>(pageCount) * rawPageBytes == size;
  }
  std::vector<u32> pages;
  if (headerOk) {
    size_t recordBytes = JOURNAL_RECORD_HEAD + rawPageBytes;
    for (size_t at = JOURNAL_HEADER_BYTES; at + recordBytes <= bytes.size(); at += recordBytes) {
      u32 page = readLe32(bytes.data() + at);
      const u8* old = bytes.data() + at + JOURNAL_RECORD_HEAD;
      if (page >= pageCount ||
          readLe32(bytes.data() + at + 4) != findRecordCrc(salt, page, old, rawPageBytes))
        break;
      std::memcpy(image->raw.data() + static_cast<size_t>(page) * rawPageBytes, old, rawPageBytes);
      pages.push_back(page);
    }
  }
  if (!writable) return pages.empty();
  bool written = true;
  for (u32 page : pages) {
    const u8* raw = image->raw.data() + static_cast<size_t>(page) * rawPageBytes;
    if (!writeWholeHostAt(image->hostFd, raw, rawPageBytes, static_cast<long long>(page) * rawPageBytes))
      written = false;
  }
  if (written && !pages.empty() && image->syncWrites && flushHostFile(image->hostFd) != 0) written = false;
  if (!written) return false;  // the journal stays for the next opening
  passCrashPoint();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  (void)syncHostFolder(*image);
  return true;
}
