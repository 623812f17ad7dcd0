// Opening a card image: the superblock, the FAT's clusters, and a check of every folder and chain
// before anything is written.
#include "platform/cardimage/card_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/byte_order.h"
#include "platform/cardimage/card_store.h"

namespace {

// Loads a card image and decides how far it can be used. openCardImage reads a host file and takes
// back an interrupted operation, loadCardImage takes bytes directly, and both end in
// inspectCardImage. That runs in a fixed order, each step relying on the one before: superblock
// correction, geometry, the list of FAT clusters, then a walk of the folder tree. The verdict is
// left in the image's state and problem text: an unusable layout makes the card damaged, while
// faults in the tree only make it read-only.
constexpr u64 CARD_IMAGE_MAX_BYTES = 1ull << 30;  // the whole image is held in memory
constexpr u32 CARD_PROBLEMS_KEPT = 8;

// A folder waiting to be checked. first and entries come from its entry in the parent; parentFirst
// and index are what its own "." must repeat. A folder at place 2 of the root waits with
// parentFirst 0 and index 2.
struct FolderToCheck {
  u32 first;
  u32 entries;
  u32 parentFirst;
  u32 index;
  std::string path;
};

// The findings of one walk over the whole tree. The same instance serves every folder, so a chain
// is compared with those of all files and folders walked before it.
struct TreeCheck {
  CardImage* image;
  // One byte for each allocatable cluster, indexed relative to allocOffset and set once a chain
  // has claimed the cluster.
  std::vector<u8> seen;
  std::vector<std::string> problems;
  // Counts past CARD_PROBLEMS_KEPT, so the message can give the full number although only the
  // first texts are kept.
  u32 problemCount = 0;

  void note(const std::string& text) {
    if (problems.size() < CARD_PROBLEMS_KEPT) problems.push_back(text);
    ++problemCount;
  }

  // Kept apart from the problems: a chain that is too long is reported but does not make the card
  // read-only.
  u32 chainsTooLong = 0;

  // Every page of an allocatable cluster checks out (ECC): a page that does not is found at open,
  // not half-way through a copy.
  bool arePagesReadable(u32 cluster) {
    u32 first = findClusterPage(*image, cluster);
    for (u32 k = 0; k < image->geometry.pagesPerCluster; ++k)
      if (readCardPage(image, first + k) == nullptr) return false;
    return true;
  }

  // A name the console could not address: empty, holding a path separator, "." or ".." past the
  // first two entries, or a name its folder holds twice. Operations on it would hit another entry.
  void checkName(const std::string& folderName, const char* name, u32 index, std::set<std::string>* names) {
    std::string text = name;
    // The root's name is already a slash, so it gets no second one: "/" and "A" give "/A", "/A"
    // and "B" give "/A/B".
    std::string shown = folderName == "/" ? "/" + text : folderName + "/" + text;
    if (text.empty()) return note(folderName + ": an entry has no name");
    if (text.find_first_of("/\\") != std::string::npos)
      return note(shown + ": a name holding a path separator");
    if (text == "." || text == "..")
      return note(folderName + ": a \"" + text + "\" entry at place " + std::to_string(index));
    if (!names->insert(text).second) note(shown + ": the name stands twice in its folder");
  }

