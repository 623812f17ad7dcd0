// Internal to platform/: a disc image (an ISO 9660 file system in a host file, as emulators keep their
// discs) read through Debian's libiso9660 (libcdio). Opening walks the whole folder tree once into an
// index; listings and look-ups are then served from memory and file reads go straight to the image.
//
// Names: a disc's own names are upper-case 8.3 names with a ";1" version. Where the image carries
// Rock Ridge names (or, without them, Joliet names) those are the names listed; a path finds an
// entry by either its listed name or its ISO 9660 name, without regard to case and without the
// version. A file of several extents (ISO 9660 level 3, files past 4 GiB) is one file.
//
// A damaged image (cut short, a path table or folder past the end, a folder that loops back, a file
// past the end, records the library cannot read) is read as far as it is sound: what cannot be
// reached is left out, a file is read up to the image's end, and `problem` says the first thing wrong.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

constexpr u32 DISC_IMAGE_SECTOR_BYTES = 2048;

struct DiscExtent {
  u64 lsn = 0;    // first sector
  u64 bytes = 0;  // bytes of the file in it
};

struct DiscNode {
  std::string name;     // as listed: Rock Ridge, Joliet or ISO 9660 without its version
  std::string isoName;  // the ISO 9660 name without its version, empty when the same as name
  bool folder = false;
  u64 size = 0;                     // bytes of a file (all extents)
  s64 mtime = 0;                    // the recording time, seconds since the epoch
  std::vector<DiscExtent> extents;  // a folder's one extent holds its records
  std::vector<int> children;        // node indexes of a folder's entries, in the disc's order
};

enum DiscBootKind {
  DISC_BOOT_NONE = 0,  // no SYSTEM.CNF, or neither line
  DISC_BOOT_PS2,       // SYSTEM.CNF has a BOOT2 line
  DISC_BOOT_PS1,       // a BOOT line only
};

struct DiscImage {
  std::string path;
  int fd = -1;
  u64 fileBytes = 0;
  u64 volumeBytes = 0;    // as the primary volume descriptor gives it, 0 without one
  bool readable = false;  // a file system was found
  bool dvd = false;       // DVD-sized, or laid out as a DVD (a UDF bridge)
  DiscBootKind boot = DISC_BOOT_NONE;
  std::vector<DiscNode> nodes;
  int root = -1;        // the tree listed (Rock Ridge or Joliet names where present)
  int isoRoot = -1;     // the tree of ISO 9660 names when it is another tree, else -1
  std::string problem;  // empty when sound
  DiscImage() = default;
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;
  ~DiscImage();
};

// Opens and indexes the image at a host path. Null only when the file cannot be opened at all; an
// image without a file system comes back with readable false and a problem.
std::unique_ptr<DiscImage> openDiscImage(const std::string& path);
// The node of a path within the disc ('/'-separated names, any ";N" version already dropped; "" is
// the root); -1 when none.
int findDiscNode(const DiscImage& image, const std::string& path);
// Bytes of a file from offset on: the count read (short at the file's end), or -1 when the part
// asked for lies past the image's end.
long readDiscNode(const DiscImage& image, const DiscNode& node, u64 offset, void* buffer, size_t size);
