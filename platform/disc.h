// The CD/DVD library (initialisation and disc-type query) and the disc file-system service of the
// stored CD/DVD module ("cdfs:").
#pragma once

#include "platform/types.h"

// Disc types: 0 no disc, 1-4 the drive is still identifying a disc, anything else an identified disc.
constexpr int DISC_TYPE_NONE = 0x00;
constexpr int DISC_TYPE_DETECT = 0x01;
constexpr int DISC_TYPE_DETECT_CD = 0x02;
constexpr int DISC_TYPE_DETECT_DVDSINGLE = 0x03;
constexpr int DISC_TYPE_DETECT_DVDDUAL = 0x04;
constexpr int DISC_TYPE_UNKNOWN = 0x05;  // a disc of no PlayStation kind
constexpr int DISC_TYPE_PS1_CD = 0x10;
constexpr int DISC_TYPE_PS2_CD = 0x12;
constexpr int DISC_TYPE_PS2_DVD = 0x14;

constexpr u8 DISC_PROPERTY_FOLDER = 0x02;

// One record of a disc directory read.
struct DiscDirRecord {
  u32 fileLba;
  u32 fileSize;
  u8 fileProperties;
  u8 padding1[3];
  char name[129];
  u8 padding2[3];
};
static_assert(sizeof(DiscDirRecord) == 144);

// Results of waitDiscReady.
constexpr int DISC_READY = 2;
constexpr int DISC_NOT_READY = 6;

// The emulated tray is console/cdrom/: a disc is in it when the folder exists and is not empty. A disc
// that appears while the console runs is reported as DISC_TYPE_DETECT for disc.detect_reads queries
// (console.ini, 30 by default), then as the type disc.type names ("dvd", the default, or "cd").
// A disc already in the tray when the console opens is known at once.
// A disc image in the tray (--cdrom FILE, or console/cdrom.iso, which wins over cdrom/) is a disc
// while its file is there; another file put in its place is another disc, detected anew. It then
// reads as a PS2 disc when its SYSTEM.CNF has a BOOT2 line (a DVD when the image is DVD-sized or
// laid out as one, else a CD), a PS1 disc with a BOOT line only, otherwise DISC_TYPE_UNKNOWN.

// The CD/DVD library.
int initDiscLibrary(int mode);
int queryDiscType();

// Binds the disc file-system service: 0 once it answers, IOP_BIND_NOT_READY while its module is not
// resident yet, negative when the bind request fails.
// Before a successful bind every call below does nothing and returns a negative result.
int bindDiscService();
// Function 2: path without "cdfs:"; extension filter or null; the record count, or negative.
int readDiscFolder(const char* path, const char* extension, int mode, int maxEntries, DiscDirRecord* records);
// Function 4.
int stopDisc();
// Function 6; mode 0 waits until the disc can be read.
int waitDiscReady(int mode);
// Function 7.
int flushDiscCache();

// What is wrong with the disc in the tray, for the user, as a text of at most size-1 bytes: empty
// when nothing is. A console's own discs have nothing to say; an emulated disc served from an image
// file tells what of the image cannot be read (an image cut short, a folder past its end).
void readDiscProblem(char* text, int size);