  // Follows a chain that must hold enough clusters for bytes, marking its clusters. A chain longer
  // than that (a write torn between the FAT and the entry) loses nothing: its tail is only noted.
  bool walkChain(u32 first, u64 bytes, const std::string& path) {
    const CardGeometry& geometry = image->geometry;
    // Rounded up: with 1024-byte clusters, 1025 bytes want 2 clusters and 0 bytes want none, so an
    // empty file may have no chain at all.
    u64 want = (bytes + geometry.clusterBytes - 1) / geometry.clusterBytes;
    u64 count = 0;
    u32 cluster = first;
    if (first != CARD_CHAIN_NONE) {
      for (;;) {
        // Must come before seen is indexed, because the number comes straight from the card. The
        // comma operator records the fault and then returns false.
        if (cluster >= geometry.allocEnd) return note(path + ": its chain points outside the card"), false;
        // Also what ends the loop on a circular chain: each pass marks a fresh cluster, so there
        // can be no more than allocEnd passes.
        if (seen[cluster]) return note(path + ": its chain runs into another chain or loops"), false;
        seen[cluster] = 1;
        ++count;
        if (!arePagesReadable(cluster)) return note(path + ": a page cannot be read (ECC)"), false;
        u32 value = 0;
        if (!readFatEntry(image, cluster, &value)) return note(path + ": the FAT cannot be read"), false;
        if ((value & CARD_FAT_TAKEN) == 0) return note(path + ": its chain holds a free cluster"), false;
        // Compared as a whole value, before the mask below strips the taken bit and leaves the
        // next cluster's number.
        if (value == CARD_FAT_END) break;
        cluster = value & CARD_FAT_NEXT_MASK;
      }
    }
    // A length of 3000 bytes wants 3 clusters of 1024; a chain of 2 fails here. A chain of 4
    // passes and is only counted.
    if (count < want) return note(path + ": its length runs past the end of its chain"), false;
    if (count > want) ++chainsTooLong;
    return true;
  }

