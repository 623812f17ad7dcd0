// The two kinds of memory card a slot holds: a folder of the console folder, or a card image. Every
// host call made for a card stands here.
#include "platform/storage/card_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/base/console_state.h"
#include "platform/cardimage/card_image.h"
#include "platform/cardimage/card_store.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "platform/printable.h"
#include "platform/storage/folder_journal.h"
#include "platform/storage/host_files.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/open_handles.h"

namespace {

constexpr long long CARD_DEFAULT_CLUSTERS = 8192;  // an 8 MiB card
constexpr u64 CARD_ENTRIES_PER_CLUSTER = 2;        // a folder entry takes 512 bytes

// The card's folder name, which also begins its console.ini keys ("mc0.clusters").
const char* findCardKey(int port) {
  return findDeviceFolderName(findCardDevice(port));
}

bool isFullByFault(int port) {
  return readConsoleNumber(std::string("fault.") + findCardKey(port) + ".full", 0) != 0;
}

// ---- A folder card ----

std::string findCardFolder(int port) {
  return consoleState.folder + "/" + findCardKey(port);
}

int resolveOnCard(int port, const std::string& path, DevicePath* resolved) {
  std::string full = std::string(findCardKey(port)) + ":" + path;
  return resolveDevicePath(full.c_str(), resolved) < 0 ? FIO_ERR_NOENT : 0;
}

CardListing makeFolderListing(const HostEntry& entry) {
  CardListing listing;
  listing.name = entry.name;
  listing.folder = entry.folder;
  listing.mode = entry.folder ? CARD_MODE_NEW_FOLDER : CARD_MODE_NEW_FILE;
  listing.size = entry.folder ? 0 : static_cast<u32>(entry.size);
  listing.created = makeConsoleTime(entry.mtime);
  listing.modified = listing.created;
  return listing;
}

void probeFolderCard(int port, CardProbe* probe) {
  *probe = CardProbe();
  struct stat info;
  if (::stat(findCardFolder(port).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  probe->presence = CARD_FORMATTED;
  probe->identity[0] = info.st_dev;
  probe->identity[1] = info.st_ino;
}

int countFolderFreeClusters(int port) {
  if (isFullByFault(port)) return 0;
  long long clusters = readConsoleNumber(std::string(findCardKey(port)) + ".clusters", CARD_DEFAULT_CLUSTERS);
  // Files being written take room already, beyond the files they will replace.
  u64 used = countUsedUnits(findCardFolder(port), MC_CLUSTER_BYTES, CARD_ENTRIES_PER_CLUSTER) +
             countScratchUnits(port, MC_CLUSTER_BYTES, CARD_ENTRIES_PER_CLUSTER);
  return clusters > 0 && static_cast<u64>(clusters) > used
             ? static_cast<int>(static_cast<u64>(clusters) - used)
             : 0;
}

int listFolderCard(int port, const std::string& path, std::vector<CardListing>* entries) {
  entries->clear();
  DevicePath resolved;
  if (resolveOnCard(port, path, &resolved) < 0) return FIO_ERR_NOENT;
  std::vector<HostEntry> hostEntries;
  if (!listDeviceFolder(resolved, true, &hostEntries)) return FIO_ERR_NOENT;
  for (const HostEntry& entry : hostEntries) entries->push_back(makeFolderListing(entry));
  return 0;
}

int statFolderEntry(int port, const std::string& path, CardListing* entry) {
  DevicePath resolved;
  if (resolveOnCard(port, path, &resolved) < 0) return FIO_ERR_NOENT;
  HostEntry hostEntry;
  if (!statResolvedEntry(resolved, &hostEntry)) return FIO_ERR_NOENT;
  *entry = makeFolderListing(hostEntry);
  return 0;
}

// Every change goes through the card's journal (folder_journal.h): whole or not at all.
int makeFolderOnFolderCard(int port, const std::string& path) {
  DevicePath resolved;
  if (resolveOnCard(port, path, &resolved) < 0) return FIO_ERR_NOENT;
  return makeFolderCardFolder(port, resolved);
}

int removeOnFolderCard(int port, const std::string& path, bool folder) {
  DevicePath resolved;
  if (resolveOnCard(port, path, &resolved) < 0) return FIO_ERR_NOENT;
  return removeFolderCardEntry(port, resolved, folder);
}

int renameOnFolderCard(int port, const std::string& from, const std::string& to) {
  DevicePath fromPath;
  DevicePath toPath;
  if (resolveOnCard(port, from, &fromPath) < 0 || resolveOnCard(port, to, &toPath) < 0) return FIO_ERR_NOENT;
  return renameFolderCardFile(port, fromPath, toPath);
}

// A file only read is the host file itself; one opened to be changed is a scratch file that takes
// its place when closed.
int openOnFolderCard(int port, const DevicePath& resolved, int flags) {
  return isOpenForWriting(flags) ? openFolderCardFile(port, resolved, flags) : openHostFile(resolved, flags);
}

int closeOnFolderCard(int, int handle) {
  if (isFolderCardScratch(handle)) return closeFolderCardScratch(handle);
  return ::close(handle) == 0 ? 0 : FIO_ERR_IO;
}

int readOnFolderCard(int, int handle, void* buffer, int size) {
  if (isFolderCardScratch(handle)) return readFolderCardScratch(handle, buffer, size);
  return readHostFile(handle, buffer, size);
}

// Growing a file takes whole clusters from the free ones: as much as fits is written.
int writeOnFolderCard(int port, int handle, const void* buffer, int size) {
  u64 fileSize = 0;
  u64 position = 0;
  if (!findFolderCardScratchFacts(handle, &fileSize, &position)) return FIO_ERR_BADF;
  u64 allocated = (fileSize + MC_CLUSTER_BYTES - 1) / MC_CLUSTER_BYTES * MC_CLUSTER_BYTES;
  u64 end = position + static_cast<u64>(size);
  u64 allowed = static_cast<u64>(size);
  if (end > allocated) {
    u64 room = allocated + static_cast<u64>(std::max(0, countFolderFreeClusters(port))) * MC_CLUSTER_BYTES;
    allowed = room > position ? std::min(allowed, room - position) : 0;
  }
  return writeFolderCardScratch(handle, buffer, static_cast<int>(allowed));
}

int seekOnFolderCard(int, int handle, int offset, int origin) {
  if (isFolderCardScratch(handle)) return seekFolderCardScratch(handle, offset, origin);
  return seekHostFile(handle, offset, origin);
}

// A folder card keeps a modification time alone: the host has no creation time to set and no
// attribute word (its entries list as the console makes them).
int setInfoOnFolderCard(int port, const std::string& path, const CardListing& info, unsigned flags) {
  DevicePath resolved;
  if (resolveOnCard(port, path, &resolved) < 0) return FIO_ERR_NOENT;
  HostEntry hostEntry;
  if (!statResolvedEntry(resolved, &hostEntry)) return FIO_ERR_NOENT;
  if ((flags & MC_SET_MODIFIED) == 0 || info.modified.year == 0) return 0;
  return setFolderCardTime(port, resolved, findConsoleSeconds(info.modified));
}

}  // namespace

const CardBackend folderCardBackend = {
    "folder",         probeFolderCard,        countFolderFreeClusters, listFolderCard,
    statFolderEntry,  makeFolderOnFolderCard, removeOnFolderCard,      renameOnFolderCard,
    openOnFolderCard, closeOnFolderCard,      readOnFolderCard,        writeOnFolderCard,
    seekOnFolderCard, beginFolderCardJournal, endFolderCardJournal,    setInfoOnFolderCard,
};

namespace {

// ---- A card image ----

struct ImageSlot {
  bool opened = false;
  std::string path;
  CardImage image;
  u64 openings = 0;      // how often the slot opened an image: a reopened image is a new card
  std::string reported;  // the problem last shown, so that it is shown once
};

ImageSlot imageSlots[MC_PORT_COUNT];

}  // namespace

void closeCardImageSlot(int port) {
  ImageSlot& slot = imageSlots[port];
  if (!slot.opened) return;
  noteStorageChange();
  // The file service's handles on the card go with it.
  closeHandlesOnUnit(findCardDevice(port));
  closeCardImage(&slot.image);
  slot.image = CardImage();
  slot.opened = false;
}

// The slot's image, opened again when another program changed or replaced the file.
CardImage* refreshCardImageSlot(int port) {
  ImageSlot& slot = imageSlots[port];
  std::string path = probeCardImagePath(port);
  if (slot.opened && (slot.path != path || hasCardImageChanged(slot.image))) closeCardImageSlot(port);
  if (!slot.opened) {
    slot.path = path;
    slot.image = CardImage();
    int result = openCardImage(path, &slot.image);
    slot.opened = result == 0;
    ++slot.openings;
    noteStorageChange();  // another card, or another program's change to it
    std::string problem = result == FIO_ERR_NOENT ? std::string()
                          : result < 0            ? "the image file cannot be read"
                                                  : slot.image.problem;
    if (!problem.empty() && problem != slot.reported) {
      // Named as the console names the slot; paths and entry names may hold control bytes.
      std::fprintf(stderr, "%s (", findCardKey(port));
      printPrintable(stderr, path.c_str());
      std::fputs("): ", stderr);
      printPrintable(stderr, problem.c_str());
      std::fputc('\n', stderr);
    }
    slot.reported = problem;
  }
  return slot.opened ? &slot.image : nullptr;
}

namespace {

bool isServed(const CardImage* image) {
  return image != nullptr && (image->state == CARD_STATE_READY || image->state == CARD_STATE_READ_ONLY);
}

CardListing makeImageListing(const CardEntry& entry) {
  CardListing listing;
  listing.name.assign(entry.name, strnlen(entry.name, MC_NAME_MAX));
  listing.folder = (entry.mode & CARD_MODE_FOLDER) != 0;
  listing.mode = entry.mode;
  listing.size = listing.folder ? 0 : entry.length;
  // The card keeps Japan time; the console's clock, as a folder card shows it, is the host's.
  listing.created = makeConsoleTime(findCardSeconds(entry.created));
  listing.modified = makeConsoleTime(findCardSeconds(entry.modified));
  return listing;
}

void probeImageCard(int port, CardProbe* probe) {
  *probe = CardProbe();
  CardImage* image = refreshCardImageSlot(port);
  if (image == nullptr || image->state == CARD_STATE_NONE) return;
  probe->presence = isServed(image) ? CARD_FORMATTED : CARD_UNFORMATTED;
  probe->identity[0] = image->hostDevice;
  probe->identity[1] = image->hostInode;
  probe->identity[2] = imageSlots[port].openings;
}

int countImageCardFreeClusters(int port) {
  CardImage* image = refreshCardImageSlot(port);
  if (!isServed(image) || isFullByFault(port)) return 0;
  return std::max(0, findImageFreeClusters(image));
}

int listImageCard(int port, const std::string& path, std::vector<CardListing>* entries) {
  entries->clear();
  CardImage* image = refreshCardImageSlot(port);
  if (!isServed(image)) return FIO_ERR_IO;
  std::vector<CardEntry> cardEntries;
  int result = listImageFolder(image, path.c_str(), &cardEntries);
  if (result < 0) return result;
  for (const CardEntry& entry : cardEntries) entries->push_back(makeImageListing(entry));
  return 0;
}

int statImageEntry(int port, const std::string& path, CardListing* entry) {
  CardImage* image = refreshCardImageSlot(port);
  if (!isServed(image)) return FIO_ERR_IO;
  CardEntry cardEntry;
  int result = statImagePath(image, path.c_str(), &cardEntry);
  if (result == 0) *entry = makeImageListing(cardEntry);
  return result;
}

int makeFolderOnImage(int port, const std::string& path) {
  CardImage* image = refreshCardImageSlot(port);
  return isServed(image) ? makeImageFolder(image, path.c_str()) : FIO_ERR_IO;
}

int removeOnImage(int port, const std::string& path, bool folder) {
  CardImage* image = refreshCardImageSlot(port);
  if (!isServed(image)) return FIO_ERR_IO;
  CardEntry entry;
  int result = statImagePath(image, path.c_str(), &entry);
  if (result < 0) return result;
  if (folder != ((entry.mode & CARD_MODE_FOLDER) != 0)) return folder ? FIO_ERR_NOTDIR : FIO_ERR_ISDIR;
  return deleteImageEntry(image, path.c_str());
}

int renameOnImage(int port, const std::string& from, const std::string& to) {
  CardImage* image = refreshCardImageSlot(port);
  return isServed(image) ? renameImageEntry(image, from.c_str(), to.c_str()) : FIO_ERR_IO;
}

int openOnImage(int port, const DevicePath& resolved, int flags) {
  CardImage* image = refreshCardImageSlot(port);
  return isServed(image) ? openImageFile(image, resolved.rest.c_str(), flags) : FIO_ERR_IO;
}

// An open file keeps to the image it was opened on: these do not look for another program's change.
int closeOnImage(int port, int handle) {
  return imageSlots[port].opened ? closeImageFile(&imageSlots[port].image, handle) : FIO_ERR_BADF;
}

int readOnImage(int port, int handle, void* buffer, int size) {
  return imageSlots[port].opened ? readImageFile(&imageSlots[port].image, handle, buffer, size)
                                 : FIO_ERR_BADF;
}

int writeOnImage(int port, int handle, const void* buffer, int size) {
  if (!imageSlots[port].opened) return FIO_ERR_BADF;
  if (hasCardImageChanged(imageSlots[port].image)) return FIO_ERR_IO;  // never over another program's change
  return writeImageFile(&imageSlots[port].image, handle, buffer, size);
}

int seekOnImage(int port, int handle, int offset, int origin) {
  return imageSlots[port].opened ? seekImageFile(&imageSlots[port].image, handle, offset, origin)
                                 : FIO_ERR_BADF;
}

// The card's own journal makes the operation whole (card_image.h); a card not served has nothing to do.
int beginImageOperation(int port) {
  CardImage* image = refreshCardImageSlot(port);
  if (isServed(image)) beginCardImageOperation(image);
  return 0;
}

// The image the operation began on, unless another card or another program's version was put in
// since (it ended with the old one).
int endImageOperation(int port, bool keep) {
  ImageSlot& slot = imageSlots[port];
  return slot.opened ? endCardImageOperation(&slot.image, keep) : 0;
}

// The card stores the times in Japan time; the kind bits of the mode stay the entry's own.
int setInfoOnImage(int port, const std::string& path, const CardListing& info, unsigned flags) {
  CardImage* image = refreshCardImageSlot(port);
  if (!isServed(image)) return FIO_ERR_IO;
  CardEntry entry;
  int result = statImagePath(image, path.c_str(), &entry);
  if (result < 0) return result;
  if (flags & MC_SET_ATTR) entry.mode = info.mode;
  if ((flags & MC_SET_CREATED) && info.created.year != 0)
    entry.created = makeCardTime(findConsoleSeconds(info.created));
  if ((flags & MC_SET_MODIFIED) && info.modified.year != 0)
    entry.modified = makeCardTime(findConsoleSeconds(info.modified));
  return setImageEntryInfo(image, path.c_str(), entry);
}

}  // namespace

const CardBackend imageCardBackend = {
    "image",        probeImageCard,      countImageCardFreeClusters,
    listImageCard,  statImageEntry,      makeFolderOnImage,
    removeOnImage,  renameOnImage,       openOnImage,
    closeOnImage,   readOnImage,         writeOnImage,
    seekOnImage,    beginImageOperation, endImageOperation,
    setInfoOnImage,
};

bool isCardImageSlotOpen(int port) {
  return port >= 0 && port < MC_PORT_COUNT && imageSlots[port].opened;
}

const std::string& findReportedCardImageProblem(int port) {
  return imageSlots[port].reported;
}

void resetCardImageSlots() {
  for (int port = 0; port < MC_PORT_COUNT; ++port) {
    closeCardImageSlot(port);
    imageSlots[port] = ImageSlot();
  }
}
