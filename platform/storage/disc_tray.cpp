// The disc image in the emulated tray and the file service's handles on its files.
#include "platform/storage/disc_tray.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/host_basics.h"
#include "platform/base/iop_state.h"
#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "platform/printable.h"
#include "platform/storage/card_backend.h"
#include "platform/storage/device_table.h"
#include "platform/storage/host_files.h"

namespace {

constexpr const char* DISC_IMAGE_NAME = "cdrom.iso";

// What tells one file from another put in its place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  s64 modifiedNs = 0;
  // The status-change time catches a rewrite that put the old modification time back.
  s64 changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A cache of the last open. A failed open is kept too, with a null image, so the same bad file is
// neither opened nor reported again until its path or identity changes.
struct Tray {
  std::string path;  // the image's path as last opened
  FileIdentity identity;
  std::shared_ptr<const DiscImage> image;
  std::string failure;  // why the file there could not be opened
  // Goes up with each new file looked at, opened or not; the disc service compares it to notice a
  // swapped disc.
  u64 serial = 0;
};

// Each open file shares ownership of its image, so a handle keeps reading the old image after the
// tray has moved on to another.
struct DiscFile {
  std::shared_ptr<const DiscImage> image;  // null: a free slot
  int node = -1;
  u64 position = 0;
};

Tray tray;
std::vector<DiscFile> discFiles;

FileIdentity makeIdentity(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<s64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<s64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

void reportImageProblem(const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "cdrom (");
  printPrintable(stderr, path.c_str());
  std::fprintf(stderr, "): %s\n", problem.c_str());
}

// The pointer goes into discFiles, so it must not be held across an open, which can grow the
// vector and move its elements.
DiscFile* findDiscFile(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= discFiles.size() || discFiles[handle].image == nullptr)
    return nullptr;
  return &discFiles[handle];
}

int openOnDisc(int, const DevicePath& resolved, int flags) {
  // Checked first, so opening for writing fails as read-only even when the file does not exist.
  if (isOpenForWriting(flags)) return FIO_ERR_ROFS;
  std::shared_ptr<const DiscImage> image = findTrayImage();
  if (image == nullptr) return FIO_ERR_NOENT;
  int node = findDiscNode(*image, resolved.rest);
  if (node < 0) return FIO_ERR_NOENT;
  if (image->nodes[node].folder) return FIO_ERR_ISDIR;
  // Takes the lowest free slot; handles are indexes, so a closed number is given out again.
  size_t slot = 0;
  while (slot < discFiles.size() && discFiles[slot].image != nullptr) ++slot;
  if (slot == discFiles.size()) discFiles.emplace_back();
  discFiles[slot] = DiscFile{image, node, 0};
  return static_cast<int>(slot);
}

int closeOnDisc(int, int handle) {
  DiscFile* file = findDiscFile(handle);
  if (file == nullptr) return FIO_ERR_BADF;
  *file = DiscFile();
  return 0;
}

int readOnDisc(int, int handle, void* buffer, int size) {
  DiscFile* file = findDiscFile(handle);
  if (file == nullptr) return FIO_ERR_BADF;
  if (size <= 0) return 0;
  long count = readDiscNode(*file->image, file->image->nodes[file->node], file->position, buffer,
                            static_cast<size_t>(size));
  if (count < 0) return FIO_ERR_IO;
  // Moves by the bytes delivered, not those asked for, so a short read leaves the position right
  // behind its last byte.
  file->position += static_cast<u64>(count);
  return static_cast<int>(count);
}

int seekOnDisc(int, int handle, int offset, int origin) {
  DiscFile* file = findDiscFile(handle);
  if (file == nullptr) return FIO_ERR_BADF;
  // The base is 64-bit so that adding the offset cannot overflow; an unknown origin becomes -1 and
  // is refused. For a 1000-byte file, offset -100 from the end gives 900.
  s64 base = origin == FIO_SEEK_SET   ? 0
             : origin == FIO_SEEK_CUR ? static_cast<s64>(file->position)
             : origin == FIO_SEEK_END ? static_cast<s64>(file->image->nodes[file->node].size)
                                      : -1;
  if (base < 0) return FIO_ERR_INVAL;
  s64 position = base + offset;
  // A position past the end of the file is accepted as long as it fits.
  if (position < 0 || position > INT_MAX) return FIO_ERR_INVAL;  // the service's positions are 32-bit
  file->position = static_cast<u64>(position);
  return static_cast<int>(position);
}

