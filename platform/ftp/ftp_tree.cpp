// The FTP server's file tree over the console's services (see ftp_tree.h).
#include "platform/ftp/ftp_tree.h"

#include <cstdio>
#include <cstring>

#include "platform/base/console_state.h"
#include "platform/base/host_basics.h"
#include "platform/base/iop_state.h"
#include "platform/disc.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "platform/usbmass.h"
#include "platform/xio.h"

namespace {

// Turns an FTP path into console service calls in two steps: the text is normalised against the
// current folder, then split into a device kind and the path inside it, and that place picks the
// service to call. Listing dispatches on the kind, and looking up one entry lists its parent
// folder and searches it by name. Changes first check that the place is writable and not a
// device's root, then build a console path, which for a partition mounts it first. The code keeps
// no state of its own, but reads the shared table of mounted partitions, so callers must hold the
// console throughout.
constexpr const char* FTP_ROOT_DEVICES[] = {"mc0", "mc1", "hdd0", "mass", "cdfs"};
constexpr int FTP_LIST_LIMIT = 4096;
constexpr int FTP_DISC_RECORD_LIMIT = 1024;
constexpr size_t FTP_NAME_MAX = 255;
constexpr size_t FTP_PATH_MAX = 1000;
// Indexed by unit number, in step with consoleState.mountedPartition: entry 1 is the unit whose
// partition stands in mountedPartition[1].
constexpr const char* FTP_UNITS[] = {"pfs0:", "pfs1:"};

bool isDotName(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// A fixed-size name field as a text (it need not be ended by a NUL).
std::string readNameField(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// The unit holding the partition, mounting it on a free unit when none does; the unit's index or
// negative. A unit the program mounted stays its own: the server takes only a free one.
int mountFtpPartition(const std::string& partition) {
  // Both units are searched before anything is mounted, so a partition already held by either one
  // is shared, not mounted a second time.
  for (int unit = 0; unit < 2; ++unit) {
    if (consoleState.mountedPartition[unit] == partition) return unit;
  }
  // Goes from pfs1 down, so pfs0 is taken only while pfs1 is in use. A failed mount is returned at
  // once without trying the other unit; busy means both hold other partitions.
  for (int unit = 1; unit >= 0; --unit) {
    if (!consoleState.mountedPartition[unit].empty()) continue;
    int result = mountUnit(FTP_UNITS[unit], ("hdd0:" + partition).c_str(), XIO_MOUNT_READWRITE);
    return result < 0 ? result : unit;
  }
  return FIO_ERR_BUSY;
}

int listCardFolder(const FtpPlace& place, std::vector<FtpEntry>* entries) {
  std::string pattern = "/" + place.rest + (place.rest.empty() ? "*" : "/*");
  std::vector<McDirEntry> table(FTP_LIST_LIMIT);
  int result = requestCardFolder(place.port, 0, pattern.c_str(), 0, FTP_LIST_LIMIT, table.data());
  // Another request of the program's still running: its result is not ours to take.
  if (result < 0) return FIO_ERR_BUSY;
  int found = 0;
  // The request only starts the listing. The table and found hold results once the wait reports 1,
  // so neither may be read before it.
  if (waitCardRequest(MC_WAIT_BLOCK, &found) != 1) return FIO_ERR_IO;
  if (found < 0) return found == MC_ERR_NOT_FOUND ? FIO_ERR_NOENT : FIO_ERR_IO;
  for (int i = 0; i < found && i < FTP_LIST_LIMIT; ++i) {
    const McDirEntry& card = table[i];
    FtpEntry entry;
    entry.name = readNameField(card.name, sizeof card.name);
    entry.folder = (card.attrFile & MC_ATTR_FOLDER) != 0;
    if (isDotName(entry.name.c_str())) continue;
    entry.size = card.fileSize;
    entry.modified = card.modified;
    entries->push_back(entry);
  }
  return 0;
}

// With partitions set, path is the disk itself and each entry kept counts as a folder; otherwise
// the mode bits decide. A folder that cannot be opened returns the service's own error.
int listXioFolder(const char* path, bool partitions, std::vector<FtpEntry>* entries) {
  int fd = openXioFolder(path);
  if (fd < 0) return fd;
  XioDirEntry dir;
  while (readXioFolder(fd, &dir) > 0) {
    FtpEntry entry;
    entry.name = readNameField(dir.name, sizeof dir.name);
    if (isDotName(entry.name.c_str())) continue;
    // On the disk's own list, entries with mode 0 and sub-partitions are left out, so a partition
    // made of several pieces shows once, under its main entry.
    if (partitions && (dir.stat.mode == 0 || (dir.stat.attr & XIO_ATTR_SUBPARTITION) != 0)) continue;
    entry.folder = partitions || (dir.stat.mode & XIO_MODE_FOLDER) != 0;
    // The size comes in two 32-bit halves. The cast has to come before the shift, which would
    // otherwise push the high half out: hisize 1 and size 0 give 4294967296.
    entry.size = dir.stat.size | static_cast<u64>(dir.stat.hisize) << 32;
    entry.modified = dir.stat.mtime;
    entries->push_back(entry);
  }
  closeXioFolder(fd);
  return 0;
}

// The file's size through the file service (the USB driver's listing gives none).
u64 findFileSize(const std::string& path) {
  int fd = openFile(path.c_str(), FIO_O_RDONLY);
  if (fd < 0) return 0;
  int size = seekFile(fd, 0, FIO_SEEK_END);
  closeFile(fd);
  return size > 0 ? static_cast<u64>(size) : 0;
}

int listUsbFolder(const FtpPlace& place, std::vector<FtpEntry>* entries) {
  std::string folder = "/" + place.rest + (place.rest.empty() ? "" : "/");
  UsbEntryRecord record;
  int more = readUsbFirstEntry(folder.c_str(), &record);
  if (more < 0) return FIO_ERR_NOENT;
  // The size limit counts from zero because listFtpFolder empties the list before calling.
  for (; more > 0 && entries->size() < FTP_LIST_LIMIT; more = readUsbNextEntry(&record)) {
    FtpEntry entry;
    entry.name = readNameField(record.name, sizeof record.name);
    entry.folder = (record.attr & USB_ATTR_FOLDER) != 0;
    if (isDotName(entry.name.c_str())) continue;
    entry.modified.day = record.day;
    entry.modified.month = record.month;
    // The year comes as two bytes: 0xD5 low and 0x07 high give 0x07D5, which is 2005.
    entry.modified.year = static_cast<u16>(record.yearLow | record.yearHigh << 8);
    entry.modified.hour = record.hour;
    entry.modified.minute = record.minute;
    entries->push_back(entry);
  }
  // Sizes are fetched in a second pass. The walk above passes no handle, so its position is the
  // service's own, and these opens wait until it has ended.
  for (FtpEntry& entry : *entries) {
    if (!entry.folder) entry.size = findFileSize("mass:" + folder + entry.name);
  }
  return 0;
}

// Entries from the disc keep a zeroed modified time, as none is taken from the records.
int listDiscFolder(const FtpPlace& place, std::vector<FtpEntry>* entries) {
  std::string folder = "/" + place.rest + (place.rest.empty() ? "" : "/");
  std::vector<DiscDirRecord> records(FTP_DISC_RECORD_LIMIT);
  int found = readDiscFolder(folder.c_str(), nullptr, 0, FTP_DISC_RECORD_LIMIT, records.data());
  if (found < 0) return FIO_ERR_NOENT;
  for (int i = 0; i < found && i < FTP_DISC_RECORD_LIMIT; ++i) {
    FtpEntry entry;
    entry.name = readNameField(records[i].name, sizeof records[i].name);
    entry.folder = (records[i].fileProperties & DISC_PROPERTY_FOLDER) != 0;
    if (isDotName(entry.name.c_str())) continue;
    entry.size = records[i].fileSize;
    entries->push_back(entry);
  }
  return 0;
}

// The place's parent and its last name; false for a device's root (or the tree's).
bool splitLastName(const FtpPlace& place, FtpPlace* parent, std::string* name) {
  if (place.rest.empty()) return false;
  *parent = place;
  // "SAVE/FILE" splits into the parent rest "SAVE" and the name "FILE"; "SAVE" alone leaves an
  // empty rest, the device's root. Kind, port and partition carry over with the copy.
  size_t slash = place.rest.rfind('/');
  *name = slash == std::string::npos ? place.rest : place.rest.substr(slash + 1);
  parent->rest = slash == std::string::npos ? std::string() : place.rest.substr(0, slash);
  return true;
}

}  // namespace

bool normaliseFtpPath(const std::string& cwd, const std::string& path, std::string* normal) {
  if (path.size() > FTP_PATH_MAX) return false;
  for (char c : path) {
    // Unsigned, so that bytes from 0x80 up pass; as a signed char they would be negative and fail
    // the control-byte test.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') return false;
  }
  std::vector<std::string> names;
  // A relative path is joined to cwd, so "../X" in "/mc0/SAVE" becomes "/mc0/SAVE/../X" and ends
  // as "/mc0/X". Doubled slashes, as when cwd is "/", give empty names that are skipped.
  std::string whole = path.empty() || path[0] != '/' ? cwd + "/" + path : path;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    std::string name = whole.substr(at, slash - at);
    at = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names.empty()) return false;  // above the root
      names.pop_back();
      continue;
    }
    // A colon ends the device part of a console path, so no name may bring one in.
    if (name.size() > FTP_NAME_MAX || name.find(':') != std::string::npos) return false;
    names.push_back(name);
  }
  // Written only after every name has passed, so a refused path leaves the caller's text as it
  // was.
  normal->clear();
  for (const std::string& name : names) *normal += "/" + name;
  if (normal->empty()) *normal = "/";
  return true;
}

