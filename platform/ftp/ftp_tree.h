// Internal to platform/: the file tree the console's FTP server shows, over the console's own services.
// The root holds the devices (mc0, mc1, hdd0 with its partitions, mass, cdfs); every path below goes
// to the same file, memory-card, extended file and USB services the programs call, so their path
// jail and write rules hold for FTP as they do for the browser. Every call here is a console-service
// call: the caller holds the console (ftp_server.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

enum FtpPlaceKind {
  FTP_PLACE_ROOT,       // "/"
  FTP_PLACE_CARD,       // "/mc0/...", "/mc1/..."
  FTP_PLACE_HDD,        // "/hdd0": the partitions
  FTP_PLACE_PARTITION,  // "/hdd0/PARTITION/..."
  FTP_PLACE_USB,        // "/mass/..."
  FTP_PLACE_DISC        // "/cdfs/...": read only
};

// Where a normalised path ("/mc1/SAVE/FILE") lies.
struct FtpPlace {
  FtpPlaceKind kind = FTP_PLACE_ROOT;
  int port = 0;           // the card's port
  std::string partition;  // the partition's name
  std::string rest;       // the path inside the device, no leading '/', empty for its root
};

struct FtpEntry {
  std::string name;
  bool folder = false;
  u64 size = 0;
  ConsoleTime modified{};
};

// Normalises path against the current folder cwd (both '/'-separated; "." and ".." resolved, a
// path that climbs above the root refused); false also for control bytes, a backslash or a name
// the services could not address.
bool normaliseFtpPath(const std::string& cwd, const std::string& path, std::string* normal);
bool findFtpPlace(const std::string& normal, FtpPlace* place);
// Whether a place can hold files written by a client at all: not the root, "/hdd0", or the disc.
bool isFtpPlaceWritable(const FtpPlace& place);

// Results are those of the console services: 0 or more, or a negative FIO_ERR_* / MC_ERR_* value.
int listFtpFolder(const FtpPlace& place, std::vector<FtpEntry>* entries);
int statFtpEntry(const FtpPlace& place, FtpEntry* entry);
// The console path of a file place ("mc0:/SAVE/F", "pfs1:/F", "mass:/F", "cdfs:/F"), the partition
// mounted first for a partition place; negative when it cannot be.
int findFtpFilePath(const FtpPlace& place, std::string* path);
int makeFtpFolder(const FtpPlace& place);
int removeFtpEntry(const FtpPlace& place, bool folder);
int renameFtpEntry(const FtpPlace& from, const FtpPlace& to);
