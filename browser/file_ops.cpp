#include "browser/file_ops.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "browser/clipboard.h"
#include "browser/dialogs.h"
#include "browser/listing.h"
#include "browser/partitions.h"
#include "browser/save_title.h"
#include "browser/service_files.h"
#include "config/messages.h"
#include "display/gs.h"
#include "display/screen.h"
#include "platform/fileio.h"
#include "platform/xio.h"

namespace {

constexpr int OPEN_WRITE = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;
// A folder path with an entry name and "/" appended.
constexpr int CHILD_PATH_SIZE = BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + 1;

// The longest name each destination device takes.
int findNameLimit(const char* folder) {
  switch (findDeviceFamily(folder)) {
    case FAMILY_CARD:
      return 32;
    case FAMILY_USB:
      return 128;
    case FAMILY_HDD:
      return 256;
    default:
      return ENTRY_NAME_SIZE - 1;
  }
}

// folder + name + "/" into out; false when it does not fit.
bool makeChildFolder(const char* folder, const char* name, char* out) {
  int length = std::snprintf(out, CHILD_PATH_SIZE, "%s%s/", folder, name);
  return length >= 0 && length < CHILD_PATH_SIZE;
}

// The entries of a folder, without "..", into a list of the caller's own.
struct FolderList {
  std::unique_ptr<FileEntry[]> entries{new (std::nothrow) FileEntry[ENTRY_CAPACITY]};
  int count = 0;
};

bool listChildren(const char* folderPath, FolderList* list) {
  if (!list->entries) return false;
  list->count = listDeviceFolder(folderPath, list->entries.get(), ENTRY_CAPACITY);
  return true;
}

void dimScreen() {
  dimListArea();
  gsSwapBuffers();
  dimListArea();
}

// Mounts a hard-disk partition of a paste on a unit the other side does not use: unit 1 when the
// other side's partition sits on unit 0, else unit 0.
int mountForPaste(ServicePath* path, const ServicePath* other, bool noticeFirst) {
  if (path->family != FAMILY_HDD) return 0;
  int unit = findMountedUnit(path->partition);
  if (unit < 0) {
    bool otherOnZero = other->family == FAMILY_HDD && findMountedUnit(other->partition) == 0;
    unit = otherOnZero ? 1 : 0;
    if (noticeFirst) std::printf("%s mounting\n", path->partition);
    if (mountPartitionOnUnit(path->partition, unit) < 0) return -1;
    if (!noticeFirst) std::printf("%s mounting\n", path->partition);
  }
  setServiceUnit(path, unit);
  return 0;
}

// "Overwrite?" for a folder that exists at the destination: its raw save title while titles show and
// it has one, else its path.
bool confirmOverwrite(const char* destinationFolder, const FileEntry& entry) {
  dimScreen();
  char question[BROWSER_PATH_SIZE + ENTRY_NAME_SIZE + MSG_SLOT_SIZE + 4];
  char title[SAVE_TITLE_SIZE];
  FileEntry folder = entry;
  folder.attributes = ATTR_FOLDER;
  if (showTitles && readSaveTitle(destinationFolder, folder, title) == 0 && title[0] != '\0')
    std::snprintf(question, sizeof question, "%s\n%s", title, msgText(MSG_OVERWRITE));
  else
    std::snprintf(question, sizeof question, "%s%s/\n%s", destinationFolder, entry.name,
                  msgText(MSG_OVERWRITE));
  return confirmDialog(question) == 1;
}

int pasteFolder(const char* destinationFolder, const char* sourceFolder, const FileEntry& entry, int depth) {
  int made = makeFolder(destinationFolder, entry.name);
  if (made == FIO_ERR_EXIST) {
    if (!confirmOverwrite(destinationFolder, entry)) return -1;
    showStatusLine(msgText(MSG_PASTING));
  } else if (made < 0) {
    return -1;
  }
  char source[CHILD_PATH_SIZE], destination[CHILD_PATH_SIZE];
  if (!makeChildFolder(sourceFolder, entry.name, source) ||
      !makeChildFolder(destinationFolder, entry.name, destination))
    return -1;
  FolderList children;
  if (!listChildren(source, &children)) return -1;
  for (int i = 0; i < children.count; ++i)
    if (pasteEntry(destination, source, children.entries[i], depth + 1) < 0) return -1;
  return 0;
}

// Copies one file whole or not at all: a destination not written whole is removed again.
int pasteFile(ServicePath* destination, const ServicePath& source) {
  ServiceFile in;
  if (openServiceFile(source, FIO_O_RDONLY, &in) < 0) return -1;
  int size = findServiceFileSize(in);
  if (size < 0) {
    closeServiceFile(in);
    return -1;
  }
  if (destination->family == FAMILY_HDD) (void)removeServiceFile(*destination);  // none there is fine
  ServiceFile out;
  if (openServiceFile(*destination, OPEN_WRITE, &out) < 0) {
    closeServiceFile(in);
    return -1;
  }
  u32 copied = copyServiceFileData(in, out, static_cast<u32>(size));
  int closed = closeServiceFile(out);
  closeServiceFile(in);
  if (copied != static_cast<u32>(size) || closed < 0) {
    (void)removeServiceFile(*destination);
    return -1;
  }
  return 0;
}

bool beginsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Whether folder (ending in "/") or one of the folders above it is the folder inside: the same
// folder reached through another path.
bool isInsideFolder(const char* folder, const char* inside) {
  char path[BROWSER_PATH_SIZE];
  int length = std::snprintf(path, sizeof path, "%s", folder);
  if (length < 0 || length >= static_cast<int>(sizeof path)) return false;
  while (length > 0) {
    if (isSameEntry(path, inside)) return true;
    // Up one folder: cut the last name and keep its "/".
    path[--length] = '\0';
    while (length > 0 && path[length - 1] != '/' && path[length - 1] != ':') path[--length] = '\0';
    if (length > 0 && path[length - 1] == ':') break;
  }
  return false;
}

s64 sizeEntryAt(const char* folderPath, const FileEntry& entry, int depth) {
  if (isFolderEntry(entry)) {
    if (depth > FOLDER_DEPTH_MAX) return -1;
    char folder[CHILD_PATH_SIZE];
    if (!makeChildFolder(folderPath, entry.name, folder)) return -1;
    FolderList children;
    if (!listChildren(folder, &children)) return -1;
    s64 total = 0;
    for (int i = 0; i < children.count; ++i) {
      s64 size = sizeEntryAt(folder, children.entries[i], depth + 1);
      if (size < 0) return -1;  // a total that misses a part is no size
      total += size;
    }
    return total;
  }
  ServicePath path;
  if (makeServicePath(folderPath, entry.name, false, &path) < 0 || mountServicePath(&path) < 0) return -1;
  ServiceFile file;
  if (openServiceFile(path, FIO_O_RDONLY, &file) < 0) return -1;
  int size = seekServiceFile(file, 0, FIO_SEEK_END);
  closeServiceFile(file);
  return size;
}

int deleteEntryAt(const char* folderPath, const FileEntry& entry, int depth) {
  if (depth > FOLDER_DEPTH_MAX) return -1;
  ServicePath path;
  bool folder = isFolderEntry(entry);
  if (makeServicePath(folderPath, entry.name, folder, &path) < 0) return -1;
  // Nothing deleted is no success: a partition that cannot be mounted fails the delete.
  if (mountServicePath(&path) < 0) return -1;
  if (!folder) return removeServiceFile(path);
  char childFolder[CHILD_PATH_SIZE];
  if (!makeChildFolder(folderPath, entry.name, childFolder)) return -1;
  {
    FolderList children;
    if (!listChildren(childFolder, &children)) return -1;
    for (int i = 0; i < children.count; ++i)
      if (deleteEntryAt(childFolder, children.entries[i], depth + 1) < 0) return -1;
  }
  // The listing may have mounted the partition on another unit meanwhile.
  if (mountServicePath(&path) < 0) return -1;
  return removeServiceFolder(path);
}

}  // namespace