  void checkFolder(const FolderToCheck& folder, std::vector<FolderToCheck>* work) {
    const CardGeometry& geometry = image->geometry;
    std::string name = folder.path.empty() ? "/" : folder.path;
    if (folder.entries < 2) return note(name + ": the folder lacks its \".\" and \"..\" entries");
    // Without a sound chain the entries are not read, so nothing below this folder is queued. Its
    // clusters may then count as lost, but the fault noted here already decides the card's state.
    if (!walkChain(folder.first, static_cast<u64>(folder.entries) * CARD_ENTRY_BYTES, name)) return;
    std::vector<u32> chain;
    u32 clusters =
        static_cast<u32>((static_cast<u64>(folder.entries) * CARD_ENTRY_BYTES + geometry.clusterBytes - 1) /
                         geometry.clusterBytes);
    // walkChain only marks clusters; the list is gathered here so that an entry's cluster can be
    // found by index. Just the clusters the entries need are asked for, leaving out a longer tail.
    if (collectChain(image, folder.first, clusters, &chain) < 0)
      return note(name + ": the folder cannot be read");
    std::set<std::string> names;
    for (u32 i = 0; i < folder.entries; ++i) {
      u32 byte = i * CARD_ENTRY_BYTES;
      // Entry number to page: if entries are 512 bytes, clusters 1024 and pages 512, entry 5
      // starts at byte 2560, which is chain[2], second page.
      u32 page = findClusterPage(*image, chain[byte / geometry.clusterBytes]) +
                 byte % geometry.clusterBytes / geometry.pageBytes;
      const u8* data = readCardPage(image, page);
      if (data == nullptr) {
        note(name + ": an entry cannot be read (ECC)");
        continue;
      }
      const u8* bytes = data + byte % geometry.pageBytes;
      CardEntry entry;
      decodeCardEntry(bytes, &entry);
      if (i == 0) {
        // The "." entry points back to the folder's own place: the parent's first cluster and the
        // index of its entry there. For the root both are 0.
        if (std::strcmp(entry.name, ".") != 0 || entry.cluster != folder.parentFirst ||
            readLe32(bytes + 0x14) != folder.index)
          note(name + ": its \".\" entry is wrong");
      } else if (i == 1) {
        if (std::strcmp(entry.name, "..") != 0) note(name + ": its \"..\" entry is missing");
      } else if (entry.mode & CARD_MODE_EXISTS) {
        // Only existing entries get here, so a deleted entry may share its name with a live one.
        checkName(name, entry.name, i, &names);
        std::string path = folder.path + "/" + entry.name;
        if (entry.mode & CARD_MODE_FOLDER) {
          // Queued instead of recursed into, so deep nesting costs no stack. A folder entry that
          // leads back to an ancestor is stopped by walkChain, whose marks already cover that
          // cluster.
          work->push_back({entry.cluster, entry.length, folder.first, i, path});
        } else {
          walkChain(entry.cluster, entry.length, path);
        }
      }
    }
  }
};

// The last call wins: state and text are replaced together, which openCardImage uses to tighten a
// verdict already reached.
void setProblem(CardImage* image, CardState state, const std::string& text) {
  image->state = state;
  image->problem = text;
}

// The superblock: geometry, and whether the image's size fits it.
bool readGeometry(CardImage* image) {
  // The caller has made sure that the image holds at least CARD_SUPERBLOCK_BYTES; the fields are
  // read without further checks of size.
  const u8* block = image->raw.data();
  CardGeometry& geometry = image->geometry;
  geometry.pageBytes = readLe16(block + 0x28);
  geometry.pagesPerCluster = readLe16(block + 0x2A);
  geometry.pagesPerBlock = readLe16(block + 0x2C);
  geometry.clustersPerCard = readLe32(block + 0x30);
  geometry.allocOffset = readLe32(block + 0x34);
  geometry.allocEnd = readLe32(block + 0x38);
  u32 rootCluster = readLe32(block + 0x3C);
  geometry.backupBlock1 = readLe32(block + 0x40);
  geometry.backupBlock2 = readLe32(block + 0x44);
  // Two tables of 32 words, 128 bytes each: 0x50 to 0xCF and 0xD0 to 0x14F, right up to the card
  // type.
  for (int i = 0; i < 32; ++i) {
    geometry.indirectClusters[i] = readLe32(block + 0x50 + 4 * i);
    geometry.badBlocks[i] = readLe32(block + 0xD0 + 4 * i);
  }
  geometry.cardType = block[0x150];
  geometry.cardFlags = block[0x151];

  if (geometry.cardType != CARD_TYPE_PS2)
    return setProblem(image, CARD_STATE_DAMAGED,
                      "not a PlayStation 2 card (card type " + std::to_string(geometry.cardType) + ")"),
           false;
  bool pageOk = geometry.pageBytes == 512 || geometry.pageBytes == 1024;
  bool clusterOk =
      geometry.pagesPerCluster == 1 || (geometry.pagesPerCluster == 2 && geometry.pageBytes == 512);
  // These checks guard the divisions further down. pagesPerCluster is already known to be 1 or 2
  // when the remainder is taken, because !clusterOk returns first.
  if (!pageOk || !clusterOk || geometry.pagesPerBlock == 0 || geometry.pagesPerBlock > 64 ||
      geometry.pagesPerBlock % geometry.pagesPerCluster != 0 || geometry.clustersPerCard == 0)
    return setProblem(image, CARD_STATE_DAMAGED, "the superblock's geometry is not a card's"), false;
  geometry.spareBytes = geometry.pageBytes / CARD_ECC_CHUNK * 4;
  geometry.clusterBytes = geometry.pageBytes * geometry.pagesPerCluster;
  geometry.entriesPerCluster = geometry.clusterBytes / 4;
  // Widened first: a bad clustersPerCard times 2 could wrap in 32 bits and match the image's size
  // by chance.
  u64 pages = static_cast<u64>(geometry.clustersPerCard) * geometry.pagesPerCluster;
  u64 size = image->raw.size();
  // The superblock's flags do not decide whether pages carry ECC; the file's size does. 16384
  // pages of 512 bytes without spare bytes make 8388608 bytes, and the ECC form is longer by the
  // spare bytes of each page.
  if (size == pages * (geometry.pageBytes + geometry.spareBytes)) {
    geometry.ecc = true;
  } else if (size == pages * geometry.pageBytes) {
    geometry.ecc = false;
    geometry.spareBytes = 0;
  } else {
    return setProblem(image, CARD_STATE_DAMAGED,
                      "the image's size (" + std::to_string(size) + " bytes) does not fit its superblock"),
           false;
  }
  geometry.rawPageBytes = geometry.pageBytes + geometry.spareBytes;
  geometry.pageCount = static_cast<u32>(pages);
  u64 blocks = pages / geometry.pagesPerBlock;
  // The root must be cluster 0, as the tree walk starts there without looking it up. The sum is
  // taken in 64 bits so that large values cannot wrap below clustersPerCard.
  if (rootCluster != 0 || geometry.allocOffset == 0 || geometry.allocEnd == 0 ||
      static_cast<u64>(geometry.allocOffset) + geometry.allocEnd > geometry.clustersPerCard ||
      geometry.backupBlock1 >= blocks || geometry.backupBlock2 >= blocks)
    return setProblem(image, CARD_STATE_DAMAGED, "the superblock's layout is not a card's"), false;
  // Clusters are handed out below the backup blocks only.
  u64 backupStart = static_cast<u64>(std::min(geometry.backupBlock1, geometry.backupBlock2)) *
                    geometry.pagesPerBlock / geometry.pagesPerCluster;
  // For a card with allocOffset 41, allocEnd 8135 and its lower backup block at 1022, backupStart
  // is 1022 * 16 / 2 = 8176 and the limit 8135. If the backups lie before the allocatable area,
  // the limit is 0.
  geometry.allocLimit =
      backupStart > geometry.allocOffset
          ? static_cast<u32>(std::min<u64>(geometry.allocEnd, backupStart - geometry.allocOffset))
          : 0;
  return true;
}

// The card clusters holding the FAT, through the indirect clusters the superblock lists.
bool readFatClusters(CardImage* image) {
  const CardGeometry& geometry = image->geometry;
  u32 perCluster = geometry.entriesPerCluster;
  // One FAT entry for each allocatable cluster, rounded up to whole clusters: 8135 entries at 256
  // each need 32 FAT clusters and 1 indirect cluster.
  u32 fatCount = (geometry.allocEnd + perCluster - 1) / perCluster;
  u32 indirectCount = (fatCount + perCluster - 1) / perCluster;
  // The superblock has only 32 indirect slots, so a larger count would index past the array below.
  if (indirectCount > 32)
    return setProblem(image, CARD_STATE_DAMAGED, "the FAT is larger than a card's"), false;
  image->fatClusters.assign(fatCount, 0);
  for (u32 i = 0; i < fatCount; ++i) {
    // With 256 numbers to a cluster, FAT cluster 300 is listed in indirect cluster 1 at byte 44 *
    // 4 = 176.
    u32 indirect = geometry.indirectClusters[i / perCluster];
    u32 byte = i % perCluster * 4;
    const u8* data =
        indirect < geometry.clustersPerCard
            ? readCardPage(image, indirect * geometry.pagesPerCluster + byte / geometry.pageBytes)
            : nullptr;
    if (data == nullptr)
      return setProblem(image, CARD_STATE_DAMAGED, "the FAT's index cannot be read"), false;
    u32 cluster = readLe32(data + byte % geometry.pageBytes);
    // These numbers count from the start of the card, unlike those in the FAT's chains, which
    // count from allocOffset.
    if (cluster >= geometry.clustersPerCard)
      return setProblem(image, CARD_STATE_DAMAGED, "the FAT's index points outside the card"), false;
    image->fatClusters[i] = cluster;
  }
  return true;
}

// Whether the FAT can be changed without touching anything else: its clusters are its own, outside
// the superblock's page and the allocatable clusters.
bool isFatPlacedSafely(const CardImage& image) {
  const CardGeometry& geometry = image.geometry;
  // A copy, because sorting the image's own list would lose which part of the FAT each cluster
  // holds.
  std::vector<u32> clusters = image.fatClusters;
  u32 indirectCount =
      static_cast<u32>((clusters.size() + geometry.entriesPerCluster - 1) / geometry.entriesPerCluster);
  clusters.insert(clusters.end(), geometry.indirectClusters, geometry.indirectClusters + indirectCount);
  std::sort(clusters.begin(), clusters.end());
  // After the sort equal numbers are neighbours, so this finds a cluster used twice, be it for the
  // FAT, its index or both.
  if (std::adjacent_find(clusters.begin(), clusters.end()) != clusters.end()) return false;
  for (u32 cluster : clusters) {
    if (cluster == 0) return false;
    // Comparing with allocOffset first keeps the unsigned subtraction from wrapping for clusters
    // below it.
    if (cluster >= geometry.allocOffset && cluster - geometry.allocOffset < geometry.allocEnd) return false;
  }
  return true;
}

void checkCardTree(CardImage* image) {
  TreeCheck check{image, std::vector<u8>(image->geometry.allocEnd, 0), {}, 0};
  const u8* rootPage = readCardPage(image, findClusterPage(*image, 0));
  if (rootPage == nullptr)
    return setProblem(image, CARD_STATE_DAMAGED, "the root folder cannot be read (ECC)");
  CardEntry root;
  decodeCardEntry(rootPage, &root);
  // The root is queued by hand, as no entry names it. Its empty path makes a child's path "/NAME".
  std::vector<FolderToCheck> work{{0, root.length, 0, 0, ""}};
  while (!work.empty()) {
    // Moved out before the pop, not held by reference: checkFolder pushes onto this same vector
    // and may reallocate it.
    FolderToCheck folder = std::move(work.back());
    work.pop_back();
    check.checkFolder(folder, &work);
  }
  u32 lost = 0;
  for (u32 cluster = 0; cluster < image->geometry.allocEnd; ++cluster) {
    u32 value = 0;
    if (!readFatEntry(image, cluster, &value)) {
      check.note("the FAT cannot be read (ECC)");
      break;
    }
    // Meaningful only after the whole tree is walked, when an unmarked cluster belongs to no chain
    // that was followed.
    if ((value & CARD_FAT_TAKEN) != 0 && !check.seen[cluster]) ++lost;
  }
  const CardGeometry& geometry = image->geometry;
  std::vector<u32> fatClusters = image->fatClusters;
  u32 indirectCount =
      static_cast<u32>((fatClusters.size() + geometry.entriesPerCluster - 1) / geometry.entriesPerCluster);
  fatClusters.insert(fatClusters.end(), geometry.indirectClusters, geometry.indirectClusters + indirectCount);
  for (u32 cluster : fatClusters) {
    for (u32 k = 0; k < geometry.pagesPerCluster; ++k) {
      // Covers every page of the FAT and its index, including ones no lookup has needed so far.
      // The break leaves only this cluster, so a cluster with several bad pages counts as one
      // fault.
      if (readCardPage(image, cluster * geometry.pagesPerCluster + k) == nullptr) {
        check.note("the FAT cannot be read (ECC)");
        break;
      }
    }
  }
  if (check.problemCount > 0) {
    std::string text = check.problems.front();
    // With 3 faults the text is the first one followed by "(and 2 more faults)".
    if (check.problemCount > 1) text += " (and " + std::to_string(check.problemCount - 1) + " more faults)";
    return setProblem(image, CARD_STATE_READ_ONLY, "damaged card, read only: " + text);
  }
  if (!isFatPlacedSafely(*image))
    return setProblem(image, CARD_STATE_READ_ONLY,
                      "the card's FAT shares clusters with its files; read only");
  // Clusters taken but part of no file cost room but put nothing at risk: the card stays writable.
  image->state = CARD_STATE_READY;
  // A ready card can carry a problem text; here it is a notice, and the state alone tells whether
  // writing is allowed.
  if (lost > 0 || check.chainsTooLong > 0)
    image->problem = std::to_string(lost) + " clusters are taken but belong to no file, " +
                     std::to_string(check.chainsTooLong) + " chains run on past their length";
}

// A flipped bit of the superblock is corrected by its ECC before anything of it is read: the page's
// size is tried as each geometry with ECC would give it, and a correction counts only when the
// page then begins as a card's.
void correctSuperblock(CardImage* image) {
  for (u32 pageBytes : {512u, 1024u}) {
    u32 rawBytes = pageBytes + pageBytes / CARD_ECC_CHUNK * 4;
    // An image whose size is no multiple of this raw page cannot have this geometry with ECC, and
    // one shorter than a page has too few bytes to copy.
    if (image->raw.size() < rawBytes || image->raw.size() % rawBytes != 0) continue;
    // Tried on a copy, since a check at the wrong page size could alter good bytes. Only a page
    // that passes both tests replaces the original, spare bytes included.
    std::vector<u8> page(image->raw.begin(), image->raw.begin() + rawBytes);
    if (checkPageEcc(page.data(), pageBytes) && std::memcmp(page.data(), CARD_MAGIC, CARD_MAGIC_BYTES) == 0) {
      std::memcpy(image->raw.data(), page.data(), rawBytes);
      return;
    }
  }
}

}  // namespace