// Works on the text alone and expects normaliseFtpPath's output; whether the file or partition
// exists shows only when a service is asked. "/mc1/SAVE/FILE" gives port 1 and rest "SAVE/FILE",
// and "/hdd0/PART/A/F" gives partition "PART" and rest "A/F". An unknown device returns false with
// the place reset to the root.
bool findFtpPlace(const std::string& normal, FtpPlace* place) {
  *place = FtpPlace();
  if (normal == "/") return true;
  size_t slash = normal.find('/', 1);
  std::string device = normal.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? std::string() : normal.substr(slash + 1);
  if (device == "mc0" || device == "mc1") {
    place->kind = FTP_PLACE_CARD;
    place->port = device[2] - '0';
  } else if (device == "hdd0") {
    if (rest.empty()) {
      place->kind = FTP_PLACE_HDD;
      return true;
    }
    size_t split = rest.find('/');
    place->kind = FTP_PLACE_PARTITION;
    place->partition = rest.substr(0, split);
    rest = split == std::string::npos ? std::string() : rest.substr(split + 1);
  } else if (device == "mass") {
    place->kind = FTP_PLACE_USB;
  } else if (device == "cdfs") {
    place->kind = FTP_PLACE_DISC;
  } else {
    return false;
  }
  place->rest = rest;
  return true;
}

