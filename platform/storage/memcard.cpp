// The memory-card service over the card in each slot (a folder or a card image, see card_backend.h).
// Requests are carried out when they are issued; their results wait to be collected by waitCardRequest.
#include "platform/memcard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/cardimage/card_store.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/storage/card_backend.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/folder_journal.h"
#include "platform/storage/host_files.h"
#include "platform/storage/services.h"
#include "platform/storage/write_rules.h"

namespace {

struct CardRequest {
  bool pending = false;
  bool polledOnce = false;
  int result = 0;
};

// A card is known by its identity; a folder that vanished and came back, or an image another program
// changed, is a new card.
struct CardSeen {
  bool seen = false;
  u64 identity[3] = {};
};

CardRequest cardRequest;
CardSeen cardsSeen[MC_PORT_COUNT];

int issueRequest(int result) {
  if (cardRequest.pending) return MC_ERR_PENDING;
  cardRequest = CardRequest{true, false, result};
  return 0;
}

bool isRequestAllowed(int port, int slot) {
  return consoleState.open && isIopServiceReady(IOP_SERVICE_MEMORY_CARD) && port >= 0 &&
         port < MC_PORT_COUNT && slot == 0 && !cardRequest.pending;
}

// The path within the card: resolved on the card's device so that it may not leave the card, then
// as the backend takes it ("" for the root).
int resolveCardPath(int port, const char* path, DevicePath* resolved) {
  if (path == nullptr) return MC_ERR_NOT_FOUND;
  std::string full = std::string(findDeviceInfo(findCardDevice(port)).prefix) + path;
  return resolveDevicePath(full.c_str(), resolved) < 0 ? MC_ERR_NOT_FOUND : 0;
}

int findCardPath(int port, const char* path, std::string* rest) {
  DevicePath resolved;
  int result = resolveCardPath(port, path, &resolved);
  if (result == 0) *rest = resolved.rest;
  return result;
}

// A file-service result as the card service gives it.
int convertToCardResult(int result) {
  return result == 0                     ? 0
         : result == FIO_ERR_EXIST       ? MC_MKDIR_EXISTS
         : result == FIO_ERR_NOSPC       ? MC_ERR_NO_SPACE
         : result == FIO_ERR_ROFS        ? MC_ERR_DENIED
         : result == FIO_ERR_ACCESS      ? MC_ERR_DENIED
         : result == FIO_ERR_NAMETOOLONG ? MC_ERR_DENIED
         : result == FIO_ERR_NOENT       ? MC_ERR_NOT_FOUND
                                         : MC_ERR_FAILED;  // never "exists": the caller would write into it
}

McDirEntry makeCardEntry(const CardListing& listing) {
  McDirEntry entry{};
  entry.created = listing.created;
  entry.modified = listing.modified;
  entry.fileSize = listing.folder ? 0 : listing.size;
  entry.attrFile = listing.mode;
  // A 32-byte name fills the field without a terminator, as on a card.
  std::memcpy(entry.name, listing.name.data(), std::min(listing.name.size(), sizeof entry.name));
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
  std::string folder;
  if (findCardPath(port, folderPath.c_str(), &folder) < 0) return MC_ERR_NOT_FOUND;
  // A card folder lists "." and ".." first.
  std::vector<CardListing> entries;
  if (selectCardBackend(port).listFolder(port, folder, &entries) < 0) return MC_ERR_NOT_FOUND;
  int count = 0;
  for (const CardListing& entry : entries) {
    if (count >= maxEntries) break;
    if (entry.name.size() > MC_NAME_MAX || !matchesPattern(namePattern.c_str(), entry.name.c_str())) continue;
    table[count++] = makeCardEntry(entry);
  }
  return count;
}

// MC_MKDIR_EXISTS means only that the folder is there: a path refused or a missing parent folder
// is MC_ERR_DENIED, as the two codes share a value.
int makeCardFolder(int port, const char* path) {
  DevicePath resolved;
  if (resolveCardPath(port, path, &resolved) < 0) return MC_ERR_DENIED;
  int result = admitDeviceChange(resolved, WRITE_RULES_MAKE_FOLDER);
  if (result == 0) result = selectCardBackend(port).makeFolder(port, resolved.rest);
  return result == FIO_ERR_NOENT ? MC_ERR_DENIED : convertToCardResult(result);
}

int deleteCardEntry(int port, const char* path) {
  DevicePath resolved;
  if (resolveCardPath(port, path, &resolved) < 0) return MC_ERR_NOT_FOUND;
  int result = admitDeviceChange(resolved, WRITE_RULES_REMOVE);
  if (result < 0) return convertToCardResult(result);
  const CardBackend& backend = selectCardBackend(port);
  CardListing entry;
  if (backend.statEntry(port, resolved.rest, &entry) != 0) return MC_ERR_NOT_FOUND;
  // Only an empty folder goes.
  return backend.removeEntry(port, resolved.rest, entry.folder) == 0 ? 0 : MC_ERR_DENIED;
}

int setCardEntryInfo(int port, const char* path, const McDirEntry* info, unsigned flags) {
  if (info == nullptr) return MC_ERR_NOT_FOUND;
  DevicePath resolved;
  if (resolveCardPath(port, path, &resolved) < 0) return MC_ERR_NOT_FOUND;
  if (resolved.rest.empty()) return MC_ERR_DENIED;  // the card's root has no entry of its own
  int result = admitDeviceChange(resolved, WRITE_RULES_SET_INFO);
  if (result < 0) return convertToCardResult(result);
  CardListing listing;
  listing.mode = info->attrFile;
  listing.created = info->created;
  listing.modified = info->modified;
  return convertToCardResult(selectCardBackend(port).setEntryInfo(port, resolved.rest, listing, flags));
}

}  // namespace

