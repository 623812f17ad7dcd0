// A disc image's ISO 9660 file system, indexed once through libiso9660 (libcdio).
#include "platform/discimage/disc_image.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

namespace {

constexpr u64 DISC_DESCRIPTOR_SECTOR = 16;        // the first volume descriptor
constexpr u64 DISC_DESCRIPTOR_LAST = 64;          // where the search for more descriptors gives up
constexpr u64 DISC_CD_SECTORS_MAX = 360000;       // an 80-minute CD; a larger volume is a DVD
constexpr int DISC_FOLDER_DEPTH_MAX = 64;         // deeper folders are left out
constexpr size_t DISC_NODES_MAX = 400000;         // entries indexed per tree
constexpr u64 DISC_FOLDER_BYTES_MAX = 64u << 20;  // a folder's records read at most
constexpr size_t DISC_SYSTEM_CNF_MAX = 64 * 1024;
constexpr size_t DISC_RECORD_HEADER = 33;  // a directory record up to its name

u32 readLe32(const u8* bytes) {
  return static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 | static_cast<u32>(bytes[2]) << 16 |
         static_cast<u32>(bytes[3]) << 24;
}

void noteProblem(DiscImage* image, const std::string& text) {
  if (image->problem.empty()) image->problem = text;
}

// Reads exactly size bytes at offset; false past the end of the file or on a host error.
bool readImageBytes(const DiscImage& image, u64 offset, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t count =
        ::pread(image.fd, static_cast<u8*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

bool isInsideImage(const DiscImage& image, u64 lsn, u64 bytes) {
  u64 limit = image.fileBytes / DISC_IMAGE_SECTOR_BYTES;
  if (lsn > limit) return false;
  return bytes <= (limit - lsn) * DISC_IMAGE_SECTOR_BYTES + image.fileBytes % DISC_IMAGE_SECTOR_BYTES;
}

// An ISO 9660 name without its ";N" version and the dot of an empty extension ("README." -> "README").
std::string trimIsoName(std::string name) {
  size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos) name.resize(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// A name an entry may carry: not empty, no "/" or control byte, not "." or "..".
bool isUsableName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || static_cast<u8>(c) < 0x20; });
}

// One directory record as the image holds it: its ISO 9660 name and whether more extents follow.
struct RawRecord {
  std::string isoName;
  bool moreExtents = false;
};

// A folder's records in the disc's order, without "." and "..": the ISO 9660 names the library
// replaces by Rock Ridge names, and the multi-extent flags it does not give.
std::vector<RawRecord> readRawRecords(const DiscImage& image, u64 lsn, u64 bytes) {
  std::vector<RawRecord> records;
  bytes = std::min(bytes, DISC_FOLDER_BYTES_MAX);
  std::vector<u8> data(static_cast<size_t>(bytes));
  if (bytes == 0 || !readImageBytes(image, lsn * DISC_IMAGE_SECTOR_BYTES, data.data(), data.size()))
    return records;
  size_t offset = 0;
  while (offset < data.size()) {
    size_t length = data[offset];
    size_t sectorEnd = (offset / DISC_IMAGE_SECTOR_BYTES + 1) * DISC_IMAGE_SECTOR_BYTES;
    if (length == 0) {  // the rest of the sector is padding
      offset = sectorEnd;
      continue;
    }
    if (length < DISC_RECORD_HEADER + 1 || offset + length > std::min(sectorEnd, data.size())) break;
    size_t nameLength = data[offset + 32];
    if (DISC_RECORD_HEADER + nameLength > length) break;
    const char* name = reinterpret_cast<const char*>(&data[offset + DISC_RECORD_HEADER]);
    bool dot = nameLength == 1 && (name[0] == '\0' || name[0] == '\1');
    if (!dot)
      records.push_back({trimIsoName(std::string(name, nameLength)), (data[offset + 25] & 0x80) != 0});
    offset += length;
  }
  return records;
}

s64 findEpochSeconds(struct tm time) {
  long offset = time.tm_gmtoff;
  return static_cast<s64>(::timegm(&time)) - offset;
}

void silenceLibraryLog(cdio_log_level_t, const char*) {}

struct TreeWalk {
  DiscImage* image;
  iso9660_t* iso;
  bool joliet;
  bool rockRidgeSeen = false;
  size_t nodesLeft = DISC_NODES_MAX;
  std::set<u64> foldersSeen;  // folder extents met on this walk: one met again loops back
};

void walkFolder(TreeWalk* walk, int folder, const std::string& libraryPath, u64 lsn, u64 bytes, int depth) {
  DiscImage* image = walk->image;
  CdioList_t* list = iso9660_ifs_readdir(walk->iso, libraryPath.c_str());
  if (list == nullptr) {
    noteProblem(image, "a folder cannot be read (" + libraryPath + ")");
    return;
  }
  std::vector<RawRecord> raw = walk->joliet ? std::vector<RawRecord>() : readRawRecords(*image, lsn, bytes);
  std::vector<iso9660_stat_t*> stats;
  for (CdioListNode_t* item = _cdio_list_begin(list); item != nullptr; item = _cdio_list_node_next(item)) {
    auto* stat = static_cast<iso9660_stat_t*>(_cdio_list_node_data(item));
    std::string name = stat->filename;
    if (name == "." || name == ".." || (name.size() == 1 && (name[0] == '\0' || name[0] == '\1'))) continue;
    stats.push_back(stat);
  }
  bool rawMatches = raw.size() == stats.size();
  std::set<std::string> namesSeen;
  struct PendingFolder {
    int node;
    u64 lsn;
    u64 bytes;
  };
  std::vector<PendingFolder> subfolders;
  for (size_t i = 0; i < stats.size(); ++i) {
    const iso9660_stat_t* stat = stats[i];
    if (stat->rr.b3_rock == yep) walk->rockRidgeSeen = true;
    std::string name = walk->joliet ? std::string(stat->filename) : trimIsoName(stat->filename);
    if (stat->rr.b3_rock == yep) name = stat->filename;  // a Rock Ridge name keeps its dots
    bool isFolder = stat->type == iso9660_stat_s::_STAT_DIR;
    DiscExtent extent{static_cast<u32>(stat->lsn), stat->size};
    // The later parts of a file of several extents carry its name again, in order.
    int previous = image->nodes[folder].children.empty() ? -1 : image->nodes[folder].children.back();
    bool continues = previous >= 0 && !isFolder && !image->nodes[previous].folder &&
                     image->nodes[previous].name == name && (rawMatches ? raw[i - 1].moreExtents : true);
    if (!isUsableName(name) || (!continues && namesSeen.count(name) != 0)) {
      noteProblem(image, "an entry's name cannot be used (" + libraryPath + ")");
      continue;
    }
    if (!isFolder && !isInsideImage(*image, extent.lsn, extent.bytes))
      noteProblem(image, "a file lies past the end (" + libraryPath + name + ")");
    if (continues) {
      DiscNode& node = image->nodes[previous];
      node.extents.push_back(extent);
      node.size += extent.bytes;
      continue;
    }
    if (walk->nodesLeft == 0) {
      noteProblem(image, "too many entries");
      break;
    }
    --walk->nodesLeft;
    namesSeen.insert(name);
    DiscNode node;
    node.name = name;
    if (rawMatches && !walk->joliet && ::strcasecmp(raw[i].isoName.c_str(), name.c_str()) != 0 &&
        isUsableName(raw[i].isoName))
      node.isoName = raw[i].isoName;
    node.folder = isFolder;
    node.size = isFolder ? 0 : extent.bytes;
    node.mtime = findEpochSeconds(stat->tm);
    node.extents.push_back(extent);  // a folder's extent holds its records
    image->nodes.push_back(std::move(node));
    int index = static_cast<int>(image->nodes.size()) - 1;
    image->nodes[folder].children.push_back(index);
    if (isFolder) subfolders.push_back({index, extent.lsn, extent.bytes});
  }
  iso9660_filelist_free(list);
  for (const PendingFolder& sub : subfolders) {
    const std::string& name = image->nodes[sub.node].name;
    std::string subPath = libraryPath + name + "/";
    if (depth + 1 > DISC_FOLDER_DEPTH_MAX) {
      noteProblem(image, "folders nest too deep (" + subPath + ")");
    } else if (!isInsideImage(*image, sub.lsn, sub.bytes)) {
      noteProblem(image, "a folder lies past the end (" + subPath + ")");
    } else if (!walk->foldersSeen.insert(sub.lsn).second) {
      noteProblem(image, "a folder loops back (" + subPath + ")");
    } else {
      walkFolder(walk, sub.node, subPath, sub.lsn, sub.bytes, depth + 1);
    }
  }
}

// A tree from its root record: a new root node, walked; -1 when the root cannot be read.
int walkTree(DiscImage* image, iso9660_t* iso, bool joliet, u64 rootLsn, u64 rootBytes, bool* rockRidge) {
  if (!isInsideImage(*image, rootLsn, rootBytes)) {
    noteProblem(image, "the root folder lies past the end");
    return -1;
  }
  DiscNode root;
  root.folder = true;
  root.extents.push_back({rootLsn, rootBytes});
  image->nodes.push_back(root);
  int index = static_cast<int>(image->nodes.size()) - 1;
  TreeWalk walk{image, iso, joliet};
  walk.foldersSeen.insert(rootLsn);
  walkFolder(&walk, index, "/", rootLsn, rootBytes, 0);
  if (rockRidge != nullptr) *rockRidge = walk.rockRidgeSeen;
  return index;
}

// A volume descriptor's root record: its extent and size.
struct RootRecord {
  bool found = false;
  u64 lsn = 0;
  u64 bytes = 0;
};

RootRecord readRootRecord(const u8* descriptor) {
  return {true, readLe32(descriptor + 156 + 2), readLe32(descriptor + 156 + 10)};
}

// The volume descriptors: the primary one's sizes and root, a Joliet one's root, a UDF bridge.
void readDescriptors(DiscImage* image, RootRecord* primary, RootRecord* joliet) {
  u8 sector[DISC_IMAGE_SECTOR_BYTES];
  for (u64 lsn = DISC_DESCRIPTOR_SECTOR; lsn < DISC_DESCRIPTOR_LAST; ++lsn) {
    if (!readImageBytes(*image, lsn * DISC_IMAGE_SECTOR_BYTES, sector, sizeof sector)) break;
    const char* id = reinterpret_cast<const char*>(sector + 1);
    if (std::memcmp(id, "NSR02", 5) == 0 || std::memcmp(id, "NSR03", 5) == 0) image->dvd = true;
    if (std::memcmp(id, "CD001", 5) != 0) continue;
    if (sector[0] == 1 && !primary->found) {
      *primary = readRootRecord(sector);
      image->volumeBytes = static_cast<u64>(readLe32(sector + 80)) * DISC_IMAGE_SECTOR_BYTES;
      u64 tableBytes = readLe32(sector + 132);
      u64 tableLsn = readLe32(sector + 140);
      if (!isInsideImage(*image, tableLsn, tableBytes))
        noteProblem(image, "its path table lies past the end");
    } else if (sector[0] == 2 && sector[88] == '%' && sector[89] == '/' && !joliet->found) {
      *joliet = readRootRecord(sector);
    } else if (sector[0] == 255) {
      // The terminator; UDF's descriptors follow it.
    }
  }
}

// The line kind of SYSTEM.CNF that makes the disc bootable: BOOT2 (PS2) or BOOT (PS1).
DiscBootKind findBootKind(const std::string& text) {
  DiscBootKind kind = DISC_BOOT_NONE;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) {
      size_t keyEnd = line.find_first_of(" \t=", first);
      std::string key = line.substr(first, keyEnd == std::string::npos ? std::string::npos : keyEnd - first);
      bool assigned = keyEnd != std::string::npos && line.find('=', keyEnd) != std::string::npos;
      if (assigned && key == "BOOT2") return DISC_BOOT_PS2;
      if (assigned && key == "BOOT") kind = DISC_BOOT_PS1;
    }
    start = end + 1;
  }
  return kind;
}

