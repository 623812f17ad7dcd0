// The extended file I/O service (hard disk): partition listing on "hdd0:", mounting partitions on
// the units "pfs0:" and "pfs1:", and file operations inside a mounted unit. Works only while the
// file manager, its service and the hard-disk drivers are resident on the IOP.
#pragma once

#include "platform/types.h"

constexpr u32 XIO_MODE_FOLDER = 0x1000;
constexpr u32 XIO_MODE_FILE = 0x2000;
// Attribute bit of a partition entry on "hdd0:": a sub-partition of another partition.
constexpr u32 XIO_ATTR_SUBPARTITION = 0x0001;

constexpr int XIO_MOUNT_READWRITE = 0;
constexpr int XIO_MOUNT_READONLY = 1;

constexpr int XIO_DEVCTL_ZONE_SIZE = 0x5001;
constexpr int XIO_DEVCTL_ZONE_FREE = 0x5002;

using XioTime = ConsoleTime;

struct XioStat {
  u32 mode;  // XIO_MODE_FOLDER or XIO_MODE_FILE plus permission bits; 0 for an unused partition slot
  u32 attr;  // partition attributes on "hdd0:"
  u32 size;
  XioTime ctime;
  XioTime atime;
  XioTime mtime;
  u32 hisize;
};
static_assert(sizeof(XioStat) == 40);

struct XioDirEntry {
  XioStat stat;
  char name[256];
};

// flag: XIO_MOUNT_READWRITE or XIO_MOUNT_READONLY. 0, or negative when it cannot be mounted.
int mountUnit(const char* unit, const char* blockDevice, int flag);
int unmountUnit(const char* unit);

int openXioFolder(const char* path);
// Positive while it delivers an entry, 0 at the end, negative on failure.
int readXioFolder(int fd, XioDirEntry* entry);
int closeXioFolder(int fd);

int openXioFile(const char* path, int flags, int mode);
int closeXioFile(int fd);
int readXioFile(int fd, void* buffer, int size);
int writeXioFile(int fd, const void* buffer, int size);
int seekXioFile(int fd, int offset, int origin);
int makeXioFolder(const char* path, int mode);
int removeXioFile(const char* path);
int removeXioFolder(const char* path);
// Both paths on the same unit.
int renameXioEntry(const char* oldPath, const char* newPath);
// "pfs0:" with XIO_DEVCTL_ZONE_SIZE or XIO_DEVCTL_ZONE_FREE: the value asked for, or negative.
int controlXioDevice(const char* device, int command);
