// The memory-card service over the card folders mc0/ and mc1/. Requests are carried out when they are
// issued; their results wait to be collected by waitCardRequest.
#include "platform/memcard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/session/host_state.h"

namespace {

constexpr int MC_PORT_COUNT = 2;
constexpr long long MC_DEFAULT_CLUSTERS = 8192;  // an 8 MiB card
constexpr u64 MC_ENTRIES_PER_CLUSTER = 2;        // a folder entry takes 512 bytes

struct CardRequest {
  bool pending = false;
  bool polledOnce = false;
  int result = 0;
};

// A card is known by its folder's identity; a folder that vanished and came back is a new card.
struct CardSeen {
  bool seen = false;
  dev_t device = 0;
  ino_t inode = 0;
};

CardRequest cardRequest;
CardSeen cardsSeen[MC_PORT_COUNT];

std::string findCardFolder(int port) {
  return consoleState.folder + (port == 0 ? "/mc0" : "/mc1");
}

bool isCardPresent(int port, struct stat* info) {
  return ::stat(findCardFolder(port).c_str(), info) == 0 && S_ISDIR(info->st_mode);
}

int issueRequest(int result) {
  if (cardRequest.pending) return MC_ERR_PENDING;
  cardRequest = CardRequest{true, false, result};
  return 0;
}

bool isRequestAllowed(int port, int slot) {
  return consoleState.open && isIopServiceReady(IOP_SERVICE_MEMORY_CARD) && port >= 0 &&
         port < MC_PORT_COUNT && slot == 0 && !cardRequest.pending;
}

// "mcN:" and the path without the card prefix, resolved on the card.
int resolveCardPath(int port, const char* path, DevicePath* resolved) {
  if (path == nullptr) return MC_ERR_NOT_FOUND;
  std::string full = std::string(port == 0 ? "mc0:" : "mc1:") + path;
  return resolveDevicePath(full.c_str(), resolved) < 0 ? MC_ERR_NOT_FOUND : 0;
}

McDirEntry makeCardEntry(const std::string& name, bool folder, u64 size, s64 mtime) {
  McDirEntry entry{};
  entry.created = makeConsoleTime(mtime);
  entry.modified = entry.created;
  entry.fileSize = folder ? 0 : static_cast<u32>(size);
  entry.attrFile = folder ? MC_ATTR_WORD_FOLDER : MC_ATTR_WORD_FILE;
  // A 32-byte name fills the field without a terminator, as on a card.
  std::memcpy(entry.name, name.data(), std::min(name.size(), sizeof entry.name));
  return entry;
}

// The card's wildcards: '*' any run of bytes, '?' any one byte.
bool matchesPattern(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*')
    return matchesPattern(pattern + 1, name) || (*name != '\0' && matchesPattern(pattern, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && matchesPattern(pattern + 1, name + 1);
}

int listCardFolder(int port, const char* pattern, int maxEntries, McDirEntry* table) {
  if (pattern == nullptr || maxEntries < 0 || (maxEntries > 0 && table == nullptr)) return MC_ERR_NOT_FOUND;
  std::string text = pattern;
  size_t slash = text.rfind('/');
  std::string folderPath = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  std::string namePattern = slash == std::string::npos ? text : text.substr(slash + 1);
  DevicePath resolved;
  if (resolveCardPath(port, folderPath.c_str(), &resolved) < 0) return MC_ERR_NOT_FOUND;
  // A card folder lists "." and ".." first.
  std::vector<HostEntry> entries;
  if (!listDeviceFolder(resolved, true, &entries)) return MC_ERR_NOT_FOUND;
  int count = 0;
  for (const HostEntry& entry : entries) {
    if (count >= maxEntries) break;
    if (entry.name.size() > MC_NAME_MAX || !matchesPattern(namePattern.c_str(), entry.name.c_str())) continue;
    table[count++] = makeCardEntry(entry.name, entry.folder, entry.size, entry.mtime);
  }
  return count;
}

int makeCardFolder(int port, const char* path) {
  DevicePath resolved;
  if (resolveCardPath(port, path, &resolved) < 0) return MC_ERR_NOT_FOUND;
  if (resolved.rest.empty()) return MC_MKDIR_EXISTS;  // the card's root
  struct stat info;
  if (statResolved(resolved, &info) == 0) return MC_MKDIR_EXISTS;
  size_t slash = resolved.rest.rfind('/');
  if (resolved.rest.size() - (slash == std::string::npos ? 0 : slash + 1) > MC_NAME_MAX) return MC_ERR_DENIED;
  if (findCardFreeClusters(port) < 1) return MC_ERR_NO_SPACE;
  return makeResolvedFolder(resolved) == 0 ? 0 : MC_ERR_NOT_FOUND;
}

int deleteCardEntry(int port, const char* path) {
  DevicePath resolved;
  if (resolveCardPath(port, path, &resolved) < 0) return MC_ERR_NOT_FOUND;
  if (resolved.rest.empty()) return MC_ERR_DENIED;
  struct stat info;
  if (statResolved(resolved, &info) != 0) return MC_ERR_NOT_FOUND;
  // Only an empty folder goes.
  return removeResolved(resolved, S_ISDIR(info.st_mode)) == 0 ? 0 : MC_ERR_DENIED;
}

}  // namespace

void resetCardState() {
  noteStorageChange();  // another console, or its cards seen anew
  cardRequest = CardRequest();
  for (CardSeen& card : cardsSeen) card = CardSeen();
}

int findCardFreeClusters(int port) {
  if (port < 0 || port >= MC_PORT_COUNT) return 0;
  std::string key = port == 0 ? "mc0" : "mc1";
  if (readConsoleNumber("fault." + key + ".full", 0) != 0) return 0;
  long long clusters = readConsoleNumber(key + ".clusters", MC_DEFAULT_CLUSTERS);
  u64 used = countUsedUnits(findCardFolder(port), MC_CLUSTER_BYTES, MC_ENTRIES_PER_CLUSTER);
  return clusters > 0 && static_cast<u64>(clusters) > used
             ? static_cast<int>(static_cast<u64>(clusters) - used)
             : 0;
}

int initMemoryCardService(int) {
  return consoleState.open && isIopServiceReady(IOP_SERVICE_MEMORY_CARD) ? 0 : MC_ERR_NO_SERVICE;
}

int requestCardInfo(int port, int slot, int* type, int* freeClusters, int* format) {
  if (!isRequestAllowed(port, slot)) return cardRequest.pending ? MC_ERR_PENDING : MC_ERR_NO_SERVICE;
  struct stat info;
  if (!isCardPresent(port, &info)) {
    if (cardsSeen[port].seen) noteStorageChange();
    cardsSeen[port] = CardSeen();
    if (type != nullptr) *type = 0;
    if (freeClusters != nullptr) *freeClusters = 0;
    if (format != nullptr) *format = 0;
    return issueRequest(MC_INFO_NO_CARD);
  }
  CardSeen& seen = cardsSeen[port];
  bool same = seen.seen && seen.device == info.st_dev && seen.inode == info.st_ino;
  if (!same) noteStorageChange();
  seen = CardSeen{true, info.st_dev, info.st_ino};
  if (type != nullptr) *type = MC_TYPE_PS2;
  if (freeClusters != nullptr) *freeClusters = findCardFreeClusters(port);
  if (format != nullptr) *format = MC_FORMATTED;
  return issueRequest(same ? MC_INFO_SAME_CARD : MC_INFO_NEW_FORMATTED);
}

int requestCardFolder(int port, int slot, const char* pattern, unsigned, int maxEntries, McDirEntry* table) {
  if (!isRequestAllowed(port, slot)) return cardRequest.pending ? MC_ERR_PENDING : MC_ERR_NO_SERVICE;
  return issueRequest(listCardFolder(port, pattern, maxEntries, table));
}

int requestCardMakeFolder(int port, int slot, const char* path) {
  if (!isRequestAllowed(port, slot)) return cardRequest.pending ? MC_ERR_PENDING : MC_ERR_NO_SERVICE;
  return issueRequest(makeCardFolder(port, path));
}

int requestCardDelete(int port, int slot, const char* path) {
  if (!isRequestAllowed(port, slot)) return cardRequest.pending ? MC_ERR_PENDING : MC_ERR_NO_SERVICE;
  return issueRequest(deleteCardEntry(port, path));
}

int waitCardRequest(int mode, int* result) {
  if (!cardRequest.pending) return -1;
  if (mode == MC_WAIT_POLL && !cardRequest.polledOnce) {
    cardRequest.polledOnce = true;
    return 0;
  }
  if (result != nullptr) *result = cardRequest.result;
  cardRequest = CardRequest();
  return 1;
}
