// A new, empty card: the standard layout of an 8 MiB card (or a smaller one of the same kind).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/cardimage/card_image.h"
#include "platform/cardimage/card_store.h"

namespace {

// Builds a blank card image in memory, then writes it to a new host file. formatCardClusters
// derives the whole layout from the cluster count, fills in superblock, FAT index, FAT and root
// folder, and computes the ECC last, once the page contents stand. formatCardBytes fixes the count
// at the standard size, and formatCardImage adds the clock and the file handling. Nothing touches
// the host until the image is complete.
constexpr u32 FORMAT_PAGE_BYTES = 512;
constexpr u32 FORMAT_PAGES_PER_CLUSTER = 2;
constexpr u32 FORMAT_PAGES_PER_BLOCK = 16;
constexpr u32 FORMAT_CLUSTER_BYTES = FORMAT_PAGE_BYTES * FORMAT_PAGES_PER_CLUSTER;
constexpr u32 FORMAT_FAT_PER_CLUSTER = FORMAT_CLUSTER_BYTES / 4;
constexpr u32 FORMAT_FIRST_INDIRECT = 8;          // after the superblock's erase block
constexpr u16 FORMAT_ROOT_DOT_DOT_MODE = 0xA426;  // the root's "..": hidden, not readable
constexpr u8 FORMAT_CARD_FLAGS = 0x2B;            // ECC, bad-block list, erased to ones

}  // namespace