void showEntryNotice(const FileEntry& entry, const char* text) {
  char notice[ENTRY_NAME_SIZE + MSG_SLOT_SIZE + 2];
  std::snprintf(notice, sizeof notice, "%s%s %s", entry.name, isFolderEntry(entry) ? "/" : "", text);
  showStatusLine(notice);
}

s64 entrySize(const char* folderPath, const FileEntry& entry) {
  return sizeEntryAt(folderPath, entry, 0);
}

int deleteEntry(const char* folderPath, const FileEntry& entry) {
  // A folder is deleted whole or not at all on a memory card.
  beginCardOperation();
  int result = deleteEntryAt(folderPath, entry, 0);
  if (endCardOperation(result >= 0) < 0 && result >= 0) result = -1;
  return result;
}

int renameEntry(const char* folderPath, const FileEntry& entry, const char* newName) {
  if (findDeviceFamily(folderPath) != FAMILY_HDD) return -1;
  ServicePath from, to;
  if (makeServicePath(folderPath, entry.name, false, &from) < 0 ||
      makeServicePath(folderPath, newName, false, &to) < 0)
    return -1;
  if (mountServicePath(&from) < 0) return -1;
  setServiceUnit(&to, from.path[3] - '0');
  return renameXioEntry(from.path, to.path);
}

