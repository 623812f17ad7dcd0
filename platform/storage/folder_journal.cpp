// The changes to a folder card: scratch files renamed into place and an undo journal, so that a
// crash leaves every file and folder of the card old-whole or new-whole (folder_journal.h).
#include "platform/storage/folder_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/crash_points.h"
#include "platform/fileio.h"
#include "platform/storage/host_files.h"

namespace {

constexpr int JOURNAL_PORT_COUNT = 2;
constexpr const char* JOURNAL_WORK_FOLDER = ".kelp-work";
constexpr const char* JOURNAL_FILE_NAME = "journal";
constexpr size_t JOURNAL_COPY_CHUNK = 64 * 1024;
constexpr size_t JOURNAL_FILE_MAX = 16 * 1024 * 1024;  // far more than any operation writes

// What each record takes back. Paths are relative to the card folder; saved names are in the work
// folder.
enum UndoKind : char {
  UNDO_PUT = 'P',     // a file written over path (saved: the old file moved away; empty: path was new)
  UNDO_REMOVE = 'R',  // file path moved to saved
  UNDO_RMDIR = 'D',   // empty folder path removed
  UNDO_MKDIR = 'M',   // folder path made
  UNDO_RENAME = 'N',  // file path renamed to other (saved: other's old file, moved away)
  UNDO_TIME = 'T',    // path's modification time set (other: the old one, "SECONDS.NANOSECONDS")
};

struct UndoRecord {
  char kind = 0;
  std::string path;
  std::string other;
  std::string saved;
};

struct CardJournal {
  bool inOperation = false;  // between beginFolderCardJournal and endFolderCardJournal
  int workFd = -1;           // the work folder, opened for reading (it is flushed too)
  std::string workPath;      // its host path
  int journalFd = -1;
  long long journalSize = 0;
  std::vector<UndoRecord> records;
  u64 nextName = 0;
};

struct ScratchFile {
  int handle = -1;
  int port = 0;
  std::string name;      // in the work folder
  std::string relative;  // the file it becomes, relative to the card folder
  bool append = false;
  u64 position = 0;
  u64 replacedSize = 0;   // the size of the file it replaces, when it was opened
  bool replaces = false;  // false: a new entry of its folder
};

CardJournal cardJournals[JOURNAL_PORT_COUNT];
std::vector<ScratchFile> scratchFiles;

const char* findCardKeyName(int port) {
  return findDeviceFolderName(findCardDevice(port));
}

// The folder that holds the card folder as the host finds it: the console folder, or where a card
// folder reached through a link lies, so that the work folder is on the card's file system (a file
// renamed from one to the other never crosses file systems).
std::string findCardParentPath(int port) {
  std::string card = consoleState.folder + "/" + findCardKeyName(port);
  char real[PATH_MAX];
  if (::realpath(card.c_str(), real) == nullptr) return consoleState.folder;
  std::string path = real;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? consoleState.folder
         : slash == 0               ? std::string("/")
                                    : path.substr(0, slash);
}

std::string findWorkFolderPath(int port) {
  std::string parent = findCardParentPath(port);
  return (parent == "/" ? std::string() : parent) + "/" + JOURNAL_WORK_FOLDER + "/" + findCardKeyName(port);
}

int openCardRoot(int port) {
  std::string path = consoleState.folder + "/" + findCardKeyName(port);
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The path relative to its device folder; empty for the folder itself or a path elsewhere.
std::string findCardRelativePath(const DevicePath& resolved) {
  if (resolved.deviceRoot.empty()) return {};
  std::string relative = findRelativePath(resolved.deviceRoot, resolved.hostPath);
  return relative == "." ? std::string() : relative;
}

// The folder holding relative's last name, opened beneath the card folder without following a link
// (flags O_PATH, or O_RDONLY to flush it), and that name; -1 with errno set.
int openParentBeneath(int rootFd, const std::string& relative, int flags, std::string* name) {
  size_t slash = relative.rfind('/');
  if (name != nullptr) *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (slash == std::string::npos) return ::openat(rootFd, ".", flags | O_DIRECTORY | O_CLOEXEC);
  return openBeneath(rootFd, relative.substr(0, slash).c_str(), flags | O_DIRECTORY);
}

// The facts of a name in a folder without following a link; false when it is missing.
bool statName(int dirFd, const std::string& name, struct stat* info) {
  return ::fstatat(dirFd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- The steps, each passing a crash point ----

int renameStep(int fromDir, const std::string& fromName, int toDir, const std::string& toName) {
  passCrashPoint();
  return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0 ? 0 : convertBeneathError(errno);
}

int unlinkStep(int dirFd, const std::string& name, bool folder) {
  passCrashPoint();
  return ::unlinkat(dirFd, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : convertBeneathError(errno);
}

int mkdirStep(int dirFd, const std::string& name) {
  passCrashPoint();
  return ::mkdirat(dirFd, name.c_str(), 0777) == 0 ? 0 : convertBeneathError(errno);
}

int timeStep(int dirFd, const std::string& name, const timespec& modified) {
  passCrashPoint();
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  return ::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : convertBeneathError(errno);
}

std::string encodeTime(const timespec& time) {
  return std::to_string(static_cast<long long>(time.tv_sec)) + "." + std::to_string(time.tv_nsec);
}

bool decodeTime(const std::string& text, timespec* time) {
  long long seconds = 0;
  long nanoseconds = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%lld.%ld%c", &seconds, &nanoseconds, &end) != 2 || nanoseconds < 0 ||
      nanoseconds >= 1000000000L)
    return false;
  time->tv_sec = static_cast<time_t>(seconds);
  time->tv_nsec = nanoseconds;
  return true;
}

int createStep(int dirFd, const std::string& name) {
  passCrashPoint();
  int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : convertHostError(errno);
}

// The folder of relative's last name flushed, so that the names changed in it last; missing
// folders are passed over (a removed one's parent is flushed for it).
bool flushParentFolder(int rootFd, const std::string& relative) {
  HostFd folder(openParentBeneath(rootFd, relative, O_RDONLY, nullptr));
  if (folder.fd < 0) return true;
  return flushHostFile(folder.fd) == 0;
}

// ---- The work folder and the journal ----

// The port's work folder, made when missing (makeIt) and kept open; -1 when there is none.
int openWorkFolder(int port, bool makeIt) {
  CardJournal& journal = cardJournals[port];
  if (journal.workFd >= 0) return journal.workFd;
  std::string path = findWorkFolderPath(port);
  journal.workPath = path;
  journal.workFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (journal.workFd >= 0 || !makeIt) return journal.workFd;
  HostFd console(::open(findCardParentPath(port).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (console.fd < 0) return -1;
  int made = mkdirStep(console.fd, JOURNAL_WORK_FOLDER);
  if (made < 0 && made != FIO_ERR_EXIST) return -1;
  HostFd work(::openat(console.fd, JOURNAL_WORK_FOLDER, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (work.fd < 0) return -1;
  made = mkdirStep(work.fd, findCardKeyName(port));
  if (made < 0 && made != FIO_ERR_EXIST) return -1;
  journal.workFd = ::openat(work.fd, findCardKeyName(port), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return journal.workFd;
}

// A name not yet used in the work folder.
std::string makeWorkName(int port, const char* prefix) {
  return std::string(prefix) + std::to_string(++cardJournals[port].nextName);
}

u32 findLineChecksum(const std::string& text) {
  u32 hash = 2166136261u;
  for (char c : text) hash = (hash ^ static_cast<u8>(c)) * 16777619u;
  return hash;
}

// A record as one line: its kind and fields separated by tabs (a card name holds no control byte),
// then the checksum of what comes before it. A line cut short by a power cut does not check out.
std::string encodeRecord(const UndoRecord& record) {
  std::string text =
      std::string(1, record.kind) + "\t" + record.path + "\t" + record.other + "\t" + record.saved;
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "\t%08x\n", findLineChecksum(text));
  return text + checksum;
}

// The records of a journal's text up to the first that does not check out.
std::vector<UndoRecord> decodeRecords(const std::string& text) {
  std::vector<UndoRecord> records;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t tab = line.rfind('\t');
    if (tab == std::string::npos) break;
    std::string body = line.substr(0, tab);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08x", findLineChecksum(body));
    if (line.compare(tab + 1, std::string::npos, expected) != 0) break;
    std::vector<std::string> fields;
    size_t fieldStart = 0;
    while (true) {
      size_t next = body.find('\t', fieldStart);
      fields.push_back(
          body.substr(fieldStart, next == std::string::npos ? std::string::npos : next - fieldStart));
      if (next == std::string::npos) break;
      fieldStart = next + 1;
    }
    if (fields.size() != 4 || fields[0].size() != 1) break;
    records.push_back(UndoRecord{fields[0][0], fields[1], fields[2], fields[3]});
  }
  return records;
}

// Appends a record to the port's journal (made on the first) and flushes it: only then may its
// change be made.
int appendRecord(int port, const UndoRecord& record) {
  CardJournal& journal = cardJournals[port];
  int workFd = openWorkFolder(port, true);
  if (workFd < 0) return FIO_ERR_IO;
  if (journal.journalFd < 0) {
    struct stat info;
    if (statName(workFd, JOURNAL_FILE_NAME, &info)) return FIO_ERR_IO;  // another's, not played back
    int fd = createStep(workFd, JOURNAL_FILE_NAME);
    if (fd < 0) return fd;
    journal.journalFd = fd;
    journal.journalSize = 0;
    if (flushHostFile(workFd) != 0) return FIO_ERR_IO;  // the journal's name is there before any change
  }
  std::string line = encodeRecord(record);
  if (!writeWholeHostAt(journal.journalFd, line.data(), line.size(), journal.journalSize) ||
      flushHostFile(journal.journalFd) != 0) {
    return FIO_ERR_IO;
  }
  journal.journalSize += static_cast<long long>(line.size());
  journal.records.push_back(record);
  return 0;
}

// ---- Taking changes back ----

bool isNameInFolder(int dirFd, const std::string& name) {
  struct stat info;
  return statName(dirFd, name, &info);
}

// Takes one record's change back, whether it was made whole, in part or not at all; taking it back
// twice does no harm. False when a host call failed.
bool takeBackRecord(int rootFd, int workFd, const UndoRecord& record) {
  // A folder that is not there holds nothing to take back, unless a file saved from it waits.
  bool savedWaits = !record.saved.empty() && isNameInFolder(workFd, record.saved);
  std::string name;
  HostFd parent(openParentBeneath(rootFd, record.path, O_PATH, &name));
  if (parent.fd < 0) return record.kind != UNDO_RMDIR && record.kind != UNDO_RENAME && !savedWaits;
  auto restoreSaved = [&](int dirFd, const std::string& target) {
    return record.saved.empty() || !isNameInFolder(workFd, record.saved) ||
           renameStep(workFd, record.saved, dirFd, target) == 0;
  };
  switch (record.kind) {
    case UNDO_PUT:
      if (!record.saved.empty() && isNameInFolder(workFd, record.saved)) return restoreSaved(parent.fd, name);
      if (record.saved.empty() && isNameInFolder(parent.fd, name))
        return unlinkStep(parent.fd, name, false) == 0;
      return true;
    case UNDO_REMOVE:
      return restoreSaved(parent.fd, name);
    case UNDO_RMDIR:
      return isNameInFolder(parent.fd, name) || mkdirStep(parent.fd, name) == 0;
    case UNDO_MKDIR:
      return !isNameInFolder(parent.fd, name) || unlinkStep(parent.fd, name, true) == 0;
    case UNDO_RENAME: {
      std::string otherName;
      HostFd otherParent(openParentBeneath(rootFd, record.other, O_PATH, &otherName));
      if (otherParent.fd < 0) return !savedWaits;
      if (!isNameInFolder(parent.fd, name) && isNameInFolder(otherParent.fd, otherName) &&
          renameStep(otherParent.fd, otherName, parent.fd, name) != 0) {
        return false;
      }
      return restoreSaved(otherParent.fd, otherName);
    }
    case UNDO_TIME: {
      timespec old{};
      return !isNameInFolder(parent.fd, name) || !decodeTime(record.other, &old) ||
             timeStep(parent.fd, name, old) == 0;
    }
    default:
      return true;
  }
}

// The folders a record changed a name in, as paths whose parent folder is flushed.
void addTouchedPaths(const UndoRecord& record, std::vector<std::string>* paths) {
  paths->push_back(record.path);
  if (!record.other.empty() && record.kind != UNDO_TIME) paths->push_back(record.other);
}

bool flushTouchedFolders(int rootFd, const std::vector<UndoRecord>& records) {
  std::vector<std::string> paths;
  for (const UndoRecord& record : records) addTouchedPaths(record, &paths);
  std::vector<std::string> folders;
  bool flushed = true;
  for (const std::string& path : paths) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    flushed = flushParentFolder(rootFd, path) && flushed;
  }
  return flushed;
}

// Takes back the records from first on, last first.
bool takeBackRecordsFrom(int rootFd, int workFd, const std::vector<UndoRecord>& records, size_t first) {
  bool undone = true;
  for (size_t i = records.size(); i > first; --i)
    undone = takeBackRecord(rootFd, workFd, records[i - 1]) && undone;
  return undone;
}

// Removes every entry of the work folder but the journal.
void emptyWorkFolder(int workFd) {
  int listFd = ::openat(workFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* found = ::readdir(dir)) {
    if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0 &&
        std::strcmp(found->d_name, JOURNAL_FILE_NAME) != 0) {
      names.emplace_back(found->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    if (unlinkStep(workFd, name, false) != 0) (void)unlinkStep(workFd, name, true);
  }
}

// Ends the port's operation: keeps its changes (made durable, then the journal removed) or takes
// them back.
int finishOperation(int port, bool keep) {
  CardJournal& journal = cardJournals[port];
  journal.inOperation = false;
  if (journal.records.empty() && journal.journalFd < 0) return 0;
  std::vector<UndoRecord> records = std::move(journal.records);
  journal.records.clear();
  HostFd root(openCardRoot(port));
  int workFd = journal.workFd;
  int result = 0;
  if (keep && (root.fd < 0 || !flushTouchedFolders(root.fd, records))) {
    keep = false;
    result = FIO_ERR_IO;
  }
  bool undone = keep || (root.fd >= 0 && takeBackRecordsFrom(root.fd, workFd, records, 0) &&
                         flushTouchedFolders(root.fd, records));
  if (journal.journalFd >= 0) ::close(journal.journalFd);
  journal.journalFd = -1;
  journal.journalSize = 0;
  // The commit: without the journal nothing is taken back any more. A journal that stays (the
  // changes not taken back, or the journal not removed) is played back when the console is opened,
  // and refuses every change to the card until then.
  if (!undone || unlinkStep(workFd, JOURNAL_FILE_NAME, false) != 0 || flushHostFile(workFd) != 0)
    return FIO_ERR_IO;
  for (const UndoRecord& record : records) {
    if (!record.saved.empty() && isNameInFolder(workFd, record.saved))
      (void)unlinkStep(workFd, record.saved, false);
  }
  return result;
}

// A change made outside an operation is one of its own.
bool beginImplicitOperation(int port) {
  if (cardJournals[port].inOperation) return false;
  cardJournals[port].inOperation = true;
  return true;
}

// Ends a change: a failed one is taken back at once from its first record; one of its own
// operation is then kept or taken back whole.
int endChange(int port, bool implicit, size_t firstRecord, int result) {
  CardJournal& journal = cardJournals[port];
  if (result < 0 && journal.records.size() > firstRecord) {
    HostFd root(openCardRoot(port));
    if (root.fd >= 0) (void)takeBackRecordsFrom(root.fd, journal.workFd, journal.records, firstRecord);
  }
  if (!implicit) return result;
  int ended = finishOperation(port, result == 0);
  return result < 0 ? result : ended;
}

ScratchFile* findScratch(int handle) {
  for (ScratchFile& file : scratchFiles)
    if (file.handle == handle) return &file;
  return nullptr;
}

void dropScratch(int handle, bool unlinkIt) {
  auto found = std::find_if(scratchFiles.begin(), scratchFiles.end(),
                            [handle](const ScratchFile& file) { return file.handle == handle; });
  if (found == scratchFiles.end()) return;
  if (unlinkIt && cardJournals[found->port].workFd >= 0)
    (void)::unlinkat(cardJournals[found->port].workFd, found->name.c_str(), 0);
  ::close(found->handle);
  scratchFiles.erase(found);
}

// Copies the open file from into the scratch file to, from its start.
bool copyIntoScratch(int from, int to) {
  std::vector<char> buffer(JOURNAL_COPY_CHUNK);
  long long offset = 0;
  while (true) {
    ssize_t count = ::pread(from, buffer.data(), buffer.size(), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    if (!writeWholeHostAt(to, buffer.data(), static_cast<size_t>(count), offset)) return false;
    offset += count;
  }
}

bool isPortValid(int port) {
  return port >= 0 && port < JOURNAL_PORT_COUNT;
}

}  // namespace

// The folder holding a card entry, opened beneath the card's root without following a link:
// 0 with *parent and *name (the entry's name there), or a negative result.
int openEntryParent(int port, const std::string& relative, HostFd* parent, std::string* name) {
  HostFd root(openCardRoot(port));
  if (root.fd < 0) return FIO_ERR_NOENT;
  parent->fd = openParentBeneath(root.fd, relative, O_PATH, name);
  return parent->fd < 0 ? convertBeneathError(errno) : 0;
}

// The entry a change names, below its card's folder: its path relative to the card, its parent
// folder opened and its name. 0, or the failure: rootResult when the path is the card's own folder.
int openChangedEntry(int port, const DevicePath& resolved, int rootResult, std::string* relative,
                     HostFd* parent, std::string* name) {
  if (!isPortValid(port)) return FIO_ERR_NODEV;
  *relative = findCardRelativePath(resolved);
  if (relative->empty()) return rootResult;
  return openEntryParent(port, *relative, parent, name);
}

int openFolderCardFile(int port, const DevicePath& resolved, int flags) {
  std::string relative;
  std::string name;
  HostFd parent;
  if (int opened = openChangedEntry(port, resolved, FIO_ERR_ISDIR, &relative, &parent, &name); opened < 0)
    return opened;
  struct stat info;
  bool exists = statName(parent.fd, name, &info);
  if (exists && S_ISLNK(info.st_mode)) return FIO_ERR_NOENT;  // swapped in after the path was resolved
  if (exists && !S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  if (!exists && (flags & FIO_O_CREAT) == 0) return FIO_ERR_NOENT;
  int workFd = openWorkFolder(port, true);
  if (workFd < 0) return FIO_ERR_IO;
  std::string scratchName = makeWorkName(port, "new-");
  int handle = createStep(workFd, scratchName);
  if (handle < 0) return handle;
  ScratchFile file{handle,
                   port,
                   scratchName,
                   relative,
                   (flags & FIO_O_APPEND) != 0,
                   0,
                   exists ? static_cast<u64>(info.st_size) : 0,
                   exists};
  scratchFiles.push_back(file);
  // Bytes kept from the old file are copied: the old file itself is never written.
  if (exists && (flags & FIO_O_TRUNC) == 0) {
    HostFd old(::openat(parent.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat oldInfo;
    if (old.fd < 0 || ::fstat(old.fd, &oldInfo) != 0 || !S_ISREG(oldInfo.st_mode) ||
        !copyIntoScratch(old.fd, handle)) {
      dropScratch(handle, true);
      return FIO_ERR_IO;
    }
  }
  return handle;
}

bool isFolderCardScratch(int handle) {
  return findScratch(handle) != nullptr;
}

bool findFolderCardScratchFacts(int handle, u64* size, u64* position) {
  ScratchFile* file = findScratch(handle);
  struct stat info;
  if (file == nullptr || ::fstat(handle, &info) != 0) return false;
  *size = static_cast<u64>(info.st_size);
  *position = file->append ? *size : file->position;
  return true;
}

int readFolderCardScratch(int handle, void* buffer, int size) {
  ScratchFile* file = findScratch(handle);
  if (file == nullptr) return FIO_ERR_BADF;
  char* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < size) {
    ssize_t count = ::pread(handle, bytes + done, static_cast<size_t>(size - done),
                            static_cast<off_t>(file->position + static_cast<u64>(done)));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return done > 0 ? done : FIO_ERR_IO;
    if (count == 0) break;
    done += static_cast<int>(count);
  }
  file->position += static_cast<u64>(done);
  return done;
}

int writeFolderCardScratch(int handle, const void* buffer, int size) {
  u64 fileSize = 0;
  u64 position = 0;
  ScratchFile* file = findScratch(handle);
  if (file == nullptr || !findFolderCardScratchFacts(handle, &fileSize, &position)) return FIO_ERR_BADF;
  int done = size > 0 ? static_cast<int>(writeHostAt(handle, buffer, static_cast<size_t>(size),
                                                     static_cast<long long>(position)))
                      : 0;
  file->position = position + static_cast<u64>(done);
  return done;
}

int seekFolderCardScratch(int handle, int offset, int origin) {
  ScratchFile* file = findScratch(handle);
  struct stat info;
  if (file == nullptr || ::fstat(handle, &info) != 0) return FIO_ERR_BADF;
  long long base = origin == FIO_SEEK_SET   ? 0
                   : origin == FIO_SEEK_CUR ? static_cast<long long>(file->position)
                   : origin == FIO_SEEK_END ? static_cast<long long>(info.st_size)
                                            : -1;
  if (base < 0) return FIO_ERR_INVAL;
  long long position = base + offset;
  if (position < 0 || position > INT_MAX) return FIO_ERR_INVAL;  // the service's positions are 32-bit
  file->position = static_cast<u64>(position);
  return static_cast<int>(position);
}

int closeFolderCardScratch(int handle) {
  ScratchFile* found = findScratch(handle);
  if (found == nullptr) return FIO_ERR_BADF;
  ScratchFile file = *found;
  CardJournal& journal = cardJournals[file.port];
  if (flushHostFile(handle) != 0) {
    dropScratch(handle, true);
    return FIO_ERR_IO;
  }
  bool implicit = beginImplicitOperation(file.port);
  size_t firstRecord = journal.records.size();
  int result = 0;
  HostFd root(openCardRoot(file.port));
  std::string name;
  HostFd parent(root.fd < 0 ? -1 : openParentBeneath(root.fd, file.relative, O_PATH, &name));
  struct stat info;
  bool exists = parent.fd >= 0 && statName(parent.fd, name, &info);
  if (parent.fd < 0) {
    result = FIO_ERR_NOENT;  // its folder went meanwhile
  } else if (exists && !S_ISREG(info.st_mode)) {
    result = FIO_ERR_ISDIR;
  } else {
    UndoRecord record{UNDO_PUT, file.relative, std::string(), exists ? makeWorkName(file.port, "old-") : ""};
    result = appendRecord(file.port, record);
    if (result == 0 && exists) result = renameStep(parent.fd, name, journal.workFd, record.saved);
    if (result == 0) result = renameStep(journal.workFd, file.name, parent.fd, name);
  }
  dropScratch(handle, result < 0);
  return endChange(file.port, implicit, firstRecord, result);
}

u64 countScratchUnits(int port, u64 unitBytes, u64 entriesPerUnit) {
  u64 units = 0;
  std::vector<std::pair<std::string, u64>> newEntries;  // folder, new files in it
  for (const ScratchFile& file : scratchFiles) {
    struct stat info;
    if (file.port != port || ::fstat(file.handle, &info) != 0) continue;
    u64 size = (static_cast<u64>(info.st_size) + unitBytes - 1) / unitBytes;
    u64 replaced = (file.replacedSize + unitBytes - 1) / unitBytes;
    if (size > replaced) units += size - replaced;
    if (file.replaces) continue;
    size_t slash = file.relative.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : file.relative.substr(0, slash);
    auto found = std::find_if(newEntries.begin(), newEntries.end(),
                              [&folder](const auto& entry) { return entry.first == folder; });
    if (found == newEntries.end()) {
      newEntries.emplace_back(folder, 1);
    } else {
      ++found->second;
    }
  }
  // A new file's entry may take another unit of its folder's entry list.
  HostFd root(newEntries.empty() ? -1 : openCardRoot(port));
  for (const auto& [folder, added] : newEntries) {
    if (root.fd < 0) break;
    HostFd listFd(folder.empty() ? ::openat(root.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : openBeneath(root.fd, folder.c_str(), O_RDONLY | O_DIRECTORY));
    DIR* dir = listFd.fd < 0 ? nullptr : ::fdopendir(listFd.fd);
    if (dir == nullptr) continue;
    listFd.fd = -1;
    u64 entries = 0;
    while (::readdir(dir) != nullptr) ++entries;  // "." and ".." among them
    ::closedir(dir);
    units += (entries + added + entriesPerUnit - 1) / entriesPerUnit -
             (entries + entriesPerUnit - 1) / entriesPerUnit;
  }
  return units;
}

int makeFolderCardFolder(int port, const DevicePath& resolved) {
  std::string relative;
  std::string name;
  HostFd parent;
  if (int opened = openChangedEntry(port, resolved, FIO_ERR_ACCESS, &relative, &parent, &name); opened < 0)
    return opened;
  struct stat info;
  if (statName(parent.fd, name, &info)) return FIO_ERR_EXIST;  // its record would remove it
  bool implicit = beginImplicitOperation(port);
  size_t firstRecord = cardJournals[port].records.size();
  int result = appendRecord(port, UndoRecord{UNDO_MKDIR, relative, {}, {}});
  if (result == 0) result = mkdirStep(parent.fd, name);
  return endChange(port, implicit, firstRecord, result);
}

int removeFolderCardEntry(int port, const DevicePath& resolved, bool folder) {
  std::string relative;
  std::string name;
  HostFd parent;
  if (int opened = openChangedEntry(port, resolved, FIO_ERR_ACCESS, &relative, &parent, &name); opened < 0)
    return opened;
  struct stat info;
  if (!statName(parent.fd, name, &info)) return FIO_ERR_NOENT;
  bool isFolder = S_ISDIR(info.st_mode);
  if (folder && !isFolder) return FIO_ERR_NOTDIR;
  if (!folder && isFolder) return FIO_ERR_ISDIR;
  if (folder) {
    HostFd listFd(::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR* dir = listFd.fd < 0 ? nullptr : ::fdopendir(listFd.fd);
    if (dir == nullptr) return FIO_ERR_IO;
    listFd.fd = -1;
    bool empty = true;
    while (dirent* found = ::readdir(dir)) {
      if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0) empty = false;
    }
    ::closedir(dir);
    if (!empty) return FIO_ERR_NOTEMPTY;
  }
  bool implicit = beginImplicitOperation(port);
  CardJournal& journal = cardJournals[port];
  size_t firstRecord = journal.records.size();
  UndoRecord record{
      folder ? UNDO_RMDIR : UNDO_REMOVE, relative, {}, folder ? "" : makeWorkName(port, "old-")};
  int result = appendRecord(port, record);
  if (result == 0)
    result = folder ? unlinkStep(parent.fd, name, true)
                    : renameStep(parent.fd, name, journal.workFd, record.saved);
  return endChange(port, implicit, firstRecord, result);
}

int renameFolderCardFile(int port, const DevicePath& from, const DevicePath& to) {
  if (!isPortValid(port)) return FIO_ERR_NODEV;
  std::string fromRelative = findCardRelativePath(from);
  std::string toRelative = findCardRelativePath(to);
  if (fromRelative.empty() || toRelative.empty()) return FIO_ERR_ACCESS;
  HostFd root(openCardRoot(port));
  if (root.fd < 0) return FIO_ERR_NOENT;
  std::string fromName;
  std::string toName;
  HostFd fromParent(openParentBeneath(root.fd, fromRelative, O_PATH, &fromName));
  if (fromParent.fd < 0) return convertBeneathError(errno);
  HostFd toParent(openParentBeneath(root.fd, toRelative, O_PATH, &toName));
  if (toParent.fd < 0) return convertBeneathError(errno);
  struct stat info;
  if (!statName(fromParent.fd, fromName, &info) || S_ISLNK(info.st_mode)) return FIO_ERR_NOENT;
  if (!S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  if (fromRelative == toRelative) return 0;
  bool toExists = statName(toParent.fd, toName, &info);
  if (toExists && !S_ISREG(info.st_mode)) return FIO_ERR_ISDIR;
  bool implicit = beginImplicitOperation(port);
  CardJournal& journal = cardJournals[port];
  size_t firstRecord = journal.records.size();
  UndoRecord record{UNDO_RENAME, fromRelative, toRelative, toExists ? makeWorkName(port, "old-") : ""};
  int result = appendRecord(port, record);
  if (result == 0 && toExists) result = renameStep(toParent.fd, toName, journal.workFd, record.saved);
  if (result == 0) result = renameStep(fromParent.fd, fromName, toParent.fd, toName);
  return endChange(port, implicit, firstRecord, result);
}

int setFolderCardTime(int port, const DevicePath& resolved, s64 modified) {
  std::string relative;
  std::string name;
  HostFd parent;
  if (int opened = openChangedEntry(port, resolved, FIO_ERR_ACCESS, &relative, &parent, &name); opened < 0)
    return opened;
  struct stat info;
  if (!statName(parent.fd, name, &info) || S_ISLNK(info.st_mode)) return FIO_ERR_NOENT;
  bool implicit = beginImplicitOperation(port);
  size_t firstRecord = cardJournals[port].records.size();
  int result = appendRecord(port, UndoRecord{UNDO_TIME, relative, encodeTime(info.st_mtim), {}});
  if (result == 0) result = timeStep(parent.fd, name, timespec{static_cast<time_t>(modified), 0});
  return endChange(port, implicit, firstRecord, result);
}

int beginFolderCardJournal(int port) {
  if (!isPortValid(port)) return FIO_ERR_NODEV;
  cardJournals[port].inOperation = true;
  return 0;
}

int endFolderCardJournal(int port, bool keep) {
  if (!isPortValid(port)) return FIO_ERR_NODEV;
  return finishOperation(port, keep);
}

void recoverFolderCard(int port) {
  if (!isPortValid(port)) return;
  CardJournal& journal = cardJournals[port];
  // The I/O processor reset in the middle of this program's own operation: it goes on.
  bool working = journal.inOperation || journal.journalFd >= 0;
  if (working && !consoleState.folder.empty() && journal.workPath == findWorkFolderPath(port)) return;
  for (size_t i = scratchFiles.size(); i > 0; --i) {
    if (scratchFiles[i - 1].port == port) dropScratch(scratchFiles[i - 1].handle, false);
  }
  if (journal.journalFd >= 0) ::close(journal.journalFd);
  if (journal.workFd >= 0) ::close(journal.workFd);
  journal = CardJournal();
  if (consoleState.folder.empty()) return;
  int workFd = openWorkFolder(port, false);
  if (workFd < 0) return;
  HostFd journalFd(::openat(workFd, JOURNAL_FILE_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (journalFd.fd >= 0) {
    struct stat info;
    std::string text;
    bool read = ::fstat(journalFd.fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<u64>(info.st_size) <= JOURNAL_FILE_MAX;
    if (read) {
      text.resize(static_cast<size_t>(info.st_size));
      read = ::pread(journalFd.fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }
    std::vector<UndoRecord> records = decodeRecords(text);
    HostFd root(openCardRoot(port));
    if (!read || root.fd < 0 || !takeBackRecordsFrom(root.fd, workFd, records, 0) ||
        !flushTouchedFolders(root.fd, records)) {
      std::fprintf(stderr, "mc%d: an interrupted change could not be taken back\n", port);
      return;  // the journal and what it saved stay for the next opening
    }
    if (unlinkStep(workFd, JOURNAL_FILE_NAME, false) != 0 || flushHostFile(workFd) != 0) return;
  }
  emptyWorkFolder(workFd);
}
