// The disc in the emulated tray (console/cdrom/, or a disc image: platform/discimage/): the disc-type
// query and the disc file-system service.
#include "platform/disc.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/storage/disc_tray.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/storage/host_files.h"
#include "platform/storage/services.h"

namespace {

// How many queries report detection after a disc change when the setting disc.detect_reads gives
// no other number.
constexpr long long DISC_DETECT_READS_DEFAULT = 30;
constexpr u32 DISC_FIRST_FILE_LBA = 24;  // past the volume descriptors, where ISO 9660 files begin
constexpr u32 DISC_SECTOR_BYTES = 2048;

// What the disc service remembers between calls. A disc counts as new when none was present at the
// last look or when the image serial differs, and that starts the detection countdown.
struct DiscState {
  bool libraryReady = false;
  bool serviceBound = false;
  bool present = false;      // as the last query saw it
  long long detectLeft = 0;  // queries still answered with DISC_TYPE_DETECT
  u64 imageSerial = 0;       // the disc image the last query saw
};

DiscState discState;

// With an image path set, only an image that opens counts as a disc; there is no falling back to
// the folder. Without one, the folder is a disc as soon as it holds at least one entry.
bool isDiscInTray() {
  if (consoleState.open && !findDiscImagePath().empty()) return findTrayImage() != nullptr;
  std::vector<HostEntry> entries;
  return consoleState.open &&
         listHostFolder(consoleState.folder + "/" + findDeviceFolderName(DEVICE_CDFS), &entries) &&
         !entries.empty();
}

// The DVD flag matters only for a PS2 boot disc.
int findImageType(const DiscImage& image) {
  if (image.boot == DISC_BOOT_PS2) return image.dvd ? DISC_TYPE_PS2_DVD : DISC_TYPE_PS2_CD;
  if (image.boot == DISC_BOOT_PS1) return DISC_TYPE_PS1_CD;
  return DISC_TYPE_UNKNOWN;
}

// An image tells its own type, so the setting disc.type is read only for a folder: "cd", "dvd" or
// nothing (taken as DVD), else a number.
int findIdentifiedType() {
  if (!findDiscImagePath().empty()) {
    std::shared_ptr<const DiscImage> image = findTrayImage();
    return image != nullptr ? findImageType(*image) : DISC_TYPE_NONE;
  }
  std::string type = readConsoleSetting("disc.type");
  if (type == "cd") return DISC_TYPE_PS2_CD;
  if (type.empty() || type == "dvd") return DISC_TYPE_PS2_DVD;
  return static_cast<int>(readConsoleNumber("disc.type", DISC_TYPE_PS2_DVD));
}

// Folders pass every filter, so a caller can still descend into them. The filter's leading dot is
// optional and case is ignored: "elf" and ".elf" both match "A.B.ELF", as only the part after the
// last dot counts.
bool matchesExtension(const HostEntry& entry, const char* extension) {
  if (extension == nullptr || *extension == '\0' || entry.folder) return true;
  std::string wanted = extension[0] == '.' ? extension + 1 : extension;
  size_t dot = entry.name.rfind('.');
  return dot != std::string::npos && ::strcasecmp(entry.name.c_str() + dot + 1, wanted.c_str()) == 0;
}

// The size is cut to 32 bits here, so a caller with larger sizes clamps them first. Fields not set
// stay zero.
DiscDirRecord makeRecord(const std::string& name, bool folder, u64 size, u32 lba) {
  DiscDirRecord record{};
  record.fileLba = lba;
  record.fileSize = static_cast<u32>(size);
  record.fileProperties = folder ? DISC_PROPERTY_FOLDER : 0;
  std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
  return record;
}

// A folder of the disc image: "." and ".." (the folder itself), then its entries.
int readImageFolder(const DiscImage& image, const std::string& rest, const char* extension, int maxEntries,
                    DiscDirRecord* records) {
  int folder = findDiscNode(image, rest);
  if (folder < 0 || !image.nodes[folder].folder) return -1;
  const DiscNode& node = image.nodes[folder];
  u32 folderLba = node.extents.empty() ? 0 : static_cast<u32>(node.extents[0].lsn);
  int count = 0;
  // The two dot entries count toward maxEntries and skip the extension filter.
  for (const char* dot : {".", ".."}) {
    if (count < maxEntries) records[count++] = makeRecord(dot, true, 0, folderLba);
  }
  for (int child : node.children) {
    if (count >= maxEntries) break;
    const DiscNode& entry = image.nodes[child];
    HostEntry asHost{entry.name, entry.folder, entry.size, entry.mtime};
    // A name needs room for its terminator. One that does not fit is left out, because a shortened
    // name would not match any file on the disc.
    if (entry.name.size() >= sizeof(DiscDirRecord::name) || !matchesExtension(asHost, extension)) continue;
    u32 lba = entry.extents.empty() ? 0 : static_cast<u32>(entry.extents[0].lsn);
    // Clamped so that a size of 4 GiB or more does not wrap to a small number.
    records[count++] = makeRecord(entry.name, entry.folder, std::min<u64>(entry.size, UINT32_MAX), lba);
  }
  return count;
}

}  // namespace