int makeFolder(const char* folderPath, const char* name) {
  ServicePath path;
  if (makeServicePath(folderPath, name, false, &path) < 0) return -1;
  if (mountServicePath(&path) < 0) return -1;
  return makeServiceFolder(path);
}

int pasteEntry(const char* destinationFolder, const char* sourceFolder, const FileEntry& entry, int depth) {
  if (static_cast<int>(std::strlen(entry.name)) > findNameLimit(destinationFolder)) return -1;
  if (depth > FOLDER_DEPTH_MAX) return -1;
  bool folder = isFolderEntry(entry);
  ServicePath source, destination;
  if (makeServicePath(sourceFolder, entry.name, folder, &source) < 0 ||
      makeServicePath(destinationFolder, entry.name, false, &destination) < 0)
    return -1;
  if (mountForPaste(&source, &destination, true) < 0) return -1;
  if (mountForPaste(&destination, &source, false) < 0) return -1;
  // The same file or folder reached by another path (a link inside the device): a copy onto itself
  // would empty it first.
  if (isSameEntry(source.path, destination.path)) return -1;
  int result =
      folder ? pasteFolder(destinationFolder, sourceFolder, entry, depth) : pasteFile(&destination, source);
  // Between cards the copy keeps each entry's times and attribute word (a copy-protected save stays
  // so): a folder's files and sub-folders from one listing once they are all in, and what was pasted
  // itself at the top.
  if (result >= 0 && source.family == FAMILY_CARD && destination.family == FAMILY_CARD) {
    char destinationChild[CHILD_PATH_SIZE];
    if (folder && (!makeChildFolder(destinationFolder, entry.name, destinationChild) ||
                   copyCardFolderInfo(source.path, destinationChild) < 0))
      return -1;
    if (depth == 0 && copyCardEntryInfo(source.path, destination.path) < 0) return -1;
  }
  return result;
}

int pasteClipboard(const char* destinationFolder) {
  if (std::strcmp(destinationFolder, clipboardSource) == 0 || isSameEntry(destinationFolder, clipboardSource))
    return -1;
  // A folder pasted into itself or one of its sub-folders would copy itself without end, also when
  // the destination reaches it through a link.
  for (int i = 0; i < clipboardCount; ++i) {
    char inside[CHILD_PATH_SIZE];
    if (isFolderEntry(clipboardEntries[i]) &&
        makeChildFolder(clipboardSource, clipboardEntries[i].name, inside) &&
        (beginsWith(destinationFolder, inside) || isInsideFolder(destinationFolder, inside)))
      return -1;
  }
  int result = 0;
  for (int i = 0; i < clipboardCount; ++i) {
    const FileEntry& entry = clipboardEntries[i];
    showEntryNotice(entry, msgText(MSG_PASTING));
    // Each entry, with the removal of a cut's source, is one card operation: a failure or a crash
    // part-way leaves the cards as they were before it.
    beginCardOperation();
    result = pasteEntry(destinationFolder, clipboardSource, entry, 0);
    if (result >= 0 && clipboardCut) result = deleteEntry(clipboardSource, entry);
    if (endCardOperation(result >= 0) < 0 && result >= 0) result = -1;
    if (result < 0) break;
  }
  releaseMounts();
  return result;
}