void inspectCardImage(CardImage* image) {
  // Everything derived from an earlier inspection is dropped first, so the same image can be
  // inspected again after its bytes change.
  image->state = CARD_STATE_NONE;
  image->problem.clear();
  image->geometry = CardGeometry();
  image->fatClusters.clear();
  image->changes.clear();
  u64 size = image->raw.size();
  // Comes before the comparison with CARD_MAGIC, because the flipped bit may lie in those very
  // bytes.
  correctSuperblock(image);
  if (size < CARD_SUPERBLOCK_BYTES || std::memcmp(image->raw.data(), CARD_MAGIC, CARD_MAGIC_BYTES) != 0) {
    // A file of exactly a standard card's size is taken for a card yet to be formatted; any other
    // size is no card.
    if (size == CARD_IMAGE_BYTES_ECC || size == CARD_IMAGE_BYTES_PLAIN)
      return setProblem(image, CARD_STATE_UNFORMATTED, "the card is not formatted");
    return setProblem(image, CARD_STATE_NOT_CARD, "not a memory-card image");
  }
  if (!readGeometry(image)) return;
  // Both tables have one slot per page and are sized here, as soon as pageCount is known and
  // before the first readCardPage.
  image->pageChecks.assign(image->geometry.pageCount, 0);
  image->changeSlots.assign(image->geometry.pageCount, -1);
  if (readCardPage(image, 0) == nullptr)
    return setProblem(image, CARD_STATE_DAMAGED, "the superblock's ECC does not match");
  // The ECC may have corrected the superblock: it is read again as corrected, and must still be a card
  // of the same size.
  CardGeometry first = image->geometry;
  // The page tables and offsets were set up for the first reading, so a corrected superblock that
  // changes the page count or raw page size is refused.
  if (std::memcmp(image->raw.data(), CARD_MAGIC, CARD_MAGIC_BYTES) != 0 || !readGeometry(image) ||
      image->geometry.pageCount != first.pageCount || image->geometry.rawPageBytes != first.rawPageBytes)
    return setProblem(image, CARD_STATE_DAMAGED, "the superblock's ECC does not match");
  if (!readFatClusters(image)) return;
  checkCardTree(image);
}