bool matchesNodeName(const DiscNode& node, const std::string& name) {
  return ::strcasecmp(node.name.c_str(), name.c_str()) == 0 ||
         (!node.isoName.empty() && ::strcasecmp(node.isoName.c_str(), name.c_str()) == 0);
}

int findNodeBelow(const DiscImage& image, int root, const std::string& path) {
  int node = root;
  size_t start = 0;
  while (node >= 0 && start < path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    int found = -1;
    for (int child : image.nodes[node].children) {
      // An exact match first: a disc may hold names that differ in case only.
      if (image.nodes[child].name == name) {
        found = child;
        break;
      }
      if (found < 0 && matchesNodeName(image.nodes[child], name)) found = child;
    }
    if (found < 0 || (!image.nodes[found].folder && start < path.size())) return -1;
    node = found;
  }
  return node;
}

}  // namespace

DiscImage::~DiscImage() {
  if (fd >= 0) ::close(fd);
}

std::unique_ptr<DiscImage> openDiscImage(const std::string& path) {
  static bool logSilenced = false;
  if (!logSilenced) {
    cdio_log_set_handler(silenceLibraryLog);
    logSilenced = true;
  }
  auto image = std::make_unique<DiscImage>();
  image->path = path;
  image->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (image->fd < 0) return nullptr;
  struct stat info;
  if (::fstat(image->fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  image->fileBytes = static_cast<u64>(info.st_size);

  RootRecord primary;
  RootRecord joliet;
  readDescriptors(image.get(), &primary, &joliet);
  if (!primary.found) {
    image->problem = "no ISO 9660 file system";
    return image;
  }
  if (image->volumeBytes > image->fileBytes) noteProblem(image.get(), "the image is cut short");
  u64 sectors = std::max(image->volumeBytes, image->fileBytes) / DISC_IMAGE_SECTOR_BYTES;
  if (sectors > DISC_CD_SECTORS_MAX) image->dvd = true;

  // The primary tree, with its Rock Ridge names where it has them.
  iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
  if (iso == nullptr) {
    noteProblem(image.get(), "no ISO 9660 file system the library can read");
    return image;
  }
  bool rockRidge = false;
  image->root = walkTree(image.get(), iso, false, primary.lsn, primary.bytes, &rockRidge);
  iso9660_close(iso);
  if (image->root < 0) return image;
  image->readable = true;

  // Without Rock Ridge, Joliet names are the ones listed; the ISO 9660 tree stays for look-ups.
  if (!rockRidge && joliet.found) {
    iso9660_t* jolietIso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL);
    if (jolietIso != nullptr && iso9660_ifs_get_joliet_level(jolietIso) > 0) {
      int jolietRoot = walkTree(image.get(), jolietIso, true, joliet.lsn, joliet.bytes, nullptr);
      if (jolietRoot >= 0) {
        image->isoRoot = image->root;
        image->root = jolietRoot;
      }
    }
    if (jolietIso != nullptr) iso9660_close(jolietIso);
  }

  int systemCnf = findDiscNode(*image, "SYSTEM.CNF");
  if (systemCnf >= 0 && !image->nodes[systemCnf].folder) {
    const DiscNode& node = image->nodes[systemCnf];
    std::string text(static_cast<size_t>(std::min<u64>(node.size, DISC_SYSTEM_CNF_MAX)), '\0');
    long count = readDiscNode(*image, node, 0, text.data(), text.size());
    text.resize(count > 0 ? static_cast<size_t>(count) : 0);
    image->boot = findBootKind(text);
  }
  return image;
}

int findDiscNode(const DiscImage& image, const std::string& path) {
  if (image.root < 0) return -1;
  int node = findNodeBelow(image, image.root, path);
  if (node < 0 && image.isoRoot >= 0) node = findNodeBelow(image, image.isoRoot, path);
  return node;
}

long readDiscNode(const DiscImage& image, const DiscNode& node, u64 offset, void* buffer, size_t size) {
  if (offset >= node.size || size == 0) return 0;
  size = static_cast<size_t>(std::min<u64>(size, node.size - offset));
  size_t done = 0;
  u64 extentStart = 0;
  for (const DiscExtent& extent : node.extents) {
    if (done == size) break;
    u64 position = offset + done;
    if (position >= extentStart + extent.bytes) {
      extentStart += extent.bytes;
      continue;
    }
    u64 within = position - extentStart;
    size_t part = static_cast<size_t>(std::min<u64>(size - done, extent.bytes - within));
    u64 hostOffset = extent.lsn * DISC_IMAGE_SECTOR_BYTES + within;
    while (part > 0) {
      ssize_t count =
          ::pread(image.fd, static_cast<u8*>(buffer) + done, part, static_cast<off_t>(hostOffset));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return done > 0 ? static_cast<long>(done) : -1;  // the file runs past the image
      done += static_cast<size_t>(count);
      part -= static_cast<size_t>(count);
      hostOffset += static_cast<u64>(count);
    }
    extentStart += extent.bytes;
  }
  return static_cast<long>(done);
}