int writeOnDisc(int, int, const void*, int) {
  return FIO_ERR_ROFS;
}

// The disc borrows the card backend's interface for its file calls, so the card-only entries need
// answers too: this one reports an absent card.
void probeNoCard(int, CardProbe* probe) {
  *probe = CardProbe();
}

int countNoClusters(int) {
  return 0;
}

int listOnDisc(int, const std::string&, std::vector<CardListing>*) {
  return FIO_ERR_NODEV;
}

int statOnDisc(int, const std::string&, CardListing*) {
  return FIO_ERR_NODEV;
}

int changeOnDisc(int, const std::string&) {
  return FIO_ERR_ROFS;
}

int removeOnDisc(int, const std::string&, bool) {
  return FIO_ERR_ROFS;
}

int renameOnDisc(int, const std::string&, const std::string&) {
  return FIO_ERR_ROFS;
}

// Nothing on a disc can change, so there is nothing to keep or take back.
int beginOnDisc(int) {
  return 0;
}

int endOnDisc(int, bool) {
  return 0;
}

// Filled by position, so the order must follow the members of CardBackend.
constexpr CardBackend discImageBackend = {
    "disc image", probeNoCard,  countNoClusters, listOnDisc,  statOnDisc,
    changeOnDisc, removeOnDisc, renameOnDisc,    openOnDisc,  closeOnDisc,
    readOnDisc,   writeOnDisc,  seekOnDisc,      beginOnDisc, endOnDisc,
};

}  // namespace

std::string findDiscImagePath() {
  // The option wins without a check that the file exists, so a wrong path means an empty tray, not
  // the folder.
  if (!hostOptions.discImage.empty()) return hostOptions.discImage;
  if (!consoleState.open) return {};
  std::string path = consoleState.folder + "/" + DISC_IMAGE_NAME;
  struct stat info;
  // lstat does not follow links, so a dangling link still counts as an image here; findTrayImage
  // then fails to stat it and the tray is empty.
  return ::lstat(path.c_str(), &info) == 0 ? path : std::string();
}

bool isDiscImageDevice(DeviceId device) {
  DeviceKind kind = findDeviceInfo(device).kind;
  return (kind == DEVICE_KIND_DISC || kind == DEVICE_KIND_CDROM) && !findDiscImagePath().empty();
}

// Stats the file on every call and opens it again only when path or identity differ from the last
// time, so callers can ask freely and always see the current disc.
std::shared_ptr<const DiscImage> findTrayImage() {
  std::string path = findDiscImagePath();
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    tray.image = nullptr;
    // Clearing the path makes the same file count as new when it comes back. The serial is left
    // alone, so it keeps rising.
    tray.path.clear();
    tray.failure.clear();
    return nullptr;
  }
  FileIdentity identity = makeIdentity(info);
  if (path == tray.path && identity == tray.identity) return tray.image;
  // Recorded before the open is tried, so that a failure is remembered for this file as well.
  tray.path = path;
  tray.identity = identity;
  tray.image = nullptr;
  tray.failure.clear();
  ++tray.serial;
  if (!S_ISREG(info.st_mode)) {
    tray.failure = std::string("is ") + describeHostKind(info.st_mode) + ", not a disc image";
  } else {
    tray.image = openDiscImage(path);
    if (tray.image == nullptr) tray.failure = "the image cannot be opened";
  }
  // An image that opened can still carry a problem; either kind is printed once per opening.
  std::string problem = tray.image != nullptr ? tray.image->problem : tray.failure;
  if (!problem.empty()) reportImageProblem(path, problem);
  return tray.image;
}

u64 findTrayImageSerial() {
  // Refreshes the tray first, so the serial belongs to the file there now.
  findTrayImage();
  return tray.serial;
}

std::string findDiscImageProblem() {
  std::shared_ptr<const DiscImage> image = findTrayImage();
  return image != nullptr ? image->problem : tray.failure;
}

const CardBackend& findDiscImageBackend() {
  return discImageBackend;
}

// The serial starts again from 0, so a serial remembered from before must be dropped too, as
// resetDiscState does. Handles still open become invalid and give FIO_ERR_BADF.
void resetDiscImages() {
  tray = Tray();
  discFiles.clear();
}