bool isFtpPlaceWritable(const FtpPlace& place) {
  return place.kind == FTP_PLACE_CARD || place.kind == FTP_PLACE_PARTITION || place.kind == FTP_PLACE_USB;
}

int listFtpFolder(const FtpPlace& place, std::vector<FtpEntry>* entries) {
  entries->clear();
  switch (place.kind) {
    case FTP_PLACE_ROOT:
      for (const char* device : FTP_ROOT_DEVICES) {
        FtpEntry entry;
        entry.name = device;
        entry.folder = true;
        entries->push_back(entry);
      }
      return 0;
    case FTP_PLACE_CARD:
      return listCardFolder(place, entries);
    case FTP_PLACE_HDD:
      return listXioFolder("hdd0:", true, entries);
    case FTP_PLACE_PARTITION: {
      int unit = mountFtpPartition(place.partition);
      if (unit < 0) return unit;
      // The temporary string lives until the whole call returns, so the pointer from c_str() holds
      // for the listing.
      return listXioFolder((std::string(FTP_UNITS[unit]) + "/" + place.rest).c_str(), false, entries);
    }
    case FTP_PLACE_USB:
      return listUsbFolder(place, entries);
    case FTP_PLACE_DISC:
      return listDiscFolder(place, entries);
  }
  return FIO_ERR_NOENT;
}

