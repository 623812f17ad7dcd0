// Paths, folders and open files on a card image.
#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/cardimage/card_image.h"
#include "platform/cardimage/card_store.h"

namespace {

// Resolves slash-separated paths on a card image and carries out the folder and file operations on
// what they name. A path is walked from the root's entry through cluster chains into a Lookup,
// which keeps the last folder reached and the place of the entry found. Changes go into pages from
// changeCardPage, each tagged with a write order, and are then committed together or discarded.
// Calls that change entries run inside an operation, and a file opened for writing holds its
// operation until closeImageFile. Open files keep the place of their entry, not a copy, so reads
// and writes decode it anew.
constexpr s64 CARD_POSITION_MAX = 0x7FFFFFFF;  // the file service's positions are 32-bit

// A folder as found on the way down a path.
struct Folder {
  // First cluster of the folder's chain; the root's is 0.
  u32 first = 0;
  // Counts slots, not live entries: "." and ".." and the slots of deleted entries are included.
  u32 entries = 0;
  CardEntryPlace ownPlace;  // its own entry: in its parent, or the root's "." entry
  std::vector<u32> chain;
};

// What a path led to. The parent is filled in even when the last name is missing, so a new entry
// can be placed there. Use index, entry and place after checking exists: a search that fails
// leaves the last slot it read in entry. For the root itself, parent is the root folder and name
// stays empty.
struct Lookup {
  Folder parent;
  bool isRoot = false;  // the path names the root itself
  bool exists = false;
  u32 index = 0;
  CardEntry entry;
  CardEntryPlace place;
  std::string name;
};

int checkState(const CardImage& image, bool writing) {
  if (image.state == CARD_STATE_READY) return 0;
  // A read-only card still serves lookups and reads; just the calls that would change it are
  // refused.
  if (image.state == CARD_STATE_READ_ONLY) return writing ? FIO_ERR_ROFS : 0;
  return FIO_ERR_IO;
}

int lookupPath(CardImage* image, const char* path, Lookup* found);

// A path on a card that can be read (or written): 0 and what the path names, or the failure.
int lookupOnCard(CardImage* image, const char* path, bool writing, Lookup* found) {
  int result = checkState(*image, writing);
  return result < 0 ? result : lookupPath(image, path, found);
}

// Rounds up, in 64 bits so that the sum cannot wrap: 1025 bytes by 1024 gives 2, and 0 gives 0.
u32 divideUp(u64 value, u32 by) {
  return static_cast<u32>((value + by - 1) / by);
}

// Turns a slot number into a page and an offset through the folder's chain. If entries and pages
// were 512 bytes and clusters 1024, slot 3 would start at byte 1536: second cluster of the chain,
// its second page, offset 0. The slot must lie within the clusters in chain, so a folder that
// grows has to extend its chain first.
CardEntryPlace findEntryPlace(const CardImage& image, const Folder& folder, u32 index) {
  const CardGeometry& geometry = image.geometry;
  u32 byte = index * CARD_ENTRY_BYTES;
  return {findClusterPage(image, folder.chain[byte / geometry.clusterBytes]) +
              byte % geometry.clusterBytes / geometry.pageBytes,
          byte % geometry.pageBytes};
}

// Gives a decoded copy: altering it changes nothing on the card until patchEntry puts it back.
int readEntry(CardImage* image, const CardEntryPlace& place, CardEntry* entry) {
  const u8* data = readCardPage(image, place.page);
  if (data == nullptr) return FIO_ERR_IO;
  decodeCardEntry(data + place.offset, entry);
  return 0;
}

// Changes a stored entry within the pending change.
bool patchEntry(CardImage* image, const CardEntryPlace& place, const CardEntry& entry, CardWriteOrder order) {
  u8* data = changeCardPage(image, place.page, order);
  if (data == nullptr) return false;
  patchCardEntry(entry, data + place.offset);
  return true;
}

// Gives a stored entry a new name within the pending change; the rest of the entry stays.
bool patchEntryName(CardImage* image, const CardEntryPlace& place, const std::string& name,
                    CardWriteOrder order) {
  u8* data = changeCardPage(image, place.page, order);
  if (data == nullptr) return false;
  u8* field = data + place.offset + CARD_ENTRY_NAME_OFFSET;
  // The whole field is cleared first, or a shorter name would keep the tail of the old one:
  // "ABCDEF" renamed to "XY" would read "XYCDEF".
  std::memset(field, 0, MC_NAME_MAX);
  std::memcpy(field, name.data(), std::min(name.size(), MC_NAME_MAX));
  return true;
}

int openFolder(CardImage* image, u32 first, u32 entries, const CardEntryPlace& ownPlace, Folder* folder) {
  folder->first = first;
  folder->entries = entries;
  folder->ownPlace = ownPlace;
  // Worked out in 64 bits, since a damaged entry count times the entry size could wrap in 32 and
  // pass the check below.
  u64 clusters = (static_cast<u64>(entries) * CARD_ENTRY_BYTES + image->geometry.clusterBytes - 1) /
                 image->geometry.clusterBytes;
  // A folder has at least its "." and ".." entries, and cannot need more clusters than the card
  // allocates. Refusing other lengths here keeps a damaged one from starting a long chain walk.
  if (entries < 2 || clusters > image->geometry.allocEnd) return FIO_ERR_IO;
  return collectChain(image, first, static_cast<u32>(clusters), &folder->chain);
}

// The root has no parent to describe it: its first entry, ".", at the start of cluster 0, carries
// its slot count. Both the entry and the opened folder are returned, as lookupPath needs the entry
// when the path names the root.
int openRoot(CardImage* image, Folder* root, CardEntry* rootEntry) {
  CardEntryPlace place{findClusterPage(*image, 0), 0};
  int result = readEntry(image, place, rootEntry);
  if (result < 0) return result;
  return openFolder(image, 0, rootEntry->length, place, root);
}

// 1 and the entry when the folder holds name, 0 when it does not.
int findInFolder(CardImage* image, const Folder& folder, const std::string& name, u32* index,
                 CardEntry* entry) {
  // A name too long to be stored cannot be on the card, so it counts as absent rather than as an
  // error; checkCardEntryName refuses it when something is to be created.
  if (name.size() > MC_NAME_MAX) return 0;
  // Slots 0 and 1 are "." and "..", which are no targets for a path.
  for (u32 i = 2; i < folder.entries; ++i) {
    int result = readEntry(image, findEntryPlace(*image, folder, i), entry);
    if (result < 0) return result;
    // The mode bit must be tested as well as the name, because dropEntry leaves the name of a
    // deleted entry in its slot.
    if ((entry->mode & CARD_MODE_EXISTS) && name == entry->name) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

// Empty parts and "." are dropped, so "/A//./B/" gives "A" and "B", and "" or "/" gives no names,
// meaning the root. The terminating zero is treated as one more separator, so the last name is
// stored before the loop returns.
bool splitCardPath(const char* path, std::vector<std::string>* names) {
  std::string current;
  for (const char* c = path;; ++c) {
    if (*c == '/' || *c == '\0') {
      if (current == "..") return false;  // a path never climbs out of where it is
      if (!current.empty() && current != ".") names->push_back(current);
      current.clear();
      if (*c == '\0') return true;
    } else {
      current += *c;
    }
  }
}

// Returns 0 even when the last name is missing, with exists false, so that creating calls can go
// on. A part missing earlier on the way, or one that is not a folder, fails with FIO_ERR_NOENT.
int lookupPath(CardImage* image, const char* path, Lookup* found) {
  std::vector<std::string> names;
  if (path == nullptr || !splitCardPath(path, &names)) return FIO_ERR_NOENT;
  CardEntry rootEntry;
  int result = openRoot(image, &found->parent, &rootEntry);
  if (result < 0) return result;
  if (names.empty()) {
    found->isRoot = found->exists = true;
    found->entry = rootEntry;
    found->place = found->parent.ownPlace;
    return 0;
  }
  // Walks all parts but the last: for "A/B/C" it opens A and then B, leaving C to the search
  // below.
  for (size_t k = 0; k + 1 < names.size(); ++k) {
    u32 index = 0;
    CardEntry entry;
    result = findInFolder(image, found->parent, names[k], &index, &entry);
    if (result < 0) return result;
    if (result == 0 || (entry.mode & CARD_MODE_FOLDER) == 0) return FIO_ERR_NOENT;
    // Taken while parent is still the folder that holds this entry; it becomes the opened folder's
    // ownPlace, where its length and date are later updated.
    CardEntryPlace place = findEntryPlace(*image, found->parent, index);
    Folder next;
    result = openFolder(image, entry.cluster, entry.length, place, &next);
    if (result < 0) return result;
    found->parent = std::move(next);
  }
  found->name = names.back();
  result = findInFolder(image, found->parent, found->name, &found->index, &found->entry);
  if (result < 0) return result;
  found->exists = result == 1;
  if (found->exists) found->place = findEntryPlace(*image, found->parent, found->index);
  return 0;
}

// The first slot of a folder whose entry is gone, or the slot past its end.
int findFreeSlot(CardImage* image, const Folder& folder, u32* slot) {
  // Slots of deleted entries are used again before the folder grows. A result equal to
  // folder.entries is the sign by which placeEntry knows that it must grow.
  for (u32 i = 2; i < folder.entries; ++i) {
    CardEntry entry;
    int result = readEntry(image, findEntryPlace(*image, folder, i), &entry);
    if (result < 0) return result;
    if ((entry.mode & CARD_MODE_EXISTS) == 0) {
      *slot = i;
      return 0;
    }
  }
  *slot = folder.entries;
  return 0;
}

// Zeroes a cluster just taken, within the pending change.
bool clearNewCluster(CardImage* image, u32 cluster) {
  // A cluster may still hold the bytes of whatever used it before. Zeroing it lets writers fill in
  // just a part: unused folder slots then read as not existing, and gaps in files as zeroes.
  for (u32 k = 0; k < image->geometry.pagesPerCluster; ++k) {
    u8* data = changeCardPage(image, findClusterPage(*image, cluster) + k, CARD_WRITE_NEW_DATA);
    if (data == nullptr) return false;
    std::memset(data, 0, image->geometry.pageBytes);
  }
  return true;
}

// Takes count clusters as one chain, zeroed; false when the card has too few.
bool takeChain(CardImage* image, u32 count, std::vector<u32>* clusters) {
  clusters->clear();
  for (u32 i = 0; i < count; ++i) {
    u32 cluster = 0;
    // On failure the clusters already taken stay in the pending change, so the caller has to
    // discard it.
    if (!takeFreeCluster(image, &cluster) || !clearNewCluster(image, cluster)) return false;
    // Links the previous cluster to this one, keeping the taken flag in the link. A chain of three
    // clusters gets two links here; the last cluster's own FAT entry is left as takeFreeCluster
    // made it.
    if (!clusters->empty() &&
        !writeFatEntry(image, clusters->back(), cluster | CARD_FAT_TAKEN, CARD_WRITE_FAT_TAKE))
      return false;
    clusters->push_back(cluster);
  }
  return true;
}

// Writes a new entry into a slot of the folder (growing the folder by a cluster where the slot is
// past its last one) and brings the folder's own entry up to date, within the pending change.
int placeEntry(CardImage* image, Folder* folder, u32 slot, const CardEntry& entry, u32 dirEntry) {
  const CardGeometry& geometry = image->geometry;
  // A slot equal to the entry count is a new one at the end; any lower slot is a deleted entry
  // being used again and is already counted.
  bool grows = slot == folder->entries;
  // A new slot needs another cluster just when the last one is full. With two entries to a
  // cluster, slot 3 fits in a chain of 2, but slot 4 makes five entries, which need 3 clusters.
  if (grows &&
      divideUp(static_cast<u64>(slot + 1) * CARD_ENTRY_BYTES, geometry.clusterBytes) > folder->chain.size()) {
    std::vector<u32> added;
    if (!takeChain(image, 1, &added)) return FIO_ERR_NOSPC;
    if (!writeFatEntry(image, folder->chain.back(), added[0] | CARD_FAT_TAKEN, CARD_WRITE_FAT_TAKE))
      return FIO_ERR_IO;
    // The chain in memory must have the new cluster before findEntryPlace is asked for a slot
    // inside it.
    folder->chain.push_back(added[0]);
  }
  CardEntryPlace place = findEntryPlace(*image, *folder, slot);
  u8* data = changeCardPage(image, place.page, CARD_WRITE_ENTRY);
  if (data == nullptr) return FIO_ERR_IO;
  encodeCardEntry(entry, dirEntry, data + place.offset);
  CardEntry own;
  int result = readEntry(image, folder->ownPlace, &own);
  if (result < 0) return result;
  // The folder's length is its slot count, so it changes for an added slot and stays when a
  // deleted one is filled.
  if (grows) own.length = folder->entries + 1;
  own.modified = findCardNow(*image);
  if (!patchEntry(image, folder->ownPlace, own, CARD_WRITE_OWNER)) return FIO_ERR_IO;
  // Keeps the caller's Folder in step with the card: openImageFileNow uses the same folder
  // afterwards to find the new entry's place.
  if (grows) ++folder->entries;
  return 0;
}

CardEntry makeNewEntry(const CardImage& image, const std::string& name, u16 mode) {
  CardEntry entry;
  entry.mode = mode;
  entry.created = entry.modified = findCardNow(image);
  std::memcpy(entry.name, name.data(), std::min(name.size(), MC_NAME_MAX));
  return entry;
}

// Ends a change: written through (and flushed), or forgotten with the given failure.
int finishChange(CardImage* image, int result) {
  // Discarding drops the pages and FAT links already altered, so that half of a failed change
  // cannot go out with the next commit.
  if (result < 0) {
    discardCardChanges(image);
    return result;
  }
  return commitCardChanges(image);
}

// Frees a chain of count clusters, after the entries that referred to it (within the pending change).
int freeChain(CardImage* image, u32 first, u32 count) {
  std::vector<u32> chain;
  // The whole chain is collected before the first FAT entry is altered, so a broken chain fails
  // with none of its clusters freed.
  if (collectChain(image, first, count, &chain) < 0) return FIO_ERR_IO;
  for (u32 cluster : chain) {
    u32 value = 0;
    noteClusterFreed(image, cluster);
    // Clears the taken flag and leaves the number of the next cluster in the entry.
    if (!readFatEntry(image, cluster, &value) ||
        !writeFatEntry(image, cluster, value & CARD_FAT_NEXT_MASK, CARD_WRITE_FAT_FREE))
      return FIO_ERR_IO;
  }
  // Open files remember a cluster along their chain. The new generation makes findFileCluster
  // forget those, since a freed cluster may be taken again by another file.
  ++image->generation;
  return 0;
}

// The length of a folder counts entries and that of a file counts bytes. With two entries to a
// cluster, a folder of length 3 has 2 clusters, while a file of length 3 has 1.
u32 countEntryClusters(const CardImage& image, const CardEntry& entry) {
  u64 bytes =
      (entry.mode & CARD_MODE_FOLDER) ? static_cast<u64>(entry.length) * CARD_ENTRY_BYTES : entry.length;
  if (entry.cluster == CARD_CHAIN_NONE) return 0;
  return divideUp(bytes, image.geometry.clusterBytes);
}

// Whether a file's chain holds exactly its clusters, each once: reading or writing a damaged one
// would return or overwrite the wrong bytes.
bool isFileChainSound(CardImage* image, const CardEntry& entry) {
  u32 count = countEntryClusters(*image, entry);
  // Without clusters a file may have no bytes either; a length that claims some has nothing to
  // read them from.
  if (count == 0) return entry.length == 0;
  std::vector<u32> chain;
  if (collectChain(image, entry.cluster, count, &chain) < 0) return false;
  std::vector<bool> seen(image->geometry.allocEnd, false);
  for (u32 cluster : chain) {
    // A chain that loops can still supply enough clusters: 5, 6, 5 satisfies a count of 3, but the
    // third part of the file would be the first again.
    if (seen[cluster]) return false;
    seen[cluster] = true;
  }
  return true;
}

// Ends the operation a change began: kept when the change worked, taken back when it failed and no
// operation outside it goes on (one that does decides for itself).
int endChangeOperation(CardImage* image, int result) {
  // Read before the operation is ended. With a file open for writing, a failed change finds a
  // depth of 2 or more, so the outer operation is left to go on.
  bool outermost = image->operation.depth == 1;
  int ended = endCardImageOperation(image, result >= 0 || !outermost);
  // The change's own failure is reported ahead of that of the ending. A positive result is not
  // passed on, so openImageFile sends just its failures through here.
  return result < 0 ? result : ended;
}

CardFile* findOpenFile(CardImage* image, int handle) {
  if (handle < 0 || handle >= CARD_FILE_COUNT || !image->files[handle].used) return nullptr;
  return &image->files[handle];
}

// Open files are recognised by where their entry lies on the card, so paths spelled differently
// still match.
bool isPlaceOpen(const CardImage& image, const CardEntryPlace& place) {
  return std::any_of(std::begin(image.files), std::end(image.files), [&](const CardFile& file) {
    return file.used && file.place.page == place.page && file.place.offset == place.offset;
  });
}

// The cluster at index of a file's chain, from where the file last was when that is on the way.
int findFileCluster(CardImage* image, CardFile* file, const CardEntry& entry, u32 index, u32* cluster) {
  if (entry.cluster >= image->geometry.allocEnd || index >= image->geometry.allocEnd) return FIO_ERR_IO;
  // The remembered cluster helps only if nothing was freed since, the file still starts at the
  // same cluster, and the wanted index is not behind it, as chains run forward. From index 5,
  // index 7 takes two steps; index 3 is walked from the first cluster.
  bool cached = file->chainGeneration == image->generation && file->chainFirst == entry.cluster &&
                file->chainIndex <= index;
  u32 at = cached ? file->chainIndex : 0;
  u32 current = cached ? file->chainCluster : entry.cluster;
  while (at < index) {
    // A chain that ends before the wanted index is an error like a failed read, because the caller
    // derived the index from the entry's length.
    if (findNextCluster(image, current, &current) <= 0) return FIO_ERR_IO;
    ++at;
  }
  // Stored after the walk has worked, so a failed one leaves the earlier position usable. Reading
  // on through a file then costs at most one step per cluster.
  file->chainFirst = entry.cluster;
  file->chainIndex = at;
  file->chainCluster = current;
  file->chainGeneration = image->generation;
  *cluster = current;
  return 0;
}

}  // namespace

int checkCardEntryName(const std::string& name) {
  if (name.size() > MC_NAME_MAX) return FIO_ERR_NAMETOOLONG;
  for (char c : name) {
    // The cast matters where char is signed: bytes from 0x80 up, as in Shift-JIS names, would
    // otherwise be negative and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == '?' || c == '*' || c == 0x7F) return FIO_ERR_INVAL;
  }
  return name.empty() ? FIO_ERR_INVAL : 0;
}

int listImageFolder(CardImage* image, const char* path, std::vector<CardEntry>* entries) {
  entries->clear();
  Lookup found;
  int result = lookupOnCard(image, path, false, &found);
  if (result < 0) return result;
  if (!found.exists) return FIO_ERR_NOENT;
  Folder folder;
  if (found.isRoot) {
    // For the root, lookupPath has already opened the folder as parent, so it is taken over
    // instead of being read again.
    folder = std::move(found.parent);
  } else if ((found.entry.mode & CARD_MODE_FOLDER) == 0) {
    return FIO_ERR_NOTDIR;
  } else {
    result = openFolder(image, found.entry.cluster, found.entry.length, found.place, &folder);
    if (result < 0) return result;
  }
  // Starts at slot 0, unlike the searches, so "." and ".." are part of the listing.
  for (u32 i = 0; i < folder.entries; ++i) {
    CardEntry entry;
    result = readEntry(image, findEntryPlace(*image, folder, i), &entry);
    if (result < 0) {
      // A failure part way gives an empty list, so a caller cannot take a partial one for the
      // whole folder.
      entries->clear();
      return result;
    }
    if (entry.mode & CARD_MODE_EXISTS) entries->push_back(entry);
  }
  return 0;
}

// For the root the entry given is its "." entry.
int statImagePath(CardImage* image, const char* path, CardEntry* entry) {
  Lookup found;
  int result = lookupOnCard(image, path, false, &found);
  if (result < 0) return result;
  if (!found.exists) return FIO_ERR_NOENT;
  *entry = found.entry;
  return 0;
}

namespace {

int makeImageFolderNow(CardImage* image, const char* path) {
  Lookup found;
  int result = lookupOnCard(image, path, true, &found);
  if (result < 0) return result;
  // The root counts as existing too, so a path of "/" also ends here, before its empty name is
  // checked.
  if (found.exists) return FIO_ERR_EXIST;
  result = checkCardEntryName(found.name);
  if (result < 0) return result;
  u32 slot = 0;
  result = findFreeSlot(image, found.parent, &slot);
  if (result < 0) return result;
  // The new folder's clusters hold its "." and ".." entries.
  std::vector<u32> clusters;
  // Counts clusters for two entries: one where a cluster holds both, two where it holds a single
  // entry.
  if (!takeChain(image, divideUp(2 * CARD_ENTRY_BYTES, image->geometry.clusterBytes), &clusters))
    return finishChange(image, FIO_ERR_NOSPC);
  Folder created;
  // A stand-alone Folder with just its chain set, which is enough for findEntryPlace to locate the
  // first two slots.
  created.first = clusters[0];
  created.chain = clusters;
  CardEntry dot = makeNewEntry(*image, ".", CARD_MODE_NEW_FOLDER);
  // The "." entry points back to where the folder is listed: its cluster is the parent's first,
  // and the slot encoded with it below is the folder's slot in that parent.
  dot.cluster = found.parent.first;
  CardEntry dotDot = makeNewEntry(*image, "..", CARD_MODE_NEW_FOLDER);
  CardEntryPlace dotPlace = findEntryPlace(*image, created, 0);
  CardEntryPlace dotDotPlace = findEntryPlace(*image, created, 1);
  u8* dotData = changeCardPage(image, dotPlace.page, CARD_WRITE_NEW_DATA);
  u8* dotDotData = changeCardPage(image, dotDotPlace.page, CARD_WRITE_NEW_DATA);
  if (dotData == nullptr || dotDotData == nullptr) return finishChange(image, FIO_ERR_IO);
  encodeCardEntry(dot, slot, dotData + dotPlace.offset);
  encodeCardEntry(dotDot, 0, dotDotData + dotDotPlace.offset);
  CardEntry entry = makeNewEntry(*image, found.name, CARD_MODE_NEW_FOLDER);
  // The two entries just written; countEntryClusters and openFolder work out the size of the chain
  // from this.
  entry.length = 2;
  entry.cluster = clusters[0];
  // If the parent cannot take the entry, finishChange discards the new folder's clusters along
  // with it.
  return finishChange(image, placeEntry(image, &found.parent, slot, entry, 0));
}

}  // namespace

// The work is in a separate function so that each of its early returns still comes back through
// endChangeOperation, which pairs with the begin.
int makeImageFolder(CardImage* image, const char* path) {
  beginCardImageOperation(image);
  return endChangeOperation(image, makeImageFolderNow(image, path));
}

namespace {

// Within the pending change: the entry marked gone, its folder's own entry dated now, and its
// clusters given back (last). 0, or a negative result for finishChange.
int dropEntry(CardImage* image, const Lookup& found) {
  CardEntry gone = found.entry;
  // Deleting clears this one bit: name, length and cluster stay in the slot until findFreeSlot
  // hands it out again.
  gone.mode &= static_cast<u16>(~CARD_MODE_EXISTS);
  CardEntry own;
  int result = readEntry(image, found.parent.ownPlace, &own);
  if (result < 0) return result;
  own.modified = findCardNow(*image);
  if (!patchEntry(image, found.place, gone, CARD_WRITE_ENTRY) ||
      !patchEntry(image, found.parent.ownPlace, own, CARD_WRITE_OWNER))
    return FIO_ERR_IO;
  u32 count = countEntryClusters(*image, found.entry);
  // An entry without clusters, such as a file just created, has no chain to collect and is
  // finished here.
  return count > 0 ? freeChain(image, found.entry.cluster, count) : 0;
}

int deleteImageEntryNow(CardImage* image, const char* path) {
  Lookup found;
  int result = lookupOnCard(image, path, true, &found);
  if (result < 0) return result;
  if (found.isRoot) return FIO_ERR_ACCESS;
  if (!found.exists) return FIO_ERR_NOENT;
  // An open file goes on using its entry's place and clusters, which a deletion would give to
  // others.
  if (isPlaceOpen(*image, found.place)) return FIO_ERR_BUSY;
  if (found.entry.mode & CARD_MODE_FOLDER) {
    Folder folder;
    result = openFolder(image, found.entry.cluster, found.entry.length, found.place, &folder);
    if (result < 0) return result;
    // Slots with deleted entries do not keep a folder from being removed; one live entry past "."
    // and ".." does.
    for (u32 i = 2; i < folder.entries; ++i) {
      CardEntry entry;
      result = readEntry(image, findEntryPlace(*image, folder, i), &entry);
      if (result < 0) return result;
      if (entry.mode & CARD_MODE_EXISTS) return FIO_ERR_NOTEMPTY;
    }
  }
  return finishChange(image, dropEntry(image, found));
}

}  // namespace

int deleteImageEntry(CardImage* image, const char* path) {
  beginCardImageOperation(image);
  return endChangeOperation(image, deleteImageEntryNow(image, path));
}

namespace {

int setImageEntryInfoNow(CardImage* image, const char* path, const CardEntry& info) {
  Lookup found;
  int result = lookupOnCard(image, path, true, &found);
  if (result < 0) return result;
  if (found.isRoot) return FIO_ERR_ACCESS;
  if (!found.exists) return FIO_ERR_NOENT;
  constexpr u16 KIND = CARD_MODE_FILE | CARD_MODE_FOLDER | CARD_MODE_EXISTS;
  CardEntry entry = found.entry;
  // The bits that say what an entry is and that it exists stay as stored, and the others come from
  // the caller. Information taken from a folder therefore cannot turn a file into one. Length and
  // cluster are left alone as well.
  entry.mode = static_cast<u16>((info.mode & ~KIND) | (entry.mode & KIND));
  entry.created = info.created;
  entry.modified = info.modified;
  entry.attr = info.attr;
  return finishChange(image, patchEntry(image, found.place, entry, CARD_WRITE_ENTRY) ? 0 : FIO_ERR_IO);
}

}  // namespace

int setImageEntryInfo(CardImage* image, const char* path, const CardEntry& info) {
  beginCardImageOperation(image);
  return endChangeOperation(image, setImageEntryInfoNow(image, path, info));
}

namespace {

int renameImageEntryNow(CardImage* image, const char* from, const char* to) {
  std::string fromText = from;
  std::string toText = to;
  // The part before the last slash, without leading slashes: "/A/B" gives "A", while "/B" and "B"
  // both give "" for the root.
  auto folderOf = [](const std::string& path) {
    size_t start = path.find_first_not_of('/');
    size_t slash = path.rfind('/');
    return slash == std::string::npos || start == std::string::npos || slash < start
               ? std::string()
               : path.substr(start, slash - start);
  };
  // Renaming rewrites the name in the slot where the entry is, so it cannot move a file to another
  // folder.
  if (folderOf(fromText) != folderOf(toText)) return FIO_ERR_INVAL;
  Lookup source;
  int result = lookupOnCard(image, from, true, &source);
  if (result < 0) return result;
  if (source.isRoot) return FIO_ERR_ACCESS;
  if (!source.exists) return FIO_ERR_NOENT;
  if ((source.entry.mode & CARD_MODE_FOLDER) || isPlaceOpen(*image, source.place)) return FIO_ERR_BUSY;
  Lookup target;
  result = lookupOnCard(image, to, true, &target);
  if (result < 0) return result;
  if (target.isRoot || (target.exists && (target.entry.mode & CARD_MODE_FOLDER))) return FIO_ERR_ISDIR;
  // Both paths name the same entry. Going on would drop the target and with it the very file being
  // renamed.
  if (target.exists && target.place.page == source.place.page && target.place.offset == source.place.offset)
    return 0;
  result = checkCardEntryName(target.name);
  if (result < 0) return result;
  // One change: the old file under the new name goes (its entry, then its clusters, last), and the
  // renamed file takes the name after its entry is gone.
  CardWriteOrder nameOrder = CARD_WRITE_ENTRY;
  if (target.exists) {
    if (isPlaceOpen(*image, target.place)) return FIO_ERR_BUSY;
    result = dropEntry(image, target);
    if (result < 0) return finishChange(image, result);
    // With an old file to replace, the new name takes the later write order, after the entry that
    // is marked gone; with no such file it goes out as an ordinary entry change.
    nameOrder = CARD_WRITE_OWNER;
  }
  return finishChange(image, patchEntryName(image, source.place, target.name, nameOrder) ? 0 : FIO_ERR_IO);
}

}  // namespace

int renameImageEntry(CardImage* image, const char* from, const char* to) {
  beginCardImageOperation(image);
  return endChangeOperation(image, renameImageEntryNow(image, from, to));
}

namespace {

int openImageFileNow(CardImage* image, const char* path, int flags) {
  int access = flags & FIO_O_RDWR;
  // Reading has a bit of its own here, so flags with neither access bit are refused rather than
  // taken as read-only.
  if (access == 0) return FIO_ERR_INVAL;
  // Creating or truncating changes the card even when the file is opened just for reading, so a
  // read-only card refuses that too.
  bool writes = (access & FIO_O_WRONLY) != 0 || (flags & (FIO_O_CREAT | FIO_O_TRUNC)) != 0;
  int result = checkState(*image, writes);
  if (result < 0) return result;
  int handle = 0;
  while (handle < CARD_FILE_COUNT && image->files[handle].used) ++handle;
  // The handle is found before the card is touched, so a full table cannot leave behind a newly
  // created file that nobody has open.
  if (handle == CARD_FILE_COUNT) return FIO_ERR_MFILE;
  Lookup found;
  result = lookupPath(image, path, &found);
  if (result < 0) return result;
  if (found.isRoot || (found.exists && (found.entry.mode & CARD_MODE_FOLDER))) return FIO_ERR_ISDIR;
  if (!found.exists) {
    if ((flags & FIO_O_CREAT) == 0) return FIO_ERR_NOENT;
    result = checkCardEntryName(found.name);
    u32 slot = 0;
    if (result == 0) result = findFreeSlot(image, found.parent, &slot);
    if (result < 0) return result;
    CardEntry entry = makeNewEntry(*image, found.name, CARD_MODE_NEW_FILE);
    // A new file owns no cluster; the first write that stores bytes gives it one.
    entry.cluster = CARD_CHAIN_NONE;
    result = finishChange(image, placeEntry(image, &found.parent, slot, entry, 0));
    if (result < 0) return result;
    // Found after placeEntry, since the slot may lie in a cluster that was added to the folder's
    // chain just then.
    found.place = findEntryPlace(*image, found.parent, slot);
  } else if (!isFileChainSound(image, found.entry)) {
    return FIO_ERR_IO;
  } else if ((flags & FIO_O_TRUNC) && (access & FIO_O_WRONLY) && found.entry.cluster != CARD_CHAIN_NONE) {
    // Another handle on the same file could still be reading the clusters about to be freed.
    if (isPlaceOpen(*image, found.place)) return FIO_ERR_BUSY;
    u32 count = countEntryClusters(*image, found.entry);
    CardEntry emptied = found.entry;
    emptied.length = 0;
    emptied.cluster = CARD_CHAIN_NONE;
    emptied.modified = findCardNow(*image);
    // The entry lets go of its chain before the clusters are freed, so that no stored entry refers
    // to clusters that are already free.
    result = patchEntry(image, found.place, emptied, CARD_WRITE_ENTRY) ? 0 : FIO_ERR_IO;
    if (result == 0 && count > 0) result = freeChain(image, found.entry.cluster, count);
    result = finishChange(image, result);
    if (result < 0) return result;
  }
  CardFile& file = image->files[handle];
  // Resets everything the last user of this handle left, including its position and its remembered
  // cluster.
  file = CardFile();
  file.used = true;
  file.readable = (access & FIO_O_RDONLY) != 0;
  file.writable = (access & FIO_O_WRONLY) != 0;
  file.append = (flags & FIO_O_APPEND) != 0;
  file.place = found.place;
  return handle;
}

}  // namespace

// A file opened for writing is an operation until it is closed.
int openImageFile(CardImage* image, const char* path, int flags) {
  // Must agree with the test in openImageFileNow: a change made there without an operation around
  // it could not be taken back.
  bool writes = (flags & FIO_O_WRONLY) != 0 || (flags & (FIO_O_CREAT | FIO_O_TRUNC)) != 0;
  if (!writes) return openImageFileNow(image, path, flags);
  beginCardImageOperation(image);
  int handle = openImageFileNow(image, path, flags);
  if (handle < 0) return endChangeOperation(image, handle);
  // The operation stays open on success, and this flag tells closeImageFile to end it. Each such
  // handle must therefore be closed.
  image->files[handle].operation = true;
  return handle;
}

int closeImageFile(CardImage* image, int handle) {
  CardFile* file = findOpenFile(image, handle);
  if (file == nullptr) return FIO_ERR_BADF;
  // Copied first, because clearing the slot also clears the flag.
  bool operation = file->operation;
  *file = CardFile();
  return operation ? endCardImageOperation(image, true) : 0;
}

int readImageFile(CardImage* image, int handle, void* buffer, int size) {
  CardFile* file = findOpenFile(image, handle);
  if (file == nullptr || !file->readable) return FIO_ERR_BADF;
  if (buffer == nullptr || size < 0) return FIO_ERR_INVAL;
  CardEntry entry;
  int result = readEntry(image, file->place, &entry);
  if (result < 0) return result;
  if (file->position >= entry.length) return 0;
  const CardGeometry& geometry = image->geometry;
  // Stops at the end of the file: with length 1000 and position 900, a request for 512 bytes gets
  // 100.
  u32 want = std::min(static_cast<u32>(size), entry.length - file->position);
  u8* bytes = static_cast<u8*>(buffer);
  u32 done = 0;
  while (done < want) {
    u32 position = file->position + done;
    u32 cluster = 0;
    const u8* data = nullptr;
    // A failure here leaves data null, so a broken chain and an unreadable page are both handled
    // by the one check below.
    if (findFileCluster(image, file, entry, position / geometry.clusterBytes, &cluster) == 0) {
      u32 offset = position % geometry.clusterBytes;
      data = readCardPage(image, findClusterPage(*image, cluster) + offset / geometry.pageBytes);
    }
    if (data == nullptr) {
      result = FIO_ERR_IO;
      break;
    }
    u32 inPage = position % geometry.pageBytes;
    // Copies up to the end of a page at most. With 512-byte pages, 100 bytes from position 500 are
    // read as 12 and then 88.
    u32 count = std::min(want - done, geometry.pageBytes - inPage);
    std::memcpy(bytes + done, data + inPage, count);
    done += count;
  }
  file->position += done;
  // Bytes read before a failure are returned as a short count and the position moves past them;
  // the error itself shows when a call gets no bytes at all.
  return done > 0 || result == 0 ? static_cast<int>(done) : result;
}

int writeImageFile(CardImage* image, int handle, const void* buffer, int size) {
  CardFile* file = findOpenFile(image, handle);
  if (file == nullptr || !file->writable) return FIO_ERR_BADF;
  if (buffer == nullptr || size < 0) return FIO_ERR_INVAL;
  int result = checkState(*image, true);
  if (result < 0) return result;
  CardEntry entry;
  result = readEntry(image, file->place, &entry);
  if (result < 0) return result;
  const CardGeometry& geometry = image->geometry;
  // When appending, the start is the length just read from the entry, so the file's own position
  // plays no part.
  u32 start = file->append ? entry.length : file->position;
  // Added in 64 bits and cut at the largest position: 100 bytes at 0x7FFFFFF0 end at 0x7FFFFFFF,
  // and 15 are written.
  u32 end = static_cast<u32>(std::min<s64>(static_cast<s64>(start) + size, CARD_POSITION_MAX));
  if (size == 0 || end <= start) return 0;

  // Clusters the file has, and new ones for what goes past them.
  u32 have = entry.cluster == CARD_CHAIN_NONE ? 0 : divideUp(entry.length, geometry.clusterBytes);
  // With clusters of 1024, a file of 1500 bytes has 2. Writing 3000 more at its end reaches 4500,
  // which needs 5, so 3 are added.
  u32 need = divideUp(end, geometry.clusterBytes);
  std::vector<u32> added;
  if (need > have) {
    u32 last = 0;
    // The file's last cluster is looked up before anything is taken, so this failure can return
    // without discarding a change.
    if (have > 0 && findFileCluster(image, file, entry, have - 1, &last) < 0) return FIO_ERR_IO;
    for (u32 i = have; i < need; ++i) {
      u32 cluster = 0;
      // Running out of clusters is not a failure yet: those already taken are used for as much as
      // fits.
      if (!takeFreeCluster(image, &cluster)) break;
      if (!clearNewCluster(image, cluster) ||
          (!added.empty() &&
           !writeFatEntry(image, added.back(), cluster | CARD_FAT_TAKEN, CARD_WRITE_FAT_TAKE)))
        return finishChange(image, FIO_ERR_IO);
      added.push_back(cluster);
    }
    u64 room = static_cast<u64>(have + added.size()) * geometry.clusterBytes;
    if (room <= start) {
      discardCardChanges(image);  // the card is full: nothing fits
      return 0;
    }
    // A write that does not fit is shortened. If just 1 of the 3 clusters in the example above
    // could be had, room is 3072 and 1572 bytes are written.
    end = static_cast<u32>(std::min<u64>(end, room));
    if (!added.empty()) {
      // An empty file gets its first cluster through its entry; otherwise the old last cluster is
      // linked to the first new one.
      if (have == 0) {
        entry.cluster = added[0];
      } else if (!writeFatEntry(image, last, added[0] | CARD_FAT_TAKEN, CARD_WRITE_FAT_TAKE)) {
        return finishChange(image, FIO_ERR_IO);
      }
    }
  }

  // Bytes between the old end and the start read as zeroes; then the data.
  const u8* bytes = static_cast<const u8*>(buffer);
  // After a seek past the end, writing begins at the old end: with length 100 and start 300, bytes
  // 100 to 299 are zeroed first, as the last cluster may hold old bytes there.
  u32 from = std::min(entry.length, start);
  for (u32 position = from; position < end;) {
    u32 index = position / geometry.clusterBytes;
    u32 cluster = 0;
    // New clusters are taken straight from added, by index less have; the file's older ones are
    // found through its chain.
    bool isNew = index >= have;
    if (isNew) {
      cluster = added[index - have];
    } else if (findFileCluster(image, file, entry, index, &cluster) < 0) {
      return finishChange(image, FIO_ERR_IO);
    }
    u32 offset = position % geometry.clusterBytes;
    u32 page = findClusterPage(*image, cluster) + offset / geometry.pageBytes;
    u8* data = changeCardPage(image, page, isNew ? CARD_WRITE_NEW_DATA : CARD_WRITE_DATA);
    if (data == nullptr) return finishChange(image, FIO_ERR_IO);
    u32 inPage = position % geometry.pageBytes;
    u32 count = std::min(end - position, geometry.pageBytes - inPage);
    if (position < start) {
      // Ends the zeroed stretch exactly at start, even inside a page, so that the next round
      // copies from the buffer's first byte.
      count = std::min(count, start - position);
      std::memset(data + inPage, 0, count);
    } else {
      std::memcpy(data + inPage, bytes + (position - start), count);
    }
    position += count;
  }
  // Overwriting the middle of a file must not shorten it.
  entry.length = std::max(entry.length, end);
  entry.modified = findCardNow(*image);
  if (!patchEntry(image, file->place, entry, CARD_WRITE_ENTRY)) return finishChange(image, FIO_ERR_IO);
  result = commitCardChanges(image);
  // After a failed commit the position stays where it was, so the caller can try the same write
  // again.
  if (result < 0) return result;
  if (!added.empty()) {
    // Remembers the last cluster added, which is where the next write at the end begins its
    // search: with 2 clusters and 3 added, that is index 4.
    file->chainFirst = entry.cluster;
    file->chainIndex = have + static_cast<u32>(added.size()) - 1;
    file->chainCluster = added.back();
    file->chainGeneration = image->generation;
  }
  file->position = end;
  file->wrote = true;
  return static_cast<int>(end - start);
}

int seekImageFile(CardImage* image, int handle, int offset, int origin) {
  CardFile* file = findOpenFile(image, handle);
  if (file == nullptr) return FIO_ERR_BADF;
  // Held in 64 bits so that base plus offset cannot wrap before the range check.
  s64 base = 0;
  if (origin == FIO_SEEK_CUR) {
    base = file->position;
  } else if (origin == FIO_SEEK_END) {
    CardEntry entry;
    int result = readEntry(image, file->place, &entry);
    if (result < 0) return result;
    base = entry.length;
  } else if (origin != FIO_SEEK_SET) {
    return FIO_ERR_INVAL;
  }
  s64 target = base + offset;
  // Positions past the end are allowed: a read there returns 0, and a write fills the gap with
  // zeroes.
  if (target < 0 || target > CARD_POSITION_MAX) return FIO_ERR_INVAL;
  file->position = static_cast<u32>(target);
  return static_cast<int>(target);
}

int findImageFreeClusters(CardImage* image) {
  return countFreeClusters(image);
}
