// The IOP's file I/O service, as the system calls it: mc0: mc1: mass: cdfs: cdrom0: rom0: host:,
// and pfs0:/pfs1: once a partition is mounted there. Every result is a signed value; negative is a
// failure (a missing file, a refused path, a device whose modules are not resident).
#pragma once

#include "platform/types.h"

constexpr int FIO_O_RDONLY = 0x0001;
constexpr int FIO_O_WRONLY = 0x0002;
constexpr int FIO_O_RDWR = 0x0003;
constexpr int FIO_O_APPEND = 0x0100;
constexpr int FIO_O_CREAT = 0x0200;
constexpr int FIO_O_TRUNC = 0x0400;

constexpr int FIO_SEEK_SET = 0;
constexpr int FIO_SEEK_CUR = 1;
constexpr int FIO_SEEK_END = 2;

// Result codes of the console's file services (negated errno values).
constexpr int FIO_ERR_NOENT = -2;
constexpr int FIO_ERR_IO = -5;
constexpr int FIO_ERR_BADF = -9;
constexpr int FIO_ERR_NOMEM = -12;
constexpr int FIO_ERR_ACCESS = -13;
constexpr int FIO_ERR_EXIST = -17;
constexpr int FIO_ERR_NODEV = -19;
constexpr int FIO_ERR_BUSY = -16;
constexpr int FIO_ERR_NOTDIR = -20;
constexpr int FIO_ERR_ISDIR = -21;
constexpr int FIO_ERR_INVAL = -22;
constexpr int FIO_ERR_MFILE = -24;
constexpr int FIO_ERR_NOSPC = -28;
constexpr int FIO_ERR_ROFS = -30;
constexpr int FIO_ERR_NAMETOOLONG = -36;
constexpr int FIO_ERR_NOTEMPTY = -39;

// At most this many files are open at once (both file services together).
constexpr int FIO_HANDLE_COUNT = 32;

// Returns a handle (0 or more) or a negative result.
int openFile(const char* path, int flags);
int closeFile(int fd);
// Bytes read, 0 at the end of the file, negative on failure.
int readFile(int fd, void* buffer, int size);
// Bytes written; fewer than asked means the device failed part-way (full, or an injected fault).
int writeFile(int fd, const void* buffer, int size);
// The new position; seeking to the end with offset 0 gives the file's size.
int seekFile(int fd, int offset, int origin);
// Copies up to size bytes from one open file to another, each from its own position: the bytes
// copied, fewer when the source ends first or the destination fails part-way (as writeFile), or a
// negative result. Takes handles of this service and of the extended one (xio.h) alike. The copy
// runs inside the host (no buffer of the caller's), so that large files cost no memory.
int copyFileData(int inFd, int outFd, int size);
int makeFolder(const char* path);
int removeFile(const char* path);
int removeFolder(const char* path);
// Gives a file a new path on the same device; a file already at newPath is replaced in the same
// step, so the name always names a whole file, the old one or the new. 0 or negative.
int renameFile(const char* oldPath, const char* newPath);

// Whether two paths name the same file or folder (through a link inside the device, a second
// spelling of the path or a unit mounted twice): false when either is missing.
bool isSameEntry(const char* pathA, const char* pathB);

// Card operations. The memory-card changes made between beginCardOperation and endCardOperation
// (files written and closed, folders made, renames, deletes, on either card) are one operation:
// after a crash or a power cut at any point the cards hold all of them or none, and
// endCardOperation(false) takes back those made so far. A change made outside an operation is an
// operation of its own. Operations nest: only the outermost end keeps or takes back, and it takes
// back when any end inside it did. endCardOperation returns 0, or negative when the changes could
// not be made durable (they are then taken back) or not taken back.
void beginCardOperation();
int endCardOperation(bool keep);

// Reads the same part of several files of one folder, as openFile, seekFile, readFile and closeFile
// would for each in turn: file i is folder + names[i] + suffix, up to size bytes at offset go to
// parts + i * size, and results[i] is the number of bytes read (fewer at the file's end) or a
// negative result. No handle stays open.
void readFileParts(const char* folder, const char* const* names, int count, const char* suffix, int offset,
                   int size, char* parts, int* results);