// Images are dropped before the tray is looked at, so the image is opened afresh. The disc found
// is recorded as already seen, so the first query after a reset skips the detection phase. For a
// folder the serial is 0 here, as queryDiscType expects.
void resetDiscState() {
  resetDiscImages();
  discState = DiscState();
  discState.present = isDiscInTray();
  discState.imageSerial = discState.present ? findTrayImageSerial() : 0;
}

int initDiscLibrary(int) {
  discState.libraryReady = true;
  return 1;
}

int queryDiscType() {
  if (!consoleState.open) return DISC_TYPE_NONE;
  bool present = isDiscInTray();
  if (!present) {
    discState.present = false;
    discState.detectLeft = 0;
    return DISC_TYPE_NONE;
  }
  // Another image in the tray's place is another disc.
  u64 serial = findDiscImagePath().empty() ? 0 : findTrayImageSerial();
  // The countdown starts on this query and is used up below: with 30 reads, queries 1 to 30 answer
  // DISC_TYPE_DETECT and the 31st gives the type.
  if (!discState.present || serial != discState.imageSerial) {
    discState.present = true;
    discState.imageSerial = serial;
    discState.detectLeft = readConsoleNumber("disc.detect_reads", DISC_DETECT_READS_DEFAULT);
  }
  if (discState.detectLeft > 0) {
    --discState.detectLeft;
    return DISC_TYPE_DETECT;
  }
  return findIdentifiedType();
}

int bindDiscService() {
  if (!consoleState.open) return -1;
  if (!isIopServiceReady(IOP_SERVICE_DISC)) return IOP_BIND_NOT_READY;
  discState.serviceBound = true;
  return 0;
}

// Needs bindDiscService first. A maxEntries of 0 is valid, even with null records, and gives 0.
int readDiscFolder(const char* path, const char* extension, int, int maxEntries, DiscDirRecord* records) {
  if (!discState.serviceBound || path == nullptr || maxEntries < 0 ||
      (maxEntries > 0 && records == nullptr)) {
    return -1;
  }
  // The path comes without a device, so the prefix is added for the common resolver.
  std::string full = std::string(findDeviceInfo(DEVICE_CDFS).prefix) + path;
  DevicePath resolved;
  if (resolveDevicePath(full.c_str(), &resolved) < 0) return -1;
  if (isDiscImageDevice(DEVICE_CDFS)) {
    std::shared_ptr<const DiscImage> image = findTrayImage();
    return image != nullptr ? readImageFolder(*image, resolved.rest, extension, maxEntries, records) : -1;
  }
  std::vector<HostEntry> entries;
  if (!listDeviceFolder(resolved, true, &entries)) return -1;
  int count = 0;
  u32 lba = DISC_FIRST_FILE_LBA;
  for (const HostEntry& entry : entries) {
    if (count >= maxEntries) break;
    if (entry.name.size() >= sizeof(DiscDirRecord::name) || !matchesExtension(entry, extension)) continue;
    records[count++] = makeRecord(entry.name, entry.folder, entry.size, lba);
    // Files in a host folder have no sector, so increasing ones are made up. A 5000-byte file
    // takes 3 sectors plus 1, so after sector 24 the next entry gets 28. Skipped entries take up
    // none, so the numbers depend on the filter.
    lba += static_cast<u32>((entry.size + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES) + 1;
  }
  return count;
}

int stopDisc() {
  return discState.serviceBound ? 0 : -1;
}

// Ends the detection phase at once: with the countdown cleared and the serial recorded, the next
// queryDiscType gives the type unless the disc changes again.
int waitDiscReady(int) {
  if (!discState.serviceBound) return -1;
  if (!isDiscInTray()) return DISC_NOT_READY;
  discState.present = true;
  discState.detectLeft = 0;
  discState.imageSerial = findDiscImagePath().empty() ? 0 : findTrayImageSerial();
  return DISC_READY;
}

int flushDiscCache() {
  return discState.serviceBound ? 0 : -1;
}

// Text that does not fit is cut, and the result is terminated; a null buffer or a size of 0 or
// less leaves everything untouched.
void readDiscProblem(char* text, int size) {
  if (text == nullptr || size <= 0) return;
  std::snprintf(text, static_cast<size_t>(size), "%s", findDiscImageProblem().c_str());
}