// The article is part of the text, which openCardImage puts at the head of its message, as in "a
// FIFO, not a card image".
const char* describeHostKind(unsigned mode) {
  return S_ISDIR(mode)                    ? "a folder"
         : S_ISFIFO(mode)                 ? "a FIFO"
         : S_ISSOCK(mode)                 ? "a socket"
         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
         : S_ISREG(mode)                  ? "a file"
                                          : "not a file";
}

// A result of 0 means only that the path could be looked at; whether it holds a usable card is in
// image->state. Errors are returned when the file is missing or cannot be opened or read.
int openCardImage(const std::string& hostPath, CardImage* image) {
  closeCardImage(image);
  image->hostPath = hostPath;
  // Not opened unless a regular file: a FIFO would block the open, a device is no card.
  struct stat kind;
  // A failing stat is not reported here; the open below meets the same path and yields the error
  // code.
  if (::stat(hostPath.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
    setProblem(image, CARD_STATE_NOT_CARD,
               std::string(describeHostKind(kind.st_mode)) + ", not a card image");
    // Kept as it is, so that it is not taken for another program's change at every look.
    image->hostDevice = kind.st_dev;
    image->hostInode = kind.st_ino;
    image->hostSize = static_cast<u64>(kind.st_size);
    image->hostModifiedNs = static_cast<s64>(kind.st_mtim.tv_sec) * 1000000000 + kind.st_mtim.tv_nsec;
    return 0;
  }
  bool readOnlyFile = false;
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // Only a refusal of write access leads to the second try; its errno is then the one judged
  // below.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    readOnlyFile = true;
  }
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FIO_ERR_NOENT : FIO_ERR_IO;
  struct stat info;
  // Asked again of the open descriptor, because the path may have come to name something else
  // since the stat. The size limit must hold before the resize.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<u64>(info.st_size) > CARD_IMAGE_MAX_BYTES) {
    ::close(fd);
    setProblem(image, CARD_STATE_NOT_CARD, "not a memory-card image");
    return 0;
  }
  image->raw.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < image->raw.size()) {
    ssize_t count = ::pread(fd, image->raw.data() + done, image->raw.size() - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    // A file that shrinks while it is read gives 0 here, and the size comparison below turns that
    // into an I/O error.
    if (count <= 0) break;
    done += static_cast<size_t>(count);
  }
  if (done != image->raw.size()) {
    ::close(fd);
    image->raw.clear();
    return FIO_ERR_IO;
  }
  image->hostFd = fd;
  // An operation cut short by a crash or a power cut is taken back before anything reads the card.
  bool replayed = replayCardJournal(image, !readOnlyFile);
  noteCardImageWritten(image);
  // Inspected only after the journal's replay, so the verdict is about the bytes as restored.
  inspectCardImage(image);
  // A damaged or foreign image keeps its own, graver verdict; only the two states that let the
  // card be read are replaced.
  if (!replayed && (image->state == CARD_STATE_READY || image->state == CARD_STATE_READ_ONLY))
    setProblem(image, CARD_STATE_READ_ONLY,
               "an operation cut short could not be taken back in the image file; read only");
  if (readOnlyFile) {
    ::close(fd);
    // Marks the descriptor as gone, so that closeCardImage does not close it again.
    image->hostFd = -1;
    // A card already read-only keeps its text, which names the more telling reason.
    if (image->state == CARD_STATE_READY)
      setProblem(image, CARD_STATE_READ_ONLY, "the image file is read-only on the host");
  }
  return 0;
}

// No file and no journal are involved; the bytes are taken over and inspected as they are.
void loadCardImage(std::vector<u8> bytes, CardImage* image) {
  closeCardImage(image);
  image->raw = std::move(bytes);
  inspectCardImage(image);
}

// The order matters: the pending operation ends first, then unflushed writes are synced, then the
// descriptor is closed. Resetting the image earlier would lose what those steps work on.
void closeCardImage(CardImage* image) {
  closeCardOperation(image);
  if (image->hostFd >= 0) {
    if (image->unflushed) syncCardImage(image);  // an operation ends flushed
    ::close(image->hostFd);
  }
  CardFault fault = image->fault;
  bool syncWrites = image->syncWrites;
  s64 fixedTime = image->fixedTime;
  *image = CardImage();
  // What a test set up for the card outlives a reopening.
  image->fault = fault;
  // The fault setting survives, but its count of written pages starts again with each opening.
  image->fault.pagesWritten = 0;
  image->syncWrites = syncWrites;
  image->fixedTime = fixedTime;
}