int statFtpEntry(const FtpPlace& place, FtpEntry* entry) {
  *entry = FtpEntry();
  FtpPlace parent;
  std::string name;
  // The disk place never has a rest, so without this case it would be answered below as a folder
  // without a name.
  if (place.kind == FTP_PLACE_HDD && place.rest.empty()) {
    entry->name = "hdd0";
    entry->folder = true;
    return 0;
  }
  if (!splitLastName(place, &parent, &name)) {
    // A device's root (a partition's: its name in the partition list).
    if (place.kind == FTP_PLACE_PARTITION) {
      // The partition is looked up in the disk's list, which needs no mount.
      parent = FtpPlace();
      parent.kind = FTP_PLACE_HDD;
      name = place.partition;
    } else {
      // Answered without asking the device, so success here does not show that a card or drive is
      // present.
      entry->folder = true;
      return 0;
    }
  }
  std::vector<FtpEntry> entries;
  // One lookup costs a listing of the whole parent; on USB that also opens each file in it for its
  // size.
  int result = listFtpFolder(parent, &entries);
  if (result < 0) return result;
  for (const FtpEntry& found : entries) {
    if (found.name == name) {
      *entry = found;
      return 0;
    }
  }
  return FIO_ERR_NOENT;
}

// For a partition this does more than build text: it may mount a unit, which no code here
// releases. The root and the disk's partition list have no file path and give the is-a-folder
// error.
int findFtpFilePath(const FtpPlace& place, std::string* path) {
  switch (place.kind) {
    case FTP_PLACE_CARD:
      *path = "mc" + std::to_string(place.port) + ":/" + place.rest;
      return 0;
    case FTP_PLACE_PARTITION: {
      int unit = mountFtpPartition(place.partition);
      if (unit < 0) return unit;
      *path = std::string(FTP_UNITS[unit]) + "/" + place.rest;
      return 0;
    }
    case FTP_PLACE_USB:
      *path = "mass:/" + place.rest;
      return 0;
    case FTP_PLACE_DISC:
      *path = "cdfs:/" + place.rest;
      return 0;
    default:
      return FIO_ERR_ISDIR;
  }
}

int makeFtpFolder(const FtpPlace& place) {
  // The empty rest also refuses "/hdd0/PART", so partitions themselves are neither made here nor
  // removed below.
  if (!isFtpPlaceWritable(place) || place.rest.empty()) return FIO_ERR_ACCESS;
  std::string path;
  int result = findFtpFilePath(place, &path);
  if (result < 0) return result;
  return makeFolder(path.c_str());
}

int removeFtpEntry(const FtpPlace& place, bool folder) {
  if (!isFtpPlaceWritable(place) || place.rest.empty()) return FIO_ERR_ACCESS;
  std::string path;
  int result = findFtpFilePath(place, &path);
  if (result < 0) return result;
  return folder ? removeFolder(path.c_str()) : removeFile(path.c_str());
}

int renameFtpEntry(const FtpPlace& from, const FtpPlace& to) {
  if (!isFtpPlaceWritable(from) || !isFtpPlaceWritable(to) || from.rest.empty() || to.rest.empty())
    return FIO_ERR_ACCESS;
  // Both paths must lie on one device. Port and partition keep their defaults for kinds that do
  // not use them, so one comparison serves all kinds.
  if (from.kind != to.kind || from.port != to.port || from.partition != to.partition) return FIO_ERR_INVAL;
  std::string fromPath;
  std::string toPath;
  int result = findFtpFilePath(from, &fromPath);
  if (result >= 0) result = findFtpFilePath(to, &toPath);
  return result < 0 ? result : renameFile(fromPath.c_str(), toPath.c_str());
}