void resetCardState() {
  noteStorageChange();  // another console, or its cards seen anew
  cardRequest = CardRequest();
  for (CardSeen& card : cardsSeen) card = CardSeen();
  resetCardSlots();
  // A folder card's change that a crash cut short is taken back before anything reads the card.
  for (int port = 0; port < MC_PORT_COUNT; ++port) recoverFolderCard(port);
}

void readCardProblem(int port, char* text, int size) {
  if (text == nullptr || size <= 0) return;
  std::snprintf(text, static_cast<size_t>(size), "%s", checkCardImageProblem(port).c_str());
}

int initMemoryCardService(int) {
  return consoleState.open && isIopServiceReady(IOP_SERVICE_MEMORY_CARD) ? 0 : MC_ERR_NO_SERVICE;
}

int requestCardInfo(int port, int slot, int* type, int* freeClusters, int* format) {
  if (!isRequestAllowed(port, slot)) return cardRequest.pending ? MC_ERR_PENDING : MC_ERR_NO_SERVICE;
  const CardBackend& backend = selectCardBackend(port);
  CardProbe probe;
  backend.probeCard(port, &probe);
  if (probe.presence == CARD_ABSENT) {
    if (cardsSeen[port].seen) noteStorageChange();
    cardsSeen[port] = CardSeen();
    if (type != nullptr) *type = 0;
    if (freeClusters != nullptr) *freeClusters = 0;
    if (format != nullptr) *format = 0;
    return issueRequest(MC_INFO_NO_CARD);
  }
  CardSeen& seen = cardsSeen[port];
  bool same = seen.seen && std::equal(std::begin(seen.identity), std::end(seen.identity), probe.identity);
  if (!same) noteStorageChange();
  seen.seen = true;
  std::copy(std::begin(probe.identity), std::end(probe.identity), seen.identity);
  bool formatted = probe.presence == CARD_FORMATTED;
  if (type != nullptr) *type = MC_TYPE_PS2;
  if (freeClusters != nullptr) *freeClusters = formatted ? backend.countFreeClusters(port) : 0;
  if (format != nullptr) *format = formatted ? MC_FORMATTED : 0;
  return issueRequest(same ? MC_INFO_SAME_CARD : formatted ? MC_INFO_NEW_FORMATTED : MC_INFO_NEW_UNFORMATTED);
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

int requestCardSetInfo(int port, int slot, const char* path, const McDirEntry* info, unsigned flags) {
  if (!isRequestAllowed(port, slot)) return cardRequest.pending ? MC_ERR_PENDING : MC_ERR_NO_SERVICE;
  return issueRequest(setCardEntryInfo(port, path, info, flags));
}

McTime convertCardTimeToConsole(const McTime& cardTime) {
  return cardTime.year == 0 ? cardTime : makeConsoleTime(findCardSeconds(cardTime));
}

McTime convertConsoleTimeToCard(const McTime& consoleTime) {
  return consoleTime.year == 0 ? consoleTime : makeCardTime(findConsoleSeconds(consoleTime));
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
