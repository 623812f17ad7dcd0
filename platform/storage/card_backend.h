// Internal to platform/: what serves a memory-card slot. A slot is a folder of the console folder
// (mc0/, mc1/) or a card image (mc0.ps2, mc1.ps2, or the file named by --mc0/--mc1); the card service
// and the file I/O service call the slot's backend and nothing else of the host for a card.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

struct DevicePath;

struct CardListing {
  std::string name;
  bool folder = false;
  u16 mode = 0;  // the entry's attribute word
  u32 size = 0;  // bytes of a file
  ConsoleTime created{};
  ConsoleTime modified{};
};

enum CardPresence {
  CARD_ABSENT = 0,
  CARD_UNFORMATTED,
  CARD_FORMATTED,
};

// What the card in a slot is: present or not, and an identity that changes when another card (or
// another program's version of the same image) is put in.
struct CardProbe {
  CardPresence presence = CARD_ABSENT;
  u64 identity[3] = {};
};

// Paths are the path within the card, '/'-separated, without a leading '/' ("" is the root); the
// results are the file service's (FIO_*). Handles are the backend's own.
struct CardBackend {
  const char* kind;
  void (*probeCard)(int port, CardProbe* probe);
  int (*findFreeClusters)(int port);
  // The folder's entries after "." and "..".
  int (*listFolder)(int port, const std::string& path, std::vector<CardListing>* entries);
  int (*statEntry)(int port, const std::string& path, CardListing* entry);
  int (*makeFolder)(int port, const std::string& path);
  int (*removeEntry)(int port, const std::string& path, bool folder);
  int (*renameFile)(int port, const std::string& from, const std::string& to);
  // The path as the file service resolved it: the folder backend opens its host path, an image
  // looks up its path within the card (rest).
  int (*openFile)(int port, const DevicePath& resolved, int flags);
  int (*closeFile)(int port, int handle);
  int (*readFile)(int port, int handle, void* buffer, int size);
  // Bytes written, at most size; fewer when the card is full.
  int (*writeFile)(int port, int handle, const void* buffer, int size);
  int (*seekFile)(int port, int handle, int offset, int origin);
  // The changes that follow until endOperation are one operation (beginCardOperation): nothing is
  // kept of them after a crash unless endOperation(port, true) returned 0; endOperation(port, false)
  // takes them back. A backend may put off its work until the first change.
  int (*beginOperation)(int port);
  int (*endOperation)(int port, bool keep);
  // Sets the parts of an entry that flags (MC_SET_*) choose from info (mode, created, modified; times
  // on the console's clock), as far as the card keeps them.
  int (*setEntryInfo)(int port, const std::string& path, const CardListing& info, unsigned flags);
};

// The backend of a slot (0 or 1) as the console folder and the host options set it up now.
const CardBackend& findCardBackend(int port);
// The card image a slot uses, or an empty text when it is a folder.
std::string findCardImagePath(int port);
// Why the slot's image cannot be used or written, for the user; empty for a folder or a sound image.
std::string findCardImageProblem(int port);
// Forgets the open images (the console was opened again).
void resetCardBackends();
// Whether a card operation (beginCardOperation) is open.
bool isCardOperationOpen();

// Host files of a resolved path, as the file service uses them for every device: a regular file
// opened beneath its device folder with FIO_O_* flags (a host descriptor or a negative result), and
// reads, writes and seeks that go on until done or failed.
int openHostFile(const DevicePath& resolved, int flags);
// Whether FIO_O_* flags open a file to change it (write access, or created, cut short or appended to).
bool isOpenForWriting(int flags);
// A regular file renamed beneath its device folder, over a regular file of the new name if any.
int renameHostFile(const DevicePath& from, const DevicePath& to);
int readHostFile(int hostFd, void* buffer, int size);
int writeHostFile(int hostFd, const void* buffer, int size);
int seekHostFile(int hostFd, int offset, int origin);

struct CardImage;
// Tests: the image a slot holds open now (to inject write faults), null when none.
CardImage* findOpenCardImage(int port);