void formatCardClusters(bool withEcc, s64 now, u32 clusters, std::vector<u8>* raw) {
  u32 spare = withEcc ? FORMAT_PAGE_BYTES / CARD_ECC_CHUNK * 4 : 0;
  u32 rawPage = FORMAT_PAGE_BYTES + spare;
  u32 pages = clusters * FORMAT_PAGES_PER_CLUSTER;
  u32 blocks = pages / FORMAT_PAGES_PER_BLOCK;
  u32 backup1 = blocks - 1;
  u32 backup2 = blocks - 2;
  // Worked for 8192 clusters: (8192 - 10 + 255) / 256 gives 32 FAT clusters, which need 1 indirect
  // cluster, so the allocatable area starts at 8 + 1 + 32 = 41. The subtraction is unsigned, so
  // clusters must be well above 10.
  u32 fatClusters =
      (clusters - (FORMAT_FIRST_INDIRECT + 2) + FORMAT_FAT_PER_CLUSTER - 1) / FORMAT_FAT_PER_CLUSTER;
  u32 indirectClusters = (fatClusters + FORMAT_FAT_PER_CLUSTER - 1) / FORMAT_FAT_PER_CLUSTER;
  u32 allocOffset = FORMAT_FIRST_INDIRECT + indirectClusters + fatClusters;
  // Counted from allocOffset, not from the start of the card: with 1024 blocks it is 1022 * 8 - 41
  // = 8135, ending right below the lower backup block.
  u32 allocEnd = backup2 * (FORMAT_PAGES_PER_BLOCK / FORMAT_PAGES_PER_CLUSTER) - allocOffset;

  raw->assign(static_cast<size_t>(pages) * rawPage, 0);
  auto pageData = [&](u32 page) { return raw->data() + static_cast<size_t>(page) * rawPage; };
  // Spare bytes separate the pages, so a pointer from here is good only to the end of its page.
  // Byte 600 of cluster 8 lies in page 17 at offset 88.
  auto clusterData = [&](u32 cluster, u32 byte) {
    return pageData(cluster * FORMAT_PAGES_PER_CLUSTER + byte / FORMAT_PAGE_BYTES) + byte % FORMAT_PAGE_BYTES;
  };

  u8* block = pageData(0);
  std::memcpy(block, CARD_MAGIC, CARD_MAGIC_BYTES);
  std::memcpy(block + 0x1C, "1.2.0.0", 7);
  writeLe16(block + 0x28, FORMAT_PAGE_BYTES);
  writeLe16(block + 0x2A, FORMAT_PAGES_PER_CLUSTER);
  writeLe16(block + 0x2C, FORMAT_PAGES_PER_BLOCK);
  writeLe16(block + 0x2E, 0xFF00);
  writeLe32(block + 0x30, clusters);
  writeLe32(block + 0x34, allocOffset);
  writeLe32(block + 0x38, allocEnd);
  writeLe32(block + 0x3C, 0);
  writeLe32(block + 0x40, backup1);
  writeLe32(block + 0x44, backup2);
  for (u32 i = 0; i < indirectClusters; ++i) writeLe32(block + 0x50 + 4 * i, FORMAT_FIRST_INDIRECT + i);
  std::memset(block + 0xD0, 0xFF, 128);  // no bad blocks
  block[0x150] = CARD_TYPE_PS2;
  block[0x151] = FORMAT_CARD_FLAGS;

  // The indirect clusters list the FAT clusters, which follow them.
  u32 firstFat = FORMAT_FIRST_INDIRECT + indirectClusters;
  // Slots past the last FAT cluster are filled too: with 32 FAT clusters, slots 0 to 31 hold 9 to
  // 40 and the other 224 hold CARD_FAT_END.
  for (u32 i = 0; i < indirectClusters * FORMAT_FAT_PER_CLUSTER; ++i) {
    u32 value = i < fatClusters ? firstFat + i : CARD_FAT_END;
    writeLe32(clusterData(FORMAT_FIRST_INDIRECT + i / FORMAT_FAT_PER_CLUSTER, i % FORMAT_FAT_PER_CLUSTER * 4),
              value);
  }
  // The root's cluster is taken; the others are free up to the end of the allocatable clusters.
  for (u32 i = 0; i < fatClusters * FORMAT_FAT_PER_CLUSTER; ++i) {
    // A free entry lacks the taken bit. Entries from allocEnd on stand for no usable cluster and
    // are marked taken, so that they never look free.
    u32 value = i == 0 || i >= allocEnd ? CARD_FAT_END : CARD_FAT_NEXT_MASK;
    writeLe32(clusterData(firstFat + i / FORMAT_FAT_PER_CLUSTER, i % FORMAT_FAT_PER_CLUSTER * 4), value);
  }

  CardEntry dot;
  dot.mode = CARD_MODE_NEW_FOLDER;
  // A folder's length counts entries. The root has no parent entry to hold it, so checkCardTree
  // takes it from here.
  dot.length = 2;
  dot.created = dot.modified = makeCardTime(now);
  std::strcpy(dot.name, ".");
  encodeCardEntry(dot, 0, clusterData(allocOffset, 0));
  CardEntry dotDot = dot;
  dotDot.mode = FORMAT_ROOT_DOT_DOT_MODE;
  dotDot.length = 0;
  std::strcpy(dotDot.name, "..");
  encodeCardEntry(dotDot, 0, clusterData(allocOffset, CARD_ENTRY_BYTES));

  // Runs after the last change to page data, since a later change would leave the ECC stale, and
  // before the erase below, which must keep its ones in the spare bytes too.
  for (u32 page = 0; page < pages; ++page) writePageEcc(pageData(page), FORMAT_PAGE_BYTES, spare);
  // The second backup block is erased, the state the console expects of it between writes.
  std::memset(pageData(backup2 * FORMAT_PAGES_PER_BLOCK), 0xFF,
              static_cast<size_t>(FORMAT_PAGES_PER_BLOCK) * rawPage);
}

void formatCardBytes(bool withEcc, s64 now, std::vector<u8>* raw) {
  formatCardClusters(withEcc, now, static_cast<u32>(CARD_IMAGE_BYTES_PLAIN / FORMAT_CLUSTER_BYTES), raw);
}

int formatCardImage(const std::string& hostPath, bool withEcc) {
  std::vector<u8> raw;
  formatCardBytes(withEcc, static_cast<s64>(std::time(nullptr)), &raw);
  // O_EXCL refuses an existing file, so no card is overwritten and the unlink below removes only a
  // file created here.
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno == EEXIST ? FIO_ERR_EXIST : errno == ENOENT ? FIO_ERR_NOENT : FIO_ERR_IO;
  size_t done = 0;
  while (done < raw.size()) {
    ssize_t count = ::write(fd, raw.data() + done, raw.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A write that makes no progress ends the loop as well; the size comparison below then reports
    // the failure.
    if (count <= 0) break;
    done += static_cast<size_t>(count);
  }
  bool written = done == raw.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(hostPath.c_str());  // never leave half a card behind
    return FIO_ERR_IO;
  }
  return 0;
}
